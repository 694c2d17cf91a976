// The "OPOS" fiscal family: a receipt through a fiscal LDN of the device registry, carried by a
// serial family against its simulated device, and the LDNs that cannot register a receipt.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "devices/device_service.h"
#include "devices/fiscal_opos.h"
#include "devices/fiscal_serial.h"
#include "fiscal_pty_peer.h"

namespace {

const char kFS = 0x1C;

TItemRec Tax(int id) {
    TItemRec r;
    r.taxId = id;
    return r;
}

// A workstation whose registry is the given text, with its claim locks in a folder of its own.
struct TWorkstation {
    explicit TWorkstation(const QString& registry) {
        TDeviceRegistry r;
        QString error;
        ok = dir.isValid() && r.Parse(registry, dir.path(), &error);
        EXPECT_TRUE(ok) << error.toStdString();
        devices.UseRegistry(std::move(r));
    }
    // The "OPOS" driver on the given LDN.
    TPOSFiscPrinter* Opos(const QString& ldn) {
        TFiscalSettings s;
        s.ldn = ldn;
        s.replyTimeoutMs = 300;
        s.trainingMode = false;
        host.SetDeviceService(&devices);
        EXPECT_TRUE(host.SetFiscalInterface(QStringLiteral("OPOS"), s))
            << host.Error().toStdString();
        return host.Driver();
    }
    QTemporaryDir dir;
    TDeviceService devices;
    TFiscalPrinterHost host;
    bool ok = false;
};

QString FiscalEntry(const QString& family, const QString& port) {
    return QStringLiteral("[Fiscal]\nclass=FiscalPrinter\nbackend=fiscal\nfamily=%1\nport=%2\n")
        .arg(family, port);
}

}  // namespace

TEST(OposFiscal, ReceiptGoesOutInTheCarryingFamilysFrames) {
    TFiscalPeer peer(Sup80FrameEnd);
    ASSERT_TRUE(peer.Ok());
    TWorkstation ws(FiscalEntry(QStringLiteral("SUP-80FP"), peer.Path()));
    TPOSFiscPrinter* fp = ws.Opos(QStringLiteral("fiscal"));
    ASSERT_TRUE(fp);
    ASSERT_TRUE(fp->BeginReceipt()) << fp->Error().toStdString();
    ASSERT_TRUE(fp->SaleItem(QStringLiteral("Cheese"), Tax(2), 12.99, 0.35));
    ASSERT_TRUE(fp->RefundItem(QStringLiteral("Deposit"), Tax(0), 0.25, 2));
    fp->SetDiscountAmount(1.5);
    ASSERT_TRUE(fp->Subtotal()) << fp->Error().toStdString();
    ASSERT_TRUE(fp->Payment(QStringLiteral("Cash"), 2.55));
    ASSERT_TRUE(fp->EndReceipt()) << fp->Error().toStdString();
    ASSERT_TRUE(fp->XReport());
    const QByteArray fs(1, kFS);
    const QList<QByteArray> want = {
        TPrinterSUP80FP::Frame(0x21, "@" + QByteArray(9, kFS)),
        TPrinterSUP80FP::Frame(0x22, "B" + fs + "Cheese" + fs + "350" + fs + "1299" + fs + "2" +
                                         fs + "M" + fs + fs + fs + fs),
        TPrinterSUP80FP::Frame(0x23, "B" + fs + "Deposit" + fs + "2000" + fs + "25" + fs + "0" +
                                         fs + "m" + fs + fs + fs + fs),
        // The carrying family has no discount command: the discount is a line of the group
        // that sold.
        TPrinterSUP80FP::Frame(0x24, "B" + fs + "Discount" + fs + "1000" + fs + "150" + fs + "2" +
                                         fs + "m" + fs + fs + fs + fs),
        TPrinterSUP80FP::Frame(0x25, "C" + fs + fs),
        TPrinterSUP80FP::Frame(0x26, "D" + fs + fs + "255" + fs + "T"),
        TPrinterSUP80FP::Frame(0x27, "E" + fs),
        TPrinterSUP80FP::Frame(0x28, "9" + fs + "X" + fs + "P"),
    };
    EXPECT_EQ(peer.Frames(), want);

    // Another name closes the device; an unknown one then refuses the next receipt.
    auto* opos = static_cast<TPrinterCCOFP*>(fp);
    EXPECT_TRUE(opos->DeviceOpen());
    opos->SetLDN(QStringLiteral("Elsewhere"));
    EXPECT_FALSE(opos->DeviceOpen());
    EXPECT_FALSE(fp->BeginReceipt());
    EXPECT_TRUE(fp->Error().startsWith(
        QStringLiteral("Specified Logical Device Name (LDN) not found for Printer\n")));
    EXPECT_EQ(peer.Frames().size(), want.size());
}

TEST(OposFiscal, CurrencyIsFixedPointWithFourDecimals) {
    TDeviceService devices;
    // Cents whatever decimals the money is shown with.
    struct Case {
        int decimals;
        qint64 cents;
        qint64 want;
    } cases[] = {{2, 1299, 129900}, {2, -5, -500}, {0, 7, 700}, {3, 1, 100}};
    for (const Case& c : cases) {
        TFiscalSettings s;
        s.currencyDecimals = c.decimals;
        TPrinterCCOFP fp(s, devices);
        qint64 got = 0;
        ASSERT_TRUE(fp.Currency(c.cents, &got)) << c.decimals;
        EXPECT_EQ(got, c.want) << c.decimals << " " << c.cents;
    }
}

TEST(OposFiscal, DiscountIsAnAdjustmentOfTheSubtotal) {
    TFiscalPeer peer(NoFrames);
    ASSERT_TRUE(peer.Ok());
    TWorkstation ws(FiscalEntry(QStringLiteral("KubeFP"), peer.Path()));
    TFiscalPrinterDevice control(ws.devices);
    TFiscalSettings s;
    s.trainingMode = false;
    control.SetFamilySettings(s);
    ASSERT_TRUE(OpenOposDevice(control, QStringLiteral("Fiscal")).Ok());
    EXPECT_EQ(control.Family(), QStringLiteral("KubeFP"));
    ASSERT_EQ(control.BeginFiscalReceipt(true), OPOS_SUCCESS);
    // An adjustment needs the subtotal before it.
    EXPECT_EQ(control.PrintRecSubtotalAdjustment(1, QStringLiteral("Discount"), 15000),
              OPOS_E_ILLEGAL);
    ASSERT_EQ(control.PrintRecItem(QStringLiteral("Tea"), 25000, 2000, 3, 25000, {}), OPOS_SUCCESS);
    ASSERT_EQ(control.PrintRecSubtotal(0), OPOS_SUCCESS);
    ASSERT_EQ(control.PrintRecSubtotalAdjustment(1, QStringLiteral("Discount"), 15000),
              OPOS_SUCCESS);
    EXPECT_DOUBLE_EQ(control.Carrier()->DiscountAmount(), 1.5);
    ASSERT_EQ(control.PrintRecTotal(35000, 35000, QStringLiteral("1")), OPOS_SUCCESS);
    ASSERT_EQ(control.EndFiscalReceipt(true), OPOS_SUCCESS);
    // The carrying family has no discount of its own: it gets a discount line, so the sale is
    // what was paid.
    const QByteArray sale("\"Tea\"2*250H3R\"Discount\"1*-150H3R350H1T");
    EXPECT_TRUE(WaitFor([&] { return peer.All().size() >= sale.size(); }));
    EXPECT_EQ(peer.All(), sale);

    // A subtotal without an adjustment carries no discount; a line the family cannot take
    // whole is refused, never rounded.
    ASSERT_EQ(control.BeginFiscalReceipt(true), OPOS_SUCCESS);
    ASSERT_EQ(control.PrintRecSubtotal(0), OPOS_SUCCESS);
    ASSERT_EQ(control.PrintRecTotal(0, 0, QStringLiteral("1")), OPOS_SUCCESS);
    EXPECT_DOUBLE_EQ(control.Carrier()->DiscountAmount(), 0);
    EXPECT_EQ(control.PrintRecItem(QStringLiteral("Apples"), 20000, 1500, 1, 20000, {}),
              OPOS_E_FAILURE);
    EXPECT_TRUE(control.ErrorText().contains(QStringLiteral("whole units only")));
    CloseOposDevice(control);
}

TEST(OposFiscal, LdnsThatCannotRegisterAreRefusedAtOpen) {
    const QString noLdn = QStringLiteral(
        "Specified Logical Device Name (LDN) not found for Printer\nSpecify valid LDN for device "
        "or create new LDN using OPOS setup utility supplied by manufacturer of this device.");
    const QString noService = QStringLiteral(
        "Could not establish a connection to the corresponding OPOS Service Object.\nInstall "
        "native OPOS drivers provided by manufacturer of Printer");
    const QString registry =
        FiscalEntry(QStringLiteral("SUP-80FP"), QStringLiteral("/dev/no-such-tty")) +
        QStringLiteral(
            "[Receipt]\nclass=POSPrinter\nbackend=file\npath=/dev/null\n"
            "[PlainFiscal]\nclass=FiscalPrinter\nbackend=file\npath=/dev/null\n"
            "[ServerFiscal]\nclass=FiscalPrinter\nbackend=fiscal\nfamily=FijiSDC\n"
            "[Loop]\nclass=FiscalPrinter\nbackend=fiscal\nfamily=OPOS\n");
    struct Case {
        const char* ldn;
        QString message;
    } cases[] = {
        {"Nonesuch", noLdn},
        {"Receipt", noLdn},  // a receipt printer is no fiscal printer
        {"PlainFiscal", noService},
        {"ServerFiscal", noService},
        {"Loop", noService},
        {"Fiscal",
         QStringLiteral("Printer is not connected to the system or is not powered on.\nCannot "
                        "connect to printer via COM port.")},
    };
    TWorkstation ws(registry);
    for (const Case& c : cases) {
        TPOSFiscPrinter* fp = ws.Opos(QString::fromLatin1(c.ldn));
        EXPECT_FALSE(fp->BeginReceipt()) << c.ldn;
        EXPECT_EQ(fp->Error(), c.message) << c.ldn;
        EXPECT_FALSE(fp->SaleItem(QStringLiteral("Tea"), Tax(1), 1, 1)) << c.ldn;
        EXPECT_FALSE(fp->EndReceipt()) << c.ldn;
        EXPECT_FALSE(fp->ZReport()) << c.ldn;
    }

    // Without a registry no name is a device; a virtual device registers nothing.
    TWorkstation none(QString{});
    EXPECT_FALSE(none.Opos(QStringLiteral("Fiscal"))->BeginReceipt());
    EXPECT_EQ(none.host.Driver()->Error(), noLdn);
    TWorkstation virtualOnly(QStringLiteral("[Fiscal]\nclass=FiscalPrinter\nbackend=virtual\n"));
    EXPECT_FALSE(virtualOnly.Opos(QStringLiteral("Fiscal"))->BeginReceipt());
    EXPECT_EQ(virtualOnly.host.Driver()->Error(), noService);
    TFiscalSettings s;
    s.ldn = QStringLiteral("Fiscal");
    s.trainingMode = false;

    // A program without the device layer cannot choose the family at all.
    TFiscalPrinterHost bare;
    EXPECT_FALSE(bare.SetFiscalInterface(QStringLiteral("OPOS"), s));
}

TEST(OposFiscal, SilentDeviceFailsTheReceipt) {
    TFiscalPeer peer(Sup80FrameEnd);
    ASSERT_TRUE(peer.Ok());
    TWorkstation ws(FiscalEntry(QStringLiteral("SUP-80FP"), peer.Path()));
    TPOSFiscPrinter* fp = ws.Opos(QStringLiteral("Fiscal"));
    ASSERT_TRUE(fp->BeginReceipt()) << fp->Error().toStdString();
    peer.SetAnswer({});
    EXPECT_FALSE(fp->SaleItem(QStringLiteral("Tea"), Tax(1), 1, 1));
    EXPECT_EQ(fp->Error(), QStringLiteral("The fiscal printer did not answer within 300 ms."));
    EXPECT_TRUE(fp->ReceiptFailed());
    EXPECT_FALSE(fp->Payment(QStringLiteral("Cash"), 1));
    EXPECT_FALSE(fp->EndReceipt());
    EXPECT_EQ(peer.Frames().size(), 2);
}
