// The data import and the e-mail sender at the scale of a big store:
//  - importing ITEMS items from a comma-separated file (every line checked, then added in one
//    transaction) against adding the same rows with one prepared insert in one transaction;
//  - sending one message to RECIPIENTS clients through a loopback SMTP stand-in with STARTTLS,
//    with the number of connections opened (one is the goal).
//
//   mail_bench [ITEMS] [RECIPIENTS]   (default 100000 and 1000)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_database.h"
#include "core/clock.h"
#include "data/db_transaction.h"
#include "data/fb_database.h"
#include "data/schema.h"
#include "dataimport/data_import.h"
#include "mail/mail_sender.h"
#include "mail/tests/mail_stand_ins.h"

namespace {

// Returns the milliseconds since the timer last started, without stopping it; a timer read twice
// gives running totals, so the second reading includes the first.
double Ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Builds the comma-separated import file with the columns code, name, price and note, one line per
// item. The name is quoted because it holds a comma; for prefix "I" and i = 1 the line is I1,"Item
// 1, bench",2.25,note, since 1 + 1 mod 50 = 2 and ".25" follows. The reserve of 40 bytes a line
// saves most reallocations.
QByteArray ItemsFile(int count, const char* prefix) {
    QByteArray file;
    file.reserve(count * 40);
    for (int i = 1; i <= count; ++i)
        file += QByteArray(prefix) + QByteArray::number(i) + ",\"Item " + QByteArray::number(i) +
                ", bench\"," + QByteArray::number(1 + i % 50) + ".25,note\n";
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Both counts are at least 1; an argument that is not a number gives toInt 0, which becomes 1.
    const int items = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 100000;
    const int recipients = argc > 2 ? std::max(1, QString(argv[2]).toInt()) : 1000;
    QTemporaryDir dir;
    TDbParams params;
    if (!BenchDatabase(dir, "mail-bench.fdb", params)) return 1;
    try {
        TFbConnection co;
        co.CreateDatabase(params);
        std::printf("building the store ...\n");
        TCreateOptions options;
        options.adminPassword = QStringLiteral("bench-only");
        BuildStoreDatabase(co, options);

        // The same rows added directly: one prepared statement, one transaction.
        QElapsedTimer bulk;
        bulk.start();
        // The bulk rows use codes B1, B2 and so on, and the file uses I1, I2, so the two sets of
        // rows never share a code. The price 1 + i mod 50 + 0.25 matches the file's price for the
        // same i.
        InTransaction(co, [&] {
            TQuery q(co, "insert into Item (code, name, price, note) values (:c, :n, :p, :note)");
            for (int i = 1; i <= items; ++i)
                q.Param("c", QStringLiteral("B%1").arg(i))
                    .Param("n", QStringLiteral("Item %1, bench").arg(i))
                    .Param("p", 1 + i % 50 + 0.25)
                    .Param("note", QStringLiteral("note"))
                    .ExecSQL();
        });
        const double bulkMs = Ms(bulk);

        // The file is built before the timer starts, so building it is not part of the import
        // time.
        const QByteArray file = ItemsFile(items, "I");
        QElapsedTimer timer;
        timer.start();
        TDataImport import(co, TImportTable::Item, TImportRules{});
        const TImportCheck check =
            import.Check(file, TSeparator::Comma, {"code", "name", "price", "note"}, false);
        const double checkMs = Ms(timer);
        // The timer is not restarted after the check, so importMs covers the check and the insert
        // together.
        const int added = import.Insert(check);
        const double importMs = Ms(timer);
        std::printf(
            "import %d items: %.0f ms (check %.0f ms, %d added, %lld bad) against a bulk "
            "insert %.0f ms: ratio %.2f\n",
            items, importMs, checkMs, added, static_cast<long long>(check.problems.size()), bulkMs,
            importMs / bulkMs);
        std::fflush(stdout);

        QTemporaryDir certs;
        TSmtpStandIn smtp;
        if (!smtp.Start(certs)) {
            std::printf("send: skipped (no openssl command)\n");
            co.DropDatabase();
            return 0;
        }
        // The recipients are made in the engine in one statement. Client i gets the last name i
        // and the address client<i>@example.com.
        co.ExecuteDirect(
            QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do "
                           "begin insert into Client (fname, lname, email) values ('Client', "
                           ":i, 'client' || :i || '@example.com'); i = i + 1; end end")
                .arg(recipients));
        TSystemClock clock;
        TEmailMessages messages(co, clock);
        const int id = messages.New();
        TEmailMsg m = *messages.Read(id);
        m.subject = QStringLiteral("News");
        m.body = QStringLiteral("Dear <firstname> <lastname>, news from <propertyname>.");
        messages.Save(m);
        TMailSettings s;
        s.fromName = QStringLiteral("Bench Shop");
        s.fromAddress = QStringLiteral("shop@example.com");
        s.smtpServer = QStringLiteral("127.0.0.1:%1").arg(smtp.Port());
        s.caFile = smtp.certs.ca;
        TMailSender sender(co, clock);
        timer.restart();
        const TSendOutcome out = sender.Send(id, s);
        const double sendMs = Ms(timer);
        smtp.Stop();
        // The ratio is the number of connections over the goal of one, so 1.00 means one
        // connection served every recipient.
        std::printf(
            "send to %d recipients: %.0f ms, %lld sent, %d connections opened (goal 1): "
            "ratio %.2f\n",
            recipients, sendMs, static_cast<long long>(out.sent.size()), sender.ConnectionsOpened(),
            sender.ConnectionsOpened() / 1.0);
        co.DropDatabase();
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
