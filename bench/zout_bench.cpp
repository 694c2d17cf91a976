// The end of a busy day: reconciling a till and End of Day for a day of 10,000 orders and 15,000
// payments on top of 200,000 earlier (z-closed) orders, each as a ratio to the same writes alone
// in one transaction (set-based statements, no reads, no lock); then the site Z-out and the
// accounting export of that day. Goal: End of Day under 2 seconds. With forced writes the time of
// End of Day follows the pages it writes, printed beside it: they are counted by the engine and
// do not depend on how busy the disk is.
//
//   zout_bench [ORDERS] [EARLIER]   (default 10000 200000)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_database.h"
#include "core/clock.h"
#include "data/db_transaction.h"
#include "data/fb_database.h"
#include "data/schema.h"
#include "payments/cash_sessions.h"
#include "reports/accounting_export.h"
#include "reports/zout_report.h"
#include "silent_prompts.h"

namespace {

class TYesPrompts : public TSilentPrompts {
public:
    TModalResult ShowMessageDialog(const QString&, TMsgDlgType, TMsgDlgButtons b) override {
        return b == TMsgDlgButtons::YesNo ? TModalResult::Yes : TModalResult::OK;
    }
};

// Earlier days: `earlier` z-closed orders of site 1 with a cash payment each. The day: `orders`
// closed orders of workstation 1, every second one paid half in cash and half by card (so
// 1.5 payments per order), a begin cash of 100.
void Fill(TFbConnection& co, int orders, int earlier) {
    // The first keys of a new store: site 1 and drawer 1.
    co.Execute("insert into ZSite (workerid, sdate) values (1, current_timestamp)");
    co.Execute(
        "insert into ZDrawer (workstationid, workerid, sdate, zsiteid) values "
        "(1, 1, current_timestamp, 1)");
    co.ExecuteDirect(
        QStringLiteral("execute block as declare i integer = 0; declare o integer; begin "
                       "while (i < %1) do begin "
                       "insert into SOrder (orderno, ordertype, status, subtotal, tax, total, "
                       "workstationid, workerid, zsiteid) values (:i, 1, 3, 10, 1, 11, 1, 1, 1) "
                       "returning orderid into :o; "
                       "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, "
                       "status, workstationid, workerid, zdrawerid, zsiteid) values (:o, 0, 1, "
                       "11, 11, 3, 1, 1, 1, 1); i = i + 1; end end")
            .arg(earlier));
    co.ExecuteDirect(
        QStringLiteral("execute block as declare i integer = 0; declare o integer; begin "
                       "while (i < %1) do begin "
                       "insert into SOrder (orderno, ordertype, status, subtotal, tax, total, "
                       "workstationid, workerid) values (:i, 1, 1, 10, 1, 11, 1, 1) "
                       "returning orderid into :o; "
                       "if (mod(i, 2) = 0) then begin "
                       "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, "
                       "status, workstationid, workerid) values (:o, 0, 1, 5.5, 5.5, 0, 1, 1); "
                       "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, "
                       "status, workstationid, workerid) values (:o, 0, 6, 5.5, 5.5, 0, 1, 1); "
                       "end else "
                       "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, "
                       "status, workstationid, workerid) values (:o, 0, 1, 11, 11, 0, 1, 1); "
                       "i = i + 1; end end")
            .arg(orders));
    // Payments are taken open and closed with their order, as at the till.
    co.Execute("update OrderPmnt set status=1 where status=0");
    co.Execute(
        "insert into ZMediaCount (workstationid, workerid, payoptionid, zbegin) values "
        "(1, 1, 1, 100)");
}

double Ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// The writes of a reconciliation and of an End of Day as set-based statements.
double BaselineReconcile(TFbConnection& co) {
    QElapsedTimer t;
    t.start();
    InTransaction(co, [&] {
        TQuery ins(co,
                   "insert into ZDrawer (workstationid, workerid, sdate) values (1, 1, "
                   "current_timestamp) returning zdrawerid");
        ins.ExecSQL();
        const int d = ins.Field(0).AsInteger();
        co.Execute(
            "update ZMediaCount set zcount=zbegin, zdrawerid=:d where workstationid=1 and "
            "zdrawerid is null",
            {{"d", d}});
        co.Execute(
            "update OrderPmnt set status=2, zdrawerid=:d where workstationid=1 and "
            "status=1",
            {{"d", d}});
        co.Execute(
            "update SOrder set status=2 where status=1 and exists (select 1 from "
            "OrderPmnt p where p.orderid=SOrder.orderid and p.zdrawerid=:d) and not "
            "exists (select 1 from OrderPmnt p where p.orderid=SOrder.orderid and "
            "(p.status=0 or p.status=1))",
            {{"d", d}});
    });
    return Ms(t);
}

double BaselineEndOfDay(TFbConnection& co) {
    QElapsedTimer t;
    t.start();
    InTransaction(co, [&] {
        TQuery ins(co,
                   "insert into ZSite (workerid, sdate) values (1, current_timestamp) "
                   "returning zsiteid");
        ins.ExecSQL();
        const QVariantMap s{{"s", ins.Field(0).AsInteger()}};
        co.Execute("update ZDrawer set zsiteid=:s where zsiteid is null", s);
        co.Execute(
            "update ZMediaCount set zsiteid=:s where zsiteid is null and zdrawerid is not "
            "null",
            s);
        co.Execute("update OrderPmnt set status=3, zsiteid=:s where status=2", s);
        co.Execute("update SOrder set status=3, zsiteid=:s where status=2", s);
    });
    return Ms(t);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int orders = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 10000;
    const int earlier = argc > 2 ? std::max(0, QString(argv[2]).toInt()) : 200000;
    QTemporaryDir dir;
    TDbParams base, mine;
    if (!BenchDatabase(dir, "zout-baseline.fdb", base) || !BenchDatabase(dir, "zout.fdb", mine))
        return 1;
    try {
        {
            TFbConnection co;
            co.CreateDatabase(base);
            std::printf("building the store: %d earlier orders, %d of the day ...\n", earlier,
                        orders);
            std::fflush(stdout);
            TCreateOptions options;
            options.adminPassword = QStringLiteral("bench-only");
            BuildStoreDatabase(co, options);
            Fill(co, orders, earlier);
        }
        if (!QFile::copy(base.database, mine.database)) {
            std::fprintf(stderr, "could not copy the database\n");
            return 1;
        }

        TFbConnection b;
        b.Open(base);
        const double baseReconcile = BaselineReconcile(b);
        const qint64 baseWrites = PageWrites(b);
        const double baseDay = BaselineEndOfDay(b);
        const qint64 baseDayWrites = PageWrites(b) - baseWrites;

        TFbConnection co;
        co.Open(mine);
        TYesPrompts prompts;
        TSystemClock clock;
        TCashSessions sessions(
            co, prompts, clock,
            [] {
                TCashSettings s;
                return s;
            },
            [] {
                TCashWorker w;
                w.where.workerId = 1;
                w.where.workstationId = 1;
                w.isCashier = true;
                return w;
            });
        TCashWindows w;
        w.mediaTotals = [&](TMediaTotals& f, const auto& accept) {
            f.count = f.Expected(2);
            return accept(f);
        };
        w.endOfDay = [](TEndOfDayChoice&) { return true; };
        sessions.SetWindows(w);

        QElapsedTimer t;
        t.start();
        const int drawer = sessions.ReconcileDrawer();
        const double reconcile = Ms(t);
        const qint64 writes = PageWrites(co);
        t.restart();
        const int site = sessions.EndOfDay();
        const double day = Ms(t);
        const qint64 dayWrites = PageWrites(co) - writes;
        if (drawer == 0 || site == 0) {
            std::fprintf(stderr, "the day was not closed\n");
            return 1;
        }

        TZOutSettings s;
        t.restart();
        const TZOutReport report = BuildZOutReport(co, TZOutMode::Site, site, s);
        const double zout = Ms(t);
        TPrefs prefs;
        prefs.AccountSales = QStringLiteral("Sales");
        t.restart();
        const TAccountingExport e = BuildAccountingExport(co, report, prefs, s);
        const QString written =
            e.Ok() ? WriteAccountingExport(dir.filePath(QStringLiteral("export.txt")), e.lines)
                   : e.error;
        const double exportMs = Ms(t);
        if (!written.isEmpty()) std::fprintf(stderr, "export: %s\n", qPrintable(written));

        std::printf("%-22s %12s %12s %8s\n", "", "ms", "baseline ms", "ratio");
        std::printf("%-22s %12.1f %12.1f %8.2f\n", "reconcile drawer", reconcile, baseReconcile,
                    reconcile / baseReconcile);
        std::printf("%-22s %12.1f %12.1f %8.2f\n", "end of day", day, baseDay, day / baseDay);
        std::printf("%-22s %12lld %12lld\n", "end of day page writes",
                    static_cast<long long>(dayWrites), static_cast<long long>(baseDayWrites));
        std::printf("%-22s %12.1f\n", "site Z-out", zout);
        std::printf("%-22s %12.1f\n", "accounting export", exportMs);
        std::printf("end of day goal 2000 ms: %s\n", day < 2000 ? "met" : "NOT met");
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
