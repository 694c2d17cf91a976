// A supermarket-size catalogue in the program as main builds it, on the offscreen platform with
// embedded Firebird, beside the demo store:
//   - from OK in the login dialog to the order screen shown;
//   - opening a category from its tile, paging through it to its last item and back, going back
//     to the top;
//   - resident memory after browsing three categories and selling ten items (current VmRSS and
//     peak VmHWM of the process).
// Stores: the demo store; the demo store with one more category of 100,000 items; the demo store
// with 1,000 more categories of 100 items. Each store runs in a process of its own (the bench
// starts itself again), so that its memory figures are its own.
//
//   catalogue_window_bench [ITEMS]   (default 100000: the big category's size)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>

#include "../src/app/tests/modal_waiter.h"
#include "app/till_root.h"
#include "app/ui/login_dialog.h"
#include "app/ui/main_window.h"
#include "app/ui/till_program.h"
#include "bench_database.h"
#include "core/clock.h"
#include "core/source_dir.h"
#include "data/data_module.h"
#include "data/schema.h"
#include "orders/ui/order_window.h"
#include "silent_prompts.h"

namespace {

constexpr const char* kPassword = "bench-pw-1";

// VmRSS and VmHWM of this process, in MB.
QPair<double, double> ResidentMemory() {
    QFile f(QStringLiteral("/proc/self/status"));
    double rss = 0, hwm = 0;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2) continue;
            if (parts[0] == "VmRSS:") rss = parts[1].toDouble() / 1024;
            if (parts[0] == "VmHWM:") hwm = parts[1].toDouble() / 1024;
        }
    return {rss, hwm};
}

// The demo store, and the extra categories of the store named.
void BuildStore(TFbConnection& co, const QString& store, int items) {
    BuildStoreDatabase(co, {true, QString::fromLatin1(kPassword)});
    int categories = 0, perCategory = 0;
    if (store == u"single") categories = 1, perCategory = items;
    if (store == u"wide") categories = 1000, perCategory = 100;
    if (categories == 0) return;
    // Built in the engine in one statement: much faster than a round trip per row.
    co.ExecuteDirect(
        QStringLiteral("execute block as declare c integer = 1; declare i integer = 1; "
                       "declare cat integer; begin "
                       "while (c <= %1) do begin "
                       "insert into ItemCat (name) values ('Aisle ' || :c) returning itemcatid "
                       "into :cat; i = 1; "
                       "while (i <= %2) do begin "
                       "insert into Item (itemcatid, name, code, price, isstockitem) values "
                       "(:cat, 'Grocery ' || :c || '-' || :i, 'G' || :c || '-' || :i, "
                       "1 + mod(:i, 50), '0'); "
                       "i = i + 1; end c = c + 1; end end")
            .arg(categories)
            .arg(perCategory));
}

// The events a click posts (layout, paint, queued refreshes), and the widgets it let go of, as
// the program's event loop would take them.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QPushButton* TileNamed(TfrmOrder& frm, const QString& caption) {
    for (QPushButton* b : frm.findChildren<QPushButton*>())
        if (b->isVisible() && (b->text() == caption || b->text().startsWith(caption + u'\n')))
            return b;
    return nullptr;
}

// One store in this process; prints key=value lines for the parent.
int RunStore(const QString& store, int items) {
    QTemporaryDir dir;
    TDbParams params;
    if (!BenchDatabase(dir, "store.fdb", params)) return 1;
    {
        TFbConnection co;
        co.CreateDatabase(params);
        BuildStore(co, store, items);
        co.Close();
    }
    QFile cfg(dir.path() + QStringLiteral("/default.cfg"));
    if (!cfg.open(QIODevice::WriteOnly)) return 1;
    cfg.write(
        "[Main]\nAskForPrintBillAfterCloseOrder=0\nShowOrderTypeButton=0\n"
        "[Welcome]\nDontShow=1\n[Database]\nAlt_db=STORE-1\n[frmLogin]\nLastUserName=admin\n");
    cfg.close();

    TSilentPrompts prompts;
    TSystemClock clock;
    TTillProgram program(prompts, clock, {dir.path() + u'/', {}},
                         SourceDir() + QStringLiteral("/resources/themes"));
    const QString cs = params.database + QStringLiteral(";;;SYSDBA;");
    program.Root().DM().SetCertificateExchange([cs](const QString&, const QString&) {
        TCertExchangeResult r;
        r.outcome = TCertExchangeResult::Outcome::Ok;
        r.connectionString = cs;
        return r;
    });
    QElapsedTimer t;
    const auto waiting = WhenModalShows<TfrmLogin>([&t](TfrmLogin& dlg) {
        dlg.edtPassword->setText(QString::fromLatin1(kPassword));
        t.start();
        dlg.btnOK->click();
    });
    const bool started = program.Start();
    StopWaiting(waiting);
    if (!started) {
        std::fprintf(stderr, "%s: no login\n", qPrintable(store));
        return 1;
    }
    TfrmMain& window = program.Window();
    window.resize(1024, 768);
    window.show();
    QApplication::processEvents();
    auto* frm = qobject_cast<TfrmOrder*>(window.CurrentScreen());
    if (!frm) {
        std::fprintf(stderr, "%s: no order screen\n", qPrintable(store));
        return 1;
    }
    frm->lblTotal->repaint();
    std::printf("login_ms=%.2f\n", t.nsecsElapsed() / 1e6);
    Settle();
    TOrderEntry& entry = program.Root().SellingIfMade()->entry;

    // The category to open: the big one, the first of the many, or the demo's second (the
    // first is already open).
    QString category = entry.Categories().value(1, entry.Categories().first()).name;
    if (store == u"single") category = QStringLiteral("Aisle 1");
    if (store == u"wide") {
        // Through every page of category tiles and back to the first.
        QElapsedTimer c;
        c.start();
        int pages = 0;
        while (frm->btnCatsNext->isEnabled() && frm->btnCatsNext->isVisible()) {
            frm->btnCatsNext->click();
            Settle();
            ++pages;
        }
        while (frm->btnCatsPrev->isEnabled() && frm->btnCatsPrev->isVisible()) {
            frm->btnCatsPrev->click();
            Settle();
            ++pages;
        }
        if (pages > 0) {
            std::printf("category_page_ms=%.3f\n", c.nsecsElapsed() / 1e6 / pages);
            std::printf("category_pages=%d\n", pages / 2 + 1);
        }
        category = QStringLiteral("Aisle 1");
    }
    QPushButton* tile = TileNamed(*frm, category);
    if (!tile) {
        std::fprintf(stderr, "%s: no tile %s\n", qPrintable(store), qPrintable(category));
        return 1;
    }
    t.restart();
    tile->click();
    Settle();
    frm->repaint();
    std::printf("open_ms=%.3f\n", t.nsecsElapsed() / 1e6);
    std::printf("tiles=%d\n", int(entry.Items().size()));

    // Through the whole category and back, a page at a time.
    int pages = 0;
    double slowest = 0;
    QElapsedTimer all;
    all.start();
    while (frm->btnItemsNext->isEnabled() && frm->btnItemsNext->isVisible()) {
        t.restart();
        frm->btnItemsNext->click();
        Settle();
        slowest = std::max(slowest, t.nsecsElapsed() / 1e6);
        ++pages;
    }
    if (pages > 0) {
        std::printf("next_page_ms=%.3f\n", all.nsecsElapsed() / 1e6 / pages);
        std::printf("slowest_page_ms=%.3f\n", slowest);
        std::printf("pages=%d\n", pages + 1);
        std::printf("last_item=%d\n", entry.FirstItemPosition() + int(entry.Items().size()) - 1);
        all.restart();
        int back = 0;
        while (frm->btnItemsPrev->isEnabled() && back < 50) {
            frm->btnItemsPrev->click();
            Settle();
            ++back;
        }
        std::printf("prev_page_ms=%.3f\n", all.nsecsElapsed() / 1e6 / back);
    }
    t.restart();
    if (frm->btnBackToTop->isVisible()) frm->btnBackToTop->click();
    // Choosing the first category again brings the first page back.
    if (QPushButton* first = TileNamed(*frm, entry.Categories().first().name)) first->click();
    Settle();
    std::printf("back_ms=%.3f\n", t.nsecsElapsed() / 1e6);

    // Three categories browsed and ten items sold from their tiles.
    int sold = 0;
    const QList<TCategoryRow> cats = entry.Categories();
    for (int c = 0; c < 3 && c < cats.size(); ++c) {
        if (QPushButton* b = TileNamed(*frm, cats[c].name)) b->click();
        Settle();
        for (int i = 0; i < 4 && sold < 10 && i < entry.Items().size(); ++i, ++sold) {
            if (QPushButton* b = TileNamed(*frm, entry.Items()[i].name)) b->click();
            Settle();
        }
    }
    std::printf("sold=%d lines=%d\n", sold, int(entry.Lines().size()));
    const auto [rss, hwm] = ResidentMemory();
    std::printf("rss_mb=%.1f\nhwm_mb=%.1f\n", rss, hwm);
    std::fflush(stdout);
    return 0;
}

QMap<QString, double> RunChild(const QString& exe, const QString& store, int items) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(exe, {QStringLiteral("--store"), store, QString::number(items)});
    p.waitForFinished(-1);
    QMap<QString, double> out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        for (const QByteArray& pair : line.split(' ')) {
            const int eq = pair.indexOf('=');
            if (eq > 0) out.insert(QString::fromLatin1(pair.left(eq)), pair.mid(eq + 1).toDouble());
        }
    if (p.exitCode() != 0) out.insert(QStringLiteral("failed"), 1);
    return out;
}

void Figure(const char* what, double value, double demo, const char* unit = "ms") {
    std::printf("%s: %.2f %s (demo %.2f %s, ratio %.2f)\n", what, value, unit, demo, unit,
                demo > 0 ? value / demo : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 2 && QByteArray(argv[1]) == "--store") {
        QApplication app(argc, argv);
        try {
            return RunStore(QString::fromLatin1(argv[2]), argc > 3 ? atoi(argv[3]) : 100000);
        } catch (const EDatabaseError& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const QString exe = QCoreApplication::applicationFilePath();
    std::printf(
        "window 1024x768 in the default theme on the offscreen platform, embedded Firebird; "
        "each store in a process of its own\n\n");
    std::fflush(stdout);
    const QMap<QString, double> demo = RunChild(exe, QStringLiteral("demo"), items);
    if (demo.contains(QStringLiteral("failed"))) return 1;
    struct TStore {
        const char* id;
        QString title;
    };
    const TStore stores[] = {
        {"single", QStringLiteral("one category of %1 items").arg(items)},
        {"wide", QStringLiteral("1000 categories of 100 items")},
    };
    for (const TStore& s : stores) {
        const QMap<QString, double> r = RunChild(exe, QString::fromLatin1(s.id), items);
        if (r.contains(QStringLiteral("failed"))) return 1;
        std::printf("-- demo store and %s\n", qPrintable(s.title));
        auto v = [&](const char* k) { return r.value(QString::fromLatin1(k)); };
        auto d = [&](const char* k) { return demo.value(QString::fromLatin1(k)); };
        Figure("order screen after login", v("login_ms"), d("login_ms"));
        if (r.contains(QStringLiteral("category_page_ms")))
            std::printf(
                "page of category tiles, through all %d pages and back: %.2f ms a page "
                "(demo opening a category %.2f ms, ratio %.2f)\n",
                int(v("category_pages")), v("category_page_ms"), d("open_ms"),
                v("category_page_ms") / d("open_ms"));
        std::printf(
            "open category (%d tiles of its first page): %.2f ms (demo %.2f ms, ratio %.2f)\n",
            int(v("tiles")), v("open_ms"), d("open_ms"), v("open_ms") / d("open_ms"));
        if (r.contains(QStringLiteral("next_page_ms"))) {
            std::printf(
                "next page, through all %d pages to item %d: %.2f ms a page, slowest "
                "%.2f ms (demo opening a category %.2f ms, ratio %.2f)\n",
                int(v("pages")), int(v("last_item")), v("next_page_ms"), v("slowest_page_ms"),
                d("open_ms"), v("next_page_ms") / d("open_ms"));
            Figure("previous page", v("prev_page_ms"), d("open_ms"));
        }
        Figure("back to the first category", v("back_ms"), d("back_ms"));
        std::printf(
            "resident memory after three categories and ten items sold: %.0f MB (peak "
            "%.0f MB) (demo %.0f MB, peak %.0f MB)\n",
            v("rss_mb"), v("hwm_mb"), d("rss_mb"), d("hwm_mb"));
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
