// Reports on a store of 1,000,000 order lines (250,000 orders, one every two minutes from
// 1 January 2025, four lines each, seeded by one EXECUTE BLOCK on the engine), against the same
// reports on stores that hold only the orders of the day or the month measured:
//
//  - "ratio": the report against its statement alone, read through the same cursor (what the
//    builder adds to the statement);
//  - "history": the report on the big store against the same report on the store holding only
//    that period's orders (what years of history add to a day's or a month's figures; 1 means
//    nothing). Also for the orders list of the day and the report server's pages of the day.
//
// Then the layout of a report of about 10,000 rows into a printable document.
//
//   report_window_bench [ORDERS]   (default 250000; TILLORA_BENCH_ORDERS also sets it)

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <cstdio>
#include <functional>

#include "bench_database.h"
#include "data/schema.h"
#include "orders/orders_list.h"
#include "reports/html_reports.h"
#include "reports/report_builder.h"
#include "reports/ui/report_document.h"
#include "reports/ui/report_pages.h"

namespace {

const QDateTime kFirstOrder(QDate(2025, 1, 1), QTime(8, 0));

// A store of its own with orders first..last-1 of the sequence (order i closes 2i minutes after
// the first).
struct TBenchStore {
    QTemporaryDir dir;
    TDbParams params;
    TFbConnection co;
};

bool MakeStore(TBenchStore& s, const char* file, int first, int last) {
    if (!BenchDatabase(s.dir, file, s.params)) return false;
    const TCreateResult created = CreateStoreDatabase(s.params, TCreateOptions{});
    if (!created.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(created.error));
        return false;
    }
    s.co.Open(s.params);
    s.co.ExecuteDirect(
        QStringLiteral(
            "execute block as "
            "declare i integer = %1; declare o integer; declare d timestamp; "
            "declare cat integer; declare first_item integer; declare k integer; "
            "begin "
            "  insert into ItemCat (name) values ('Bench') returning itemcatid into :cat; "
            "  while (k is null or k < 200) do begin "
            "    k = coalesce(k, 0) + 1; "
            "    insert into Item (name, code, itemcatid, price, status, issaleitem, "
            "      isstockitem, hascomps) values ('Item ' || :k, 'C' || :k, :cat, 10, 0, "
            "      '1', '1', '0') returning itemid into :o; "
            "    if (first_item is null) then first_item = o; "
            "  end "
            "  while (i < %2) do begin "
            "    d = dateadd(minute, i * 2, timestamp '2025-01-01 08:00:00'); "
            "    insert into SOrder (orderno, ordertype, status, sdate, edate, subtotal, "
            "      total, partscount, workerid) values (:i, 1, 1, :d, :d, 40, 44, 1, 1) "
            "      returning orderid into :o; "
            "    k = 0; "
            "    while (k < 4) do begin "
            "      insert into MenuItem (orderid, itemid, qty, price, cost, status) values "
            "        (:o, :first_item + mod(:i * 4 + :k, 200), 1, 10, 4, 8); "
            "      k = k + 1; "
            "    end "
            "    i = i + 1; "
            "  end "
            "end")
            .arg(first)
            .arg(last));
    return true;
}

// The first order of the sequence closed at or after t.
int OrderAt(const QDateTime& t) {
    const qint64 minutes = kFirstOrder.secsTo(t) / 60;
    return minutes <= 0 ? 0 : int((minutes + 1) / 2);
}

void Bind(TCursor& c, const QString& sql, const TReportPeriod& p, const TReportOptions& o) {
    const TResolvedPeriod r = ResolvePeriod(p, o);
    const QString lower = sql.toLower();
    if (lower.contains(u":pfrom")) c.SetParam(QStringLiteral("pfrom"), r.range.from);
    if (lower.contains(u":pto")) c.SetParam(QStringLiteral("pto"), r.range.to);
    if (lower.contains(u":mshift")) c.SetParam(QStringLiteral("mshift"), o.midnightMinutes);
}

// The best of three runs, in milliseconds.
double Best(const std::function<void()>& run) {
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// The statement alone: every field of every row read through the cursor.
qint64 SqlAlone(TFbConnection& co, int id, const TReportPeriod& p, const TReportOptions& o) {
    const QString sql = ReportStatement(id, p, o);
    TCursor c(co, sql);
    Bind(c, sql, p, o);
    c.Open();
    const int n = c.FieldNames().size();
    qint64 count = 0;
    while (c.Next()) {
        for (int i = 0; i < n; ++i) (void)c.Field(i).Value();
        ++count;
    }
    c.Close();
    return count;
}

qint64 Report(TFbConnection& co, int id, const TReportPeriod& p, const TReportOptions& o) {
    qint64 count = 0;
    const TReportResult r = BuildReport(co, id, p, o, [&](const TReportRow&) { ++count; });
    if (!r.Ok()) std::fprintf(stderr, "report %d: %s\n", id, qPrintable(r.message));
    return count;
}

// The first screen of the orders list of a day (open and closed orders, newest first), as the
// list reads it.
qint64 OrdersList(TFbConnection& co, const QDate& day) {
    TOrdersQueryOptions o;
    o.filter.period = TOrdersPeriod::Today;
    o.today = day;
    const TOrdersListQuery query = BuildOrdersListQuery(o);
    TQuery q(co, query.sql + QStringLiteral(" OFFSET 0 ROWS FETCH NEXT 100 ROWS ONLY"));
    for (auto it = query.params.constBegin(); it != query.params.constEnd(); ++it)
        q.SetParam(it.key(), it.value());
    q.Open();
    return q.RecordCount();
}

qint64 Page(TFbConnection& co, const QString& path, const QDate& day) {
    THtmlReportFormat format;
    const auto page = MakeHtmlReport(path, co, format);
    page->reportDate = day;
    return page->Render().size();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int orders = qEnvironmentVariableIntValue("TILLORA_BENCH_ORDERS");
    if (argc > 1) orders = std::atoi(argv[1]);
    if (orders <= 0) orders = 250000;
    try {
        // The day and month measured: in the middle of the history.
        const QDate dayDate = kFirstOrder.addSecs(qint64(orders) * 60).date();
        const QDateTime dayStart(dayDate, QTime(0, 0));
        const QDate monthDate(dayDate.year(), dayDate.month(), 1);
        const QDateTime monthStart(monthDate, QTime(0, 0));

        TBenchStore all, dayOnly, monthOnly;
        QElapsedTimer seed;
        seed.start();
        if (!MakeStore(all, "reports.fdb", 0, orders)) return 1;
        std::printf("seeded %d orders, %d order lines in %.1f s\n", orders, orders * 4,
                    seed.elapsed() / 1000.0);
        if (!MakeStore(dayOnly, "day.fdb", OrderAt(dayStart),
                       std::min(orders, OrderAt(dayStart.addDays(1)))) ||
            !MakeStore(monthOnly, "month.fdb", OrderAt(monthStart),
                       std::min(orders, OrderAt(monthStart.addMonths(1)))))
            return 1;

        TReportOptions o;
        o.now = QDateTime(dayDate, QTime(20, 0));
        TReportPeriod day;
        day.choice = TPeriodChoice::Between;
        day.from = dayStart;
        day.to = QDateTime(dayDate, QTime(23, 59, 59));
        TReportPeriod month = day;
        month.from = monthStart;
        month.to = monthStart.addMonths(1).addSecs(-1);
        TReportPeriod year = day;
        year.from = QDateTime(QDate(dayDate.year(), 1, 1), QTime(0, 0));
        year.to = QDateTime(QDate(dayDate.year(), 12, 31), QTime(23, 59, 59));

        std::printf("day %s, month from %s\n", qPrintable(dayDate.toString(Qt::ISODate)),
                    qPrintable(monthDate.toString(Qt::ISODate)));
        std::printf("%-16s %-5s %8s %9s %9s %6s %9s %8s\n", "report", "for", "rows", "sql ms",
                    "report ms", "ratio", "alone ms", "history");
        for (const auto& [id, name] :
             {std::pair{8, "Sales by Item"}, {0, "Sales by Day"}, {13, "Journal"}}) {
            for (const auto& [p, pname, alone] :
                 {std::tuple{day, "day", &dayOnly},
                  {month, "month", &monthOnly},
                  {year, "year", static_cast<TBenchStore*>(nullptr)}}) {
                qint64 rows = 0;
                const double sql = Best([&] { SqlAlone(all.co, id, p, o); });
                const double report = Best([&] { rows = Report(all.co, id, p, o); });
                std::printf("%-16s %-5s %8lld %9.1f %9.1f %6.2f", name, pname, (long long)rows, sql,
                            report, report / sql);
                if (alone) {
                    const double small = Best([&] { Report(alone->co, id, p, o); });
                    std::printf(" %9.1f %8.2f\n", small, report / small);
                } else {
                    std::printf(" %9s %8s\n", "-", "-");
                }
            }
        }
        // The orders list of the day and the report server's pages of the day.
        {
            qint64 rows = 0;
            const double big = Best([&] { rows = OrdersList(all.co, dayDate); });
            const double small = Best([&] { OrdersList(dayOnly.co, dayDate); });
            std::printf("%-16s %-5s %8lld %9s %9.1f %6s %9.1f %8.2f\n", "Orders list", "day",
                        (long long)rows, "-", big, "-", small, big / small);
        }
        for (const char* path : {"/salesbyitem", "/salesbycats", "/journalclosedorders"}) {
            const QString p = QString::fromLatin1(path);
            qint64 size = 0;
            const double big = Best([&] { size = Page(all.co, p, dayDate); });
            const double small = Best([&] { Page(dayOnly.co, p, dayDate); });
            std::printf("%-16s %-5s %7lldB %9s %9.1f %6s %9.1f %8.2f\n", path, "day",
                        (long long)size, "-", big, "-", small, big / small);
        }

        // Layout: a journal of about 10,000 rows (2,500 orders) into a printable document.
        TReportPeriod part = day;
        part.from = kFirstOrder;
        part.to = part.from.addSecs(std::min(2500, orders) * 120 - 1);
        QElapsedTimer t;
        t.start();
        const TReportResult r = BuildReport(all.co, 13, part, o);
        const double build = t.nsecsElapsed() / 1e6;
        // The preview: its first page (the layout and that one page painted), then every page
        // painted one after the other as printing does; against the rich text document laid
        // out whole, as the preview did before.
        t.restart();
        TReportPages pages({}, {});
        const QRectF area(57, 57, 794 - 114, 1123 - 114);  // A4 at 96 dpi, 15 mm margins
        pages.Layout(r, {}, area, 96);
        QImage image(794, 1123, QImage::Format_RGB32);
        const auto paint = [&](int page) {
            image.fill(Qt::white);
            QPainter p(&image);
            pages.PaintPage(p, page, r);
        };
        paint(0);
        const double first = t.nsecsElapsed() / 1e6;
        const int count = pages.PageCount(r.rows.size());
        for (int page = 1; page < count; ++page) paint(page);
        const double paged = t.nsecsElapsed() / 1e6;
        t.restart();
        const auto doc = MakeReportDocument(r, {}, {}, false);
        doc->setPageSize(QSizeF(714, 1043));
        const int richPages = doc->pageCount();
        const double rich = t.nsecsElapsed() / 1e6;
        std::printf(
            "layout of %lld rows: build %.1f ms; first page %.1f ms, all %d pages %.1f ms; "
            "rich text laid out whole %.1f ms (%d pages); whole layout against rich text "
            "%.2f\n",
            (long long)r.rows.size(), build, first, count, paged, rich, richPages, paged / rich);
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
