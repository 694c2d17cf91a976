// Two workstation programs on one store on the Firebird server, each with its own connection,
// shell and main window, selling the same order or paying with the same gift card.
#include <gtest/gtest.h>

#include <QTableWidget>

#include "data/schema.h"
#include "orders/order_entry.h"
#include "support/temp_database.h"
#include "till_fixture.h"

namespace {

const QString kClosedElsewhere =
    QStringLiteral("This order has already been closed on another workstation.");

struct UiTwoWorkstations : ::testing::Test {
    std::unique_ptr<TTempDatabase> db;
    std::unique_ptr<TStoreRows> rows;
    TFakeClock clock;
    TTill a{clock}, b{clock};
    int workstationA = 0;

    void SetUp() override {
        const auto server = TestServerParams();
        if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
        db = std::make_unique<TTempDatabase>(*server);
        BuildStoreDatabase(db->Connection(), {false, QStringLiteral("unused-pw")});
        SetAdminPassword(db->Connection(), TTill::kPassword);
        rows = std::make_unique<TStoreRows>(TStoreRows{db->Connection()});
        rows->AddItem("Olive Soap", "9001", "2009000000011", 3.98);
        rows->AddItem("Beeswax Candle", "9002", {}, 4.00);
        const QString cs = ConnectionStringOf(db->Params());
        // Each "New Order" starts an order of its own (not the newest open one).
        ASSERT_TRUE(a.Start(cs, QStringLiteral("AwaysNewOrder=1")));
        ASSERT_TRUE(b.Start(cs, QStringLiteral("AwaysNewOrder=1")));
        // Both programs run on this machine: B gets a workstation of its own.
        workstationA = a.Session().workstationId;
        TQuery ws(db->Connection(),
                  "insert into WorkStation (name) values ('TILL-B') returning workstationid");
        ws.ExecSQL();
        b.Session().workstationId = ws.Field(0).AsInteger();
    }

    // A sale of 15.98 on a new order of the till, left open; the order's key.
    int EnterSale(TTill& till) {
        till.window->Execute(QStringLiteral("actNewOrder"));
        till.TypeBarcode(QStringLiteral("2009000000011"));
        till.EnterCode(QStringLiteral("3*9002"));
        return rows->NewestOrder();
    }

    // B shows the order A is selling.
    void ShowOnB(int orderId) {
        b.window->Execute(QStringLiteral("actNewOrder"));
        ASSERT_NE(b.Entry(), nullptr);
        b.Entry()->ShowOrder(orderId, otSalesOrder);
        ASSERT_NE(b.Order(), nullptr);
        ASSERT_EQ(b.Order()->grdLines->rowCount(), 2);
    }

    static void PayCash(TTill& till) {
        till.CloseOrder([](TfrmTakePayment& frm) {
            PayWith(frm, QStringLiteral("Cash"), QStringLiteral("20.00"));
            EXPECT_EQ(frm.result(), QDialog::Accepted);
        });
    }

    int Int(const QString& sql, int id) { return rows->Int(sql, id); }
};

TEST_F(UiTwoWorkstations, ChangingAnOrderClosedOnTheOtherIsRefused) {
    const struct {
        const char* what;
        std::function<void(TTill&)> act;
    } cases[] = {
        {"adding an item", [](TTill& t) { t.EnterCode(QStringLiteral("9001")); }},
        {"closing it",
         [](TTill& t) {
             bool paymentShown = false;
             t.CloseOrder([&paymentShown](TfrmTakePayment& frm) {
                 paymentShown = true;
                 QTest::mouseClick(frm.btnCancel, Qt::LeftButton);
             });
             EXPECT_FALSE(paymentShown);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int order = EnterSale(a);
        ShowOnB(order);
        PayCash(a);
        ASSERT_EQ(Int("select status from SOrder where orderid=:id", order), 1);

        b.scripted.Reset();
        c.act(b);
        EXPECT_EQ(b.scripted.Messages(), QStringList{kClosedElsewhere});
        // B lets go of the order; the database keeps A's sale as it was.
        EXPECT_EQ(b.Order()->grdLines->rowCount(), 0);
        EXPECT_EQ(Int("select count(*) from MenuItem where orderid=:id", order), 2);
        EXPECT_EQ(Int("select count(*) from MenuItem where orderid=:id and status=8", order), 2);
        EXPECT_EQ(Int("select count(*) from OrderPmnt where orderid=:id and status=1", order), 1);
        EXPECT_EQ(Int("select count(*) from OrderPmnt where orderid=:id", order), 1);
        EXPECT_EQ(Int("select workstationid from SOrder where orderid=:id", order), workstationA);
    }
}

TEST_F(UiTwoWorkstations, OnlyOneOfTwoPaymentWindowsOnAnOrderPays) {
    const int order = EnterSale(a);
    ShowOnB(order);

    // B opens the payment window; while it stands open A takes the payment and closes the
    // order; then B's cashier types the cash and presses OK.
    bool bAccepted = true;
    b.CloseOrder([&](TfrmTakePayment& frm) {
        PayCash(a);
        EXPECT_EQ(Int("select status from SOrder where orderid=:id", order), 1);
        PayWith(frm, QStringLiteral("Cash"), QStringLiteral("20.00"));
        bAccepted = frm.result() == QDialog::Accepted;
        if (frm.isVisible()) QTest::mouseClick(frm.btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(bAccepted);
    EXPECT_TRUE(b.scripted.WasAsked(kClosedElsewhere))
        << b.scripted.Messages().join(u'|').toStdString();

    EXPECT_EQ(Int("select count(*) from OrderPmnt where orderid=:id", order), 1);
    EXPECT_EQ(Int("select count(*) from OrderPmnt where orderid=:id and workstationid=" +
                      QString::number(workstationA) + " and status=1",
                  order),
              1);
    EXPECT_EQ(Int("select status from SOrder where orderid=:id", order), 1);
    EXPECT_EQ(Int("select workstationid from SOrder where orderid=:id", order), workstationA);
}

TEST_F(UiTwoWorkstations, OneGiftCardIsNotSpentTwice) {
    TQuery card(db->Connection(),
                "insert into GiftCard (code, amount, balance, cdate, sdate) values ('GC-7', 20, "
                "20, :now, :now)");
    card.SetParam("now", clock.Now());
    card.ExecSQL();
    const int orderA = EnterSale(a);
    const int orderB = EnterSale(b);
    ASSERT_NE(orderA, orderB);

    // Both cashiers pay 15.98 with the card. B's has found it (balance 20.00) and is about to
    // confirm the amount when A's payment with the same card goes through.
    a.scripted.AnswerText(QStringLiteral("GC-7"));
    a.scripted.AnswerNumber(15.98);
    b.scripted.AnswerText(QStringLiteral("GC-7"));
    b.scripted.AnswerNumber(15.98);
    b.hooked.beforeNextNumber = [this] {
        a.CloseOrder([](TfrmTakePayment& frm) {
            PayWith(frm, QStringLiteral("Gift Card"), QStringLiteral("15.98"));
            EXPECT_EQ(frm.result(), QDialog::Accepted);
        });
    };
    bool bAccepted = true;
    b.CloseOrder([&bAccepted](TfrmTakePayment& frm) {
        PayWith(frm, QStringLiteral("Gift Card"), QStringLiteral("15.98"));
        bAccepted = frm.result() == QDialog::Accepted;
        if (frm.isVisible()) QTest::mouseClick(frm.btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(bAccepted);
    EXPECT_TRUE(b.scripted.WasAsked(QStringLiteral("Amount paid exceeds current balance.")))
        << b.scripted.Messages().join(u'|').toStdString();
    EXPECT_TRUE(a.scripted.Messages().isEmpty()) << a.scripted.Messages().join(u'|').toStdString();

    EXPECT_EQ(Int("select status from SOrder where orderid=:id", orderA), 1);
    EXPECT_EQ(Int("select count(*) from OrderPmnt where orderid=:id and payoptionid=4", orderA), 1);
    EXPECT_EQ(Int("select status from SOrder where orderid=:id", orderB), 0);
    EXPECT_EQ(Int("select count(*) from OrderPmnt where orderid=:id", orderB), 0);
    TQuery left(db->Connection(), "select balance, edate from GiftCard where code='GC-7'");
    left.Open();
    EXPECT_DOUBLE_EQ(left.FieldByName("balance").AsFloat(), 4.02);
    EXPECT_TRUE(left.FieldByName("edate").IsNull());
}

}  // namespace
