// A raw print queue on a private print server: the bytes of a receipt reach the printer behind
// the queue unchanged, and an unknown queue is an error rather than the default printer.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include "devices/device_service.h"
#include "devices/pos_printer.h"
#include "pty_peer.h"
#include "tcp_peer.h"

namespace {

// Listening on port 0 makes the system choose a free port, which is then read back. The listener
// closes when it goes out of scope, so another process could take the port before cupsd binds it.
int FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// cupsd in the foreground on 127.0.0.1 with its files in a folder of its own.
class TPrivateCups {
public:
    // Returns false with the reason in why when cupsd or lpadmin is missing, the process does not
    // start, or it never reports itself running; the test then skips instead of failing.
    bool Start(QString* why) {
        if (!QFile::exists("/usr/sbin/cupsd") || !QFile::exists("/usr/sbin/lpadmin")) {
            *why = "cupsd is not installed";
            return false;
        }
        const QString root = dir_.path();
        // The scheduler's helpers run as an unprivileged user: they must reach the folders.
        QFile::setPermissions(root, QFile::Permissions(0x7755));
        for (const char* sub : {"conf", "spool", "cache", "state", "log", "tmp"}) {
            QDir(root).mkpath(sub);
            QFile::setPermissions(root + "/" + sub, QFile::Permissions(0x7777));
        }
        // Only the loopback address is used, at a fresh port, so a print server already running on
        // the machine is not touched.
        address_ = QStringLiteral("127.0.0.1:%1").arg(FreePort());
        Write(root + "/conf/cupsd.conf",
              "Listen " + address_ +
                  "\nLogLevel warn\nWebInterface No\nDefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        // Every file the scheduler writes goes under the temporary folder, which is removed when
        // this object is destroyed.
        Write(root + "/conf/cups-files.conf",
              QStringLiteral("ServerRoot %1/conf\nRequestRoot %1/spool\nCacheDir %1/cache\n"
                             "StateDir %1/state\nTempDir %1/tmp\nAccessLog %1/log/access_log\n"
                             "ErrorLog %1/log/error_log\nPageLog %1/log/page_log\n")
                  .arg(root));
        // -f keeps cupsd in the foreground, so QProcess owns it and the destructor can stop it; -c
        // and -s point it at the two files just written.
        cupsd_.start("/usr/sbin/cupsd",
                     {"-f", "-c", root + "/conf/cupsd.conf", "-s", root + "/conf/cups-files.conf"});
        if (!cupsd_.waitForStarted(5000)) {
            *why = "cupsd did not start";
            return false;
        }
        // Polls lpstat up to 50 times, each run waiting up to two seconds and followed by a 100 ms
        // pause. Only after the scheduler answers does the library's default server become this
        // address, so the later print calls go to it.
        for (int i = 0; i < 50; ++i) {
            QProcess probe;
            probe.start("/usr/bin/lpstat", {"-h", address_, "-r"});
            probe.waitForFinished(2000);
            if (probe.readAllStandardOutput().contains("is running")) {
                cupsSetServer(address_.toUtf8().constData());
                return true;
            }
            QThread::msleep(100);
        }
        *why = "cupsd does not answer";
        return false;
    }
    bool AddRawQueue(const QString& name, int printerPort) {
        QProcess p;
        // No driver is given, so this is the raw queue the test relies on; it points at the peer's
        // port, and -E enables it.
        p.start("/usr/sbin/lpadmin", {"-h", address_, "-p", name, "-E", "-v",
                                      QStringLiteral("socket://127.0.0.1:%1").arg(printerPort)});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
    // The library's default server is reset before cupsd stops, so later code in the process does
    // not call the stopped scheduler. terminate is tried first, and kill follows if cupsd has not
    // ended within five seconds.
    ~TPrivateCups() {
        cupsSetServer(nullptr);
        cupsd_.terminate();
        if (!cupsd_.waitForFinished(5000)) cupsd_.kill();
        cupsd_.waitForFinished(2000);
    }

private:
    static void Write(const QString& path, const QString& text) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    // Declared first, so destroyed last, after the destructor body has stopped cupsd; the folder
    // is removed only once the scheduler no longer writes in it.
    QTemporaryDir dir_{QDir::tempPath() + "/tillora-cups-XXXXXX"};
    QString address_;
    QProcess cupsd_;
};

}  // namespace

TEST(CupsRawQueue, ReceiptBytesReachThePrinterBehindTheQueue) {
    TPrivateCups cups;
    QString why;
    // A machine without a working cupsd skips the test rather than failing it.
    if (!cups.Start(&why)) GTEST_SKIP() << why.toStdString();
    TTcpPrinterPeer printer;
    ASSERT_TRUE(cups.AddRawQueue("receipt", printer.Port()));

    TDeviceRegistry registry;
    QString error;
    ASSERT_TRUE(
        registry.Parse("[Receipt]\nclass=POSPrinter\nbackend=cups\nqueue=receipt\n"
                       "[Missing]\nclass=POSPrinter\nbackend=cups\nqueue=nosuchqueue\n",
                       "/", &error));
    registry.SetLockFolder({});
    TDeviceService service;
    service.UseRegistry(registry);
    TPOSPrinter p(service);
    ASSERT_TRUE(OpenOposDevice(p, "Receipt").Ok());
    // Inside the transaction the text and the cut are collected, and TransactionPrint(false) sends
    // them as one job.
    EXPECT_EQ(p.TransactionPrint(true), OPOS_SUCCESS);
    EXPECT_EQ(p.PrintNormal("Total 3.98"), OPOS_SUCCESS);
    EXPECT_EQ(p.CutPaper(100), OPOS_SUCCESS);
    EXPECT_EQ(p.TransactionPrint(false), OPOS_SUCCESS);
    // The job holds what TransactionPrint(true) puts first, then the text with the line feed
    // PrintNormal adds, then a full cut with the cutfeed default of 3, because the entry sets no
    // cutfeed.
    const QByteArray want =
        QByteArray::fromHex("1b40 1b7400") + "Total 3.98\n" + QByteArray::fromHex("1d564103");
    // The job reaches the peer through the scheduler after the calls return, so the test waits up
    // to 20 seconds for at least as many bytes as expected before it compares them.
    EXPECT_TRUE(WaitFor([&] { return printer.All().size() >= want.size(); }, 20000));
    EXPECT_EQ(printer.All().toHex(' ').toStdString(), want.toHex(' ').toStdString());

    TPOSPrinter missing(service);
    // An unknown queue fails with OPOS_E_NOHARDWARE rather than printing on the default printer.
    EXPECT_EQ(OpenOposDevice(missing, "Missing").code, OPOS_E_NOHARDWARE);
}
