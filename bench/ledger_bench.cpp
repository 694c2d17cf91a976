// Cost of recording one sale in the inventory ledger (AddChange) under each costing method, as
// the item's ledger grows: 10, 1,000 and 100,000 earlier rows. Every sale runs in its own
// transaction, as at the counter. Prints the time per call and the statements per call.
//
//   ledger_bench [SALES]   (default 200 sales per case)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_database.h"
#include "core/clock.h"
#include "data/fb_database.h"
#include "data/schema.h"
#include "inventory/inv_change.h"

namespace {

// An item whose ledger holds `rows` earlier movements: pairs of a purchase of 2 units and a
// sale that used them up (so every layer but the last is exhausted), then one open layer
// large enough for every sale the benchmark makes.
int MakeItemWithHistory(TFbConnection& co, int rows) {
    TQuery q(co, QStringLiteral("insert into Item (name, price, isstockitem, returntostock, "
                                "serialized, hasexpdate, hascomps) values ('bench', 1, '1', '1', "
                                "'0', '0', '0') returning itemid"));
    q.ExecSQL();
    const int item = q.Field(0).AsInteger();
    co.ExecuteDirect(
        QStringLiteral("execute block as declare i integer = 0; begin "
                       "while (i < %1) do begin "
                       "if (mod(i, 2) = 0) then insert into InvChange (stocklocid, itemid, qty, "
                       "avqty, changetypeid, sdate, cost) values (1, %2, 2, 0, 3, "
                       "current_timestamp, 1.5); "
                       "else insert into InvChange (stocklocid, itemid, qty, avqty, "
                       "changetypeid, sdate, cost) values (1, %2, -2, -2, 8, current_timestamp, "
                       "1.5); "
                       "i = i + 1; end "
                       "insert into InvChange (stocklocid, itemid, qty, avqty, changetypeid, "
                       "sdate, cost) values (1, %2, 1000000, 1000000, 3, current_timestamp, 2); "
                       "end")
            .arg(rows - 1)
            .arg(item));
    return item;
}

const char* MethodName(TInvMethod m) {
    switch (m) {
        case TInvMethod::WeightedAverage:
            return "weighted average";
        case TInvMethod::FIFO:
            return "FIFO";
        case TInvMethod::LIFO:
            return "LIFO";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int sales = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 200;
    QTemporaryDir dir;
    TDbParams params;
    if (!BenchDatabase(dir, "ledger-bench.fdb", params)) return 1;
    try {
        TFbConnection co;
        co.CreateDatabase(params);
        std::printf("building the store ...\n");
        TCreateOptions options;
        options.adminPassword = QStringLiteral("bench-only");
        BuildStoreDatabase(co, options);

        TSystemClock clock;
        std::printf("%-17s %9s %7s %12s %12s %10s\n", "method", "history", "sales", "setup ms",
                    "us per sale", "stmts/sale");
        for (const TInvMethod method :
             {TInvMethod::WeightedAverage, TInvMethod::FIFO, TInvMethod::LIFO}) {
            for (const int history : {10, 1000, 100000}) {
                QElapsedTimer setup;
                setup.start();
                const int item = MakeItemWithHistory(co, history);
                const double setupMs = static_cast<double>(setup.nsecsElapsed()) / 1e6;

                TInvChange ledger(co, clock, {true, method, false});
                const qint64 before = ledger.StatementCount();
                QElapsedTimer timer;
                timer.start();
                for (int i = 0; i < sales; ++i)
                    ledger.AddChange(item, TChangeType::Sale, -1, i + 1, 0);
                const double us = static_cast<double>(timer.nsecsElapsed()) / 1e3 / sales;
                const double stmts = static_cast<double>(ledger.StatementCount() - before) / sales;
                std::printf("%-17s %9d %7d %12.1f %12.1f %10.1f\n", MethodName(method), history,
                            sales, setupMs, us, stmts);
                std::fflush(stdout);
            }
        }
        co.DropDatabase();
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
