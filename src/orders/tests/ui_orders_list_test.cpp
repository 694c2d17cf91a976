// The orders list screen on a copy of the demo store, offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "orders/ui/orders_list_window.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"
#include "widgets/grid.h"

namespace {

// The order is given to the worker whose login is 'cashier', with a total of 12.5 and the current
// time as its start. Status 0 leaves the end date null, and any other status sets it to the same
// time. The new orderid comes from the returning clause.
int AddOrder(TFbConnection& co, int orderNo, int kind, int status) {
    const QDateTime now = QDateTime::currentDateTime();
    TQuery q(co,
             "insert into SOrder (orderno, ordertype, status, sdate, edate, workerid, total) "
             "values (:orderno, :kind, :status, :sdate, :edate, (select workerid from Worker "
             "where login='cashier'), 12.5) returning orderid");
    q.Param("orderno", orderNo)
        .Param("kind", kind)
        .Param("status", status)
        .Param("sdate", now)
        .Param("edate", status == 0 ? QVariant() : QVariant(now));
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

// A single click comes before the double click at the centre of the cell in column 0. ASSERT_TRUE
// only leaves this helper when the cell has no valid rectangle, so the test itself goes on.
void DoubleClickRow(TGrid* grid, int row) {
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

TEST(OrdersListWindow, DoubleClickShowsTheOrderOfItsKindAndTheListKeepsTheChoice) {
    TTempDatabase db(TTempDatabase::Store::Demo);
    TFbConnection& co = db.Connection();
    // first is open (status 0). second has status 1, so it gets an end date. The quote reuses
    // order number 1 under its own kind.
    const int first = AddOrder(co, 1, otSalesOrder, 0);
    const int second = AddOrder(co, 2, otSalesOrder, 1);
    const int quote = AddOrder(co, 1, otQuote, 0);

    TScriptedPrompts prompts;
    TSystemClock clock;
    TPrefs prefs;
    prefs.ShowDailyTotals = true;
    TMainSettings main;
    TCurrencySettings currency;
    TOrderSession session;
    TOrderStore store(co, prompts, clock, prefs, session);
    TOrdersList list(co, prompts, clock, prefs, main, currency, store, {1, true, true});
    SettingsStore settings;

    // Each call of onShowOrder appends its (orderId, kind) pair here, in the order the calls come.
    QList<QPair<int, int>> shown;
    {
        // The window lives in this block, so it is destroyed before the settings are checked after
        // the block.
        TfrmOrdersList frm(list, settings, main, prefs, currency);
        frm.onShowOrder = [&](int orderId, int kind) { shown.append({orderId, kind}); };
        frm.resize(1024, 768);
        frm.SetMode(otSalesOrder);
        frm.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));

        // Newest first; the first row is selected.
        ASSERT_EQ(frm.grdOrders->model()->rowCount(), 2);
        EXPECT_EQ(frm.SelectedOrderId(), second);
        EXPECT_EQ(frm.btnShow->text(), "Show Order");
        EXPECT_TRUE(frm.cbxOpen->isVisible());
        EXPECT_TRUE(frm.lblDailyTotals->text().startsWith("Total open: "));
        EXPECT_FALSE(frm.btnDelete->isVisible());  // ShowDeleteOrder is off

        // Row 1 holds first, because the newer second is on row 0.
        DoubleClickRow(frm.grdOrders, 1);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.back(), qMakePair(first, int(otSalesOrder)));

        // The search field filters on Enter; the chosen order comes back when it is emptied.
        QTest::keyClicks(frm.edtSearch, "2");
        QTest::keyClick(frm.edtSearch, Qt::Key_Return);
        // Searching for "2" leaves a single row, and the selection lands on second.
        ASSERT_EQ(frm.grdOrders->model()->rowCount(), 1);
        EXPECT_EQ(frm.SelectedOrderId(), second);
        frm.edtSearch->clear();
        frm.btnRefresh->click();
        EXPECT_EQ(frm.grdOrders->model()->rowCount(), 2);
        // After the refresh, first is selected rather than row 0, because first was the order last
        // shown.
        EXPECT_EQ(frm.SelectedOrderId(), first);

        frm.SetMode(otQuote);
        EXPECT_EQ(frm.btnShow->text(), "Show Quote");
        EXPECT_FALSE(frm.cbxOpen->isVisible());
        // The quote list holds only the one quote added above.
        ASSERT_EQ(frm.grdOrders->model()->rowCount(), 1);
        DoubleClickRow(frm.grdOrders, 0);
        EXPECT_EQ(shown.back(), qMakePair(quote, int(otQuote)));

        // Back to orders: the order shown last is selected again.
        frm.SetMode(otSalesOrder);
        EXPECT_EQ(frm.SelectedOrderId(), first);
        frm.btnShow->click();
        EXPECT_EQ(shown.back(), qMakePair(first, int(otSalesOrder)));

        // Unticking "Closed" reloads at once and is kept in the settings.
        frm.cbxClosed->setChecked(false);
        // With closed orders hidden, one of the two sales orders is left.
        EXPECT_EQ(frm.grdOrders->model()->rowCount(), 1);
        EXPECT_FALSE(main.ShowClosedOrders);
        EXPECT_EQ(frm.lblFilter->text(),
                  "Open, reconciled and z-closed orders covering all dates: 1");

        // The sort indicator is set while the window still exists, so the value is there to be
        // stored.
        frm.grdOrders->horizontalHeader()->setSortIndicator(ocTotal, Qt::AscendingOrder);
    }
    // The grid's sort is kept for the next time.
    EXPECT_EQ(settings.ReadInteger("frmOrdersList", "SortColumn", -1), int(ocTotal));
    // Nothing in the run asked the user a question.
    EXPECT_TRUE(prompts.Questions().isEmpty());
}

}  // namespace
