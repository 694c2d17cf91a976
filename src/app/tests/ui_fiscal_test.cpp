// A till whose bill printer is a fiscal printer (the command-file family on a stub tool): a
// sale closed through the windows is registered once, a device failure keeps the order open,
// and the main window's fiscal X and Z report commands. A serial fiscal printer that fails
// half way through a receipt is never sent a second one.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>

#include "devices/tests/fiscal_pty_peer.h"
#include "devices/tests/fiscal_stub_tool.h"
#include "documents/bill_printing.h"
#include "documents/fiscal_receipt_command.h"
#include "support/layout_checks.h"
#include "support/temp_database.h"
#include "till_fixture.h"

namespace {

struct UiFiscal : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};
    TStubTool tool;

    void SetUp() override {
        SetAdminPassword(db.Connection(), TTill::kPassword);
        rows.AddItem("Olive Soap", "9001", {}, 3.98);
        ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                               "\n[frmBillConfig]\nIsFiscalPrinter=1\nFiscPrinterInterface=FPrint\n"
                               "UseTrainingMode=0\nFiscalToolPath=" +
                                   tool.path + "\n"));
    }
    int Sale() {
        till.window->Execute(QStringLiteral("actNewOrder"));
        if (!till.Order()) return 0;
        till.EnterCode(QStringLiteral("2*9001"));
        return rows.NewestOrder();
    }
    void PayCash() {
        till.CloseOrder([](TfrmTakePayment& frm) {
            PayWith(frm, QStringLiteral("Cash"), QStringLiteral("10.00"));
        });
    }
    QString Row(int order) {
        return QString::number(rows.Int("select status from SOrder where orderid=:id", order)) +
               QString::number(rows.Int("select cast(fiscalized as integer) from SOrder where "
                                        "orderid=:id",
                                        order));
    }
    int Runs() const {
        return QDir(tool.dir.path()).entryList({QStringLiteral("run-*.args")}).size();
    }
};

}  // namespace

TEST_F(UiFiscal, SaleClosedAfterPaymentIsRegisteredOnce) {
    const int order = Sale();
    ASSERT_GT(order, 0);
    // Print Bill is not offered for the open order: its close registers the receipt.
    EXPECT_FALSE(till.Entry()->CommandShown(TEntryCommand::PrintBill));
    PayCash();
    EXPECT_TRUE(till.scripted.Messages().isEmpty())
        << till.scripted.Messages().join(u'|').toStdString();
    EXPECT_EQ(Row(order), "11");
    ASSERT_EQ(Runs(), 1);
    EXPECT_EQ(tool.Input(1),
              "S,1,______,_,__;Olive Soap;3.98;2.000;1;1;1;0;0;\r\nT,1,______,_,__;\r\n");
    // The closed order offers it, for a copy; without a bill printer there is none, and the
    // device is not run again.
    ASSERT_TRUE(till.Entry()->CommandShown(TEntryCommand::PrintBill));
    till.window->Execute(QStringLiteral("actPrintBill"));
    ASSERT_EQ(till.scripted.Messages().size(), 1);
    EXPECT_TRUE(till.scripted.Messages()[0].contains("No bill printer is chosen for a copy"))
        << till.scripted.Messages()[0].toStdString();
    EXPECT_EQ(Runs(), 1);
}

TEST_F(UiFiscal, DeviceFailureKeepsTheOrderOpenWithItsPayment) {
    const int order = Sale();
    ASSERT_GT(order, 0);
    tool.Touch(QStringLiteral("exitcode"), "3");
    PayCash();
    const QStringList shown = till.scripted.Messages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("The order could not be closed"));
    EXPECT_TRUE(
        shown[0].contains("The fiscal printer did not register the receipt: "
                          "FPrint.exe ended with code 3."))
        << shown[0].toStdString();
    EXPECT_EQ(Row(order), "00");
    EXPECT_EQ(rows.Int("select count(*) from OrderPmnt where orderid=:id", order), 1);
}

TEST_F(UiFiscal, XAndZReportCommands) {
    QAction* x = till.window->Action(QStringLiteral("actFiscalXReport"));
    QAction* z = till.window->Action(QStringLiteral("actFiscalZReport"));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(x->isVisible());
    EXPECT_TRUE(z->isVisible());
    for (QObject* o : x->associatedObjects()) {
        auto* menu = qobject_cast<QMenu*>(o);
        if (!menu) continue;
        menu->popup(till.window->mapToGlobal(QPoint(0, 0)));
        QApplication::processEvents();
        WriteShot(*menu, QStringLiteral("fiscal-report-commands"));
        menu->hide();
    }

    // The family has no X report: said so, and nothing is run.
    till.window->Execute(QStringLiteral("actFiscalXReport"));
    EXPECT_EQ(till.scripted.Messages(),
              QStringList{QStringLiteral("The fiscal X report failed: The FPrint fiscal printer "
                                         "cannot print the X report: nothing was sent to it.")});
    EXPECT_EQ(Runs(), 0);

    till.scripted.Answer(TModalResult::No);
    till.window->Execute(QStringLiteral("actFiscalZReport"));
    EXPECT_EQ(Runs(), 0);
    till.scripted.Answer(TModalResult::Yes);
    till.window->Execute(QStringLiteral("actFiscalZReport"));
    ASSERT_EQ(Runs(), 1);
    EXPECT_EQ(tool.Input(1), "Z,1,______,_,__;\r\n");
    EXPECT_EQ(till.scripted.Messages().last(),
              QStringLiteral("The fiscal Z report was printed on FPrint."));

    // A failing device: the error is shown.
    tool.Touch(QStringLiteral("exitcode"), "3");
    till.scripted.Answer(TModalResult::Yes);
    till.window->Execute(QStringLiteral("actFiscalZReport"));
    EXPECT_EQ(till.scripted.Messages().last(),
              QStringLiteral("The fiscal Z report failed: FPrint.exe ended with code 3."));
}

// The till on a serial fiscal printer that takes the opening of the receipt and then stops
// answering: the order stays open and in doubt; closing it again puts no second receipt on
// the line; Print Bill says to check the printer; once the administrator records that the
// printer has no receipt of it, the next close registers it.
TEST(UiFiscalSerial, PrinterThatStopsHalfWayGetsNoSecondReceipt) {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};
    TFiscalPeer peer(QPrintFrameEnd);
    ASSERT_TRUE(peer.Ok());
    peer.SetAnswerAfter(1, {});
    SetAdminPassword(db.Connection(), TTill::kPassword);
    rows.AddItem("Olive Soap", "9001", {}, 3.98);
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                           "\n[frmBillConfig]\nIsFiscalPrinter=1\nFiscPrinterInterface=QPrintFP\n"
                           "UseTrainingMode=0\nFiscalReplyTimeout=200\nBillPrinterName=\nCOMPort=" +
                               peer.Path() + "\n"));
    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_TRUE(till.Order());
    till.EnterCode(QStringLiteral("2*9001"));
    const int order = rows.NewestOrder();
    const auto row = [&] {
        return QString::number(rows.Int("select status from SOrder where orderid=:id", order)) +
               QString::number(rows.Int("select cast(fiscalized as integer) + 2 * fiscalstate "
                                        "from SOrder where orderid=:id",
                                        order));
    };

    till.CloseOrder([](TfrmTakePayment& frm) {
        PayWith(frm, QStringLiteral("Cash"), QStringLiteral("10.00"));
    });
    QStringList shown = till.scripted.Messages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("The order could not be closed")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("Check the fiscal printer")) << shown[0].toStdString();
    EXPECT_EQ(row(), "02");
    EXPECT_EQ(peer.Frames().size(), 2);

    // Closing again: the payment stands, nothing goes to the printer.
    const auto closeAgain = [&] {
        till.CloseOrder([](TfrmTakePayment& frm) { QTest::mouseClick(frm.btnOK, Qt::LeftButton); });
    };
    closeAgain();
    shown = till.scripted.Messages();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].contains(FiscalCheckMessage(order))) << shown[1].toStdString();
    EXPECT_EQ(peer.Frames().size(), 2);
    EXPECT_EQ(row(), "02");
    EXPECT_EQ(rows.Int("select count(*) from OrderPmnt where orderid=:id", order), 1);

    // The administrator finds the order and records what the printer shows.
    QString out, err;
    {
        QTextStream o(&out), e(&err);
        EXPECT_EQ(RunFiscalCheckCommand({"check", db.Path()}, QProcessEnvironment(), o, e), 0);
        EXPECT_EQ(
            RunFiscalCheckCommand({"resolve", db.Path(), QString::number(order), "not-registered"},
                                  QProcessEnvironment(), o, e),
            0);
    }
    EXPECT_TRUE(out.startsWith(QStringLiteral("order %1\t").arg(order))) << out.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();

    peer.SetAnswerAfter(-1, {});
    closeAgain();
    EXPECT_EQ(till.scripted.Messages().size(), 2)
        << till.scripted.Messages().join(u'|').toStdString();
    EXPECT_EQ(row(), "11");
    const QList<QByteArray> frames = peer.Frames();
    ASSERT_EQ(frames.size(), 5);
    EXPECT_EQ(frames[2], TPrinterQPrintFP::Frame("F2;1"));  // the one receipt that registers
}
