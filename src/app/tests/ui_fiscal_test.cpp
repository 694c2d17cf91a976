// A till whose bill printer is a fiscal printer (the command-file family on a stub tool): a
// sale closed through the windows is registered once, a device failure keeps the order open,
// and the main window's fiscal X and Z report commands.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>

#include "devices/tests/fiscal_stub_tool.h"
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
    PayCash();
    EXPECT_TRUE(till.scripted.Messages().isEmpty())
        << till.scripted.Messages().join(u'|').toStdString();
    EXPECT_EQ(Row(order), "11");
    ASSERT_EQ(Runs(), 1);
    EXPECT_EQ(tool.Input(1),
              "S,1,______,_,__;Olive Soap;3.98;2.000;1;1;1;0;0;\r\nT,1,______,_,__;\r\n");
    // The Print Bill command is not offered on a fiscal printer.
    EXPECT_FALSE(till.Entry()->CommandShown(TEntryCommand::PrintBill));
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

    till.window->Execute(QStringLiteral("actFiscalXReport"));
    EXPECT_EQ(till.scripted.Messages(),
              QStringList{QStringLiteral("The fiscal X report was printed on FPrint.")});
    EXPECT_EQ(Runs(), 0);  // the family's X report sends nothing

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
