// A store under load: WORKSTATIONS threads, each with its own connection to one Firebird server
// on loopback, sell at the same time through the order store: per sale a new order, several
// scans as the order window scans them (FindItemByBarcode + AddItemAtOnce in one transaction,
// with the totals stored by TStoredOrderTotals), a cash payment taken by TTakePayment and the
// close. The same is run first with one workstation alone. Printed: scans per second and the
// 50th/99th-percentile time from the start of a scan to the stored totals.
//
// Two kinds of run: at a cashier's pace (two scans a second, a pause for the payment and one
// before the next customer's order, each till starting at a moment of its own), where the figure
// is the p99 of twenty tills against one till alone at the same pace (goal: at most 2); and flat
// out, every till scanning back to back, which measures the capacity of the machine. Afterwards the
// database is checked: no order number twice within an order type, every scanned line stored,
// no payment without its order, and no error that reached a cashier (exceptions per thread;
// lock conflicts that InTransaction tried again are not errors).
//
//   store_load_bench [WORKSTATIONS] [SALES_PER_WORKSTATION] [PACED_SALES]   (20, 30 and 10)
//
// It needs the test server:
//   source scripts/fbserver; fbserver_start build/fbserver; build/bench/store_load_bench;
//   fbserver_stop build/fbserver
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_database.h"
#include "core/prompts.h"
#include "data/db_transaction.h"
#include "data/schema.h"
#include "orders/order_adapters.h"
#include "payments/take_payment.h"
#include "silent_prompts.h"

namespace {

constexpr int kCatalogue = 5000;
constexpr int kMinScans = 3;
constexpr int kMaxScans = 8;

// What one workstation did.
struct TWorkstationRun {
    int workstationId = 0;
    int sales = 0;                  // orders closed with their payment
    int scans = 0;                  // scans added to an order
    double qty = 0;                 // the quantity they added
    int errors = 0;                 // exceptions that would have reached the cashier
    QString firstError;             // the first of them
    std::vector<qint64> scanNanos;  // scan start to stored totals
    std::vector<int> orders;        // the orders it made
};

// How fast a till works: flat out (no pauses), or at a cashier's pace.
struct TPace {
    int scanMs = 0;      // from the start of one scan to the next
    int paymentMs = 0;   // the customer pays
    int newOrderMs = 0;  // the next customer steps up
    int startMs = 0;     // the till starts within this long of the others
    bool Paced() const { return scanMs > 0; }
};
const TPace kFlatOut{};
const TPace kCashier{500, 2000, 1000, 1000};

struct TRunFigures {
    double scansPerSecond = 0;
    double p50Ms = 0, p99Ms = 0;
    int scans = 0, sales = 0, errors = 0;
};

double Percentile(std::vector<qint64> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return static_cast<double>(v[i]) / 1e6;
}

// One workstation selling `sales` orders on a connection of its own.
void Sell(const TDbParams& params, int workerId, int sales, const TPace& pace, quint32 seed,
          TWorkstationRun& run, std::atomic<int>& ready, std::atomic<bool>& go) {
    const auto pause = [](int ms) {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    TFbConnection co;
    bool opened = false;
    try {
        co.Open(params);
        opened = true;
    } catch (const EDatabaseError& e) {
        ++run.errors;
        run.firstError = e.Message();
    }
    ++ready;
    while (!go.load()) std::this_thread::yield();
    if (!opened) return;

    TSilentPrompts prompts;
    TSystemClock clock;
    TPrefs prefs;
    TOrderSession session{workerId, run.workstationId, 0, 1};
    TOrderStore store(co, prompts, clock, prefs, session);
    TTotalsSettings totalsSettings;
    TStoredOrderTotals totals(co, totalsSettings, store.Session());
    store.SetTotals(&totals);
    TPaymentSettings paymentSettings;
    QRandomGenerator rng(seed);
    if (pace.Paced()) pause(int(rng.bounded(pace.startMs + 1)));

    for (int s = 0; s < sales; ++s) {
        const char* step = "new order";
        try {
            const int order = store.MakeNewOrder(otSalesOrder);
            run.orders.push_back(order);
            const int scans = kMinScans + rng.bounded(kMaxScans - kMinScans + 1);
            step = "scan";
            for (int i = 0; i < scans; ++i) {
                const QString code = BenchBarcode(1 + rng.bounded(kCatalogue));
                TAddItemResult r{TAddItemOutcome::Cancelled, 0};
                double qty = 0;
                QElapsedTimer t;
                t.start();
                // As the order window scans: the lookup and the add in one transaction.
                InTransaction(co, [&] {
                    const TBarcodeItem item = store.FindItemByBarcode(code, order);
                    if (!item.found) throw EDatabaseError("barcode not found: " + code);
                    qty = item.qty > 0 ? item.qty : 1;
                    r = store.AddItemAtOnce(order, item.itemId, 0, qty, item.onOrder)
                            .value_or(TAddItemResult{TAddItemOutcome::Cancelled, 0});
                });
                const qint64 took = t.nsecsElapsed();
                run.scanNanos.push_back(took);
                if (r.outcome != TAddItemOutcome::Added)
                    throw EDatabaseError(QStringLiteral("scan not added (outcome %1)")
                                             .arg(static_cast<int>(r.outcome)));
                ++run.scans;
                run.qty += qty;
                // The next item reaches the scanner half a second after this one did.
                if (pace.Paced()) pause(pace.scanMs - int(took / 1000000));
            }
            pause(pace.paymentMs);
            // Cash, the amount due exactly, as the payment window takes it.
            step = "cash payment";
            TTakePayment payment(co, clock, prompts, paymentSettings, session);
            const double due = OrderAmountDue(co, order, workerId, totalsSettings);
            payment.Open(order, 0, false, due);
            const TPayMethod* m = payment.Method();
            if (!m || m->MediaType != kMediaCash) throw EDatabaseError("no cash method chosen");
            if (const auto added = payment.AddPayment(due);
                added != TTakePayment::TAddResult::Added)
                throw EDatabaseError(
                    QStringLiteral("payment refused (%1)").arg(static_cast<int>(added)));
            step = "close";
            const TCloseResult closed = store.CloseOrder(order, true);
            if (!closed.Ok()) throw EDatabaseError("close failed: " + closed.error);
            ++run.sales;
            pause(pace.newOrderMs);
        } catch (const EDatabaseError& e) {
            if (run.errors++ == 0) run.firstError = QString::fromLatin1(step) + ": " + e.Message();
        } catch (const std::exception& e) {
            if (run.errors++ == 0)
                run.firstError =
                    QString::fromLatin1(step) + ": " + QString::fromLocal8Bit(e.what());
        }
    }
}

TRunFigures RunWorkstations(const TDbParams& params, int workerId,
                            const std::vector<int>& workstationIds, int sales, const TPace& pace,
                            std::vector<TWorkstationRun>& runs) {
    const int n = static_cast<int>(workstationIds.size());
    runs.assign(n, {});
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        runs[i].workstationId = workstationIds[i];
        threads.emplace_back(Sell, std::cref(params), workerId, sales, std::cref(pace),
                             QRandomGenerator::global()->generate(), std::ref(runs[i]),
                             std::ref(ready), std::ref(go));
    }
    // Every workstation has its connection before the clock starts.
    while (ready.load() < n) std::this_thread::yield();
    QElapsedTimer t;
    t.start();
    go = true;
    for (std::thread& th : threads) th.join();
    const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;

    TRunFigures f;
    std::vector<qint64> all;
    for (const TWorkstationRun& r : runs) {
        all.insert(all.end(), r.scanNanos.begin(), r.scanNanos.end());
        f.scans += r.scans;
        f.sales += r.sales;
        f.errors += r.errors;
    }
    f.scansPerSecond = seconds > 0 ? f.scans / seconds : 0;
    f.p50Ms = Percentile(all, 0.50);
    f.p99Ms = Percentile(all, 0.99);
    return f;
}

int Count(TFbConnection& co, const QString& sql) {
    TQuery q(co, sql);
    q.Open();
    return q.Field(0).AsInteger();
}

double Number(TFbConnection& co, const QString& sql) {
    TQuery q(co, sql);
    q.Open();
    return q.Field(0).AsFloat();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int workstations = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 20;
    const int sales = argc > 2 ? std::max(1, QString(argv[2]).toInt()) : 30;
    const int pacedSales = argc > 3 ? std::max(1, QString(argv[3]).toInt()) : 10;
    const std::optional<TDbParams> server = [] {
        std::optional<TDbParams> p;
        const QString address = qEnvironmentVariable("TILLORA_TEST_SERVER");
        if (address.isEmpty() || qEnvironmentVariable("TILLORA_TEST_SERVER_DIR").isEmpty())
            return p;
        p.emplace();
        const qsizetype slash = address.indexOf(u'/');
        p->host = slash < 0 ? address : address.left(slash);
        if (slash >= 0) p->port = address.mid(slash + 1).toInt();
        p->user = qEnvironmentVariable("TILLORA_TEST_SERVER_USER", QStringLiteral("SYSDBA"));
        p->password = qEnvironmentVariable("TILLORA_TEST_SERVER_PASSWORD");
        return p;
    }();
    if (!server) {
        std::fprintf(stderr,
                     "store_load_bench needs a Firebird server on loopback; run it as:\n"
                     "  source scripts/fbserver; fbserver_start build/fbserver; "
                     "build/bench/store_load_bench; fbserver_stop build/fbserver\n");
        return 1;
    }
    TDbParams params = *server;
    params.database =
        QDir(qEnvironmentVariable("TILLORA_TEST_SERVER_DIR"))
            .filePath(
                QStringLiteral("load-%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128)));

    TFbConnection co;
    int failures = 0;
    try {
        co.CreateDatabase(params);
        std::printf("building the store and %d items on %s/%d ...\n", kCatalogue,
                    qPrintable(params.host), params.port);
        std::fflush(stdout);
        BuildStoreDatabase(co, {false, QUuid::createUuid().toString(QUuid::Id128)});
        AddBenchItems(co, kCatalogue);
        const int workerId = Count(co, "select workerid from Worker where login = 'admin'");
        std::vector<int> ids;
        for (int i = 1; i <= workstations; ++i) {
            TQuery q(co, "insert into WorkStation (name) values (:name) returning workstationid");
            q.Param("name", QStringLiteral("TILL-%1").arg(i)).ExecSQL();
            ids.push_back(q.FieldByName("workstationid").AsInteger());
        }

        std::printf(
            "%d workstation(s) alone, then %d at once, %d sales each, %d-%d scans a sale\n\n", 1,
            workstations, sales, kMinScans, kMaxScans);
        std::vector<TWorkstationRun> pacedAloneRuns, pacedRuns;
        const TRunFigures pacedAlone =
            RunWorkstations(params, workerId, {ids.front()}, pacedSales, kCashier, pacedAloneRuns);
        const TRunFigures paced =
            RunWorkstations(params, workerId, ids, pacedSales, kCashier, pacedRuns);
        const QByteArray atOnce = QStringLiteral("%1 at once").arg(workstations).toUtf8();
        std::printf(
            "At a cashier's pace (%d ms a scan, %d ms to pay, %d ms to the next order), "
            "%d sales each\n",
            kCashier.scanMs, kCashier.paymentMs, kCashier.newOrderMs, pacedSales);
        std::printf("%-44s %12s %12s %8s\n", "", "1 alone", atOnce.constData(), "ratio");
        std::printf("%-44s %12.2f %12.2f %8.2f\n", "scan to stored totals, 50th percentile (ms)",
                    pacedAlone.p50Ms, paced.p50Ms, paced.p50Ms / pacedAlone.p50Ms);
        std::printf("%-44s %12.2f %12.2f %8.2f  (goal: at most 2)\n",
                    "scan to stored totals, 99th percentile (ms)", pacedAlone.p99Ms, paced.p99Ms,
                    paced.p99Ms / pacedAlone.p99Ms);
        std::printf("%-44s %12d %12d\n\n", "scans", pacedAlone.scans, paced.scans);

        std::vector<TWorkstationRun> aloneRuns, loadRuns;
        const TRunFigures alone =
            RunWorkstations(params, workerId, {ids.front()}, sales, kFlatOut, aloneRuns);
        const TRunFigures load = RunWorkstations(params, workerId, ids, sales, kFlatOut, loadRuns);

        std::printf("Flat out (the capacity)\n");
        std::printf("%-44s %12s %12s\n", "", "1 alone", atOnce.constData());
        std::printf("%-44s %12.1f %12.1f\n", "scans per second", alone.scansPerSecond,
                    load.scansPerSecond);
        std::printf("%-44s %12.2f %12.2f\n", "scan to stored totals, 50th percentile (ms)",
                    alone.p50Ms, load.p50Ms);
        std::printf("%-44s %12.2f %12.2f %8.2f\n", "scan to stored totals, 99th percentile (ms)",
                    alone.p99Ms, load.p99Ms, load.p99Ms / alone.p99Ms);
        std::printf("%-44s %12d %12d\n", "scans", alone.scans, load.scans);
        std::printf("%-44s %12d %12d\n\n", "sales closed", alone.sales, load.sales);

        // The checks, over both runs.
        std::vector<TWorkstationRun> all = aloneRuns;
        all.insert(all.end(), pacedAloneRuns.begin(), pacedAloneRuns.end());
        all.insert(all.end(), pacedRuns.begin(), pacedRuns.end());
        all.insert(all.end(), loadRuns.begin(), loadRuns.end());
        int salesClosed = 0, ordersMade = 0;
        double qtyWritten = 0;
        for (const TWorkstationRun& r : all) {
            qtyWritten += r.qty;
            salesClosed += r.sales;
            ordersMade += static_cast<int>(r.orders.size());
        }
        auto check = [&](const char* what, bool ok, const QString& detail) {
            std::printf("%-4s %s: %s\n", ok ? "ok" : "FAIL", what, qPrintable(detail));
            if (!ok) ++failures;
        };
        const int duplicates = Count(co,
                                     "select count(*) from (select ordertype, orderno from SOrder "
                                     "group by ordertype, orderno having count(*) > 1)");
        check("no duplicate order number (per order type)", duplicates == 0,
              QStringLiteral("%1 number(s) given twice among %2 orders")
                  .arg(duplicates)
                  .arg(Count(co, "select count(*) from SOrder")));
        const double qtyStored = Number(co, "select coalesce(sum(qty), 0) from MenuItem");
        check("no lost line", qtyStored == qtyWritten,
              QStringLiteral("quantity %1 scanned, %2 counted on the orders' lines")
                  .arg(qtyWritten)
                  .arg(qtyStored));
        const int orphans = Count(co,
                                  "select count(*) from OrderPmnt p where not exists "
                                  "(select 1 from SOrder o where o.orderid = p.orderid)");
        const int closedPaid = Count(co,
                                     "select count(*) from SOrder o where o.status = 1 and exists "
                                     "(select 1 from OrderPmnt p where p.orderid = o.orderid)");
        check("no payment without its order", orphans == 0,
              QStringLiteral("%1 orphan payment(s); %2 of %3 sales closed with a payment")
                  .arg(orphans)
                  .arg(closedPaid)
                  .arg(salesClosed));
        int errors = 0;
        QStringList perThread;
        for (const TWorkstationRun& r : loadRuns) {
            errors += r.errors;
            perThread << QString::number(r.errors);
        }
        errors += aloneRuns.front().errors;
        check("no error reached a cashier", errors == 0 && salesClosed == ordersMade,
              QStringLiteral("%1 exception(s); per workstation under load: %2")
                  .arg(errors)
                  .arg(perThread.join(u' ')));
        for (const TWorkstationRun& r : all)
            if (r.errors > 0)
                std::printf("     workstation %d, first error in %s\n", r.workstationId,
                            qPrintable(QString(r.firstError).replace(u'\n', u' ')));
        co.DropDatabase();
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        try {
            if (co.IsOpen()) co.DropDatabase();
        } catch (const EDatabaseError&) {
        }
        return 1;
    }
    return failures == 0 ? 0 : 2;
}
