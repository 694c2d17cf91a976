// Print Notifications (F7) of an order of 300 new lines over five categories, each category
// routed to its own kitchen printer: ESC/POS receipt printers of the device layer on TCP sockets
// of 127.0.0.1 (kept open between presses, as the till keeps them). As a ratio to writing the
// same bytes to five sockets raw. Prints the figures.
//
//   notifications_bench [PRESSES]   (default 30)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/device_receipt_printers.h"
#include "bench_database.h"
#include "core/clock.h"
#include "data/schema.h"
#include "devices/device_service.h"
#include "documents/bill_printing.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"
#include "settings/settings_store.h"

namespace {

// Five printers with 60 lines each make the 300 order lines.
constexpr int kPrinters = 5;
constexpr int kLinesPerPrinter = 60;

// A kitchen printer: accepts connections on 127.0.0.1 and swallows what arrives.
struct TSink {
    // Stays -1 until Start opens the listening socket.
    int listener = -1;
    int port = 0;
    std::atomic<qint64> bytes{0};
    std::thread reader;

    // Binds to port 0 on loopback, so the system picks a free port, which getsockname reads back
    // into port for the registry. A reader thread accepts connections, and each connection gets
    // its own thread that adds what it reads to the shared atomic byte count.
    void Start() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        listen(listener, 8);
        reader = std::thread([this] {
            std::vector<std::thread> conns;
            for (;;) {
                const int c = accept(listener, nullptr, nullptr);
                // accept fails once Stop shuts the listener down, and that ends the loop.
                if (c < 0) break;
                conns.emplace_back([this, c] {
                    char buf[65536];
                    for (ssize_t n; (n = read(c, buf, sizeof(buf))) > 0;) bytes += n;
                    close(c);
                });
            }
            // Connection threads run until their peer closes, so they are detached rather than
            // joined.
            for (auto& t : conns) t.detach();
        });
    }
    // shutdown wakes the accept that is blocked in the reader thread, so the join below can
    // return.
    void Stop() {
        shutdown(listener, SHUT_RDWR);
        close(listener);
        reader.join();
    }
};

// Opens a blocking TCP connection to a sink's port on loopback and returns the socket.
int Connect(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    return s;
}

// Sorts a copy and takes the middle element; with an even count that is the upper of the two
// middle ones. Nanoseconds are divided by 1000 to give microseconds. The vector must not be empty.
double Median(std::vector<qint64> v) {
    std::sort(v.begin(), v.end());
    return double(v[v.size() / 2]) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // At least one press, so the medians always have a value and the division by presses is never
    // by zero.
    const int presses = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 30;
    QTemporaryDir dir;
    TDbParams params;
    if (!BenchDatabase(dir, "notifications.fdb", params)) return 1;
    // The sinks start before the database is built, because the registry needs their ports.
    TSink sinks[kPrinters];
    for (TSink& s : sinks) s.Start();
    try {
        TFbConnection co;
        co.CreateDatabase(params);
        BuildStoreDatabase(co, {false, "bench-pw-1"});

        QString registry;
        // Each printer gets a registry section Kitchen<n> for the tcp backend on its sink's port,
        // a category of the same name, an NPrinter row with that name, the category's link to that
        // row, and 60 items.
        for (int p = 0; p < kPrinters; ++p) {
            const QString ldn = QStringLiteral("Kitchen%1").arg(p + 1);
            registry += QStringLiteral(
                            "[%1]\nclass=POSPrinter\nbackend=tcp\nhost=127.0.0.1\n"
                            "port=%2\n\n")
                            .arg(ldn)
                            .arg(sinks[p].port);
            TQuery cat(co, "insert into ItemCat (name) values (:name) returning itemcatid");
            cat.Param("name", ldn).ExecSQL();
            const int catId = cat.Field(0).AsInteger();
            TQuery np(co,
                      "insert into NPrinter (ldn, cntype, params, locname) values (:ldn, 1, "
                      "'[frmBillConfig]\nShowPricesForItems=0\n', 'Back') returning nprinterid");
            np.Param("ldn", ldn).ExecSQL();
            co.Execute("update ItemCat set nprinterid=:n where itemcatid=:c",
                       {{"n", np.Field(0).AsInteger()}, {"c", catId}});
            for (int i = 0; i < kLinesPerPrinter; ++i)
                co.Execute(
                    "insert into Item (itemcatid, name, price) values (:c, :name, 2.5)",
                    {{"c", catId}, {"name", QStringLiteral("Dish %1-%2").arg(p + 1).arg(i + 1)}});
        }
        TQuery order(co,
                     "insert into SOrder (orderno, ordertype, status, tableid, persons, "
                     "istaxfree, sdate) values (1, 1, 0, 0, 2, '0', current_timestamp) "
                     "returning orderid");
        order.ExecSQL();
        const int orderId = order.Field(0).AsInteger();
        // The order gets one new line of status 0 for every item in the Kitchen categories, 300 in
        // all.
        co.Execute(
            "insert into MenuItem (orderid, itemid, qty, price, status) select :o, itemid, 1, "
            "price, 0 from Item where itemcatid in (select itemcatid from ItemCat where name "
            "starting with 'Kitchen')",
            {{"o", orderId}});

        TDeviceRegistry reg;
        QString error;
        // A registry error is thrown as a database error, so the one catch below handles it.
        if (!reg.Parse(registry, dir.path(), &error)) throw EDatabaseError(error);
        TDeviceService service;
        service.UseRegistry(reg);
        TDeviceReceiptPrinters receipts(service);
        SettingsStore store;
        TProgramSettings program;
        TPrefs prefs;
        TSystemClock clock;
        TBillPrinting printing(co, clock, [&] {
            TDocumentsEnv e;
            e.store = &store;
            e.program = &program;
            e.prefs = &prefs;
            e.worker.login = QStringLiteral("bench");
            e.dataFolder = dir.path() + u'/';
            return e;
        });
        printing.SetReceiptPrinters(&receipts);

        // Puts every line back to status 0 with no received time, so each press finds all 300
        // lines to print again.
        const auto reset = [&] {
            co.Execute("update MenuItem set status=0, rcvdtime=null where orderid=:o",
                       {{"o", orderId}});
        };
        // The first press opens and claims the printers; the till keeps them so.
        printing.PrintNotifications(orderId);
        // The bytes are counted after the warm-up press, so perPress covers only the timed
        // presses.
        qint64 before = 0;
        for (TSink& s : sinks) before += s.bytes;
        reset();
        std::vector<qint64> f7;
        int lines = 0;
        for (int i = 0; i < presses; ++i) {
            QElapsedTimer t;
            t.start();
            const TNotificationsOutcome out = printing.PrintNotifications(orderId);
            f7.push_back(t.nsecsElapsed());
            if (!out.Ok()) throw EDatabaseError(out.failures.join(u' '));
            lines = out.claimed;
            reset();
        }
        // Gives the reader threads time to count the bytes still in flight.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        qint64 total = 0;
        for (TSink& s : sinks) total += s.bytes;
        const qint64 perPress = (total - before) / presses;

        // The same bytes, raw, to five open sockets.
        int socks[kPrinters];
        for (int p = 0; p < kPrinters; ++p) socks[p] = Connect(sinks[p].port);
        // Each socket gets a fifth of a press's bytes, and the remainder is dropped; 12,003 bytes
        // a press give chunks of 2,400.
        const QByteArray chunk(int(perPress / kPrinters), 'x');
        std::vector<qint64> raw;
        for (int i = 0; i < presses; ++i) {
            QElapsedTimer t;
            t.start();
            for (int s : socks)
                for (qsizetype off = 0; off < chunk.size();) {
                    const ssize_t n = write(s, chunk.constData() + off, chunk.size() - off);
                    if (n <= 0) break;
                    off += n;
                }
            raw.push_back(t.nsecsElapsed());
        }
        // Closing the raw sockets lets the sinks' connection threads see the end of input and
        // finish.
        for (int s : socks) close(s);
        receipts.CloseAll();

        const double f7us = Median(f7), rawUs = Median(raw);
        std::printf(
            "%d presses, %d lines on %d kitchen printers (ESC/POS over TCP on "
            "127.0.0.1), %lld bytes a press; medians\n",
            presses, lines, kPrinters, static_cast<long long>(perPress));
        std::printf("Print Notifications: %.1f us (raw %.1f us, ratio %.1f)\n", f7us, rawUs,
                    f7us / rawUs);
        co.DropDatabase();
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        // The sinks are stopped on the error path too, because destroying a std::thread that can
        // still be joined calls std::terminate.
        for (TSink& s : sinks) s.Stop();
        return 1;
    }
    for (TSink& s : sinks) s.Stop();
    return 0;
}
