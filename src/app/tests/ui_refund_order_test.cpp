// Refund Order from the orders list of the assembled program: a closed sale is refunded with
// the list's button, the order window then shows the refund, and the button refuses a second
// refund of the same sale.
#include <gtest/gtest.h>

#include <QPushButton>

#include "orders/ui/orders_list_window.h"
#include "support/temp_database.h"
#include "till_fixture.h"
#include "widgets/grid.h"

namespace {

TEST(UiRefundOrder, RefundsAClosedSaleOnceFromTheOrdersList) {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};
    SetAdminPassword(db.Connection(), TTill::kPassword);
    rows.AddItem("Beeswax Candle", "9002", {}, 4.00);
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;")));

    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(till.Order(), nullptr);
    till.EnterCode(QStringLiteral("3*9002"));
    const int sale = rows.NewestOrder();
    till.CloseOrder([](TfrmTakePayment& frm) { PayWith(frm, QStringLiteral("Cash"), "12.00"); });
    ASSERT_EQ(rows.Int("select status from SOrder where orderid=:id", sale), 1);

    till.window->Execute(QStringLiteral("actOrders"));
    auto* list = qobject_cast<TfrmOrdersList*>(till.window->CurrentScreen());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->btnRefund->isVisible());
    ASSERT_EQ(list->SelectedOrderId(), sale);
    QTest::mouseClick(list->btnRefund, Qt::LeftButton);

    const int refund = rows.NewestOrder();
    ASSERT_NE(refund, sale);
    ASSERT_NE(till.Order(), nullptr) << "the refund is shown in the order window";
    EXPECT_TRUE(till.Order()->lblTotal->text().endsWith(QStringLiteral("-12.00")))
        << till.Order()->lblTotal->text().toStdString();
    EXPECT_DOUBLE_EQ(rows.Number("select total from SOrder where orderid=:id", refund), -12.0);
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id and status=4 and "
                       "price=-4 and qty=3 and refundorderid=" +
                           QString::number(sale),
                       refund),
              1);

    // Once more on the same sale: refused, nothing made.
    till.window->Execute(QStringLiteral("actOrders"));
    list = qobject_cast<TfrmOrdersList*>(till.window->CurrentScreen());
    ASSERT_NE(list, nullptr);
    list->grdOrders->selectRow(list->grdOrders->model()->rowCount() - 1);  // the sale: oldest
    ASSERT_EQ(list->SelectedOrderId(), sale);
    QTest::mouseClick(list->btnRefund, Qt::LeftButton);
    EXPECT_EQ(rows.NewestOrder(), refund);
    EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("already been refunded")))
        << till.scripted.Messages().join(u'|').toStdString();
}

}  // namespace
