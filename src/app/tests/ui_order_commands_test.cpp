// The main window's order commands on a logged-in till: Transfer Order, Split Order and what
// follows Close Order.

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "app/ui/main_window.h"
#include "app/ui/selling_module.h"
#include "orders/order_store.h"
#include "orders/ui/order_moves_dialogs.h"
#include "orders/ui/order_window.h"
#include "orders/ui/orders_list_window.h"
#include "shell_fixture.h"

namespace {
struct UiOrderCommands : ShellFixture {
    std::unique_ptr<TTillProgram> program;
    TfrmMain* window = nullptr;
    int table1 = 0, table2 = 0;

    void SetUp() override {
        ShellFixture::SetUp();
        for (const char* code : {"1", "2"}) {
            TQuery t(co(), "insert into RTable (code) values (:code) returning tableid");
            // The returned tableid goes to table1 or table2 according to the code's first
            // character.
            t.Param("code", code).ExecSQL();
            (code[0] == '1' ? table1 : table2) = t.FieldByName("tableid").AsInteger();
        }
        // Split needs permission 4, Transfer 6; new quotes 9, new orders 11, the orders list 12.
        TQuery role(co(),
                    "insert into SecRole (name, paramvalues) values ('Manager', '4;6;9;11;12') "
                    "returning secroleid");
        role.ExecSQL();
        // admin gets the new role through the secroleid that the insert returned.
        TQuery admin(co(), "update Worker set secroleid=:r where login='admin'");
        admin.Param("r", role.FieldByName("secroleid").AsInteger()).ExecSQL();
        TQuery item(co(),
                    "insert into Item (itemcatid, name, code, price) values ((select first 1 "
                    "itemcatid from ItemCat), 'Juice', 'J1', 2.5)");
        item.ExecSQL();
        program = MakeProgram();
        window = &program->Window();
        WhenLoginShows([](TfrmLogin& dlg) { TypeAndPressOK(dlg, "s3cret!"); });
        ASSERT_TRUE(program->Start()) << shellScripted.Messages().join(u'|').toStdString();
        program->Root().Program().Main.Takepayment = false;
    }
    void TearDown() override { program.reset(); }

    // "Transfer Order" with the destination typed into its dialog.
    void TransferTo(const QString& table) {
        // The handler is registered before Execute because the transfer dialog is shown from
        // inside the command; the watch it returns is passed to StopWaiting once the command
        // returns.
        const auto typing = WhenModalShows<TfrmTransferOrder>([table](TfrmTransferOrder& dlg) {
            QTest::keyClicks(dlg.edtTable, table);
            QTest::mouseClick(dlg.btnTransfer, Qt::LeftButton);
        });
        window->Execute(QStringLiteral("actTransferOrder"));
        StopWaiting(typing);
    }

    TOrderEntry* Entry() {
        // Null until the selling module has been made.
        TSelling* s = program->Root().SellingIfMade();
        return s ? &s->entry : nullptr;
    }

    TfrmOrder& OrderScreen() {
        auto* screen = qobject_cast<TfrmOrder*>(window->CurrentScreen());
        // Throws with the recorded messages, so a test that finds no order screen reports why.
        if (!screen) throw std::runtime_error(shellScripted.Messages().join(u'|').toStdString());
        return *screen;
    }

    // A new order with qty juices through the code field.
    int NewOrderOf(int qty) {
        window->Execute(QStringLiteral("actNewOrder"));
        TfrmOrder& screen = OrderScreen();
        // "qty*J1" in the code field adds qty juices; the new order is taken as the highest
        // orderid in SOrder.
        QTest::keyClicks(screen.edtCode, QString::number(qty) + QStringLiteral("*J1"));
        QTest::keyClick(screen.edtCode, Qt::Key_Return);
        TQuery q(co(), "select max(orderid) from SOrder");
        q.Open();
        return q.Field(0).AsInteger();
    }

    QVariant Scalar(const QString& sql, int id) {
        TQuery q(co(), sql);
        q.Param("id", id);
        q.Open();
        // No row gives a null QVariant, whose toInt() is 0; a max() over no rows also reads 0,
        // which the ASSERT_NE checks rely on.
        return q.IsEmpty() ? QVariant() : q.Field(0).Value();
    }
};
}  // namespace

TEST_F(UiOrderCommands, TransferMovesTheOrderAndTheScreenFollowsIt) {
    const int order = NewOrderOf(2);
    EXPECT_EQ(Scalar("select tableid from SOrder where orderid=:id", order).toInt(), table1);
    EXPECT_TRUE(window->CommandEnabled("actTransferOrder"));
    EXPECT_TRUE(window->CommandEnabled("actSplitOrder"));

    // Table 7 does not exist: a message is shown and the order stays on table1.
    TransferTo(QStringLiteral("7"));  // no table 7
    EXPECT_TRUE(shellScripted.WasAsked("destination table does not exist"));
    EXPECT_EQ(Scalar("select tableid from SOrder where orderid=:id", order).toInt(), table1);
    TransferTo(QStringLiteral("2"));
    EXPECT_EQ(Scalar("select tableid from SOrder where orderid=:id", order).toInt(), table2);
    EXPECT_EQ(OrderScreen().grdLines->rowCount(), 1);  // still on screen, from its new table

    // A second order made on the first table merges into the one moved there.
    window->Execute(QStringLiteral("actNewOrder"));
    QTest::keyClicks(OrderScreen().edtCode, QStringLiteral("J1"));
    QTest::keyClick(OrderScreen().edtCode, Qt::Key_Return);
    const int second = Scalar("select max(orderid) from SOrder where orderid>:id", order).toInt();
    ASSERT_NE(second, 0);
    // The Yes is queued for the confirmation the transfer asks for; after the merge the second
    // order is gone, with qty 2 + 1 = 3 and total 3 × 2.5 = 7.5.
    shellScripted.Answer(TModalResult::Yes);
    TransferTo(QStringLiteral("2"));
    EXPECT_EQ(Scalar("select count(*) from SOrder where orderid=:id", second).toInt(), 0);
    EXPECT_DOUBLE_EQ(Scalar("select sum(qty) from MenuItem where orderid=:id", order).toDouble(),
                     3);
    EXPECT_DOUBLE_EQ(Scalar("select total from SOrder where orderid=:id", order).toDouble(), 7.5);

    // Quotes are not transferred.
    window->Execute(QStringLiteral("actNewQuote"));
    // Once a quote is on screen, both commands are disabled.
    EXPECT_FALSE(window->CommandEnabled("actTransferOrder"));
    EXPECT_FALSE(window->CommandEnabled("actSplitOrder"));
}

TEST_F(UiOrderCommands, SplitMovesLinesIntoANewOrder) {
    const int order = NewOrderOf(3);
    // Moving the first row one step right leaves 2 of 3 on the order and makes a new order with 1
    // juice, totalling 2.5; the screen still shows the original order's single line.
    WhenModalShows<TfrmSplitOrder>([](TfrmSplitOrder& dlg) {
        dlg.grdSource->selectRow(0);
        QTest::mouseClick(dlg.btnOneRight, Qt::LeftButton);
        EXPECT_EQ(dlg.grdTarget->rowCount(), 1);
        QTest::mouseClick(dlg.btnClose, Qt::LeftButton);
    });
    window->Execute(QStringLiteral("actSplitOrder"));
    EXPECT_DOUBLE_EQ(Scalar("select sum(qty) from MenuItem where orderid=:id", order).toDouble(),
                     2);
    const int split = Scalar("select max(orderid) from SOrder where orderid>:id", order).toInt();
    ASSERT_NE(split, 0);
    EXPECT_DOUBLE_EQ(Scalar("select sum(qty) from MenuItem where orderid=:id", split).toDouble(),
                     1);
    EXPECT_DOUBLE_EQ(Scalar("select total from SOrder where orderid=:id", split).toDouble(), 2.5);
    EXPECT_EQ(OrderScreen().grdLines->rowCount(), 1);

    // Closed at once, nothing moved: no empty order is left behind.
    WhenModalShows<TfrmSplitOrder>(
        [](TfrmSplitOrder& dlg) { QTest::mouseClick(dlg.btnClose, Qt::LeftButton); });
    window->Execute(QStringLiteral("actSplitOrder"));
    // Nothing beyond the split order exists, so closing straight away created no order.
    EXPECT_EQ(Scalar("select count(*) from SOrder where orderid>:id", split).toInt(), 0);
}

TEST_F(UiOrderCommands, LogOffAfterCloseOrderShowsTheLogin) {
    // Setting 0 makes Close Order end with the login; the handler types "admin" because log-off
    // mode clears the name, and QTRY_VERIFY waits for the dialog to appear.
    program->Root().Prefs().WindowAfterCloseOrder = 0;
    program->Root().Program().Main.LogOffAfterCloseOrder = true;
    // The key, then the screen's button (whose screen goes with the log off).
    for (const bool button : {false, true}) {
        SCOPED_TRACE(button);
        const int order = NewOrderOf(1);
        bool loginShown = false;
        WhenLoginShows([&loginShown](TfrmLogin& dlg) {
            loginShown = true;
            QTest::keyClicks(dlg.edtUserName, QStringLiteral("admin"));
            TypeAndPressOK(dlg, "s3cret!");
        });
        if (button)
            QTest::mouseClick(OrderScreen().btnCloseOrder, Qt::LeftButton);
        else
            window->Execute(QStringLiteral("actCloseOrder"));
        QTRY_VERIFY(loginShown);
        EXPECT_EQ(Scalar("select status from SOrder where orderid=:id", order).toInt(), 1);
        EXPECT_TRUE(program->Root().Session().LoggedIn());
    }
}

TEST_F(UiOrderCommands, CloseOrderEndsOnTheOrdersListWhichShowsItAgain) {
    const int order = NewOrderOf(1);
    // Setting 1 ends on the orders list; reopening the order through onShowOrder shows it closed,
    // with split and transfer disabled.
    program->Root().Prefs().WindowAfterCloseOrder = 1;
    window->Execute(QStringLiteral("actCloseOrder"));
    ASSERT_NE(program->Selling().OrdersListScreen(), nullptr);
    EXPECT_EQ(window->CurrentScreen(), program->Selling().OrdersListScreen());
    auto* list = qobject_cast<TfrmOrdersList*>(program->Selling().OrdersListScreen());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->onShowOrder);
    list->onShowOrder(order, otSalesOrder);
    EXPECT_EQ(Entry()->OrderId(), order);
    EXPECT_FALSE(Entry()->IsOpen());
    EXPECT_EQ(OrderScreen().grdLines->rowCount(), 1);
    // A closed order is neither split nor transferred.
    EXPECT_FALSE(window->CommandEnabled("actSplitOrder"));
    EXPECT_FALSE(window->CommandEnabled("actTransferOrder"));
}

// An "Order number change" made while an order is on screen numbers the next order: closing the
// order on screen does not use it up.
TEST_F(UiOrderCommands, ANumberChangeMadeDuringAnOrderNumbersTheNextOne) {
    const int order = NewOrderOf(1);
    // The override set while this order is on screen survives its close and numbers the next order
    // 700.
    program->Root().SetNextOrderNoOverride(700);
    window->Execute(QStringLiteral("actCloseOrder"));
    ASSERT_EQ(Scalar("select status from SOrder where orderid=:id", order).toInt(), 1);
    const int next = NewOrderOf(1);
    ASSERT_NE(next, order);
    EXPECT_EQ(Scalar("select orderno from SOrder where orderid=:id", next).toInt(), 700);
}

// The screen's Close Order runs what the menu and the key run: the window after closing, and an
// "Order number change" is used up by one order, also across a log off.
TEST_F(UiOrderCommands, TheScreenButtonClosesLikeTheMenuAndTheNumberOverrideIsUsedOnce) {
    // Set before the order is made, so this order gets 500; after the button closes it the
    // override reads 0, and after a log off and log in numbering continues at 501.
    program->Root().SetNextOrderNoOverride(500);
    const int order = NewOrderOf(1);
    EXPECT_EQ(Scalar("select orderno from SOrder where orderid=:id", order).toInt(), 500);

    program->Root().Prefs().WindowAfterCloseOrder = 1;
    QTest::mouseClick(OrderScreen().btnCloseOrder, Qt::LeftButton);
    QTRY_COMPARE(Scalar("select status from SOrder where orderid=:id", order).toInt(), 1);
    QTRY_COMPARE(window->CurrentScreen(), program->Selling().OrdersListScreen());
    EXPECT_EQ(program->Root().NextOrderNoOverride(), 0);

    WhenLoginShows([](TfrmLogin& dlg) {
        QTest::keyClicks(dlg.edtUserName, QStringLiteral("admin"));
        TypeAndPressOK(dlg, "s3cret!");
    });
    window->LogOff();
    ASSERT_TRUE(program->Root().Session().LoggedIn());
    const int next = NewOrderOf(1);
    ASSERT_NE(next, order);
    EXPECT_EQ(Scalar("select orderno from SOrder where orderid=:id", next).toInt(), 501);
}
