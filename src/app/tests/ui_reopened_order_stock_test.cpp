// The stock of a sale that is reopened and changed at the counter of the assembled program: at
// each close the ledger holds what the order's lines hold then.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>

#include "inventory/inv_change.h"
#include "orders/ui/order_moves_dialogs.h"
#include "orders/ui/orders_list_window.h"
#include "support/temp_database.h"
#include "till_fixture.h"
#include "widgets/grid.h"

namespace {

// Inserts an item priced 1 that is a stock item and returns to stock, is neither serialized nor
// dated, and returns the itemid that the insert hands back.
int StockItem(TFbConnection& co, const QString& name, const QString& code) {
    TQuery q(co,
             "insert into Item (name, code, price, isstockitem, returntostock, serialized, "
             "hasexpdate) values (:name, :code, 1, '1', '1', '0', '0') returning itemid");
    q.SetParam("name", name);
    q.SetParam("code", code);
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

// Shows an order through the orders list, as the worker picks it there.
void ShowFromList(TTill& till, int orderId) {
    till.window->Execute(QStringLiteral("actOrders"));
    auto* list = qobject_cast<TfrmOrdersList*>(till.window->CurrentScreen());
    ASSERT_NE(list, nullptr);
    // Selects the rows in turn and stops on the one whose order id matches; if none matches, the
    // last row stays selected and the ASSERT after the loop fails.
    for (int row = 0; row < list->grdOrders->model()->rowCount(); ++row) {
        list->grdOrders->selectRow(row);
        if (list->SelectedOrderId() == orderId) break;
    }
    ASSERT_EQ(list->SelectedOrderId(), orderId);
    QTest::mouseClick(list->btnShow, Qt::LeftButton);
    ASSERT_NE(till.Order(), nullptr);
}

// Returns the first row holding the item that is not a modifier line, or -1 when the item has no
// such row.
int RowOf(TOrderEntry& entry, int itemId) {
    for (int row = 0; row < entry.Lines().size(); ++row)
        if (entry.Lines()[row].itemId == itemId && !entry.Lines()[row].IsModifier()) return row;
    return -1;
}

TEST(UiReopenedOrderStock, EachCloseLeavesTheStockTheLinesHold) {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};
    SetAdminPassword(db.Connection(), TTill::kPassword);
    const int cola = StockItem(db.Connection(), QStringLiteral("Cola"), QStringLiteral("C1"));
    const int chips = StockItem(db.Connection(), QStringLiteral("Chips"), QStringLiteral("K1"));
    const int soap = StockItem(db.Connection(), QStringLiteral("Soap"), QStringLiteral("S1"));
    // Closing without the payment window; Change Qty asks the count; Remove Item takes the line.
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                           QStringLiteral("ShowChooseItemQty=1\nRemoveAllItemsOnePress=1\n"
                                          "[PropSettings]\nTakepayment=0")));
    TInvChange& ledger = till.Root().Ledger();
    // Each item starts with 100 on hand, so the figures below read as 100 minus what the closed
    // orders hold.
    for (int item : {cola, chips, soap}) ledger.AddToStock(item, 100, 0.5);
    auto onHand = [&](int item) { return ledger.ValuedOnHandQty(item); };

    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(till.Order(), nullptr);
    for (const char* code : {"2*C1", "4*K1", "4*S1"}) till.EnterCode(QString::fromLatin1(code));
    const int sale = rows.NewestOrder();
    till.window->Execute(QStringLiteral("actCloseOrder"));
    ASSERT_EQ(rows.Int("select status from SOrder where orderid=:id", sale), 1);
    // The first close takes 2, 4 and 4, leaving 98, 96 and 96.
    EXPECT_DOUBLE_EQ(onHand(cola), 98);
    EXPECT_DOUBLE_EQ(onHand(chips), 96);
    EXPECT_DOUBLE_EQ(onHand(soap), 96);

    // Reopened: Cola 2 -> 5, the Chips removed, 2 of the 4 Soap split off to an order of their
    // own; then closed again.
    ShowFromList(till, sale);
    TOrderEntry& entry = *till.Entry();
    // OpenOrder must succeed before the lines change; if it does not, the ASSERT prints the
    // prompts that were shown.
    entry.OpenOrder();
    ASSERT_TRUE(entry.IsOpen()) << till.scripted.Messages().join(u'|').toStdString();
    // The scripted answer is the count that ChangeQty asks for, so Cola goes from 2 to 5.
    till.scripted.AnswerText(QStringLiteral("5"));
    entry.ChangeQty(RowOf(entry, cola));
    entry.RemoveItem(RowOf(entry, chips));
    // The handler selects the row whose text mentions Soap, clicks btnOneRight twice and closes;
    // the split order is then checked to hold a quantity of 2.
    const auto splitting = WhenModalShows<TfrmSplitOrder>([](TfrmSplitOrder& dlg) {
        for (int row = 0; row < dlg.grdSource->rowCount(); ++row)
            for (int col = 0; col < dlg.grdSource->columnCount(); ++col)
                if (dlg.grdSource->item(row, col) &&
                    dlg.grdSource->item(row, col)->text().contains(QStringLiteral("Soap")))
                    dlg.grdSource->selectRow(row);
        QTest::mouseClick(dlg.btnOneRight, Qt::LeftButton);
        QTest::mouseClick(dlg.btnOneRight, Qt::LeftButton);
        QTest::mouseClick(dlg.btnClose, Qt::LeftButton);
    });
    till.window->Execute(QStringLiteral("actSplitOrder"));
    StopWaiting(splitting);
    const int split = rows.NewestOrder();
    ASSERT_NE(split, sale);
    ASSERT_DOUBLE_EQ(rows.Number("select sum(qty) from MenuItem where orderid=:id", split), 2);
    // The order window still holds the sale after the split, so the close below applies to the
    // sale.
    ASSERT_EQ(entry.OrderId(), sale);
    till.window->Execute(QStringLiteral("actCloseOrder"));
    ASSERT_EQ(rows.Int("select status from SOrder where orderid=:id", sale), 1);
    // Second close: Cola 100 - 5 = 95, all the Chips back at 100, Soap 100 - 2 = 98.
    EXPECT_DOUBLE_EQ(onHand(cola), 95);
    EXPECT_DOUBLE_EQ(onHand(chips), 100);
    EXPECT_DOUBLE_EQ(onHand(soap), 98);  // the 2 split off are on an open order

    ShowFromList(till, split);
    till.window->Execute(QStringLiteral("actCloseOrder"));
    ASSERT_EQ(rows.Int("select status from SOrder where orderid=:id", split), 1);
    // Closing the split order takes its 2 Soap as well: 98 - 2 = 96.
    EXPECT_DOUBLE_EQ(onHand(soap), 96);
}

}  // namespace
