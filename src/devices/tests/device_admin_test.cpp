/*
 * Runs the device administration command as a library call against registry files written to a
 * temporary folder, with live peers behind them: a TCP printer, and fiscal printers on
 * pseudo-terminals. Admin collects the standard and error output into strings, so each run is
 * checked by its exit code and its exact text. The runs cover listing devices, a printed test
 * page, an unknown name, a registry others may change, a missing registry, a virtual device, an
 * unknown command, and fiscal printers that answer, have no report, refuse or are absent.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "devices/device_admin.h"
#include "fiscal_pty_peer.h"
#include "pty_peer.h"
#include "tcp_peer.h"

namespace {

struct TAdminRun {
    int code;
    QString out, err;
};

// Both streams are flushed before returning, because QTextStream buffers and the strings would
// otherwise lack the last output.
TAdminRun Admin(const QStringList& args, const QString& registry) {
    QString o, e;
    QTextStream out(&o), err(&e);
    const int code = RunDeviceAdmin(args, out, err, registry);
    out.flush();
    err.flush();
    return {code, o, e};
}

}  // namespace

TEST(DeviceAdmin, ListAndTestAgainstARealPeer) {
    TTcpPrinterPeer printer;
    QTemporaryDir dir;
    const QString path = dir.filePath("devices.conf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The serial entry names COM2, and the list check below expects it shown as /dev/ttyS1.
    f.write(QStringLiteral("[General]\nLockFolder=locks\n[Receipt]\nclass=POSPrinter\nbackend=tcp\n"
                           "host=127.0.0.1\nport=%1\n[Pole]\nclass=LineDisplay\nbackend=serial\n"
                           "port=COM2\n")
                .arg(printer.Port())
                .toUtf8());
    f.close();
    // The file is made writable by its owner only, because the command refuses a registry that
    // others may change, as checked further down.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    const TAdminRun list = Admin({"list"}, path);
    EXPECT_EQ(list.code, 0) << list.err.toStdString();
    // Each listed device is one tab-separated line: its name, class, backend and address.
    EXPECT_TRUE(list.out.contains(
        QStringLiteral("Receipt\tPOSPrinter\ttcp\t127.0.0.1:%1").arg(printer.Port())))
        << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("Pole\tLineDisplay\tserial\t/dev/ttyS1"));

    const TAdminRun test = Admin({"test", "Receipt"}, path);
    EXPECT_EQ(test.code, 0) << test.err.toStdString();
    EXPECT_EQ(test.out, "Receipt: test page printed\n");
    // The peer receives the page over TCP after the command returns, so the test first waits for
    // the closing bytes and only then checks how the page starts.
    EXPECT_TRUE(WaitFor([&] { return printer.All().endsWith("\x1d\x56\x41\x03"); }));
    EXPECT_TRUE(printer.All().startsWith("\x1b\x40\x1b\x74\x00Tillora test page\n"));

    // The registry path can also come from a --registry argument, with the default path left
    // empty.
    const TAdminRun unknown = Admin({"test", "Nope", "--registry", path}, {});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.startsWith("Nope: Specified Logical Device Name (LDN) not found"));

    // Once others may write to the file, the command refuses the whole registry with exit code 1,
    // even for a plain list.
    f.setPermissions(f.permissions() | QFile::WriteOther);
    const TAdminRun refused = Admin({"list"}, path);
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("may be changed by other users"));

    // Without a registry no name is a device; a virtual one is only where a registry says so.
    const TAdminRun none = Admin({"test", "Drawer"}, dir.filePath("none.conf"));
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.err.startsWith("Drawer: Specified Logical Device Name (LDN) not found"));
    EXPECT_TRUE(Admin({"list"}, dir.filePath("none.conf")).out.contains("no device is known"));
    QFile v(dir.filePath("virtual.conf"));
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("[General]\nLockFolder=locks\n[Drawer]\nclass=CashDrawer\nbackend=virtual\n");
    v.close();
    v.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // A virtual drawer is tested without hardware, and the output says it is a virtual device.
    const TAdminRun virt = Admin({"test", "Drawer"}, v.fileName());
    EXPECT_EQ(virt.code, 0) << virt.err.toStdString();
    EXPECT_TRUE(virt.out.contains("virtual device")) << virt.out.toStdString();
    // An unknown command gives exit code 2, apart from the code 1 of a failing device or registry.
    EXPECT_EQ(Admin({"frobnicate"}, path).code, 2);
}

// A fiscal printer is tested through the family that carries it: its X report (a report
// registers no sale) on the line, or, for a family without one, the line reached.
TEST(DeviceAdmin, TestsAFiscalPrinter) {
    // Two fiscal peers on pseudo-terminals, each given the frame ending of one family so that it
    // can split what it receives into frames.
    TFiscalPeer sup80(Sup80FrameEnd);
    TFiscalPeer qprint(QPrintFrameEnd);
    ASSERT_TRUE(sup80.Ok() && qprint.Ok());
    QTemporaryDir dir;
    const QString path = dir.filePath("devices.conf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[General]\nLockFolder=locks\n[Fiscal]\nclass=FiscalPrinter\n"
                           "backend=fiscal\nfamily=SUP-80FP\nport=%1\n[Framed]\n"
                           "class=FiscalPrinter\nbackend=fiscal\nfamily=QPrintFP\nport=%2\n"
                           "[Gone]\nclass=FiscalPrinter\nbackend=fiscal\nfamily=KubeFP\n"
                           "port=/dev/no-such-tty\n")
                .arg(sup80.Path(), qprint.Path())
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    const TAdminRun report = Admin({"test", "Fiscal"}, path);
    EXPECT_EQ(report.code, 0) << report.err.toStdString();
    // The expected frame is built with the printer class's own Frame function, so the test checks
    // that the X report goes out correctly framed and as the only frame.
    const QByteArray frame = TPrinterSUP80FP::Frame(0x21, "9\x1cX\x1cP");
    EXPECT_EQ(report.out.toStdString(), "Fiscal: fiscal printer reached (SUP-80FP)\nFiscal: sent " +
                                            frame.toHex(' ').toStdString() +
                                            "\nFiscal: answer 06\nFiscal: X report printed\n");
    EXPECT_EQ(sup80.Frames(), QList<QByteArray>{frame});

    const TAdminRun reached = Admin({"test", "Framed"}, path);
    EXPECT_EQ(reached.code, 0) << reached.err.toStdString();
    EXPECT_EQ(reached.out,
              "Framed: fiscal printer reached (QPrintFP)\nFramed: QPrintFP has no X "
              "report to print; nothing was sent\n");
    // The family without an X report sends nothing and still exits with 0 once its line is
    // reached.
    EXPECT_TRUE(qprint.Frames().isEmpty());

    // From here on the peer gives a different one-byte answer, which the command reports as a
    // refusal with exit code 1.
    sup80.SetAnswer(QByteArray(1, 0x15));
    const TAdminRun refused = Admin({"test", "Fiscal"}, path);
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.startsWith("Fiscal: The fiscal printer refused the command."))
        << refused.err.toStdString();

    // A port that does not exist gives the COM-port message and exit code 1.
    const TAdminRun gone = Admin({"test", "Gone"}, path);
    EXPECT_EQ(gone.code, 1);
    EXPECT_TRUE(gone.err.contains("Cannot connect to printer via COM port."))
        << gone.err.toStdString();
}
