// From Enter in the order window's code field to the repainted grand total, on the offscreen
// platform with embedded Firebird, for orders that already have 1, 20 and 200 lines. The same
// item code is also entered through the order workflow alone (TOrderEntry::CodeEnter without a
// window) in the same run, and the window's time is given as a ratio to it; so is the window's
// own share: from the workflow's change notification to the painted total (filling the lines,
// totals, tiles and commands, the layout and the paint). The time ends after the event loop's
// pass over the posted layout and paint requests, once it has painted the total; when that pass
// left the total out, it is painted at once. Between entries the window paints all it still owes
// (the typed code, the order put back to its size), so that none of it falls into an entry's
// time.
//
// Figures are medians over the entries.
//
//   order_window_bench [ENTRIES]   (default 100 entries per order size)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "bench_database.h"
#include "core/prompts.h"
#include "core/source_dir.h"
#include "data/schema.h"
#include "orders/order_adapters.h"
#include "orders/order_entry.h"
#include "orders/ui/order_window.h"
#include "silent_prompts.h"

namespace {

constexpr int kCategories = 10;
constexpr int kItemsPerCategory = 30;  // items B1 .. B300, the orders use the first 200

// The code of an item that is not on the order yet, so that each entry adds a line.
QString FreshCode(int entry) {
    return QStringLiteral("B%1").arg(201 + entry % 100);
}

// The median: the machine is shared, and a few entries that waited for the disk or for another
// process would move a mean far.
double MedianMicros(QList<qint64> nanos) {
    std::sort(nanos.begin(), nanos.end());
    return double(nanos[nanos.size() / 2]) / 1000.0;
}

// Notes that the widget it watches was painted.
class TPaintSpy : public QObject {
public:
    explicit TPaintSpy(bool& painted) : painted_(painted) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted_ = true;
        return QObject::eventFilter(watched, event);
    }

private:
    bool& painted_;
};

// Runs the event loop until a pass paints nothing more in the window (at most ten passes): a
// paint may ask for another, as an item view's deferred layout does after rows were removed,
// and what the window still owes an earlier change must not fall into the next entry's time.
void Settle(QWidget& window) {
    bool painted = true;
    TPaintSpy spy(painted);
    const QList<QWidget*> widgets = window.findChildren<QWidget*>();
    for (QWidget* w : widgets) w->installEventFilter(&spy);
    for (int pass = 0; pass < 10 && painted; ++pass) {
        painted = false;
        QApplication::processEvents();
    }
    for (QWidget* w : widgets) w->removeEventFilter(&spy);
}

// What the window's time measures: Enter, then the layout and paint requests the refresh
// posted; the total is painted again only when that pass left it out. A function of its own, so
// that a profiler can collect this part alone (callgrind --toggle-collect='*MeasuredEntry*').
__attribute__((noinline)) void MeasuredEntry(TfrmOrder& frm, bool& totalPainted) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(frm.edtCode, &enter);
    totalPainted = false;
    QApplication::processEvents();
    if (!totalPainted) frm.lblTotal->repaint();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The default theme, as the program applies it.
    QFile theme(SourceDir() + QStringLiteral("/resources/themes/Zorvik.qss"));
    if (theme.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(theme.readAll()));
    const int entries = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 100;
    QTemporaryDir dir;
    TDbParams params;
    if (!BenchDatabase(dir, "window.fdb", params)) return 1;
    try {
        TFbConnection co;
        co.CreateDatabase(params);
        BuildStoreDatabase(co, {false, "bench-pw-1"});
        co.ExecuteDirect(
            QStringLiteral(
                "execute block as declare c integer = 1; declare i integer = 1; begin "
                "while (c <= %1) do begin "
                "insert into ItemCat (itemcatid, name) values (:c, 'Category ' || :c); "
                "c = c + 1; end "
                "while (i <= %1 * %2) do begin "
                "insert into Item (itemcatid, name, code, price) values "
                "(1 + mod(:i - 1, %1), 'Bench item ' || :i, 'B' || :i, 1 + mod(:i, 50)); "
                "i = i + 1; end end")
                .arg(kCategories)
                .arg(kItemsPerCategory));

        TSilentPrompts prompts;
        TSystemClock clock;
        TPrefs prefs;
        TMainSettings main;
        TTotalsSettings totalsSettings;
        TOrderSession session{1, 1, 0, 1};
        TOrderStore store(co, prompts, clock, prefs, session);
        TStoredOrderTotals totals(co, totalsSettings, store.Session());
        store.SetTotals(&totals);
        TOrderEntryRights rights{true, true, true, true, true, true, true, true};
        TOrderEntry headless(co, store, prompts, clock, prefs, main, totalsSettings, rights);
        TOrderEntry shown(co, store, prompts, clock, prefs, main, totalsSettings, rights);
        TfrmOrder frm(shown, totalsSettings.Currency, prefs, clock);
        frm.resize(1024, 768);
        frm.show();
        QApplication::processEvents();
        bool totalPainted = false;
        TPaintSpy spy(totalPainted);
        frm.lblTotal->installEventFilter(&spy);

        std::printf(
            "%d entries per order size, window 1024x768 in the default theme on the offscreen "
            "platform, medians\n\n",
            entries);
        // window: from Enter to the painted total; refresh: from the workflow's change
        // notification to the painted total (what the window itself costs).
        std::printf("%-5s %14s %14s %8s %22s %8s\n", "lines", "workflow us", "window us", "ratio",
                    "refresh and paint us", "ratio");
        for (const int lines : {1, 20, 200}) {
            const int order = store.MakeNewOrder(otSalesOrder);
            for (int i = 1; i <= lines; ++i) {
                TQuery q(co, "select itemid from Item where code = :code");
                q.Param("code", QStringLiteral("B%1").arg(i)).Open();
                store.AddItemLine(order, q.Field(0).AsInteger(), true, 0, {}, {}, 1);
            }
            // Puts the order back to its size after an entry (not measured). Both show it
            // again, as a till that scans one item after the other has it on screen.
            auto restore = [&] {
                store.RemoveLineQty(order, store.LastAddedLine(), true, 1e9);
                headless.ShowOrder(order, otSalesOrder);
                shown.ShowOrder(order, otSalesOrder);
            };

            // The two are measured in turns, so that the database's own ups and downs (its
            // writes wait for the disk) fall on both alike.
            headless.ShowOrder(order, otSalesOrder);
            shown.ShowOrder(order, otSalesOrder);
            Settle(frm);
            QList<qint64> workflowNanos, windowNanos, refreshNanos;
            for (int e = 0; e < entries; ++e) {
                QElapsedTimer t;
                t.start();
                if (!headless.CodeEnter(FreshCode(e))) throw EDatabaseError("code not taken");
                workflowNanos << t.nsecsElapsed();
                if (headless.Lines().size() != lines + 1) throw EDatabaseError("no line added");
                restore();

                // The code as typed, painted before Enter.
                frm.edtCode->setText(FreshCode(e));
                Settle(frm);
                qint64 changedAt = -1;
                shown.SetOnChanged([&] {
                    if (changedAt < 0) changedAt = t.nsecsElapsed();
                    frm.RefreshView();
                });
                t.restart();
                MeasuredEntry(frm, totalPainted);
                const qint64 done = t.nsecsElapsed();
                windowNanos << done;
                refreshNanos << done - changedAt;
                shown.SetOnChanged([&] { frm.RefreshView(); });
                if (frm.lblTotal->text() !=
                        FormatMoney(shown.Totals().Total, totalsSettings.Currency) ||
                    shown.Lines().size() != lines + 1)
                    throw EDatabaseError("the window does not show the new total");
                restore();
                Settle(frm);
            }
            headless.Leave();
            shown.Leave();

            const double workflow = MedianMicros(workflowNanos);
            const double window = MedianMicros(windowNanos);
            const double refresh = MedianMicros(refreshNanos);
            std::printf("%-5d %14.1f %14.1f %8.2f %22.1f %8.2f\n", lines, workflow, window,
                        window / workflow, refresh, refresh / workflow);
            std::fflush(stdout);
        }
        co.DropDatabase();
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
