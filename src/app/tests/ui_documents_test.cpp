// Bills and kitchen slips from the program as main builds it: Print Notifications (F7) and
// Print Bill on the order window, printing on PDF "printers" read back with pdftotext.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include "documents/ui/bill_config_dialog.h"
#include "support/temp_database.h"
#include "till_fixture.h"

namespace {

QString PdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct UiDocuments : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};
    QTemporaryDir out;
    QString mainLines;        // further [Main] lines of the till's settings
    bool billPrinter = true;  // the settings name a bill printer

    void SetUp() override {
        SetAdminPassword(db.Connection(), TTill::kPassword);
        TQuery cat(db.Connection(),
                   "insert into ItemCat (name) values ('Bakery') returning itemcatid");
        cat.ExecSQL();
        const int bakery = cat.Field(0).AsInteger();
        TQuery item(db.Connection(),
                    "insert into Item (name, code, price, isstockitem, itemcatid) values "
                    "('Rye Bagel', '7001', 0.90, '0', :cat)");
        item.Param("cat", bakery).ExecSQL();
        rows.AddItem("Olive Soap", "9001", {}, 3.98);
        TQuery printer(db.Connection(),
                       "insert into NPrinter (ldn, cntype, locname) values (:ldn, 0, 'Kitchen') "
                       "returning nprinterid");
        printer.Param("ldn", "PDF:" + out.filePath("kitchen.pdf")).ExecSQL();
        TQuery route(db.Connection(), "update ItemCat set nprinterid=:p where itemcatid=:c");
        route.Param("p", printer.Field(0).AsInteger()).Param("c", bakery).ExecSQL();
        ASSERT_TRUE(till.Start(
            db.Path() + QStringLiteral(";;;SYSDBA;"),
            "AskForCloseOrder=1\n" + mainLines + "[PropSettings]\nName=Corner Shop\n" +
                (billPrinter
                     ? "[frmBillConfig]\nBillPrinterName=PDF:" + out.filePath("bill.pdf") + "\n"
                     : QString())));
    }
};

}  // namespace

TEST_F(UiDocuments, KitchenSlipThenBill) {
    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(till.Order(), nullptr);
    till.EnterCode(QStringLiteral("2*7001"));
    till.EnterCode(QStringLiteral("9001"));
    const int order = rows.NewestOrder();

    // F7: the bagels go to the kitchen, the soap (no printer) is marked sent all the same.
    till.window->Execute(QStringLiteral("actPrintNotifications"));
    const QString slip = PdfText(out.filePath("kitchen.pdf"));
    EXPECT_TRUE(slip.contains(QStringLiteral("Rye Bagel"))) << slip.toStdString();
    EXPECT_FALSE(slip.contains(QStringLiteral("Olive Soap")));
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id and status=0", order), 0);

    // Print Bill: the bill on its printer, then the close-order question (No keeps it open).
    till.scripted.Answer(TModalResult::No);
    till.window->Execute(QStringLiteral("actPrintBill"));
    const QString bill = PdfText(out.filePath("bill.pdf"));
    EXPECT_TRUE(bill.contains(QStringLiteral("Corner Shop"))) << bill.toStdString();
    EXPECT_TRUE(bill.contains(QStringLiteral("Olive Soap")));
    EXPECT_TRUE(bill.contains(QStringLiteral("5.78")));
    EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("You just printed the bill")));
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:id", order), 0);
}

// A kitchen printer that is gone: the worker is told, its lines stay new for the next F7.
TEST_F(UiDocuments, KitchenPrinterGoneKeepsLinesNew) {
    TQuery gone(db.Connection(), "update NPrinter set ldn='No Such Queue'");
    gone.ExecSQL();
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("7001"));
    const int order = rows.NewestOrder();
    till.window->Execute(QStringLiteral("actPrintNotifications"));
    EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("did not print")));
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id and status=0", order), 1);
}

// Shops that want the kitchen to hear of an order with its bill, or when it is closed.
struct UiDocumentsNotifyWithBill : UiDocuments {
    UiDocumentsNotifyWithBill() {
        mainLines = QStringLiteral("PrintNotifsAfterPrintBill=1\nPrintNotifsBeforeCloseOrder=1\n");
    }
};

TEST_F(UiDocumentsNotifyWithBill, TheKitchenSlipFollowsTheBillAndPrecedesTheClose) {
    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(till.Order(), nullptr);
    till.EnterCode(QStringLiteral("2*7001"));
    const int order = rows.NewestOrder();
    till.scripted.Answer(TModalResult::No);
    till.window->Execute(QStringLiteral("actPrintBill"));
    EXPECT_TRUE(PdfText(out.filePath("kitchen.pdf")).contains(QStringLiteral("Rye Bagel")));
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id and status=0", order), 0);

    QFile::remove(out.filePath("kitchen.pdf"));
    till.EnterCode(QStringLiteral("7001"));  // a new line after the bill
    till.CloseOrder([](TfrmTakePayment& frm) { PayWith(frm, QStringLiteral("Cash"), "10"); });
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:id", order), 1);
    EXPECT_TRUE(PdfText(out.filePath("kitchen.pdf")).contains(QStringLiteral("Rye Bagel")));
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id and status=0", order), 0);
}

// A bill with no bill printer chosen: the worker is told, the Bill Configuration opens, and the
// bill prints on the printer chosen there.
struct UiDocumentsNoBillPrinter : UiDocuments {
    UiDocumentsNoBillPrinter() { billPrinter = false; }
};

TEST_F(UiDocumentsNoBillPrinter, PrintBillOpensTheBillConfiguration) {
    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(till.Order(), nullptr);
    till.EnterCode(QStringLiteral("9001"));
    till.scripted.Answer(TModalResult::OK);  // "You did not select yet a printer ..."
    till.scripted.Answer(TModalResult::No);  // close the order now?
    bool shown = false;
    const QString pdf = out.filePath("bill.pdf");
    const auto waiting = WhenModalShows<TfrmBillConfig>([&](TfrmBillConfig& dlg) {
        shown = true;
        dlg.rbSystem->setChecked(true);
        dlg.cbxPrinter->setCurrentText(QStringLiteral("PDF:") + pdf);
        dlg.btnSave->click();
    });
    till.window->Execute(QStringLiteral("actPrintBill"));
    StopWaiting(waiting);
    EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("You did not select yet a printer")));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("Olive Soap")));
}
