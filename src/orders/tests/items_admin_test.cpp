/*
 * Tests the item administration calls against a temporary demo database, with a stock ledger on a
 * fake clock that records stock and its cost. Items are inserted directly, then given components,
 * stock, price schedules and sales locations through the calls under test. Direct count queries
 * then check what is stored. The tests cover the stock flags that components lock, refusing
 * component loops, deleting an item together with its dependent rows unless an open order uses it,
 * ticking sales locations, and validating and storing price schedule rows.
 */
#include "orders/items_admin.h"

#include <gtest/gtest.h>

#include "inventory/inv_change.h"
#include "support/fake_clock.h"
#include "support/temp_database.h"

namespace {
// isstockitem and ispurchaseitem start as '1' so the component test can show them being cleared;
// the new itemid is read from the returning clause after ExecSQL.
int NewItem(TFbConnection& co, const QString& name, double price = 1.0) {
    TQuery q(co, QStringLiteral(
                     "insert into Item (name, price, isstockitem, ispurchaseitem, serialized, "
                     "issaleitem, returntostock, hascomps, hasexpdate, usepricesched) values "
                     "(:name, :price, '1', '1', '0', '1', '1', '0', '0', '0') returning itemid"));
    q.Param(QStringLiteral("name"), name).Param(QStringLiteral("price"), price);
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

// One Param call binds :id even where the statement uses it twice, as in the ItemComp count below.
int Count(TFbConnection& co, const QString& sql, int id) {
    TQuery q(co, sql);
    q.Param(QStringLiteral("id"), id);
    q.Open();
    return q.Field(0).AsInteger();
}

class ItemsAdmin : public ::testing::Test {
protected:
    TTempDatabase db{TTempDatabase::Store::Demo};
    TFbConnection& co = db.Connection();
    TFakeClock clock;
    // The ledger shares the fixture's connection and fake clock, so the stock it records lands in
    // the same temporary database.
    TInvChange ledger{co, clock};
};
}  // namespace

TEST_F(ItemsAdmin, ComponentsKeepHasCompsLockTheFlagsAndAddUpTheirCost) {
    const int burger = NewItem(co, QStringLiteral("Burger"));
    const int bun = NewItem(co, QStringLiteral("Bun"));
    const int patty = NewItem(co, QStringLiteral("Patty"));
    // Unit costs 0.50 for the bun and 2.00 for the patty are what the component costs below are
    // computed from.
    ledger.AddToStock(bun, 10, 0.50);
    ledger.AddToStock(patty, 4, 2.00);

    ASSERT_EQ(AddItemComponent(co, burger, bun), TAddComponentResult::Added);
    ASSERT_EQ(AddItemComponent(co, burger, patty), TAddComponentResult::Added);
    // Adding the first component sets hasComps and clears isstockitem and ispurchaseitem, which
    // NewItem set to '1', along with serialized.
    TItemStockFlags flags = ReadItemStockFlags(co, burger);
    EXPECT_TRUE(flags.hasComps);
    EXPECT_FALSE(flags.isStockItem);
    EXPECT_FALSE(flags.isPurchaseItem);
    EXPECT_FALSE(flags.serialized);
    // Locked while components exist; other flags stay editable.
    EXPECT_FALSE(SetItemStockFlag(co, burger, QStringLiteral("isstockitem"), true));
    EXPECT_FALSE(SetItemStockFlag(co, burger, QStringLiteral("serialized"), true));
    EXPECT_TRUE(SetItemStockFlag(co, burger, QStringLiteral("hasexpdate"), true));
    EXPECT_FALSE(SetItemStockFlag(co, burger, QStringLiteral("name"), true));
    EXPECT_FALSE(ReadItemStockFlags(co, burger).isStockItem);

    TComponentList list = ItemComponents(co, ledger, burger);
    ASSERT_EQ(list.rows.size(), 2);
    EXPECT_EQ(list.rows[0].name, QStringLiteral("Bun"));
    EXPECT_DOUBLE_EQ(list.rows[0].qty, 1.0);
    // The bun's quantity goes from 1 to 2, so its cost is 2 × 0.50 = 1.00; the patty's is 1 × 2.00
    // = 2.00, for a total of 3.00.
    SetComponentQty(co, list.rows[0].itemCompId, 2);
    list = ItemComponents(co, ledger, burger);
    EXPECT_DOUBLE_EQ(list.rows[0].cost, 1.00);
    EXPECT_DOUBLE_EQ(list.rows[1].cost, 2.00);
    EXPECT_DOUBLE_EQ(list.totalCost, 3.00);

    // hasComps follows the components that remain: removing one of two keeps it set, and removing
    // the last clears it and unlocks isstockitem.
    DeleteItemComponent(co, list.rows[0].itemCompId);
    EXPECT_TRUE(ReadItemStockFlags(co, burger).hasComps);  // the patty remains
    DeleteItemComponent(co, list.rows[1].itemCompId);
    flags = ReadItemStockFlags(co, burger);
    EXPECT_FALSE(flags.hasComps);
    EXPECT_TRUE(SetItemStockFlag(co, burger, QStringLiteral("isstockitem"), true));
    EXPECT_TRUE(ReadItemStockFlags(co, burger).isStockItem);
}

TEST_F(ItemsAdmin, AComponentCannotContainItsOwnItem) {
    const int menu = NewItem(co, QStringLiteral("Menu"));
    const int burger = NewItem(co, QStringLiteral("Burger"));
    const int bun = NewItem(co, QStringLiteral("Bun"));
    ASSERT_EQ(AddItemComponent(co, menu, burger), TAddComponentResult::Added);
    ASSERT_EQ(AddItemComponent(co, burger, bun), TAddComponentResult::Added);

    // Menu contains Burger, which contains Bun, so putting Menu under Bun would close a loop, as
    // would putting Bun under itself. Both are refused, leaving no ItemComp row and hasComps
    // unset.
    EXPECT_EQ(AddItemComponent(co, bun, menu), TAddComponentResult::Circular);
    EXPECT_EQ(AddItemComponent(co, bun, bun), TAddComponentResult::Circular);
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from ItemComp where itemid=:id"), bun), 0);
    EXPECT_FALSE(ReadItemStockFlags(co, bun).hasComps);

    QList<int> offered;
    // The candidates for Bun leave out Bun itself and every item that contains it directly or
    // through another item (Burger and Menu), but still offer the demo items.
    for (const TItemChoice& c : ComponentCandidates(co, bun)) offered << c.itemId;
    EXPECT_FALSE(offered.contains(bun));
    EXPECT_FALSE(offered.contains(burger));
    EXPECT_FALSE(offered.contains(menu));
    EXPECT_FALSE(offered.isEmpty());  // the demo items
}

TEST_F(ItemsAdmin, DeletingAnItemTakesItsDependentRowsAlong) {
    const int menu = NewItem(co, QStringLiteral("Menu"));
    const int burger = NewItem(co, QStringLiteral("Burger"));
    const int bun = NewItem(co, QStringLiteral("Bun"));
    AddItemComponent(co, menu, burger);
    AddItemComponent(co, burger, bun);
    // Burger gets a row in each dependent table: components on both sides, stock, a price schedule
    // and a sales location.
    ledger.AddToStock(burger, 3, 1.0);
    TPriceSchedules schedules(co, TPriceSchedules::Owner::Item);
    schedules.SetOwner(burger);
    schedules.Append();
    ASSERT_TRUE(schedules.Editor().Post());
    TQuery loc(co,
               QStringLiteral("insert into SalesLoc (name) values ('Bar') returning saleslocid"));
    loc.ExecSQL();
    SetItemSalesLocation(co, burger, loc.Field(0).AsInteger(), true);

    // After the delete, no table that referred to the burger, either as owner or as component, has
    // a row for it.
    EXPECT_TRUE(DeleteItemWithDependents(co, burger));
    for (const char* sql : {"select count(*) from Item where itemid=:id",
                            "select count(*) from ItemComp where itemid=:id or compitemid=:id",
                            "select count(*) from PriceSchedule where itemid=:id",
                            "select count(*) from InvChange where itemid=:id",
                            "select count(*) from ItemSalesLoc where itemid=:id"})
        EXPECT_EQ(Count(co, QString::fromLatin1(sql), burger), 0) << sql;
    // The menu lost its only component; the bun is untouched.
    EXPECT_FALSE(ReadItemStockFlags(co, menu).hasComps);
    EXPECT_TRUE(ReadItemStockFlags(co, bun).found);
}

// An open order still computes its totals from its lines' items: their item stays until the
// order is closed or deleted.
TEST_F(ItemsAdmin, AnItemOnAnOpenOrderIsNotDeleted) {
    const int item = NewItem(co, QStringLiteral("Cola"));
    // Status 0 with a line of the item is the open order that has to block the delete.
    TQuery o(co, QStringLiteral("insert into SOrder (orderno, ordertype, status) values (901, 1, "
                                "0) returning orderid"));
    o.ExecSQL();
    const int order = o.Field(0).AsInteger();
    co.Execute(QStringLiteral("insert into MenuItem (orderid, itemid, qty, price, status) values "
                              "(:o, :i, 2, 2, 0)"),
               {{QStringLiteral("o"), order}, {QStringLiteral("i"), item}});
    ledger.AddToStock(item, 3, 1.0);

    // The refused delete removes nothing, not even the stock row: the count stays at 1 from the
    // single AddToStock.
    EXPECT_FALSE(DeleteItemWithDependents(co, item));
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from Item where itemid=:id"), item), 1);
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from InvChange where itemid=:id"), item),
              1);

    // Once the order is at status 1, it no longer holds the item and the delete goes through.
    co.Execute(QStringLiteral("update SOrder set status=1 where orderid=:o"),
               {{QStringLiteral("o"), order}});
    EXPECT_TRUE(DeleteItemWithDependents(co, item));
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from Item where itemid=:id"), item), 0);
}

TEST_F(ItemsAdmin, SalesLocationsAreTickedOnceEach) {
    const int item = NewItem(co, QStringLiteral("Soda"));
    TQuery q(co, QStringLiteral("insert into SalesLoc (name) values (:n) returning saleslocid"));
    q.Param(QStringLiteral("n"), QStringLiteral("Bar"));
    q.ExecSQL();
    const int bar = q.Field(0).AsInteger();
    // The same query is reused for a second location; its id is not kept because the item is
    // ticked only for Bar.
    q.SetSQL(QStringLiteral("insert into SalesLoc (name) values (:n) returning saleslocid"));
    q.Param(QStringLiteral("n"), QStringLiteral("Terrace"));
    q.ExecSQL();

    SetItemSalesLocation(co, item, bar, true);
    // Ticking the same location twice leaves one ItemSalesLoc row.
    SetItemSalesLocation(co, item, bar, true);
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from ItemSalesLoc where itemid=:id"), item),
              1);
    QList<TItemSalesLoc> locs = ItemSalesLocations(co, item);
    // ItemSalesLocations lists every location, at least Bar and Terrace, with offered true only
    // for the ticked one.
    ASSERT_GE(locs.size(), 2);
    for (const TItemSalesLoc& l : locs)
        EXPECT_EQ(l.offered, l.salesLocId == bar) << l.name.toStdString();
    SetItemSalesLocation(co, item, bar, false);
    for (const TItemSalesLoc& l : ItemSalesLocations(co, item)) EXPECT_FALSE(l.offered);
}

TEST_F(ItemsAdmin, PriceScheduleRowsStartFromTheOwnersPriceAndStoreTypedRanges) {
    const int item = NewItem(co, QStringLiteral("Coffee"), 2.5);
    TPriceSchedules schedules(co, TPriceSchedules::Owner::Item);
    schedules.SetOwner(item);
    // SetOwner loads the schedule rows of this item; a new item has none.
    EXPECT_EQ(schedules.Editor().RowCount(), 0);
    schedules.Append();
    TTableEditor& e = schedules.Editor();
    // A new row starts at the owner's price of 2.5 with every day ticked, which DaysOfWeek shows
    // as "All Days".
    EXPECT_DOUBLE_EQ(e.Value(e.Current(), QStringLiteral("price")).toDouble(), 2.5);
    EXPECT_EQ(schedules.DaysOfWeek(e.Current()), QStringLiteral("All Days"));

    QString error;
    struct Case {
        const char *fromDate, *toDate, *fromTime, *toTime, *price;
    };
    // The refused cases are month 13, a from-date with no to-date, hours past 23, a from-time with
    // no to-time, and a price that is not a number. Each one sets a message.
    for (const Case& bad :
         {Case{"2026-13-01", "2026-12-31", "", "", "1"}, Case{"2026-03-01", "", "", "", "1"},
          Case{"", "", "25:00", "26:00", "1"}, Case{"", "", "08:00", "", "1"},
          Case{"", "", "", "", "abc"}}) {
        error.clear();
        EXPECT_FALSE(schedules.SetTexts(bad.fromDate, bad.toDate, bad.fromTime, bad.toTime,
                                        bad.price, &error))
            << bad.fromDate << bad.fromTime << bad.price;
        EXPECT_FALSE(error.isEmpty());
    }
    // A time typed as "8:00" is accepted and read back below as "08:00".
    ASSERT_TRUE(schedules.SetTexts(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"),
                                   QStringLiteral("8:00"), QStringLiteral("11:30"),
                                   QStringLiteral("1.75"), &error))
        << error.toStdString();
    e.SetValue(QStringLiteral("dsaturday"), QStringLiteral("0"));
    e.SetValue(QStringLiteral("dsunday"), QStringLiteral("0"));
    ASSERT_TRUE(e.Post(&error)) << error.toStdString();

    // Calling SetOwner again reloads from the database, so the checks below see stored values.
    // Clearing Saturday and Sunday leaves the weekday list.
    schedules.SetOwner(item);
    ASSERT_EQ(e.RowCount(), 1);
    EXPECT_EQ(ScheduleDateText(e.Value(0, QStringLiteral("fromdate"))),
              QStringLiteral("2026-03-01"));
    EXPECT_EQ(ScheduleDateText(e.Value(0, QStringLiteral("todate"))), QStringLiteral("2026-03-31"));
    EXPECT_EQ(ScheduleTimeText(e.Value(0, QStringLiteral("fromtime"))), QStringLiteral("08:00"));
    EXPECT_EQ(ScheduleTimeText(e.Value(0, QStringLiteral("totime"))), QStringLiteral("11:30"));
    EXPECT_DOUBLE_EQ(e.Value(0, QStringLiteral("price")).toDouble(), 1.75);
    EXPECT_EQ(schedules.DaysOfWeek(0),
              QStringLiteral("Monday, Tuesday, Wednesday, Thursday, Friday"));

    // The other owner's table and a modifier without a schedule.
    TPriceSchedules modSchedules(co, TPriceSchedules::Owner::Modifier);
    // Modifier schedules are kept apart: the item's id used as a modifier owner shows none of the
    // item's rows.
    modSchedules.SetOwner(item);
    EXPECT_EQ(modSchedules.Editor().RowCount(), 0);
}
