#include <gtest/gtest.h>

#include <QThread>

#include "devices/cash_drawer.h"
#include "devices/device_service.h"
#include "devices/pos_printer.h"
#include "pty_peer.h"
#include "tcp_peer.h"

namespace {

TDeviceRegistry Registry(const QString& text) {
    TDeviceRegistry r;
    QString error;
    EXPECT_TRUE(r.Parse(text, QStringLiteral("/"), &error)) << error.toStdString();
    r.SetLockFolder({});  // no claims between processes in these tests
    return r;
}

QString TcpEntry(int port, const QString& more = {}) {
    return QStringLiteral(
               "[Receipt]\nclass=POSPrinter\nbackend=tcp\nhost=127.0.0.1\nport=%1\n"
               "timeout=1000\n%2")
        .arg(port)
        .arg(more);
}

// A receipt: a logo of 10 x 2 dots, text in the Windows code page, a cut.
int PrintReceipt(TPOSPrinter& p) {
    TRasterImage logo = TRasterImage::Blank(10, 2);
    logo.SetDot(0, 0);
    logo.SetDot(9, 1);
    int code = p.TransactionPrint(true);
    if (!code) code = p.SetCharacterSet(16);
    if (!code) code = p.PrintBitmap(logo, 1);
    if (!code) code = p.PrintNormal(QStringLiteral("Caf\u00e9 \u20ac5"));
    if (!code) code = p.CutPaper(90);
    if (!code) code = p.TransactionPrint(false);
    return code;
}

// ESC @, ESC t 0 (the page in use), ESC t 16, centred, GS v 0 of 2 x 2 bytes with the two
// dots, left again, the text in the Windows page, a partial cut after 3 lines.
const QByteArray kReceipt = QByteArray::fromHex(
    "1b40 1b7400 1b7410 1b6101 1d76300002000200 80000040 1b6100 436166e92080 350a 1d564203");

std::string Hex(const QByteArray& b) {
    return b.toHex(' ').toStdString();
}

}  // namespace

TEST(EscPos, ReceiptOverTcpByteForByte) {
    TTcpPrinterPeer peer;
    TDeviceService service;
    service.UseRegistry(Registry(TcpEntry(peer.Port())));
    TPOSPrinter printer(service);
    ASSERT_TRUE(OpenOposDevice(printer, "Receipt").Ok());
    EXPECT_EQ(PrintReceipt(printer), OPOS_SUCCESS);
    EXPECT_TRUE(WaitFor([&] { return peer.All().size() >= kReceipt.size(); }));
    EXPECT_EQ(Hex(peer.All()), Hex(kReceipt));
    // Outside a transaction each call goes out at once; text without a code page character
    // prints '?', and control characters inside text are dropped.
    EXPECT_EQ(printer.SetCharacterSet(0), OPOS_SUCCESS);
    EXPECT_EQ(printer.PrintNormal(QStringLiteral("A\x1b\x70\x00\x19\u00e9\u20ac")), OPOS_SUCCESS);
    const QByteArray tail = QByteArray::fromHex("1b7400 4170823f0a");
    EXPECT_TRUE(WaitFor([&] { return peer.All().size() >= kReceipt.size() + tail.size(); }));
    EXPECT_EQ(Hex(peer.All().mid(kReceipt.size())), Hex(tail));
    EXPECT_EQ(printer.SetCharacterSet(99), OPOS_E_ILLEGAL);
    EXPECT_EQ(printer.CutPaper(101), OPOS_E_ILLEGAL);
}

TEST(EscPos, ReceiptOnADeviceFileByteForByte) {
    TPtyPeer pty;
    ASSERT_TRUE(pty.Ok());
    TDeviceService service;
    service.UseRegistry(
        Registry("[Receipt]\nclass=POSPrinter\nbackend=file\npath=" + pty.Path() + "\n"));
    TPOSPrinter printer(service);
    ASSERT_TRUE(OpenOposDevice(printer, "Receipt").Ok());
    EXPECT_EQ(PrintReceipt(printer), OPOS_SUCCESS);
    EXPECT_EQ(Hex(pty.Read(kReceipt.size())), Hex(kReceipt));
}

// The printer's answers to DLE EOT 1, 2 and 4 decide what a print returns; nothing is printed
// on a printer that says it cannot.
TEST(EscPos, StatusAnswersTravelUp) {
    struct Case {
        const char* name;
        std::map<int, char> status;
        int code;
        int extended;
    };
    const Case cases[] = {
        {"ready", {{1, 0x12}, {4, 0x12}}, OPOS_SUCCESS, 0},
        {"paper out", {{1, 0x12}, {4, 0x72}}, OPOS_E_EXTENDED, EPTR_REC_EMPTY},
        {"cover open", {{1, 0x1a}, {2, 0x16}}, OPOS_E_EXTENDED, EPTR_COVER_OPEN},
        {"off-line", {{1, 0x1a}, {2, 0x12}}, OPOS_E_OFFLINE, 0},
        {"silent", {}, OPOS_E_TIMEOUT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTcpPrinterPeer peer(c.status);
        TDeviceService service;
        service.UseRegistry(Registry(TcpEntry(peer.Port(), "status=1\nstatustimeout=300\n")));
        TPOSPrinter printer(service);
        ASSERT_TRUE(OpenOposDevice(printer, "Receipt").Ok());
        EXPECT_EQ(printer.PrintNormal("x"), c.code);
        EXPECT_EQ(printer.ResultCode(), c.code);
        EXPECT_EQ(printer.ResultCodeExtended(), c.extended);
        QThread::msleep(50);
        EXPECT_EQ(peer.All().contains("x\n"), c.code == OPOS_SUCCESS);
    }
}

TEST(EscPos, ADroppedConnectionIsReopenedOnce) {
    TTcpPrinterPeer peer({}, /*dropFirst=*/true);
    TDeviceService service;
    service.UseRegistry(Registry(TcpEntry(peer.Port())));
    TPOSPrinter printer(service);
    ASSERT_TRUE(OpenOposDevice(printer, "Receipt").Ok());
    QThread::msleep(100);  // the printer has hung up by now
    EXPECT_EQ(printer.PrintNormal("after"), OPOS_SUCCESS);
    EXPECT_TRUE(WaitFor([&] { return peer.All() == "after\n"; }));
}

// A printer that answers status confirms each job with an answer on the connection the job
// came by: when it hangs up on the job (losing it) the print fails, and the next one goes out
// once on a new connection. A printer set up without status answers is trusted as before.
TEST(EscPos, AJobCountsOnlyOnceThePrinterConfirmedIt) {
    struct Case {
        const char* name;
        const char* options;
        int lost;  // what printing the job that is lost returns
    };
    const Case cases[] = {
        {"answers status", "status=1\nstatustimeout=300\n", OPOS_E_OFFLINE},
        {"no status answers", "", OPOS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTcpPrinterPeer peer;
        TDeviceService service;
        service.UseRegistry(Registry(TcpEntry(peer.Port(), c.options)));
        TPOSPrinter printer(service);
        ASSERT_TRUE(OpenOposDevice(printer, "Receipt").Ok());
        peer.HangUpOnNextJob();
        EXPECT_EQ(PrintReceipt(printer), c.lost);
        QThread::msleep(100);  // the printer has hung up by now
        EXPECT_FALSE(peer.All().contains("Caf"));
        EXPECT_EQ(PrintReceipt(printer), OPOS_SUCCESS);
        EXPECT_TRUE(WaitFor([&] { return peer.All().count("Caf") == 1; })) << Hex(peer.All());
    }
}

TEST(EscPos, AMissingPrinterSaysSo) {
    int port = 0;
    {
        TTcpPrinterPeer gone;
        port = gone.Port();
    }
    TDeviceService service;
    service.UseRegistry(
        Registry(TcpEntry(port) + "[Lp]\nclass=POSPrinter\nbackend=file\npath=/nonexistent/lp0\n"));
    TPOSPrinter printer(service);
    const TDeviceOutcome tcp = OpenOposDevice(printer, "Receipt");
    EXPECT_EQ(tcp.code, OPOS_E_NOHARDWARE);
    EXPECT_EQ(tcp.message, "Printer is not connected to the system or is not powered on.");
    EXPECT_FALSE(printer.IsOpen());
    EXPECT_EQ(OpenOposDevice(printer, "Lp").code, OPOS_E_NOHARDWARE);
    // A printer on the virtual backend that goes off-line: the failure comes back.
    service.UseRegistry(Registry("[Bill]\nclass=POSPrinter\nbackend=virtual\n"));
    ASSERT_TRUE(OpenOposDevice(printer, "Bill").Ok());
    service.Virtual("Bill").offline = true;
    EXPECT_EQ(printer.PrintNormal("x"), OPOS_E_OFFLINE);
}

// A drawer on the receipt printer's kick-out port: the kick goes down the printer's connection
// while the printer itself stays claimed by the till.
TEST(EscPos, DrawerKickThroughThePrinter) {
    TTcpPrinterPeer peer(std::map<int, char>{{1, 0x16}});
    TDeviceService service;
    service.UseRegistry(Registry(TcpEntry(peer.Port()) +
                                 "[Drawer]\nclass=CashDrawer\nbackend=printer\nprinter=Receipt\n"
                                 "status=1\n"));
    TPOSPrinter printer(service);
    ASSERT_TRUE(OpenOposDevice(printer, "Receipt").Ok());
    TCashDrawerDevice drawer(service);
    ASSERT_TRUE(OpenOposDevice(drawer, "Drawer").Ok());
    EXPECT_EQ(drawer.OpenDrawer(), OPOS_SUCCESS);
    bool open = false;
    EXPECT_EQ(drawer.GetDrawerOpened(&open), OPOS_SUCCESS);
    EXPECT_TRUE(open);  // pin 3 high
    EXPECT_TRUE(WaitFor([&] { return peer.Connections().size() == 3; }));
    EXPECT_EQ(Hex(peer.Connections().value(1)), "1b 70 00 19 fa");
    EXPECT_EQ(Hex(peer.Connections().value(2)), "10 04 01");
}
