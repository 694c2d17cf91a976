// Mail, the daily sales upload and the data import through the till as main builds it: the
// e-mail sender screen sending through a loopback SMTP stand-in, End of Day storing the day's
// sales on a loopback FTP stand-in, and the items window's import and export. With
// TILLORA_SHOTS_DIR set, the windows are written there as PNGs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "app/tests/till_fixture.h"
#include "dataimport/ui/data_import_dialog.h"
#include "mail/tests/mail_stand_ins.h"
#include "mail/ui/email_sender_window.h"
#include "orders/ui/items_window.h"
#include "payments/ui/cash_windows.h"
#include "support/layout_checks.h"
#include "support/temp_database.h"
#include "widgets/table_screen.h"

namespace {

// Each test gets a fresh database, a fixed fake clock and a till driven by that clock.
struct UiMail : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock{QDateTime(QDate(2026, 3, 7), QTime(21, 30))};
    TStoreRows rows{db.Connection()};
    TTill till{clock};
    QTemporaryDir certs;

    // Sets the admin password, then starts the till on the temporary database, with mainLines as
    // its settings text.
    bool Start(const QString& mainLines) {
        SetAdminPassword(db.Connection(), TTill::kPassword);
        return till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"), mainLines);
    }
    // Adds a client row; the Clients group sends to these rows.
    void AddClient(const QString& f, const QString& l, const QString& email) {
        db.Connection().Execute("insert into Client (fname, lname, email) values (:f, :l, :e)",
                                {{"f", f}, {"l", l}, {"e", email}});
    }
};

TEST_F(UiMail, TheSenderWritesAndSendsAMessageToEveryClientWithAnAddress) {
    TSmtpStandIn smtp;
    // A failed Start means no test certificates could be made, so the test is skipped rather than
    // failed.
    if (!smtp.Start(certs)) GTEST_SKIP() << "no openssl command";
    AddClient("Ann", "O'Neil", "ann@example.com");
    AddClient("Bob", "Ray", "bob@example.com");
    AddClient("Cid", "Moe", "cid@example.com");
    smtp.refused << "bob@example.com";
    ASSERT_TRUE(Start(QStringLiteral("EmailFromAddress=shop@example.com\nSMTPServer=127.0.0.1:%1\n"
                                     "[PropSettings]\nName=Corner Shop\n[EmailSender]\nCAFile=%2")
                          .arg(smtp.Port())
                          .arg(smtp.certs.ca)));

    till.window->Execute(QStringLiteral("actEmailSender"));
    auto* frm = qobject_cast<TfrmEmailSender*>(till.window->CurrentScreen());
    ASSERT_NE(frm, nullptr);
    QTest::mouseClick(frm->btnNew, Qt::LeftButton);
    ASSERT_EQ(frm->grdMessages->rowCount(), 1);
    EXPECT_EQ(frm->grdMessages->item(0, 0)->text(), "Clients");
    QTest::keyClicks(frm->edtSubject, "Spring sale at <propertyname>");
    frm->memMessage->setPlainText("Dear <firstname> <lastname>,\nsee you soon.");
    frm->cbxReadReceipt->setChecked(true);
    WriteShot(*till.window, QStringLiteral("email_sender"));
    // Cleared so that Messages afterwards holds only what the send reported.
    till.scripted.Reset();
    QTest::mouseClick(frm->btnSend, Qt::LeftButton);

    // Joined with '|' so both expected phrases can be searched in one string.
    const QString summary = till.scripted.Messages().join(u'|');
    EXPECT_TRUE(summary.contains("Sent to 2 recipients.")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Bob Ray <bob@example.com>: 550")) << summary.toStdString();
    // Column 2 is Sent Date, filled by the reload after sending.
    EXPECT_FALSE(frm->grdMessages->item(0, 2)->text().isEmpty()) << "sent date shown";
    EXPECT_EQ(
        rows.Int("select count(*) from EmailMsg where sdate is not null and readreceipt='1'", 0),
        1);
    // Stop joins the serving thread, so mails and connections can be read afterwards without the
    // mutex.
    smtp.Stop();
    // All recipients are sent over one connection.
    EXPECT_EQ(smtp.connections, 1);
    ASSERT_EQ(smtp.mails.size(), 2);
    const QByteArray& mail = smtp.mails[0].data;
    // The subject keeps <propertyname> as typed, while the body below has the names filled in.
    EXPECT_TRUE(mail.contains("Subject: Spring sale at <propertyname>")) << mail.constData();
    EXPECT_TRUE(mail.contains("Disposition-Notification-To:"));
    // The body after the first blank line is base64 and decodes to the filled-in text with CRLF
    // line endings.
    EXPECT_EQ(QByteArray::fromBase64(mail.mid(mail.indexOf("\r\n\r\n") + 4)),
              "Dear Ann O'Neil,\r\nsee you soon.");
}

TEST_F(UiMail, EndOfDayStoresTheDaysSalesOnTheUploadServer) {
    TFtpsStandIn ftp;
    if (!ftp.Start(certs)) GTEST_SKIP() << "no openssl command";
    ASSERT_TRUE(Start(QStringLiteral("ShowUploadSalesDataOption=1\n"
                                     "FTPSite=127.0.0.1\nFTPPort=%1\nFTPUserName=shop\n"
                                     "FTPUserPassword=secret\nFTPRemoteFolder=daily\n"
                                     "[DailySalesUpload]\nCAFile=%2")
                          .arg(ftp.Port())
                          .arg(ftp.certs.ca)));
    // A day whose only order is paid and reconciled.
    const int item = rows.AddItem("Tea \"green\"", "T1", "", 2.5);
    // One order with two items at 2.5 gives the single CSV row expected below, with a quantity of
    // 2 and a total of 5.00.
    TQuery o(db.Connection(),
             "insert into SOrder (orderno, ordertype, status, subtotal, tax, total, workstationid, "
             "workerid) values (1, 1, 2, 5, 0, 5, :ws, 1) returning orderid");
    o.Param("ws", till.Session().workstationId).ExecSQL();
    const int order = o.Field(0).AsInteger();
    db.Connection().Execute(
        "insert into MenuItem (orderid, itemid, qty, price, status) values (:o, :i, 2, 2.5, 0)",
        {{"o", order}, {"i", item}});

    // The handler is registered before Execute because End of Day runs modally and Execute returns
    // only after the dialog closes; StopWaiting then ends the wait.
    const auto day = WhenModalShows<TfrmEndOfDay>([](TfrmEndOfDay& frm) {
        EXPECT_TRUE(frm.cbxUpload->isVisible());
        frm.cbxUpload->setChecked(true);
        frm.cbxZOut->setChecked(false);
        frm.cbxBackup->setChecked(false);
        QTest::mouseClick(frm.btnOK, Qt::LeftButton);
    });
    till.scripted.Reset();
    till.window->Execute(QStringLiteral("actEndOfDay"));
    StopWaiting(day);
    const QStringList messages = till.scripted.Messages();
    EXPECT_TRUE(messages.contains("File has been uploaded")) << messages.join('|').toStdString();
    EXPECT_TRUE(messages.contains("Done!"));
    ftp.Stop();
    // The path is the remote folder plus a name built from the fake clock's day, and the quotes in
    // the item name are doubled inside a quoted field.
    EXPECT_EQ(ftp.files.value("daily/20260307.csv"),
              "\"menuitem_number\",\"menuitem_name\",\"Price\",\"SumOfsales_qty\","
              "\"SumOfsales_total\"\r\nT1,\"Tea \"\"green\"\"\",2.50,2,5.00");
    // True only if the client asked for PROT P before STOR.
    EXPECT_TRUE(ftp.dataEncrypted);
}

TEST_F(UiMail, TheItemsWindowImportsAllOrNothingAndExportsWhatImportsBack) {
    ASSERT_TRUE(Start({}));
    rows.AddItem("Bread", "B1", "", 2.0);
    till.window->Execute(QStringLiteral("actShowMenuItems"));
    auto* items = qobject_cast<TfrmItems*>(till.window->CurrentScreen());
    ASSERT_NE(items, nullptr);

    const QString file = till.dir.filePath("items.csv");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "Code,Name,Price,Note\r\nC1,Cheese,4.20,\r\nB1,Bread again,1,\r\nD1,Dates,cheap,\r\n"
        "E1,\"Eggs, six\",3,fresh\r\n");
    f.close();

    bool listed = false;
    // The problems list appears while nothing is stored yet; choosing to import the rest then adds
    // the two good rows.
    const auto problems = WhenModalShows<TfrmImportProblems>([&](TfrmImportProblems& dlg) {
        listed = true;
        EXPECT_EQ(dlg.grdProblems->rowCount(), 2);
        EXPECT_EQ(dlg.grdProblems->item(0, 0)->text(), "3");
        EXPECT_EQ(dlg.grdProblems->item(1, 0)->text(), "4");
        EXPECT_EQ(rows.Int("select count(*) from Item", 0), 1) << "nothing added before the answer";
        WriteShot(dlg, QStringLiteral("import_problems"));
        QTest::mouseClick(dlg.btnImportRest, Qt::LeftButton);
    });
    // AnswerText supplies the file name for the file prompt, and the titles box makes the first
    // line headers.
    const auto dialog = WhenModalShows<TfrmDataImport>([&](TfrmDataImport& dlg) {
        EXPECT_GE(dlg.columnBoxes.size(), 10);
        dlg.cbxTitles->setChecked(true);
        WriteShot(dlg, QStringLiteral("import_dialog"));
        till.scripted.AnswerText(file);
        QTest::mouseClick(dlg.btnImport, Qt::LeftButton);
    });
    till.scripted.Reset();
    QTest::mouseClick(items->btnImportItems, Qt::LeftButton);
    StopWaiting(dialog);
    StopWaiting(problems);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(till.scripted.WasAsked("Successfully imported 2 records"))
        << till.scripted.Messages().join('|').toStdString();
    // The existing Bread row plus C1 and E1 gives 3.
    EXPECT_EQ(rows.Int("select count(*) from Item", 0), 3);
    EXPECT_EQ(items->Screen()->Editor().RowCount(), 3) << "the list is read again";

    const QString exported = till.dir.filePath("export.txt");
    till.scripted.AnswerText(exported);
    QTest::mouseClick(items->btnExportItems, Qt::LeftButton);
    QFile e(exported);
    ASSERT_TRUE(e.open(QIODevice::ReadOnly));
    const QByteArray text = e.readAll();
    // The export is tab-separated with CRLF endings and an empty Alternative name column, and it
    // writes "Eggs, six" without quotes.
    EXPECT_TRUE(
        text.startsWith("Code\tName\tAlternative name\tPrice\tNote\r\nB1\tBread\t\t2\t\r\n"))
        << text.constData();
    EXPECT_TRUE(text.contains("E1\tEggs, six\t\t3\tfresh\r\n"));
}

}  // namespace
