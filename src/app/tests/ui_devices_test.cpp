// The counter devices in the program as main builds it: a registry of virtual devices, and what
// a scanner, a card reader or a drawer would do is fed to (or read from) the virtual devices of
// the program's own devices module.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>

#include "../../devices/tests/pty_peer.h"
#include "app/login_flow.h"
#include "app/ui/devices_module.h"
#include "app/ui/workers_window.h"
#include "devices/ui/caller_id_dialog.h"
#include "devices/ui/cash_drawer_options.h"
#include "documents/ui/bill_config_dialog.h"
#include "support/temp_database.h"
#include "till_fixture.h"

namespace {

// Extra [Main] lines for StartWithDevice that turn on the scanner and the card reader, and let
// either one log a worker in. The names Scanner and Reader must match sections of the registry
// that SetUp writes, or the devices module finds nothing to claim.
const QString kDevices = QStringLiteral(
    "UseBarcodeReader=1\nBarcodeReaderLDN=Scanner\nLoginEmplBarcodeCard=1\n"
    "UseMSR=1\nMSRLDN=Reader\nLoginEmplSwipeCard=1\n");

// One swipe, byte for byte as the virtual reader delivers it. The same bytes go to the workers
// window and to the login dialog, so the worker stored by the first is the one the second must
// identify.
const QByteArray kSwipe = "%B7001234^LEE/ANN^9912?;7001234=9912?\r\n";

// Members are built in declaration order: db comes before rows, which takes its connection, and
// clock comes before till, which takes the clock.
struct UiDevices : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};

    // The registry goes into the till's folder before any program is built, so each program made
    // later finds the four virtual devices that tests reach by name through Virtual().
    void SetUp() override {
        SetAdminPassword(db.Connection(), TTill::kPassword);
        WriteDeviceRegistry(till.dir.path() + u'/',
                            "[Scanner]\nclass=Scanner\nbackend=virtual\n"
                            "[Reader]\nclass=MSR\nbackend=virtual\n"
                            "[Pole]\nclass=LineDisplay\nbackend=virtual\n"
                            "[Drawer]\nclass=CashDrawer\nbackend=virtual\n");
    }

    // A scan or swipe at the login dialog; a dialog still open after it was not identified.
    void FeedLogin(TfrmLogin& dlg, const QString& ldn, const QByteArray& input) {
        // The visibility check right after Feed counts on the input being handled inside the call.
        // A dialog still showing means no worker matched; it is rejected so the modal loop ends
        // instead of waiting for typing.
        Virtual(ldn).Feed(input);
        if (dlg.isVisible()) {
            ADD_FAILURE() << "not identified: "
                          << till.scripted.Messages().join(u'|').toStdString();
            dlg.reject();
        }
    }

    // Valid only once till.program exists. Tests read a device's bytes and calls from here, and
    // push scanner, reader or modem input into it.
    TVirtualDevice& Virtual(const QString& ldn) {
        return till.program->Devices().Service().Virtual(ldn);
    }

    // Starts the program; the login dialog is answered by a scan or a swipe instead of typing.
    bool StartWithDevice(const QString& ldn, const QByteArray& input, const QString& more = {}) {
        // This writes default.cfg and builds the program itself instead of using till.Start,
        // because the login dialog must be answered by a device rather than by typing. The file
        // must be written before the program is constructed, which reads it.
        QFile cfg(till.dir.path() + QStringLiteral("/default.cfg"));
        if (!cfg.open(QIODevice::WriteOnly)) return false;
        // The optional text goes between the device lines and [Welcome]. For example,
        // "\n[frmBillConfig]\nUsePole=1..." opens its own section there, and the [Welcome] and
        // [Database] sections still follow it.
        cfg.write(("[Main]\nAskForPrintBillAfterCloseOrder=0\nShowOrderTypeButton=0\n" + kDevices +
                   more + "\n[Welcome]\nDontShow=1\n[Database]\nAlt_db=STORE-1\n")
                      .toUtf8());
        cfg.close();
        till.program = std::make_unique<TTillProgram>(till.hooked, clock,
                                                      TTillPaths{till.dir.path() + u'/', {}});
        till.window = &till.program->Window();
        AnswerEveryCertificate(till.Root().DM(), db.Path() + QStringLiteral(";;;SYSDBA;"));
        // The watcher is set before Start, because Start blocks inside the modal login dialog
        // until a feed closes it.
        const auto waiting =
            WhenModalShows<TfrmLogin>([&](TfrmLogin& dlg) { FeedLogin(dlg, ldn, input); });
        const bool started = till.program->Start();
        StopWaiting(waiting);
        // The window is shown only after a successful start. On failure the caller gets false and
        // prints the scripted messages.
        if (started) till.window->show();
        return started;
    }
};

}  // namespace

TEST_F(UiDevices, BadgeLoginThenScannedItemsGoIntoTheOrder) {
    db.Connection().Execute("update Worker set barcode='BADGE-7' where login='admin'", {});
    rows.AddItem("Olive Soap", "9001", "2009000000011", 3.98);
    ASSERT_TRUE(StartWithDevice("Scanner", "BADGE-7\r\n",
                                "\n[frmBillConfig]\nUsePole=1\nPoleConMethod=opos\nPoleLDN=Pole\n"))
        << till.scripted.Messages().join(u'|').toStdString();
    EXPECT_EQ(till.Session().workerLogin, "admin");

    till.window->Execute(QStringLiteral("actNewOrder"));
    TfrmOrder* frm = till.Order();
    ASSERT_NE(frm, nullptr);
    // Scanned codes end in "\r" here, "\r\n" in the first badge scan and "\n" at the log-off
    // login, so all three endings must end a scan.
    Virtual("Scanner").Feed("2009000000011\r");
    Virtual("Scanner").Feed("2009000000011\r");
    // Summing qty gives 2 whether the two scans were merged into one line or made two lines.
    EXPECT_EQ(rows.Int("select sum(qty) from MenuItem where orderid=:id", rows.NewestOrder()), 2);
    // The pole showed the item with the built-in text (no messages stored for the event).
    EXPECT_TRUE(Virtual("Pole").bytes.contains("Olive Soap"))
        << Virtual("Pole").bytes.toStdString();

    // Log off: the devices are let go, and taken again for the next login dialog.
    EXPECT_FALSE(Virtual("Scanner").calls.contains("ReleaseDevice"));
    // Log off reopens the login dialog modally, so the watcher must exist before actLogOff runs.
    const auto waiting =
        WhenModalShows<TfrmLogin>([&](TfrmLogin& dlg) { FeedLogin(dlg, "Scanner", "BADGE-7\n"); });
    till.window->Execute(QStringLiteral("actLogOff"));
    StopWaiting(waiting);
    EXPECT_TRUE(till.Session().LoggedIn());
    EXPECT_TRUE(Virtual("Scanner").calls.contains("ReleaseDevice"));
    // Two claims: one for the first login dialog and one again after log off released the scanner.
    EXPECT_EQ(Virtual("Scanner").calls.count("ClaimDevice"), 2);
}

TEST_F(UiDevices, CardSwipedInTheWorkersWindowLogsInAfterwards) {
    db.Connection().Execute("update Worker set barcode='BADGE-7' where login='admin'", {});
    ASSERT_TRUE(StartWithDevice("Scanner", "BADGE-7\r\n"));

    // The workers window takes the swipe for the selected worker.
    const auto stored = WhenModalShows<TfrmWorkers>([&](TfrmWorkers& dlg) {
        // A row must be current before the swipe, since the window stores the card for the
        // selected worker.
        dlg.grdWorkers->setCurrentCell(0, 0);
        Virtual("Reader").Feed(kSwipe);
        dlg.reject();
    });
    till.window->Execute(QStringLiteral("actShowWorkers"));
    StopWaiting(stored);
    // Only the digest is kept: neither the tracks nor the number are in the row.
    TQuery q(db.Connection(), "select login from Worker where msrdata=:digest");
    // The digest is built from the two track texts without their delimiters and with an empty
    // third track. A matching row proves that only this form was stored.
    q.SetParam("digest", CardDigest("B7001234^LEE/ANN^9912", "7001234=9912", ""));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1) << till.scripted.Messages().join(u'|').toStdString() << " / "
                                  << Virtual("Reader").calls.join(u' ').toStdString();
    // The "0<>:id" with 1 only gives rows.Int a parameter to bind. It is always true, so the count
    // covers every worker row.
    EXPECT_EQ(rows.Int("select count(*) from Worker where msrdata like '%7001234%' and 0<>:id", 1),
              0);
    const QString swiper = q.Field(0).AsString();

    // After log off, this swipe alone must identify the worker found above.
    const auto swiped =
        WhenModalShows<TfrmLogin>([&](TfrmLogin& dlg) { FeedLogin(dlg, "Reader", kSwipe); });
    till.window->Execute(QStringLiteral("actLogOff"));
    StopWaiting(swiped);
    EXPECT_TRUE(till.Session().LoggedIn());
    EXPECT_EQ(till.Session().workerLogin, swiper);
}

TEST_F(UiDevices, PaymentWindowOpensTheCashDrawer) {
    rows.AddItem("Olive Soap", "9001", "2009000000011", 3.98);
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                           "\n[frmBillConfig]\nUseCashDrawer=1\nCashDrawerLDN=Drawer\n"
                           "[CashDrawer]\nConMethod=opos\n"));
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("9001"));
    till.CloseOrder([](TfrmTakePayment& frm) {
        QTest::mouseClick(frm.btnOpenDrawer, Qt::LeftButton);
        frm.reject();
    });
    // These are the bytes the virtual drawer received for the OPOS connection. They are the same
    // bytes as the hex command text entered in the options test below.
    EXPECT_EQ(Virtual("Drawer").bytes.toHex(), "1b700019fa");
    // The list holds exactly these four calls, in this order, after the button press.
    EXPECT_EQ(Virtual("Drawer").calls,
              (QStringList{"Open", "ClaimDevice", "Enable", "OpenDrawer"}));
}

// The pole display's events and messages are reached from the bill configuration.
TEST_F(UiDevices, BillConfigurationOpensThePoleSettings) {
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;")));
    bool poleShown = false;
    const auto waiting = WhenModalShows<TfrmBillConfig>([&](TfrmBillConfig& dlg) {
        auto* button = dlg.findChild<QPushButton*>(QStringLiteral("btnPoleSettings"));
        ASSERT_NE(button, nullptr);
        // Any modal QDialog triggers this watcher, so the bill configuration dialog itself is
        // passed over by returning false. Only another dialog counts as the pole settings and is
        // rejected.
        const auto pole = WhenModalShows<QDialog>([&](QDialog& d) {
            if (&d == &dlg) return false;
            poleShown = true;
            d.reject();
            return true;
        });
        button->click();
        // This stops waiting before the outer dialog is rejected, while its modal loop is still
        // running.
        StopWaiting(pole);
        dlg.reject();
    });
    till.window->Execute(QStringLiteral("actShowBillConf"));
    StopWaiting(waiting);
    EXPECT_TRUE(poleShown);
}

TEST_F(UiDevices, AnIncomingCallStartsAnOrderForANewClient) {
    TPtyPeer modem;
    ASSERT_TRUE(modem.Ok());
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                           "UseCallerID=1\nCallerIDComPort=" + modem.Path() + "\n"));
    // At start the till sends the modem this command. The string is 10 bytes long (8 characters
    // plus CR and LF), which is why 10 bytes are read.
    EXPECT_EQ(modem.Read(10), "AT#CID=1\r\n");
    QString shown;
    const auto answered = WhenModalShows<TfrmCallerID>([&](TfrmCallerID& dlg) {
        shown = dlg.lblClient->text();
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    });
    modem.Write("RING\r\nNAME = ANN LEE\r\nNMBR = 5551234\r\n");
    // Modem input arrives through the event loop, so the test waits up to 5000 ms for the dialog
    // to show.
    EXPECT_TRUE(WaitFor([&] { return !shown.isEmpty(); }, 5000));
    StopWaiting(answered);
    // No client has this phone yet, so the dialog says so. Accepting it then creates the client
    // with the caller's name as lname and starts an order for that client.
    EXPECT_EQ(shown, "Unknown client");
    TQuery q(db.Connection(), "select clientid, lname from Client where phone='5551234'");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.Field(1).AsString(), "ANN LEE");
    const int client = q.Field(0).AsInteger();
    ASSERT_NE(till.Order(), nullptr);
    EXPECT_EQ(till.Entry()->ClientId(), client);
    EXPECT_EQ(rows.Int("select clientid from SOrder where orderid=:id", rows.NewestOrder()),
              client);

    // A withheld number makes no client.
    const int clients = rows.Int("select count(*) from Client where 0<>:id", 1);
    bool asked = false;
    const auto withheld = WhenModalShows<TfrmCallerID>([&](TfrmCallerID& dlg) {
        asked = true;
        EXPECT_EQ(dlg.lblNumber->text(), "Withheld");
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    });
    // The dialog must show this NMBR value as Withheld.
    modem.Write("RING\r\nNMBR = P\r\n");
    EXPECT_TRUE(WaitFor([&] { return asked; }, 5000));
    StopWaiting(withheld);
    EXPECT_EQ(rows.Int("select count(*) from Client where 0<>:id", 1), clients);
}

// Outside the payment window the pole shows the order's total, and with PoleOnFlagged the
// order window's panel shows what the pole shows.
TEST_F(UiDevices, ThePoleShowsTheOrdersTotalAndTheFlaggedPanelFollows) {
    rows.AddItem("Olive Soap", "9001", {}, 3.98);
    // One message for the add-item event, holding the <total> placeholder. 433 then turns every
    // pole event on, so this message is the one shown.
    db.Connection().Execute(
        "insert into PoleMsg (polemsgid, poleeventid, ptext, blink) select "
        "gen_id(gen_polemsgid, 1), poleeventid, 'Total <total>', '0' from PoleEvent where "
        "code='OnAddItemToOrder'",
        {});
    db.Connection().Execute("update PoleEvent set useevent='1'", {});
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                           "\n[frmBillConfig]\nUsePole=1\nPoleConMethod=opos\nPoleLDN=Pole\n"
                           "PoleOnFlagged=1\n"));
    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(till.Order(), nullptr);
    till.EnterCode(QStringLiteral("9001"));
    // This matches text such as "Total $3.98" or "Total $ 3.98"; the space after the sign is
    // optional.
    const QRegularExpression total(QStringLiteral("Total \\$ ?\\d+\\.\\d\\d"));
    const QString shown = QString::fromUtf8(Virtual("Pole").bytes);
    EXPECT_TRUE(total.match(shown).hasMatch()) << shown.toStdString();
    // The total with the line just added, as the order window shows it.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Total ") + till.Order()->lblTotal->text()))
        << shown.toStdString() << " / " << till.Order()->lblTotal->text().toStdString();
    QLabel* panel = till.Order()->lblFlagged;
    // The panel shows only because the settings set PoleOnFlagged=1.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(total.match(panel->text()).hasMatch()) << panel->text().toStdString();
}

// "Cash Drawer Options", reached from the bill configuration: settings that cannot open a
// drawer are refused with the dialog kept open; good ones are stored.
TEST_F(UiDevices, CashDrawerOptionsAreCheckedAndStored) {
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;")));
    bool refusedKeptOpen = false, accepted = false;
    const auto waiting = WhenModalShows<TfrmBillConfig>([&](TfrmBillConfig& dlg) {
        auto* button = dlg.findChild<QPushButton*>(QStringLiteral("btnCashDrawerOptions"));
        ASSERT_NE(button, nullptr);
        const auto options = WhenModalShows<TfrmCashDrawerOptions>([&](TfrmCashDrawerOptions& d) {
            // The first try uses dec format with a command written in hex, settings that cannot
            // open a drawer.
            d.cbxConMethod->setCurrentIndex(d.cbxConMethod->findData(QStringLiteral("com")));
            d.cbxComPort->setCurrentText(QStringLiteral("COM3"));
            d.edtCommand->setText(QStringLiteral("1B,70,00,19,FA"));
            d.cbxFormat->setCurrentIndex(d.cbxFormat->findData(QStringLiteral("dec")));
            d.btnOK->click();
            // This is read right after the click: a refusal shows its error and leaves the dialog
            // open, where it can still be edited.
            refusedKeptOpen = d.isVisible();
            // Switching only the format to hex makes the same command acceptable, and the second
            // OK closes the dialog as Accepted.
            d.cbxFormat->setCurrentIndex(d.cbxFormat->findData(QStringLiteral("hex")));
            d.btnOK->click();
            accepted = d.result() == QDialog::Accepted;
        });
        button->click();
        StopWaiting(options);
        dlg.reject();
    });
    till.window->Execute(QStringLiteral("actShowBillConf"));
    StopWaiting(waiting);
    EXPECT_TRUE(refusedKeptOpen);
    EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("Error in Cash Drawer setup")));
    EXPECT_TRUE(accepted);
    const SettingsStore& s = till.Root().Settings();
    // Stored values sit under the CashDrawer section: the connection method and format as their
    // item data, the command and port as typed.
    EXPECT_EQ(s.ReadString("CashDrawer", "ConMethod", {}), "com");
    EXPECT_EQ(s.ReadString("CashDrawer", "CommandText", {}), "1B,70,00,19,FA");
    EXPECT_EQ(s.ReadString("CashDrawer", "CommandFormat", {}), "hex");
    EXPECT_EQ(s.ReadString("CashDrawer", "ComPort", {}), "COM3");
}
