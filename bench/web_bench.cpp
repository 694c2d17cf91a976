// The report web server under load while the till sells: 64 clients on loopback fetch report
// pages as fast as they can while a scripted sale loop scans items (FindItemByBarcode +
// AddItemAtOnce in one transaction, as the order window does) on the till's own connection.
// Prints the pages per second and the 99th-percentile time of a sale step without and with the
// load, and the difference (goal: under 50 ms); the load is run twice, with the server's page
// workers and with one page at a time as before them, and the pages per second of the two are
// given as a ratio; and the answer time of a refused login for a name that does not exist
// against one that does (goal: a ratio near 1).
//
//   web_bench [STEPS] [CLIENTS]   (defaults 400 steps, 64 clients)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "../src/web/tests/http_fetch.h"
#include "bench_database.h"
#include "data/db_transaction.h"
#include "data/schema.h"
#include "orders/order_adapters.h"
#include "silent_prompts.h"
#include "web/int_server.h"

namespace {

constexpr int kCatalogue = 10000;
constexpr const char* kAdminPassword = "bench-pw-1";

// One request; the status, and the headers into *headers.
long Fetch(quint16 port, const char* path, const QByteArray& cookie, const QByteArray* post,
           QByteArray* headers = nullptr) {
    const THttpFetch f = HttpFetch(port, path, cookie, post, 60);
    if (headers) *headers = f.headers;
    return f.status;
}

double P99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.99))];
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int steps = argc > 1 ? std::max(10, QString(argv[1]).toInt()) : 400;
    const int clients = argc > 2 ? std::max(1, QString(argv[2]).toInt()) : 64;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QTemporaryDir dir;
    TDbParams params;
    if (!BenchDatabase(dir, "web.fdb", params)) return 1;
    try {
        TFbConnection co;
        co.CreateDatabase(params);
        std::printf("building the store, %d items and a day of 2,000 orders ...\n", kCatalogue);
        std::fflush(stdout);
        BuildStoreDatabase(co, {false, kAdminPassword});
        AddBenchItems(co, kCatalogue);
        // Today's closed orders, three lines each, for the pages to add up.
        co.ExecuteDirect(QStringLiteral(
            "execute block as declare i integer = 1; declare o integer; begin "
            "while (i <= 2000) do begin "
            "insert into SOrder (orderno, ordertype, status, sdate, edate, partscount, subtotal, "
            "total, disc_perc) values (:i, 1, 1, current_date, dateadd(mod(:i, 1400) minute to "
            "cast(current_date as timestamp)), 1, 30, 33, 0) returning orderid into :o; "
            "insert into MenuItem (orderid, itemid, qty, price) values (:o, 1 + mod(:i, 300), 1, "
            "10); "
            "insert into MenuItem (orderid, itemid, qty, price) values (:o, 1 + mod(:i * 7, 300), "
            "1, 10); "
            "insert into MenuItem (orderid, itemid, qty, price) values (:o, 1 + mod(:i * 13, "
            "300), 1, 10); "
            "i = i + 1; end end"));

        TIntServerSetup setup;
        setup.config.port = 0;
        setup.config.maxConnections = 128;
        // Every client of the load is on this machine's one address.
        setup.config.maxConnectionsPerAddress = 128;
        // Refused logins are timed below without the delay that follows them.
        setup.failureDelayMs = 0;
        setup.maxFailureDelayMs = 0;
        setup.database = params;
        TReportWebServer server;
        QString error;
        if (!server.Start(setup, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const quint16 port = server.Port();
        // A session of the running server ("" when the login fails).
        const auto logIn = [&] {
            QByteArray headers;
            const QByteArray login = QByteArray("login=admin&password=") + kAdminPassword;
            if (Fetch(port, "/login", {}, &login, &headers) != 303) return QByteArray();
            const qsizetype at = headers.indexOf("TilloraSession=");
            return headers.mid(at, headers.indexOf(';', at) - at);
        };
        QByteArray session = logIn();
        if (session.isEmpty()) {
            std::fprintf(stderr, "the benchmark could not log in\n");
            return 1;
        }

        TSilentPrompts prompts;
        TSystemClock clock;
        TPrefs prefs;
        TOrderSession orderSession{1, 1, 0, 1};
        TOrderStore store(co, prompts, clock, prefs, orderSession);
        TTotalsSettings totalsSettings;
        TStoredOrderTotals totals(co, totalsSettings, store.Session());
        store.SetTotals(&totals);
        TTxOptions once;
        once.tries = 1;
        auto* rng = QRandomGenerator::global();
        const auto saleLoop = [&] {
            std::vector<double> ms;
            int order = store.MakeNewOrder(otSalesOrder);
            for (int s = 0; s < steps; ++s) {
                if (s % 20 == 0) order = store.MakeNewOrder(otSalesOrder);
                const QString code = BenchBarcode(1 + rng->bounded(kCatalogue));
                QElapsedTimer t;
                t.start();
                InTransaction(
                    co,
                    [&] {
                        const TBarcodeItem item = store.FindItemByBarcode(code, order);
                        store.AddItemAtOnce(order, item.itemId, 0, 1, item.onOrder);
                    },
                    once);
                ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
                // A cashier does not scan back to back.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return ms;
        };

        for (const char* path : {"/", "/salesbyitem", "/salesbycats", "/journalclosedorders"}) {
            QElapsedTimer one;
            one.start();
            const long status = Fetch(port, path, session, nullptr);
            std::printf("%-22s status %ld, %.1f ms alone\n", path, status,
                        static_cast<double>(one.nsecsElapsed()) / 1e6);
        }
        std::fflush(stdout);

        // A refused login takes as long for a name that does not exist as for one that does.
        {
            std::vector<double> unknown, known;
            const QByteArray nobody = "login=nobody&password=wrong-pw";
            const QByteArray admin = "login=admin&password=wrong-pw";
            for (int i = 0; i < 30; ++i)
                for (auto [body, times] : {std::pair{&nobody, &unknown}, {&admin, &known}}) {
                    QElapsedTimer t;
                    t.start();
                    Fetch(port, "/login", {}, body);
                    times->push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
                }
            std::printf(
                "refused login, median ms: unknown name %.1f, known name %.1f (ratio "
                "%.2f)\n",
                Median(unknown), Median(known), Median(unknown) / Median(known));
        }

        saleLoop();  // warm up
        const std::vector<double> quiet = saleLoop();

        // The load with this many page workers: pages per second and the sale steps beside it.
        struct TLoad {
            double pagesPerSec = 0;
            long failed = 0;
            std::vector<double> steps;
        };
        const auto load = [&](int workers) {
            server.Stop();
            TIntServerSetup with = setup;
            with.config.port = port;
            with.config.pageWorkers = workers;
            QString why;
            if (!server.Start(with, &why)) throw EDatabaseError(why);
            session = logIn();
            std::atomic<bool> stop{false};
            std::atomic<long> pages{0}, failures{0};
            std::vector<std::thread> threads;
            static const char* const kPaths[] = {"/salesbyitem", "/salesbycats",
                                                 "/journalclosedorders", "/"};
            for (int c = 0; c < clients; ++c)
                threads.emplace_back([&, c] {
                    for (int i = c; !stop; ++i)
                        (Fetch(port, kPaths[i % 4], session, nullptr) == 200 ? pages : failures)++;
                });
            QElapsedTimer wall;
            wall.start();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            TLoad r;
            r.steps = saleLoop();
            const double secs = static_cast<double>(wall.nsecsElapsed()) / 1e9;
            r.pagesPerSec = pages / secs;
            r.failed = failures;
            stop = true;
            for (auto& t : threads) t.join();
            return r;
        };
        const TIntServerSetup* running = server.Setup();
        const int workers = running ? running->config.pageWorkers : 4;
        const TLoad one = load(1);
        const TLoad many = load(workers);
        server.Stop();

        std::printf("\n%d clients, %d sale steps each run\n", clients, steps);
        std::printf("pages/s with one page at a time: %.1f (%ld failed)\n", one.pagesPerSec,
                    one.failed);
        std::printf("pages/s with %d page workers:    %.1f (%ld failed)\n", workers,
                    many.pagesPerSec, many.failed);
        std::printf("page workers against one page at a time: %.2f\n",
                    many.pagesPerSec / one.pagesPerSec);
        std::printf("%-34s %10s %10s\n", "sale step (ms)", "median", "p99");
        std::printf("%-34s %10.2f %10.2f\n", "without load", Median(quiet), P99(quiet));
        std::printf("%-34s %10.2f %10.2f\n", "beside one page at a time", Median(one.steps),
                    P99(one.steps));
        std::printf("%-34s %10.2f %10.2f\n", "beside the page workers", Median(many.steps),
                    P99(many.steps));
        std::printf("added at p99: %.2f ms (goal: under 50 ms)\n", P99(many.steps) - P99(quiet));
        co.DropDatabase();
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    curl_global_cleanup();
    return 0;
}
