// Bills and kitchen slips from the program as main builds it: Print Notifications (F7) and
// Print Bill on the order window, printing on PDF "printers" read back with pdftotext.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include "app/ui/devices_module.h"
#include "devices/tests/tcp_peer.h"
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
    QString billLines = QStringLiteral("BillPrinterName=PDF:bill.pdf\n");  // [frmBillConfig]
    QByteArray registry;  // the workstation's device registry; none when empty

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
        printer.Param("ldn", "PDF:kitchen.pdf").ExecSQL();
        TQuery route(db.Connection(), "update ItemCat set nprinterid=:p where itemcatid=:c");
        route.Param("p", printer.Field(0).AsInteger()).Param("c", bakery).ExecSQL();
        if (!registry.isEmpty()) WriteDeviceRegistry(till.dir.path() + u'/', registry);
        ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                               "AskForCloseOrder=1\nPdfFolder=" + out.path() + "\n" + mainLines +
                                   "[PropSettings]\nName=Corner Shop\n" +
                                   (billPrinter ? "[frmBillConfig]\n" + billLines : QString())));
    }

    int NewLines(int order) {
        return rows.Int("select count(*) from MenuItem where orderid=:id and status=0", order);
    }
    TVirtualDevice& Virtual(const QString& ldn) {
        return till.program->Devices().Service().Virtual(ldn);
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
        dlg.cbxPrinter->setCurrentText(QStringLiteral("PDF:bill"));
        dlg.btnSave->click();
    });
    till.window->Execute(QStringLiteral("actPrintBill"));
    StopWaiting(waiting);
    EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("You did not select yet a printer")));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("Olive Soap")));
}

// F7 with a kitchen printer set to a device that this workstation's registry does not name (it
// has no registry at all): the worker is told, the lines stay new, and nothing pretends to
// have printed.
TEST_F(UiDocuments, KitchenDeviceNotInTheRegistryKeepsLinesNew) {
    TQuery device(db.Connection(), "update NPrinter set ldn='Kitchen', cntype=1");
    device.ExecSQL();
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("7001"));
    const int order = rows.NewestOrder();
    till.window->Execute(QStringLiteral("actPrintNotifications"));
    EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("did not print")));
    EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("Logical Device Name (LDN) not found")))
        << till.scripted.Messages().join(u'|').toStdString();
    EXPECT_EQ(NewLines(order), 1);
    EXPECT_TRUE(Virtual("Kitchen").calls.isEmpty());
}

// A kitchen printer on the network that answers status: a slip it hangs up on is lost, so the
// worker is told and the line stays new; the next F7 prints it once, and the one after nothing.
struct UiDocumentsNetworkKitchen : UiDocuments {
    TTcpPrinterPeer kitchen;
    UiDocumentsNetworkKitchen() {
        registry = QStringLiteral(
                       "[Kitchen]\nclass=POSPrinter\nbackend=tcp\nhost=127.0.0.1\nport=%1\n"
                       "status=1\nstatustimeout=300\n")
                       .arg(kitchen.Port())
                       .toUtf8();
    }
};

TEST_F(UiDocumentsNetworkKitchen, ASlipThePrinterLostIsPrintedAgainOnce) {
    TQuery device(db.Connection(), "update NPrinter set ldn='Kitchen', cntype=1");
    device.ExecSQL();
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("7001"));
    const int order = rows.NewestOrder();
    kitchen.HangUpOnNextJob();
    till.window->Execute(QStringLiteral("actPrintNotifications"));
    EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("did not print")))
        << till.scripted.Messages().join(u'|').toStdString();
    EXPECT_EQ(NewLines(order), 1);
    EXPECT_FALSE(kitchen.All().contains("Rye Bagel"));

    for (int f7 = 0; f7 < 2; ++f7) {
        till.scripted.Reset();
        till.window->Execute(QStringLiteral("actPrintNotifications"));
        EXPECT_TRUE(till.scripted.Messages().isEmpty())
            << till.scripted.Messages().join(u'|').toStdString();
    }
    EXPECT_EQ(NewLines(order), 0);
    // The printer keeps the bytes before it answers, so a confirmed slip is there already.
    EXPECT_EQ(kitchen.All().count("Rye Bagel"), 1) << kitchen.All().toStdString();
}

// A kitchen printer's name is shared by every till through the database: a PDF name with a
// folder writes nothing anywhere, and its lines stay new.
TEST_F(UiDocuments, KitchenPdfNameCannotChooseTheFile) {
    const QString victim = till.dir.filePath(QStringLiteral("default.cfg"));
    const QByteArray before = [&] {
        QFile f(victim);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("7001"));
    const int order = rows.NewestOrder();
    for (const QString& name : {QStringLiteral("PDF:") + victim,
                                QStringLiteral("PDF:../") + QFileInfo(victim).fileName()}) {
        SCOPED_TRACE(name.toStdString());
        TQuery evil(db.Connection(), "update NPrinter set ldn=:ldn");
        evil.Param("ldn", name).ExecSQL();
        till.window->Execute(QStringLiteral("actPrintNotifications"));
        EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("plain file name")));
        EXPECT_EQ(NewLines(order), 1);
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
    // A plain name goes into the workstation's PDF folder, ".pdf" added.
    TQuery plain(db.Connection(), "update NPrinter set ldn='PDF:slip'");
    plain.ExecSQL();
    till.window->Execute(QStringLiteral("actPrintNotifications"));
    EXPECT_TRUE(PdfText(out.filePath("slip.pdf")).contains(QStringLiteral("Rye Bagel")));
    EXPECT_EQ(NewLines(order), 0);
}

// PrintNotifsAfterPrintBill: a bill that was declined or failed sends nothing to the kitchen.
TEST_F(UiDocumentsNotifyWithBill, NoKitchenSlipWithoutTheBill) {
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("7001"));
    const int order = rows.NewestOrder();

    // Declined at "Do you want to print bill?".
    till.Root().Prefs().AskForPrintBill = true;
    till.scripted.Answer(TModalResult::No);
    till.window->Execute(QStringLiteral("actPrintBill"));
    EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("Do you want to print bill?")));
    EXPECT_FALSE(QFileInfo::exists(out.filePath("kitchen.pdf")));
    EXPECT_EQ(NewLines(order), 1);

    // Failed: the bill printer is gone.
    till.Root().Prefs().AskForPrintBill = false;
    till.Root().Settings().WriteString(QStringLiteral("frmBillConfig"),
                                       QStringLiteral("BillPrinterName"),
                                       QStringLiteral("No Such Queue"));
    till.window->Execute(QStringLiteral("actPrintBill"));
    EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("Printer not found")));
    EXPECT_FALSE(QFileInfo::exists(out.filePath("kitchen.pdf")));
    EXPECT_EQ(NewLines(order), 1);
}

// A receipt printer the bill configuration stops naming is let go at once, not at log off.
struct UiDocumentsReceiptPrinter : UiDocuments {
    UiDocumentsReceiptPrinter() {
        registry =
            "[Receipt]\nclass=POSPrinter\nbackend=virtual\n"
            "[Other]\nclass=POSPrinter\nbackend=virtual\n";
        billLines = QStringLiteral("PrinterType=2\nBillPrinterName=Receipt\n");
    }
};

TEST_F(UiDocumentsReceiptPrinter, ARenamedBillPrinterIsReleased) {
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("9001"));
    till.scripted.Answer(TModalResult::No);
    till.window->Execute(QStringLiteral("actPrintBill"));
    EXPECT_TRUE(Virtual("Receipt").bytes.contains("Olive Soap"));
    EXPECT_FALSE(Virtual("Receipt").calls.contains(QStringLiteral("ReleaseDevice")));

    const auto waiting = WhenModalShows<TfrmBillConfig>([&](TfrmBillConfig& dlg) {
        dlg.rbReceipt->setChecked(true);
        dlg.cbxLDN->setCurrentText(QStringLiteral("Other"));
        dlg.btnSave->click();
    });
    till.window->Execute(QStringLiteral("actShowBillConf"));
    StopWaiting(waiting);
    EXPECT_TRUE(Virtual("Receipt").calls.contains(QStringLiteral("ReleaseDevice")))
        << Virtual("Receipt").calls.join(u' ').toStdString();
    till.scripted.Answer(TModalResult::No);
    till.window->Execute(QStringLiteral("actPrintBill"));
    EXPECT_TRUE(Virtual("Other").bytes.contains("Olive Soap"));
}
