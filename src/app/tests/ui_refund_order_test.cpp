// Refund Order from the orders list of the assembled program: a closed sale is refunded with
// the list's button, the order window then shows the refund, and the button refuses a second
// refund of the same sale.
#include <gtest/gtest.h>

#include <QPushButton>

#include "app/ui/prop_settings_window.h"
#include "orders/ui/orders_list_window.h"
#include "support/temp_database.h"
#include "till_fixture.h"
#include "widgets/grid.h"

namespace {

// The sale is 3 candles at 4.00, paid 12.00 in cash. Its refund must be an order of its own with
// total -12.00, holding one line with the same quantity, the price negated, status 4 and
// refundorderid pointing back at the sale.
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
    // Only a closed sale, status 1, is refunded here.
    ASSERT_EQ(rows.Int("select status from SOrder where orderid=:id", sale), 1);

    till.window->Execute(QStringLiteral("actOrders"));
    auto* list = qobject_cast<TfrmOrdersList*>(till.window->CurrentScreen());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->btnRefund->isVisible());
    // The sale is the only order so far, so it is the row selected when the list opens.
    ASSERT_EQ(list->SelectedOrderId(), sale);
    QTest::mouseClick(list->btnRefund, Qt::LeftButton);

    // A changed NewestOrder is how the test knows that a refund order was written.
    const int refund = rows.NewestOrder();
    ASSERT_NE(refund, sale);
    ASSERT_NE(till.Order(), nullptr) << "the refund is shown in the order window";
    EXPECT_TRUE(till.Order()->lblTotal->text().endsWith(QStringLiteral("-12.00")))
        << till.Order()->lblTotal->text().toStdString();
    EXPECT_DOUBLE_EQ(rows.Number("select total from SOrder where orderid=:id", refund), -12.0);
    // The refundorderid condition is built into the SQL text, while :id binds the refund's own id.
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id and status=4 and "
                       "price=-4 and qty=3 and refundorderid=" +
                           QString::number(sale),
                       refund),
              1);

    // Once more on the same sale: refused, nothing made.
    till.window->Execute(QStringLiteral("actOrders"));
    // The list is fetched again because Execute shows the orders screen anew; the earlier pointer
    // is not used.
    list = qobject_cast<TfrmOrdersList*>(till.window->CurrentScreen());
    ASSERT_NE(list, nullptr);
    list->grdOrders->selectRow(list->grdOrders->model()->rowCount() - 1);  // the sale: oldest
    ASSERT_EQ(list->SelectedOrderId(), sale);
    QTest::mouseClick(list->btnRefund, Qt::LeftButton);
    // The newest order is still the first refund, so the second click wrote no order; the refusal
    // shows up in the scripted prompts instead.
    EXPECT_EQ(rows.NewestOrder(), refund);
    EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("already been refunded")))
        << till.scripted.Messages().join(u'|').toStdString();
}

// The tax rate goes up between a sale and its refund: the refund gives back what was paid,
// taxes at the rate of the sale.
TEST(UiRefundOrder, GivesBackWhatWasPaidAfterTheTaxRateWentUp) {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};
    SetAdminPassword(db.Connection(), TTill::kPassword);
    // The candle is marked taxable so that the 10 % rate set at start applies: 3 x 4.00 = 12.00
    // plus 1.20 tax gives 13.20.
    const int candle = rows.AddItem("Beeswax Candle", "9002", {}, 4.00);
    db.Connection().Execute(QStringLiteral("update Item set applytax='1' where itemid=:id"),
                            {{QStringLiteral("id"), candle}});
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                           QStringLiteral("[PropSettings]\nCalcTax=1\nTaxRate=10")));

    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(till.Order(), nullptr);
    till.EnterCode(QStringLiteral("3*9002"));
    const int sale = rows.NewestOrder();
    till.CloseOrder([](TfrmTakePayment& frm) { PayWith(frm, QStringLiteral("Cash"), "13.20"); });
    ASSERT_EQ(rows.Int("select status from SOrder where orderid=:id", sale), 1);
    ASSERT_DOUBLE_EQ(rows.Number("select total from SOrder where orderid=:id", sale), 13.2);

    // Property Settings: 20 % from now on.
    const auto typing = WhenModalShows<TfrmPropSettings>([](TfrmPropSettings& dlg) {
        dlg.edtTaxRate->clear();
        QTest::keyClicks(dlg.edtTaxRate, QStringLiteral("20"));
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    till.window->Execute(QStringLiteral("actShowPropSettings"));
    StopWaiting(typing);
    // The new 20 % is already in the program's settings before the refund is made.
    ASSERT_DOUBLE_EQ(till.Root().Program().Taxes.TaxRate, 20);

    till.window->Execute(QStringLiteral("actOrders"));
    auto* list = qobject_cast<TfrmOrdersList*>(till.window->CurrentScreen());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->SelectedOrderId(), sale);
    QTest::mouseClick(list->btnRefund, Qt::LeftButton);

    const int refund = rows.NewestOrder();
    ASSERT_NE(refund, sale) << till.scripted.Messages().join(u'|').toStdString();
    ASSERT_NE(till.Order(), nullptr);
    EXPECT_TRUE(till.Order()->lblTotal->text().endsWith(QStringLiteral("-13.20")))
        << till.Order()->lblTotal->text().toStdString();
    EXPECT_DOUBLE_EQ(rows.Number("select total from SOrder where orderid=:id", refund), -13.2);
    // The refund carries the sale's tax, -1.20 at 10 %; at 20 % it would have been -2.40, with a
    // total of -14.40.
    EXPECT_DOUBLE_EQ(rows.Number("select tax from SOrder where orderid=:id", refund), -1.2);
    EXPECT_DOUBLE_EQ(rows.Number("select tax_perc from SOrder where orderid=:id", refund), 10);

    // The figures of the till's sales are computed at 20 % by now.
    ASSERT_NE(till.Root().SellingIfMade(), nullptr);
    // New sales are figured at the new rate, so the refund's 10 % came from the sale and not from
    // the settings.
    EXPECT_DOUBLE_EQ(till.Root().SellingIfMade()->totalsSettings.Taxes.TaxRate, 20);
}

}  // namespace
