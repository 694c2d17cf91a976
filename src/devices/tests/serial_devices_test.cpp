// Serial devices against a pseudo-terminal peer that checks every byte: the pole display's
// command sets, the cash drawer, the scanner and the caller-ID unit.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include "devices/caller_id.h"
#include "devices/cash_drawer.h"
#include "devices/device_service.h"
#include "devices/evdev_channel.h"
#include "devices/input_devices.h"
#include "devices/line_display.h"
#include "pty_peer.h"

namespace {

// Space-separated hex, so a failed comparison shows which byte differs.
std::string Hex(const QByteArray& b) {
    return b.toHex(' ').toStdString();
}

// Parses with / as base folder, failing the calling test on an error but still returning the
// registry, then sets an empty lock folder.
TDeviceRegistry Registry(const QString& text) {
    TDeviceRegistry r;
    QString error;
    EXPECT_TRUE(r.Parse(text, QStringLiteral("/"), &error)) << error.toStdString();
    r.SetLockFolder({});
    return r;
}

}  // namespace

TEST(PoleDisplay, CommandSetsOnASerialPort) {
    struct Case {
        const char* group;
        const char* cursor;  // row 2, column 5
    };
    // The three groups differ only in the cursor command; the clear byte before it and the text
    // after it are expected to be the same for all.
    const Case cases[] = {
        {"CD5220", "1f24 05 02"},
        {"DSP800", "040150 02 17"},
        {"DM-D210", "1b24 05 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        // Both connection methods must put identical bytes on the port, so the registry and the
        // direct settings name the same pty and command group.
        for (const char* method : {"com", "opos"}) {
            SCOPED_TRACE(method);
            TPtyPeer pty;
            ASSERT_TRUE(pty.Ok());
            TDeviceService service;
            service.UseRegistry(
                Registry(QStringLiteral("[Pole]\nclass=LineDisplay\nbackend=serial\n"
                                        "port=%1\ncommands=%2\n")
                             .arg(pty.Path(), c.group)));
            TPOSLineDisplay pole(service);
            pole.SetConnection(method);
            pole.SetCommandGroup(c.group);
            pole.SetComPort(pty.Path());
            pole.SetLDN("Pole");
            ASSERT_TRUE(pole.Open().Ok());
            ASSERT_TRUE(pole.Claim().Ok());
            EXPECT_EQ(pole.ClearText(), OPOS_SUCCESS);
            // The escape byte is dropped and the @ after it is kept, so Hi\x1b@ goes out as 48 69
            // 40 after the cursor bytes.
            EXPECT_EQ(pole.DisplayTextAt(2, 5, 0, QStringLiteral("Hi\x1b@")), OPOS_SUCCESS);
            EXPECT_EQ(pole.DisplayText(QStringLiteral("Total 3.50")), OPOS_SUCCESS);
            const QByteArray want =
                QByteArray::fromHex(QByteArray("0c ") + c.cursor + " 4869 40") + "Total 3.50";
            EXPECT_EQ(Hex(pty.Read(want.size())), Hex(want));
            pole.Release();
        }
    }
}

TEST(PoleDisplay, OposWithoutANameSaysSo) {
    TDeviceService service;
    TPOSLineDisplay pole(service);
    // With no connection settings or logical name, Open fails as OPOS_E_NOEXIST with a message
    // naming the pole.
    const TDeviceOutcome opened = pole.Open();
    EXPECT_EQ(opened.code, OPOS_E_NOEXIST);
    EXPECT_EQ(opened.message, "Logical Device Name for Pole is not specified.");
}

TEST(CashDrawer, CommandBytes) {
    struct Case {
        const char* text;
        const char* format;
        const char* hex;  // nullptr: refused
    };
    // Decimal and hex give the same bytes, as 27;112 and 1B,70 both show. Commas or semicolons
    // separate fields, spaces around fields are trimmed, and hex ignores case. A value over 255,
    // an empty field, a non-hex digit, a 0x prefix, a sign, an empty text and an unknown format
    // are all refused. ansi sends the text's own bytes, so OPEN becomes 4f 50 45 4e.
    const Case cases[] = {
        {"1B,70,00,19,FA", "hex", "1b700019fa"},
        {"27;112;0;25;250", "dec", "1b700019fa"},
        {"1b;70;0;19;fa", "hex", "1b700019fa"},
        {" 27 ; 112 ", "dec", "1b70"},
        {"27;256", "dec", nullptr},
        {"27;;112", "dec", nullptr},
        {"1G", "hex", nullptr},
        {"0x1B", "hex", nullptr},
        {"-1", "dec", nullptr},
        {"", "dec", nullptr},
        {"27;112", "octal", nullptr},
        {"OPEN", "ansi", "4f50454e"},
    };
    for (const Case& c : cases) {
        const auto bytes = DrawerCommandBytes(c.text, c.format);
        if (!c.hex) {
            EXPECT_FALSE(bytes) << c.text;
        } else {
            ASSERT_TRUE(bytes) << c.text;
            EXPECT_EQ(Hex(*bytes), Hex(QByteArray::fromHex(c.hex))) << c.text;
        }
    }

    TDeviceService service;
    TPOSCashDrawer drawer(service);
    QString why;
    drawer.Settings().ConMethod = "com";
    drawer.Settings().CommandText = "27;300";
    // In com mode the command text is checked, and 300 does not fit in a byte.
    EXPECT_FALSE(drawer.CheckSettings(&why));
    EXPECT_EQ(why, "Please verify command syntax");
    EXPECT_FALSE(drawer.OpenDrawer().Ok());  // nothing is sent for a bad command
    drawer.Settings().ConMethod = "opos";
    EXPECT_FALSE(drawer.CheckSettings(&why));
    EXPECT_EQ(why, "Logical Device Name for Cash Drawer is not specified.");
    drawer.SetLDN("Drawer");
    // This passes although CommandText is still 27;300, so in opos mode the command text does not
    // make this check fail.
    EXPECT_TRUE(drawer.CheckSettings());
}

TEST(CashDrawer, SerialPortGetsTheCommand) {
    TPtyPeer pty;
    ASSERT_TRUE(pty.Ok());
    TDeviceService service;
    TPOSCashDrawer drawer(service);
    drawer.Settings().ConMethod = "com";
    drawer.Settings().ComPort = pty.Path();
    drawer.Settings().CommandText = "1B,70,00,19,FA";
    drawer.Settings().CommandFormat = "hex";
    EXPECT_TRUE(drawer.OpenDrawer().Ok());
    EXPECT_EQ(Hex(pty.Read(5)), "1b 70 00 19 fa");

    drawer.Settings().ComPort = "/dev/nonexistent-tty";
    // Close drops the open port, so the next OpenDrawer must connect to the missing path and fails
    // with the serial-port message.
    drawer.Close();
    const TDeviceOutcome failed = drawer.OpenDrawer();
    EXPECT_EQ(failed.message,
              "Could not connect to Cash Drawer via serial port.\r\nPlease check settings and try "
              "again.");
}

// A drawer that reports its state: opening returns at once, and the till hears when it was
// shut, while the window goes on handling events.
TEST(CashDrawer, WaitingForTheDrawerToCloseDoesNotBlock) {
    TPtyPeer pty;
    ASSERT_TRUE(pty.Ok());
    TDeviceService service;
    service.UseRegistry(
        Registry(QStringLiteral("[Drawer]\nclass=CashDrawer\nbackend=serial\nport=%1\n"
                                "status=1\nstatustimeout=50\n")
                     .arg(pty.Path())));
    TPOSCashDrawer drawer(service);
    drawer.SetLDN("Drawer");
    QSignalSpy closed(&drawer, &TPOSCashDrawer::DrawerClosed);
    QElapsedTimer t;
    t.start();
    // status=1 makes the drawer report its state; OpenDrawer must still return within 500 ms,
    // leaving Waiting true while it asks.
    ASSERT_TRUE(drawer.OpenDrawer().Ok());
    EXPECT_LT(t.elapsed(), 500);
    EXPECT_TRUE(drawer.Waiting());
    EXPECT_EQ(Hex(pty.Read(5)), "1b 70 00 19 fa");

    // Still open at the first questions, then shut.
    int questions = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            // Takes up to three bytes per round; WaitFor repeats the round until DrawerClosed has
            // been emitted.
            const QByteArray asked = pty.Read(3, 20);
            // Each three-byte query found is answered once. The first two get 0x04, taken as still
            // open; the third and later get a zero byte, taken as shut.
            for (int i = 0; i < asked.count(QByteArray("\x10\x04\x01", 3)); ++i)
                pty.Write(++questions < 3 ? QByteArray("\x04") : QByteArray(1, '\0'));
            return !closed.isEmpty();
        },
        5000));
    ASSERT_EQ(closed.size(), 1);
    EXPECT_TRUE(closed.first().first().toBool());
    // At least three queries were answered, so the drawer went on asking while it was told the
    // drawer stood open.
    EXPECT_GE(questions, 3);  // it kept asking while the drawer stood open
    EXPECT_FALSE(drawer.Waiting());
}

TEST(Scanner, SerialLinesReachTheHandlerOnTop) {
    TPtyPeer pty;
    ASSERT_TRUE(pty.Ok());
    TDeviceService service;
    service.UseRegistry(Registry(
        QStringLiteral("[Scan]\nclass=Scanner\nbackend=serial\nport=%1\n").arg(pty.Path())));
    TPOSScanner scanner(service);
    scanner.SetLDN("Scan");
    QStringList first, second;
    scanner.PushHandler([&](const QString& code) { first << code; });
    // Pushing a handler is enough: the scanner named by SetLDN is enabled with no explicit open.
    ASSERT_TRUE(scanner.Device().DeviceEnabled());
    pty.Write("40123");
    // Lines end at CR or LF and empty lines are dropped: 40123 and 45 join into 4012345, and 7700
    // waits for its line end.
    pty.Write("45\r\n\r\n7700");
    EXPECT_TRUE(WaitFor([&] { return first.size() == 1; }));
    // Only the handler on top gets a code, so 7700 plus the 1 that follows goes to second, not
    // first.
    scanner.PushHandler([&](const QString& code) { second << code; });
    pty.Write("1\n");
    EXPECT_TRUE(WaitFor([&] { return second.size() == 1; }));
    scanner.PopHandler();
    pty.Write("999\r");
    EXPECT_TRUE(WaitFor([&] { return first.size() == 2; }));
    EXPECT_EQ(first, (QStringList{"4012345", "999"}));
    EXPECT_EQ(second, QStringList{"77001"});
}

TEST(CardReader, TracksAreParsedAndTheNumberMasked) {
    TMSRData d;
    ASSERT_TRUE(
        ParseMSRLine("%B4111111111111111^SMITH/JOHN Q.MR^2512101000000000?"
                     ";4111111111111111=25121010000000000?+0123456789?",
                     &d));
    // Tracks 2 and 3 are kept without their leading ; or + and without the closing ?.
    EXPECT_EQ(d.Track2, "4111111111111111=25121010000000000");
    EXPECT_EQ(d.Track3, "0123456789");
    EXPECT_EQ(d.AccountNumber, "4111111111111111");
    // Masking keeps the length and the last four digits: 16 digits give 12 stars and 1111, and the
    // 7-digit badge below gives 3 stars and 1234.
    EXPECT_EQ(d.MaskedAccount(), "************1111");
    // After the name field, the first four digits are taken as the date and the next three as the
    // service code.
    EXPECT_EQ(d.ExpirationDate, "2512");
    EXPECT_EQ(d.ServiceCode, "101");
    // SMITH/JOHN Q.MR splits at /, space and . into surname, first name, middle initial and title.
    EXPECT_EQ(d.Surname, "SMITH");
    EXPECT_EQ(d.FirstName, "JOHN");
    EXPECT_EQ(d.MiddleInitial, "Q");
    EXPECT_EQ(d.Title, "MR");
    d.Wipe();
    EXPECT_TRUE(d.Track1.isEmpty());
    EXPECT_FALSE(ParseMSRLine("E?", &d));
    // Track 2 alone (an employee badge).
    ASSERT_TRUE(ParseMSRLine(";7001234=99?", &d));
    EXPECT_EQ(d.AccountNumber, "7001234");
    EXPECT_EQ(d.MaskedAccount(), "***1234");

    // Through a virtual reader: the handler gets the swipe, a line without tracks is an error,
    // and the device's record holds no card data.
    TDeviceService service;
    service.UseRegistry(Registry("[Msr]\nclass=MSR\nbackend=virtual\n"));
    TPOSMSR msr(service);
    msr.SetLDN("Msr");
    QStringList got;
    QList<int> errors;
    msr.PushHandler([&](const TMSRData& s) { got << s.Track2; }, [&](int code) { errors << code; });
    service.Virtual("Msr").Feed(";7001234=99?\r\n");
    service.Virtual("Msr").Feed("garbage\r\n");
    EXPECT_EQ(got, QStringList{"7001234=99"});
    EXPECT_EQ(errors, QList<int>{OPOS_E_EXTENDED});
    // The virtual reader's call log and byte record are checked to hold none of the card number.
    EXPECT_FALSE(service.Virtual("Msr").calls.join(u' ').contains("7001234"));
    EXPECT_TRUE(service.Virtual("Msr").bytes.isEmpty());
}

namespace {

// A binary caller-ID message without a checksum: 0x80, the length, the parameters.
QByteArray Plain(const QByteArray& params) {
    return QByteArray(1, '\x80') + char(params.size()) + params;
}

// The same with the checksum byte some units send after it.
QByteArray Mdmf(const QByteArray& params) {
    QByteArray m = Plain(params);
    quint8 sum = 0;
    for (char b : m) sum = quint8(sum + uchar(b));
    // The added byte makes all bytes sum to 0 modulo 256: a sum of 0x30 gets 0xD0, and a sum of 0
    // gets 0x100 cut to 0.
    return m + char(quint8(0x100 - sum));
}

// One string per list, with calls joined by ; and fields by |, so a case is compared in one go; no
// calls give an empty string.
QString Calls(const QList<TCallerIDData>& calls) {
    QStringList s;
    for (const auto& c : calls) s << (c.number + u'|' + c.name + (c.withheld ? "|withheld" : ""));
    return s.join(u';');
}

}  // namespace

TEST(CallerID, Formats) {
    // Two parameters: type 0x01 with eight bytes, then type 0x02 carrying the seven-digit number.
    const QByteArray good = Mdmf(QByteArray("\x01\x08"
                                            "12251030",
                                            10) +
                                 QByteArray("\x02\x07", 2) + "5551234");
    // 0x80, then 9, then the nine parameter bytes: eleven bytes in all, which is the length plus
    // 2.
    const QByteArray plain = Plain(QByteArray("\x02\x07", 2) + "5551234");
    // The parameter claims more bytes than the message holds.
    const QByteArray overrun = Mdmf(QByteArray("\x02\x09", 2) + "5551234");
    struct Case {
        const char* name;
        const char* device;
        QList<QByteArray> blocks;
        const char* calls;
    };
    // In modem text, spaces around = are optional, and a call is reported at NMBR with the name
    // seen since the last RING. So NAME=OLD before RING and BOB after NMBR are dropped, and P in
    // both fields marks the call withheld. Binary messages may be split over feeds, and
    // whozzcalling lines are read by column.
    const QList<Case> cases = {
        {"name before number",
         "modem",
         {"RING\r\nNAME = ANN LEE\r\nNMBR = 5551234\r\n"},
         "5551234|ANN LEE"},
        {"number first, after RING",
         "modem",
         {"NAME=OLD\r\nRING\r\nNMBR=5559999\r\nNAME=BOB\r\n"},
         "5559999|"},
        {"lines split across blocks", "modem", {"NM", "BR = 55", "51234\r", "\n"}, "5551234|"},
        {"withheld", "modem", {"NAME = P\r\nNMBR = P\r\n"}, "|P|withheld"},
        {"no line end yet", "modem", {"NMBR = 5551234"}, ""},
        {"binary", "modem", {good.left(5), good.mid(5)}, "5551234|"},
        // The length byte counts the parameters: the message ends after length + 2 bytes.
        {"binary without a checksum", "modem", {plain}, "5551234|"},
        {"two without checksums", "modem", {plain + plain}, "5551234|;5551234|"},
        // A checksum byte is taken as such, so the next message is still seen.
        {"two with checksums", "modem", {good, good.left(1), good.mid(1)}, "5551234|;5551234|"},
        {"binary, then a text call",
         "modem",
         {plain + "RING\r\nNMBR = 5550000\r\n"},
         "5551234|;5550000|"},
        {"binary, bad length", "modem", {overrun}, ""},
        {"binary, number withheld", "modem", {Mdmf(QByteArray("\x04\x01", 2) + "P")}, "||withheld"},
        {"whozzcalling",
         "whozzcalling",
         // 32 characters before the number once '?' and '#' are left out.
         {QByteArray("01 I 01 12/25 10:30 AM ?#").leftJustified(34, ' ') + "5551234       " + " " +
          "ANN LEE       " + "\r\n"},
         "5551234|ANN LEE"},
        {"whozzcalling, short line", "whozzcalling", {"01 I S\r\n"}, ""},
    };
    for (const Case& c : cases) {
        TCallerIDParser parser(c.device);
        QList<TCallerIDData> calls;
        for (const QByteArray& b : c.blocks) calls += parser.Feed(b);
        EXPECT_EQ(Calls(calls), c.calls) << c.name;
    }
}

TEST(CallerID, ModemOnASerialPort) {
    TPtyPeer pty;
    ASSERT_TRUE(pty.Ok());
    TPOSCallerID unit;
    TCallerIDSettings settings;
    settings.comPort = pty.Path();
    unit.SetSettings(settings);
    QList<TCallerIDData> calls;
    unit.SetHandler([&](const TCallerIDData& call) { calls << call; });
    QString message;
    ASSERT_TRUE(unit.Start(&message)) << message.toStdString();
    // Start sends this command to the port before listening for calls.
    EXPECT_EQ(pty.Read(10), "AT#CID=1\r\n");
    pty.Write("RING\r\nNAME = ANN LEE\r\nNMBR = 5551234\r\n");
    EXPECT_TRUE(WaitFor([&] { return calls.size() == 1; }));
    EXPECT_EQ(Calls(calls), "5551234|ANN LEE");

    TPOSCallerID missing;
    settings.comPort = "/dev/nonexistent-tty";
    missing.SetSettings(settings);
    EXPECT_FALSE(missing.Start(&message));
    EXPECT_EQ(message, "Cannot connect to Caller ID device on port /dev/nonexistent-tty");
}

// A keyboard-wedge scanner's key events: shifted letters, releases and repeats, Enter.
TEST(Scanner, KeyEventsOfAWedgeScanner) {
    using E = TEvdevChannel::TKeyEvent;
    const int key = 1, syn = 0;
    // Shift state is passed by reference and carries from one DecodeKeys call to the next.
    bool shift = false;
    // Only key presses produce characters: releases, the repeat value 2 and the sync event add
    // nothing, and 42 held turns 30 into A.
    const QList<E> events{{key, 42, 1}, {key, 30, 1}, {key, 30, 0}, {key, 42, 0},
                          {syn, 0, 0},  {key, 2, 1},  {key, 2, 2},  {key, 2, 0},
                          {key, 12, 1}, {key, 72, 1}, {key, 28, 1}};
    EXPECT_EQ(TEvdevChannel::DecodeKeys(events, shift), "A1-8\n");
    // Shift held across two reads.
    EXPECT_EQ(TEvdevChannel::DecodeKeys({{key, 54, 1}}, shift), "");
    // 54 was pressed in the previous call, so 48 gives B; after 54 is released, 48 gives b.
    EXPECT_EQ(TEvdevChannel::DecodeKeys({{key, 48, 1}, {key, 54, 0}, {key, 48, 1}}, shift), "Bb");
}
