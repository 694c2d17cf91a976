// A head office's store sync: a store of ORDERS finished orders (four lines each, every fifth
// with a second payment) synced into an empty head office, as a ratio to copying the same rows
// with plain prepared inserts on one connection; then a second sync with nothing new, as a ratio
// to the first. sync_bench [ORDERS] (20,000 by default; 100,000 for the full store).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

#include "bench_database.h"
#include "data/db_transaction.h"
#include "data/schema.h"
#include "sync/store_sync.h"

namespace {

void Build(TFbConnection& co, const TDbParams& params) {
    co.CreateDatabase(params);
    BuildStoreDatabase(co, TCreateOptions{false, QStringLiteral("bench-pw")});
}

// The store's rows: 200 items, one workstation and worker, the orders with their lines and
// payments, all in server-side loops.
void FillStore(TFbConnection& co, int orders) {
    // The orders below name workerid 100 and workstationid 100, so this location, workstation and
    // worker are inserted before the order loop runs.
    co.Execute("insert into salesloc (saleslocid, name, stocklocid) values (100, 'Main', 1)");
    co.Execute(
        "insert into workstation (workstationid, name, saleslocid) values (100, 'Till 1', "
        "100)");
    co.Execute("insert into worker (workerid, login, fname) values (100, 'anna', 'Anna')");
    // Each line takes item id 1 + mod(i, 200), which runs from 1 to 200; for i = 199 the four
    // lines take items 200, 1, 2 and 3.
    AddBenchItems(co, 200);
    // One execute block keeps the whole loop on the server with no round trip per row. "returning
    // orderid into :o" hands the new order's id to its lines and payments. Each order gets four
    // lines of 2.5 and a payment of 10, and every i divisible by 5 gets a second payment of 0. So
    // 20,000 orders give 80,000 lines and 24,000 payments. Start times step one second per order
    // from 08:00, and each order ends 60 seconds after it starts.
    co.ExecuteDirect(
        QStringLiteral(
            "execute block as declare i integer = 1; declare o integer; begin "
            "while (i <= %1) do begin "
            "insert into sorder (orderno, ordertype, status, sdate, edate, workerid, "
            "workstationid, subtotal, total) values (:i, 1, 1, dateadd(:i second to timestamp "
            "'2026-01-01 08:00'), dateadd(:i + 60 second to timestamp '2026-01-01 08:00'), 100, "
            "100, 10, 10) returning orderid into :o; "
            "insert into menuitem (orderid, itemid, qty, price, status) values (:o, 1 + mod(:i, "
            "200), 1, 2.5, 1); "
            "insert into menuitem (orderid, itemid, qty, price, status) values (:o, 1 + mod(:i + "
            "1, 200), 1, 2.5, 1); "
            "insert into menuitem (orderid, itemid, qty, price, status) values (:o, 1 + mod(:i + "
            "2, 200), 1, 2.5, 1); "
            "insert into menuitem (orderid, itemid, qty, price, status) values (:o, 1 + mod(:i + "
            "3, 200), 1, 2.5, 1); "
            "insert into orderpmnt (orderid, payoptionid, paid, net, workerid, workstationid, "
            "status, paidforid) values (:o, 1, 10, 10, 100, 100, 1, 0); "
            "if (mod(:i, 5) = 0) then insert into orderpmnt (orderid, payoptionid, paid, net, "
            "workerid, workstationid, status, paidforid) values (:o, 1, 0, 0, 100, 100, 1, 0); "
            "i = i + 1; end end")
            .arg(orders));
}

// The same rows read from the store and inserted with plain prepared statements, in one
// transaction: what any copy has to do.
void PlainCopy(TFbConnection& store, TFbConnection& target) {
    // A store transaction is held open for the whole copy, and all three cursors read under it.
    TFbTransaction readOnly(store, true);
    // All target inserts share one transaction, so the commit is paid once, as the sync pays it.
    InTransaction(target, [&] {
        // The statement is prepared once, and each row only rebinds its parameters. orderid is
        // copied as is, so the lines and payments copied below still point at their orders.
        TQuery order(target,
                     "insert into sorder (orderid, orderno, ordertype, status, sdate, edate, "
                     "workerid, workstationid, subtotal, total) values (:orderid, :orderno, "
                     ":ordertype, :status, :sdate, :edate, :workerid, :workstationid, :subtotal, "
                     ":total)");
        // Orders are copied before lines and payments, which refer to them by orderid.
        TCursor o(store, "select * from sorder order by orderid");
        o.Open();
        while (o.Next()) {
            // The parameters carry the same names as the columns, so one list of names serves both
            // the read and the bind.
            for (const char* c : {"orderid", "orderno", "ordertype", "status", "sdate", "edate",
                                  "workerid", "workstationid", "subtotal", "total"})
                order.SetParam(QLatin1String(c), o.FieldByName(QLatin1String(c)).Value());
            order.ExecSQL();
        }
        TQuery line(target,
                    "insert into menuitem (orderid, itemid, qty, price, status) values "
                    "(:orderid, :itemid, :qty, :price, :status)");
        // menuitemid is read for ordering but not inserted, so the target gives each line an id of
        // its own.
        TCursor l(store, "select * from menuitem order by orderid, menuitemid");
        l.Open();
        while (l.Next()) {
            for (const char* c : {"orderid", "itemid", "qty", "price", "status"})
                line.SetParam(QLatin1String(c), l.FieldByName(QLatin1String(c)).Value());
            line.ExecSQL();
        }
        TQuery pay(target,
                   "insert into orderpmnt (orderid, payoptionid, paid, net, workerid, "
                   "workstationid, status, paidforid) values (:orderid, :payoptionid, :paid, "
                   ":net, :workerid, :workstationid, :status, :paidforid)");
        // As with lines, orderpmntid is left for the target to assign.
        TCursor p(store, "select * from orderpmnt order by orderid, orderpmntid");
        p.Open();
        while (p.Next()) {
            for (const char* c : {"orderid", "payoptionid", "paid", "net", "workerid",
                                  "workstationid", "status", "paidforid"})
                pay.SetParam(QLatin1String(c), p.FieldByName(QLatin1String(c)).Value());
            pay.ExecSQL();
        }
    });
}

// This converts nanoseconds to seconds, so 1,500,000,000 ns gives 1.5.
double Seconds(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// The process's processor time (the embedded engine works in the process): on a machine shared
// with other work, the wall-clock times swing with the load, these much less.
double CpuSeconds() {
    // Only the difference of two readings is used, which times the stretch between them.
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // toInt gives 0 for text that is not a number, and std::max lifts that to 1 order. With no
    // argument the run uses 20,000 orders.
    const int orders = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 20000;
    QTemporaryDir dir;
    TDbParams storeParams, officeParams, copyParams;
    // Three separate files are made: the store, the office the sync fills, and the copy the plain
    // inserts fill. Any failure ends the run before work starts.
    if (!BenchDatabase(dir, "store.fdb", storeParams) ||
        !BenchDatabase(dir, "office.fdb", officeParams) ||
        !BenchDatabase(dir, "copy.fdb", copyParams))
        return 1;
    try {
        // The counts follow FillStore's pattern; for 20,000 orders this prints 80,000 lines and
        // 24,000 payments.
        std::printf("store of %d orders, %d lines, %d payments\n", orders, orders * 4,
                    orders + orders / 5);
        {
            // This connection closes at the end of the block. The store is opened again below, so
            // both timed runs read it through a fresh connection.
            TFbConnection store;
            Build(store, storeParams);
            FillStore(store, orders);
        }
        // The office and the copy are built alike, so both timed runs write into the same empty
        // schema.
        TFbConnection office, copy, store;
        Build(office, officeParams);
        Build(copy, copyParams);
        store.Open(storeParams);

        QElapsedTimer t;
        t.start();
        double cpu = CpuSeconds();
        PlainCopy(store, copy);
        // The plain time also includes reading the rows from the store, just as the sync has to
        // read them.
        const double plain = Seconds(t), plainCpu = CpuSeconds() - cpu;
        std::printf("plain prepared inserts      %8.2f s  (processor %8.2f s)\n", plain, plainCpu);

        TStoreSync sync(office);
        t.restart();
        cpu = CpuSeconds();
        // The sync is given the store's database path and user, with the third field left empty.
        // The first run must import every order.
        const TSyncResult first = sync.Run({storeParams.database, storeParams.user, {}});
        const double firstSeconds = Seconds(t), firstCpu = CpuSeconds() - cpu;
        // Counts are checked before any time is printed, so a sync that brought in too few orders
        // is never reported as fast.
        if (!first.Ok() || first.ordersImported != orders) {
            std::fprintf(stderr, "first sync: %s (%d orders)\n", qPrintable(first.message),
                         first.ordersImported);
            return 1;
        }
        std::printf("first sync                  %8.2f s  (processor %8.2f s)\n", firstSeconds,
                    firstCpu);
        t.restart();
        cpu = CpuSeconds();
        // The same TStoreSync runs again into the same office. With nothing new in the store, it
        // must import 0 orders.
        const TSyncResult second = sync.Run({storeParams.database, storeParams.user, {}});
        const double secondSeconds = Seconds(t), secondCpu = CpuSeconds() - cpu;
        if (!second.Ok() || second.ordersImported != 0) {
            std::fprintf(stderr, "second sync: %s\n", qPrintable(second.message));
            return 1;
        }
        std::printf("second sync, nothing new    %8.2f s  (processor %8.2f s)\n", secondSeconds,
                    secondCpu);
        // For example, plain 4 s and first sync 6 s give a ratio of 1.50.
        std::printf("first sync to plain inserts ratio %.2f (goal at most 2; processor %.2f)\n",
                    firstSeconds / plain, firstCpu / plainCpu);
        // For example, first sync 6 s and second sync 0.03 s give 0.0050.
        std::printf("second sync to first ratio %.4f (goal at most 0.01; processor %.4f)\n",
                    secondSeconds / firstSeconds, secondCpu / firstCpu);
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
