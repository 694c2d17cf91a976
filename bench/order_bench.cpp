// From a scanned barcode to the stored line, on embedded Firebird with a catalogue of 100,000
// items: FindItemByBarcode + AddItemAtOnce in one transaction as the order window scans, with
// the totals recalculation through its interface (TStoredOrderTotals: CalcTotal from the order
// as its last storing left it and the scanned line, stored while the order's row is still so,
// or else from the order and the line read first) and without it, on an order that already has
// 1, 20 and 200 lines. Each time is also given as a ratio to one auto-committed INSERT round trip
// measured in the same run ("units"), and to that INSERT run in turns with the scans ("in turns":
// the disk's ups and downs fall on both alike), with the statements the store ran per scan, the
// commits of its writes, every transaction the scan started, how often the totals read the order
// ("order reads") and how often all of its lines ("all lines") rather than the scanned one; those
// counts come from a pass of
// their own, so that their monitoring reads stay out of the times. The store holds 300,000
// lines of earlier orders.
//
//   order_bench [SCANS]   (default 300 scans per order size)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_database.h"
#include "core/prompts.h"
#include "data/db_transaction.h"
#include "data/schema.h"
#include "orders/order_adapters.h"
#include "silent_prompts.h"

namespace {

constexpr int kCatalogue = 100000;
constexpr int kEarlierLines = 300000;

// Transactions the database has started so far (each auto-committed statement is one).
qint64 NextTransaction(TFbConnection& co) {
    TQuery q(co, "select mon$next_transaction from mon$database");
    q.Open();
    return q.Field(0).AsInt64();
}

double MeanMicros(const QElapsedTimer& t, int count) {
    return static_cast<double>(t.nsecsElapsed()) / 1000.0 / count;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int scans = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 300;
    QTemporaryDir dir;
    TDbParams params;
    if (!BenchDatabase(dir, "orders.fdb", params)) return 1;
    try {
        TFbConnection co;
        co.CreateDatabase(params);
        std::printf("building the store and %d items ...\n", kCatalogue);
        std::fflush(stdout);
        BuildStoreDatabase(co, {false, "bench-pw-1"});
        AddBenchItems(co, kCatalogue);
        // A store that has sold for a while: lines of earlier orders before the measured ones,
        // so that a read walking all of MenuItem or MenuMod shows.
        std::printf("and %d lines of earlier orders ...\n", kEarlierLines);
        std::fflush(stdout);
        co.ExecuteDirect(QStringLiteral("execute block as declare i integer = 0; begin "
                                        "while (i < %1) do begin "
                                        "insert into MenuItem (orderid, itemid, price, qty) "
                                        "values (1000000 + :i / 5, 1 + mod(:i, 1000), 1, 1); "
                                        "i = i + 1; end end")
                             .arg(kEarlierLines));
        co.ExecuteDirect("set statistics index MENUITEM_ORDERID");

        // The unit: one auto-committed INSERT round trip.
        co.ExecuteDirect("create table BenchRoundTrip (id integer, name varchar(50))");
        TQuery ins(co, "insert into BenchRoundTrip (id, name) values (:id, :name)");
        const int units = 500;
        // What the readings around a scan write themselves (each its own transaction), taken
        // off below.
        const qint64 probe = PageWrites(co);
        NextTransaction(co);
        NextTransaction(co);
        const qint64 probeWrites = PageWrites(co) - probe;
        const qint64 unitWrites = PageWrites(co);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < units; ++i) ins.Param("id", i).Param("name", "row").ExecSQL();
        const double unit = MeanMicros(t, units);
        std::printf(
            "auto-committed INSERT round trip: %.1f us, %.1f pages written (the unit below)\n\n",
            unit, static_cast<double>(PageWrites(co) - unitWrites) / units);

        TSilentPrompts prompts;
        TSystemClock clock;
        TPrefs prefs;
        TOrderSession session{1, 1, 0, 1};
        TOrderStore store(co, prompts, clock, prefs, session);
        TTotalsSettings totalsSettings;
        TStoredOrderTotals totals(co, totalsSettings, store.Session());
        store.SetTotals(&totals);
        auto* rng = QRandomGenerator::global();
        TTxOptions once;
        once.tries = 1;

        // The lookup alone, with and without the barcode index.
        auto lookups = [&](int count) {
            QElapsedTimer lt;
            lt.start();
            for (int i = 0; i < count; ++i)
                if (!store.FindItemByBarcode(BenchBarcode(1 + rng->bounded(kCatalogue))).found)
                    throw EDatabaseError("barcode not found");
            return MeanMicros(lt, count);
        };
        co.ExecuteDirect("alter index ITEM_BARCODE inactive");
        const double scan = lookups(20);
        co.ExecuteDirect("alter index ITEM_BARCODE active");
        const double indexed = lookups(scans);
        std::printf(
            "FindItemByBarcode alone: %.1f us with the index ITEM_BARCODE (%.2f units), "
            "%.1f us without it (%.2f units)\n\n",
            indexed, indexed / unit, scan, scan / unit);

        // store statements/commits: what the order store ran (reads and writes) and the commits
        // of its writes; transactions: every transaction the scan started on the database,
        // the reads and the totals recalculation included.
        std::printf("%-5s %-6s %12s %8s %8s %17s %14s %13s %14s %12s %9s\n", "lines", "totals",
                    "us per scan", "units", "in turns", "store statements", "store commits",
                    "transactions", "pages written", "order reads", "all lines");
        for (const int lines : {1, 20, 200})
            for (const bool withTotals : {true, false}) {
                store.SetTotals(withTotals ? &totals : nullptr);
                int order = store.MakeNewOrder(otSalesOrder);
                for (int i = 0; i < lines; ++i) store.AddItemLine(order, 1 + i, true, 0, {}, {}, 1);
                auto nextCode = [&] {
                    return BenchBarcode(1000 + rng->bounded(kCatalogue - 1000));
                };
                // One scan as the order window scans: the lookup and the add in one transaction.
                auto scanOnce = [&](const QString& code) {
                    TAddItemResult r{TAddItemOutcome::Cancelled, 0};
                    InTransaction(
                        co,
                        [&] {
                            const TBarcodeItem item = store.FindItemByBarcode(code, order);
                            r = store
                                    .AddItemAtOnce(order, item.itemId, 0,
                                                   item.qty > 0 ? item.qty : 1, item.onOrder)
                                    .value_or(TAddItemResult{TAddItemOutcome::Cancelled, 0});
                        },
                        once);
                    if (r.outcome != TAddItemOutcome::Added) throw EDatabaseError("scan not added");
                    return r.menuItemId;
                };
                // Back to the same size for the next scan (not measured).
                auto undoScan = [&](int line) { store.RemoveLineQty(order, line, true, 1e9); };

                // What a scan runs and writes, counted in a pass of its own: the monitoring
                // reads start transactions and write pages themselves, and would weigh on the
                // times below if they ran between the measured scans.
                const int counted = std::min(scans, 30);
                int fullReads = 0;
                int orderReads = 0;
                TOrderStoreStats total;
                qint64 transactions = 0;
                qint64 writes = 0;
                for (int s = 0; s < counted; ++s) {
                    store.Stats() = {};
                    const qint64 written = PageWrites(co);
                    const qint64 before = NextTransaction(co);
                    const int readsBefore = totals.FullReads();
                    const int orderReadsBefore = totals.OrderReads();
                    const int line = scanOnce(nextCode());
                    fullReads += totals.FullReads() - readsBefore;
                    orderReads += totals.OrderReads() - orderReadsBefore;
                    transactions += NextTransaction(co) - before - 1;
                    writes += PageWrites(co) - written - probeWrites;
                    total.statements += store.Stats().statements;
                    total.commits += store.Stats().commits;
                    undoScan(line);
                }

                qint64 nanos = 0;
                qint64 unitNanos = 0;
                for (int s = 0; s < scans; ++s) {
                    const QString code = nextCode();
                    QElapsedTimer st;
                    st.start();
                    const int line = scanOnce(code);
                    nanos += st.nsecsElapsed();
                    undoScan(line);
                    // The unit again, in turns with the scans, so that the disk's ups and
                    // downs fall on both alike.
                    QElapsedTimer ut;
                    ut.start();
                    ins.Param("id", s).Param("name", "row").ExecSQL();
                    unitNanos += ut.nsecsElapsed();
                }
                const double us = static_cast<double>(nanos) / 1000.0 / scans;
                const double unitHere = static_cast<double>(unitNanos) / 1000.0 / scans;
                std::printf(
                    "%-5d %-6s %12.1f %8.2f %8.2f %17.1f %14.1f %13.1f %14.1f %12.2f %9.2f\n",
                    lines, withTotals ? "yes" : "no", us, us / unit, us / unitHere,
                    static_cast<double>(total.statements) / counted,
                    static_cast<double>(total.commits) / counted,
                    static_cast<double>(transactions) / counted,
                    static_cast<double>(writes) / counted,
                    static_cast<double>(orderReads) / counted,
                    static_cast<double>(fullReads) / counted);
            }
        co.DropDatabase();
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
