// The serial fiscal printers against a simulated device on a pseudo-terminal that checks every
// byte, and the shared rules of the drivers: minor units, names cleaned per family, quantities.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "devices/fiscal_printer.h"
#include "devices/fiscal_serial.h"
#include "fiscal_pty_peer.h"

namespace {

// Hex with spaces lets a failed comparison show which byte differs.
std::string Hex(const QByteArray& b) {
    return b.toHex(' ').toStdString();
}

const QByteArray kAck(1, 0x06);
// NAK is the answer the QPrintFP peer is switched to below, so that the device refuses a line.
const QByteArray kNak(1, 0x15);
// Field separator between the fields of a SUP-80FP command.
const char kFS = 0x1C;

// The port is the pseudo-terminal's slave path; the 300 ms reply timeout makes silent-device cases
// fail fast and fixes the number in their error text.
TFiscalSettings SettingsFor(const QString& port) {
    TFiscalSettings s;
    s.comPort = port;
    s.replyTimeoutMs = 300;
    return s;
}

// An item record that carries only its tax group; KubeFP writes group 2 as "2R" and SUP-80FP
// writes it as a field of its own.
TItemRec Tax(int id) {
    TItemRec r;
    r.taxId = id;
    return r;
}

}  // namespace

// MinorUnits gives cents with the program's rounding, and MinorText writes cents back with a sign
// and two decimals, for example -500 as "-5.00" and 7 as "0.07".
TEST(FiscalPrinter, AmountsInCentsFromTheProgramsRounding) {
    TFiscalSettings s;
    TPrinterKubeFP two(s);
    EXPECT_EQ(two.MinorUnits(1.15 * 0.1), 12);  // R gives 0.12 here, a naive x*100 gives 11
    EXPECT_EQ(two.MinorUnits(0.125), 12);       // halves to even
    EXPECT_EQ(two.MinorUnits(-5), -500);
    EXPECT_EQ(two.MinorText(-500).toStdString(), "-5.00");
    EXPECT_EQ(two.MinorText(7).toStdString(), "0.07");
    // Cents also where the money is shown without decimals, or with three.
    for (const int decimals : {0, 3}) {
        // The same settings object is reused, so each pass differs from the defaults only in its
        // decimals.
        s.currencyDecimals = decimals;
        TPrinterKubeFP other(s);
        EXPECT_EQ(other.MinorUnits(1234.5), 123450) << decimals;
        EXPECT_EQ(other.MinorUnits(0.125), 12) << decimals;
        EXPECT_EQ(other.MinorText(123450).toStdString(), "1234.50") << decimals;
    }
}

TEST(FiscalPrinter, TextsAndQuantities) {
    struct Case {
        QString text;
        QString delimiters;
        int max;
        const char* want;
    };
    // Delimiters and control characters, including the C1 character U+0085, are removed before the
    // length cut: in the last case 20 quotes and "AB" are 22 characters, yet the result is "AB"
    // under a limit of 19.
    const Case texts[] = {
        {QStringLiteral("Milk \"fresh\""), QStringLiteral("\""), 19, "Milk fresh"},
        {QStringLiteral("A;B\r\nC\x1b@D\x10\x7f"), QStringLiteral("\";"), 30, "ABC@D"},
        {QStringLiteral("x\x1cy\x02z\x03"), {}, 20, "xyz"},
        {QString::fromUtf8("Caf\u00e9 \u0085au lait"), {}, 20, "Caf\u00e9 au lait"},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), {}, 19, "abcdefghijklmnopqrs"},
        {QStringLiteral("\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"AB"), QStringLiteral("\""), 19,
         "AB"},
    };
    for (const Case& c : texts)
        EXPECT_EQ(FiscalText(c.text, c.delimiters, c.max), QString::fromUtf8(c.want)) << c.want;

    struct Qty {
        double q;
        int decimals;
        bool ok;
        qint64 scaled;
    };
    // ExactQuantity scales by 10^decimals and refuses any remainder: 1.5 at 0 decimals and 0.0005
    // at 3 (half a thousandth) are refused, while 0.1 + 0.2, a hair above 0.3 in binary, still
    // gives 300.
    const Qty qtys[] = {{2, 0, true, 2},          {1.5, 0, false, 0},    {1.5, 3, true, 1500},
                        {1.001, 3, true, 1001},   {0.0005, 3, false, 0}, {-3, 0, true, -3},
                        {0.1 + 0.2, 3, true, 300}};
    for (const Qty& c : qtys) {
        qint64 got = -99;
        EXPECT_EQ(ExactQuantity(c.q, c.decimals, &got), c.ok) << c.q;
        if (c.ok) {
            EXPECT_EQ(got, c.scaled) << c.q;
        }
    }
}

TEST(FiscalPrinter, FramingRules) {
    // The CRC check value of "123456789" for this CRC-16.
    EXPECT_EQ(TPrinterQPrintFP::Crc("123456789"), 0x4B37);
    // A DLE inside the command is doubled, and the CRC covers the doubled bytes.
    const QByteArray cmd(
        "A\x10"
        "B",
        3);
    const quint16 crc =
        TPrinterQPrintFP::Crc(QByteArray("A\x10\x10"
                                         "B",
                                         4));
    // The frame is DLE STX, the stuffed command, DLE ETX, then the CRC with its high byte first.
    EXPECT_EQ(Hex(TPrinterQPrintFP::Frame(cmd)), Hex(QByteArray("\x10\x02"
                                                                "A\x10\x10"
                                                                "B\x10\x03",
                                                                8) +
                                                     char(crc >> 8) + char(crc & 0xFF)));

    struct Case {
        char seq;
        QByteArray command;
        const char* checksum;
    };
    // The checksum sums every byte from STX through ETX modulo 65536 and writes four upper-case
    // hex digits: 0x02 + 0x21 + 3×0x7F + 0x03 = 419 = "01A3", and 2 + 127 + 600×127 + 3 = 76332,
    // minus 65536, is 10796 = "2A2C".
    const Case cases[] = {
        {0x21, QByteArray(3, '\x7f'), "01A3"},      // three digits get a leading 0
        {0x21, QByteArray(99, 'y') + 'T', "2F45"},  // four digits as they are
        {0x21, QByteArray("E") + kFS, "0087"},      // a short frame, four digits too
        {0x7F, QByteArray(600, '\x7f'), "2A2C"},    // the sum wraps at 65536
    };
    for (const Case& c : cases) {
        const QByteArray frame = TPrinterSUP80FP::Frame(c.seq, c.command);
        EXPECT_EQ(frame.left(2), QByteArray("\x02") + c.seq);
        EXPECT_EQ(frame.mid(2, c.command.size()), c.command);
        EXPECT_EQ(frame.right(5), QByteArray("\x03") + c.checksum);
    }
    char seq = 0x20;
    QByteArray seen;
    // Starting from 0x20, the sequence runs through the 95 values 0x21..0x7F and then wraps to
    // 0x20, so index 94 is 0x7F and index 95 is 0x20.
    for (int i = 0; i < 96; ++i) seen += (seq = TPrinterSUP80FP::NextSequence(seq));
    EXPECT_EQ(seen.front(), 0x21);
    EXPECT_EQ(seen.at(94), 0x7F);
    EXPECT_EQ(seen.at(95), 0x20);  // the 96th frame
}

TEST(KubeFP, ReceiptBytesAndRefusedQuantity) {
    // KubeFP sends plain commands and reads no answer, so the peer cuts no frames and only the raw
    // bytes are checked.
    TFiscalPeer peer(NoFrames);
    ASSERT_TRUE(peer.Ok());
    TPrinterKubeFP fp(SettingsFor(peer.Path()));
    ASSERT_TRUE(fp.BeginReceipt()) << fp.Error().toStdString();
    EXPECT_TRUE(fp.SaleItem(QStringLiteral("Bread \"rye\" 750g extra long"), Tax(2), 2.5, 2));
    EXPECT_TRUE(fp.RefundItem(QStringLiteral("Bottle"), Tax(1), 0.25, 3));
    // The family has no discount command: the discount is a line of the group that sold, so
    // that the sale is what was paid.
    fp.SetDiscountAmount(0.5);
    EXPECT_TRUE(fp.Subtotal());
    EXPECT_TRUE(fp.Payment(QStringLiteral("1"), 3.75));
    EXPECT_TRUE(fp.EndReceipt());
    EXPECT_TRUE(fp.ZReport());
    // The name loses its quotes and is cut to 19 characters; prices are in cents, so 2.5 becomes
    // 250, and a refund is a negative price. Paid is 2×2.50 − 3×0.25 − 0.50 = 3.75, written as
    // "375H1T"; "1F" is the Z report.
    const QByteArray want =
        "\"Bread rye 750g extr\"2*250H2R"
        "\"Bottle\"3*-25H1R"
        "\"Discount\"1*-50H2R"
        "375H1T"
        "1F";
    // The peer reads on its own thread, so the test waits until all the bytes have arrived.
    EXPECT_TRUE(WaitFor([&] { return peer.All().size() >= want.size(); }));
    EXPECT_EQ(peer.All(), want);

    // 1.5 kg on a device that takes whole units: refused, nothing sent, the receipt stopped.
    ASSERT_TRUE(fp.BeginReceipt());
    EXPECT_FALSE(fp.SaleItem(QStringLiteral("Apples"), Tax(1), 2, 1.5));
    EXPECT_TRUE(fp.Error().contains(QStringLiteral("whole units"))) << fp.Error().toStdString();
    EXPECT_TRUE(fp.ReceiptFailed());
    EXPECT_FALSE(fp.Payment(QStringLiteral("1"), 3));
    EXPECT_FALSE(fp.EndReceipt());
    // A payment name that is not the device's numeric code cannot end the command early.
    ASSERT_TRUE(fp.BeginReceipt());
    EXPECT_FALSE(fp.Payment(QStringLiteral("1T1F"), 3));
    ::usleep(100000);
    // The 100 ms pause gives the peer thread time to read anything stray before the bytes are
    // compared.
    EXPECT_EQ(peer.All(), want);
}

TEST(SerialFiscal, PortThatDoesNotOpen) {
    for (const QString& name :
         {QStringLiteral("KubeFP"), QStringLiteral("QPrintFP"), QStringLiteral("SUP-80FP")}) {
        TFiscalPrinterHost host;
        ASSERT_TRUE(host.SetFiscalInterface(name, SettingsFor(QStringLiteral("/dev/no-such-tty"))));
        TPOSFiscPrinter* fp = host.Driver();
        // With && the sale runs only if BeginReceipt succeeded, so a family that sends nothing at
        // begin still fails here, on its first write.
        EXPECT_FALSE(fp->BeginReceipt() && fp->SaleItem(QStringLiteral("X"), Tax(1), 1, 1))
            << name.toStdString();
        EXPECT_EQ(fp->Error(), QStringLiteral("Cannot connect to printer via COM port."));
        EXPECT_FALSE(fp->EndReceipt());
    }
}

TEST(QPrintFP, ReceiptFramesAndAnswers) {
    TFiscalPeer peer(QPrintFrameEnd);
    ASSERT_TRUE(peer.Ok());
    TPrinterQPrintFP fp(SettingsFor(peer.Path()));
    ASSERT_TRUE(fp.BeginReceipt()) << fp.Error().toStdString();
    ASSERT_TRUE(fp.SaleItem(QStringLiteral("Tea; \"green\"\x10"), Tax(3), 1.15 * 0.1, 4));
    ASSERT_TRUE(fp.RefundItem(QStringLiteral("Cup"), Tax(1), 3, 1));
    ASSERT_TRUE(fp.Subtotal());
    ASSERT_TRUE(fp.Payment(QStringLiteral("Cash"), 0.48));
    ASSERT_TRUE(fp.EndReceipt());
    // No X report command: said, and nothing is sent.
    EXPECT_FALSE(fp.XReport());
    EXPECT_EQ(fp.Error(), QStringLiteral("The QPrintFP fiscal printer cannot print the X report: "
                                         "nothing was sent to it."));
    ASSERT_TRUE(fp.ZReport());
    // The price 1.15×0.1 becomes 12 cents, and ';', the quotes and DLE are removed from the name;
    // Subtotal and EndReceipt add no frame of their own, so five frames are expected.
    const QList<QByteArray> want = {
        TPrinterQPrintFP::Frame("F2;1"),
        TPrinterQPrintFP::Frame("F2;3;\"Tea green\";12;3;4"),
        TPrinterQPrintFP::Frame("F2;3;\"Cup\";-300;1;1"),
        TPrinterQPrintFP::Frame("F2;2;48;;\"Cash\""),
        TPrinterQPrintFP::Frame("F3;1"),
    };
    EXPECT_EQ(peer.Frames(), want);
    EXPECT_EQ(Hex(want[0]), "10 02 46 32 3b 31 10 03 " +
                                Hex(QByteArray(1, char(TPrinterQPrintFP::Crc("F2;1") >> 8)) +
                                    char(TPrinterQPrintFP::Crc("F2;1") & 0xFF)));

    // A refused line stops the receipt: nothing more goes to the device.
    peer.SetAnswerAfter(6, kNak);
    // Six frames have been answered with ACK by now, counting this BeginReceipt; the seventh
    // frame, the sale, gets the NAK.
    ASSERT_TRUE(fp.BeginReceipt());
    EXPECT_FALSE(fp.SaleItem(QStringLiteral("Tea"), Tax(3), 1, 1));
    EXPECT_EQ(fp.Error(), QStringLiteral("The fiscal printer refused the command."));
    EXPECT_FALSE(fp.Payment(QStringLiteral("Cash"), 1));
    EXPECT_FALSE(fp.EndReceipt());
    // The refused sale is the last frame, and the payment and end send nothing.
    EXPECT_EQ(peer.Frames().size(), 7);
}

TEST(QPrintFP, SilentDeviceFailsAtTheDeadline) {
    TFiscalPeer peer(QPrintFrameEnd);
    ASSERT_TRUE(peer.Ok());
    peer.SetAnswer({});
    TPrinterQPrintFP fp(SettingsFor(peer.Path()));
    QElapsedTimer t;
    t.start();
    // BeginReceipt sends its frame and gives up after the 300 ms reply timeout; the 5000 ms bound
    // only proves that it does not hang.
    EXPECT_FALSE(fp.BeginReceipt());
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(fp.Error(), QStringLiteral("The fiscal printer did not answer within 300 ms."));
    EXPECT_TRUE(fp.ReceiptFailed());
    EXPECT_FALSE(fp.SaleItem(QStringLiteral("Tea"), Tax(1), 1, 1));
    EXPECT_EQ(peer.Frames().size(), 1);
}

TEST(SUP80FP, ReceiptFramesSequenceAndSilence) {
    TFiscalPeer peer(Sup80FrameEnd);
    ASSERT_TRUE(peer.Ok());
    const QByteArray fs(1, kFS);
    {
        // Quantities go in thousandths (0.35 becomes 350, 2 becomes 2000) and prices in cents; "M"
        // marks a sale and "m" a refund, and the name loses its FS and is cut to 20 characters.
        TPrinterSUP80FP fp(SettingsFor(peer.Path()));
        ASSERT_TRUE(fp.BeginReceipt()) << fp.Error().toStdString();
        ASSERT_TRUE(fp.SaleItem(QStringLiteral("Cheese\x1c"
                                               "Gouda aged 24 months"),
                                Tax(2), 12.99, 0.35));
        ASSERT_TRUE(fp.RefundItem(QStringLiteral("Deposit"), Tax(0), 0.25, 2));
        ASSERT_TRUE(fp.Payment(QStringLiteral("Cash"), 5));
        ASSERT_TRUE(fp.EndReceipt());
        const QList<QByteArray> want = {
            TPrinterSUP80FP::Frame(0x21, "@" + QByteArray(9, kFS)),
            TPrinterSUP80FP::Frame(0x22, "B" + fs + "CheeseGouda aged 24 " + fs + "350" + fs +
                                             "1299" + fs + "2" + fs + "M" + fs + fs + fs + fs),
            TPrinterSUP80FP::Frame(0x23, "B" + fs + "Deposit" + fs + "2000" + fs + "25" + fs + "0" +
                                             fs + "m" + fs + fs + fs + fs),
            TPrinterSUP80FP::Frame(0x24, "C" + fs + fs),
            TPrinterSUP80FP::Frame(0x25, "D" + fs + fs + "500" + fs + "T"),
            TPrinterSUP80FP::Frame(0x26, "E" + fs),
        };
        EXPECT_EQ(peer.Frames(), want);
    }

    // The next receipt, on a driver of its own, goes on from the byte the device saw last.
    TPrinterSUP80FP fp(SettingsFor(peer.Path()));
    ASSERT_TRUE(fp.BeginReceipt());
    // The sequence is kept per port path across driver objects, so the new driver's first frame is
    // 0x27.
    EXPECT_EQ(peer.Frames().value(6), TPrinterSUP80FP::Frame(0x27, "@" + QByteArray(9, kFS)));
    // 0.0005 kg is finer than the device's thousandths: refused before anything is sent.
    EXPECT_FALSE(fp.SaleItem(QStringLiteral("Saffron"), Tax(1), 100, 0.0005));
    EXPECT_EQ(peer.Frames().size(), 7);

    // The sequence byte wraps from 0x7F to 0x20: frames 8..96 run it up to the 96th.
    for (int i = 8; i <= 96; ++i) ASSERT_TRUE(fp.XReport()) << i;
    const QList<QByteArray> frames = peer.Frames();
    ASSERT_EQ(frames.size(), 96);
    EXPECT_EQ(frames[94].at(1), 0x7F);
    EXPECT_EQ(frames[95], TPrinterSUP80FP::Frame(0x20, "9" + fs + "X" + fs + "P"));

    peer.SetAnswer({});
    EXPECT_FALSE(fp.ZReport());
    EXPECT_EQ(fp.Error(), QStringLiteral("The fiscal printer did not answer within 300 ms."));
    // The silent Z report still goes out with the sequence byte after the wrap, 0x21.
    EXPECT_EQ(peer.Frames().back(), TPrinterSUP80FP::Frame(0x21, "9" + fs + "Z" + fs));
}

TEST(FiscalPrinter, TrainingModeAndUnknownFamilies) {
    TFiscalPeer peer(NoFrames);
    TFiscalSettings s = SettingsFor(peer.Path());
    s.trainingMode = true;
    TPrinterKubeFP fp(s);
    // Training mode refuses before any byte is written, which the empty peer buffer confirms after
    // the pause.
    EXPECT_FALSE(fp.BeginReceipt());
    EXPECT_EQ(fp.Error(), QStringLiteral("Fiscal printing is not possible in training mode."));
    EXPECT_FALSE(fp.SaleItem(QStringLiteral("X"), Tax(1), 1, 1));
    ::usleep(100000);
    EXPECT_TRUE(peer.All().isEmpty());

    TFiscalPrinterHost host;
    // A family that is not available leaves the host without a driver; a valid family chosen later
    // replaces the failed choice.
    EXPECT_FALSE(host.SetFiscalInterface(QStringLiteral("SlpFp"), s));
    EXPECT_EQ(host.Error(),
              QStringLiteral(
                  "The fiscal printer interface \"SlpFp\" is not available on this platform."));
    EXPECT_EQ(host.Driver(), nullptr);
    EXPECT_FALSE(host.SetFiscalInterface(QStringLiteral("Nonesuch"), s));
    EXPECT_TRUE(host.SetFiscalInterface(QStringLiteral("SUP-80FP"), s));
    EXPECT_EQ(host.Driver()->FamilyName(), QStringLiteral("SUP-80FP"));
}
