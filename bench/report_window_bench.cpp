// Reports on a store of 1,000,000 order lines (250,000 orders over 2025, four lines each, seeded
// by one EXECUTE BLOCK on the server): Sales by Item, Sales by Day and the Journal for one day and
// for the year, each timed against its statement alone read through the same cursor; then the
// layout of a report of about 10,000 rows into a printable document.
//
//   report_window_bench [ORDERS]   (default 250000)

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <cstdio>

#include "bench_database.h"
#include "data/schema.h"
#include "reports/report_builder.h"
#include "reports/ui/report_document.h"

namespace {

void Bind(TCursor& c, const QString& sql, const TReportPeriod& p, const TReportOptions& o) {
    const TResolvedPeriod r = ResolvePeriod(p, o);
    const QString lower = sql.toLower();
    if (lower.contains(u":pfrom")) c.SetParam(QStringLiteral("pfrom"), r.range.from);
    if (lower.contains(u":pto")) c.SetParam(QStringLiteral("pto"), r.range.to);
    if (lower.contains(u":mshift")) c.SetParam(QStringLiteral("mshift"), o.midnightMinutes);
}

// The statement alone: every field of every row read through the cursor.
double SqlAlone(TFbConnection& co, int id, const TReportPeriod& p, const TReportOptions& o,
                qint64* rows) {
    QElapsedTimer t;
    t.start();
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
    *rows = count;
    return t.nsecsElapsed() / 1e6;
}

double Report(TFbConnection& co, int id, const TReportPeriod& p, const TReportOptions& o,
              qint64* rows) {
    QElapsedTimer t;
    t.start();
    qint64 count = 0;
    const TReportResult r = BuildReport(co, id, p, o, [&](const TReportRow&) { ++count; });
    if (!r.Ok()) std::fprintf(stderr, "report %d: %s\n", id, qPrintable(r.message));
    *rows = count;
    return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int orders = argc > 1 ? std::atoi(argv[1]) : 250000;
    QTemporaryDir dir;
    TDbParams params;
    if (!BenchDatabase(dir, "reports.fdb", params)) return 1;
    try {
        const TCreateResult created = CreateStoreDatabase(params, TCreateOptions{});
        if (!created.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(created.error));
            return 1;
        }
        TFbConnection co;
        co.Open(params);
        QElapsedTimer seed;
        seed.start();
        co.ExecuteDirect(
            QStringLiteral(
                "execute block as "
                "declare i integer = 0; declare o integer; declare d timestamp; "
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
                "  while (i < %1) do begin "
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
                .arg(orders));
        std::printf("seeded %d orders, %d order lines in %.1f s\n", orders, orders * 4,
                    seed.elapsed() / 1000.0);

        TReportOptions o;
        o.now = QDateTime(QDate(2025, 12, 31), QTime(20, 0));
        TReportPeriod day;
        day.choice = TPeriodChoice::Between;
        day.from = QDateTime(QDate(2025, 6, 15), QTime(0, 0));
        day.to = QDateTime(QDate(2025, 6, 15), QTime(23, 59, 59));
        TReportPeriod year = day;
        year.from = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
        year.to = QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59));
        std::printf("%-14s %-5s %9s %10s %10s %6s\n", "report", "for", "rows", "sql ms",
                    "report ms", "ratio");
        for (const auto& [id, name] :
             {std::pair{8, "Sales by Item"}, {0, "Sales by Day"}, {13, "Journal"}}) {
            for (const auto& [p, pname] : {std::pair{day, "day"}, {year, "year"}}) {
                double best = 1e18, bestReport = 1e18;
                qint64 rows = 0, reportRows = 0;
                for (int run = 0; run < 3; ++run) {
                    best = std::min(best, SqlAlone(co, id, p, o, &rows));
                    bestReport = std::min(bestReport, Report(co, id, p, o, &reportRows));
                }
                std::printf("%-14s %-5s %9lld %10.1f %10.1f %6.2f\n", name, pname,
                            (long long)reportRows, best, bestReport, bestReport / best);
            }
        }

        // Layout: a journal of about 10,000 rows (2,500 orders) into a printable document.
        TReportPeriod part = day;
        part.from = QDateTime(QDate(2025, 3, 1), QTime(0, 0));
        part.to = part.from.addSecs(2500 * 120 - 1);
        QElapsedTimer t;
        t.start();
        const TReportResult r = BuildReport(co, 13, part, o);
        const double build = t.nsecsElapsed() / 1e6;
        t.restart();
        const auto doc = MakeReportDocument(r, {}, {}, false);
        doc->setPageSize(QSizeF(714, 1043));
        const int pages = doc->pageCount();
        const double layout = t.nsecsElapsed() / 1e6;
        std::printf("layout of %lld rows: build %.1f ms, rich text and layout %.1f ms, %d pages\n",
                    (long long)r.rows.size(), build, layout, pages);
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
