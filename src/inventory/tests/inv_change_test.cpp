/*
 * Google tests of the TInvChange ledger on the LedgerTest fixture's database. They cover the sign
 * of each change type, how a workstation's sales location picks a stock location, and unit costing
 * under weighted average, FIFO and LIFO through a table of cases. They also cover rollback when
 * the cost update fails, inside or outside a transaction the caller owns, and stock checks by
 * serial number and expiration date. The last test covers opening stock written for the migration.
 * Rows(Co(), item) is indexed so that [0] is the item's first movement.
 */
#include <QDateTime>
#include <vector>

#include "ledger_fixture.h"

using namespace ledger_test;

TEST(ChangeTypes, DirectionOfEveryType) {
    // Types 0 to 6 and 14 must add to stock and every other type up to 15 must remove from it.
    for (int t = 0; t <= 15; ++t) {
        const bool in = (t <= 6) || t == 14;
        EXPECT_EQ(ChangeSign(*ChangeTypeFromInt(t)), in ? 1 : -1) << "type " << t;
    }
    // Values outside 0..15 give an empty optional.
    EXPECT_FALSE(ChangeTypeFromInt(16));
    EXPECT_FALSE(ChangeTypeFromInt(-1));
    EXPECT_EQ(InvMethodFromSetting(1), TInvMethod::FIFO);
    EXPECT_EQ(InvMethodFromSetting(2), TInvMethod::LIFO);
    // A setting outside those named maps to the weighted average.
    EXPECT_EQ(InvMethodFromSetting(7), TInvMethod::WeightedAverage);
}

TEST_F(LedgerTest, NewStoreHasMainLocationAndWorkstationWithoutSalesLocUsesIt) {
    TQuery q(Co(), QStringLiteral("select name from StockLoc where stocklocid=1"));
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Field(0).AsString(), QStringLiteral("Main"));

    TInvChange& inv = Ledger();
    // With no sales location (0), stock location 1 ("Main") is used.
    EXPECT_EQ(inv.SelectSalesLoc(0), 1);
    Co().ExecuteDirect(
        QStringLiteral("insert into StockLoc (stocklocid, name) values (7, 'Back')"));
    Co().ExecuteDirect(
        QStringLiteral("insert into SalesLoc (saleslocid, name, stocklocid) values (4, 'Bar', 7)"));
    EXPECT_EQ(inv.SelectSalesLoc(4), 7);
    EXPECT_EQ(inv.CurrentSalesLocId(), 4);
    // An unknown sales location also falls back to location 1.
    EXPECT_EQ(inv.SelectSalesLoc(99), 1);  // unknown sales location

    // Movements stay at the location they were written at.
    inv.SelectSalesLoc(4);
    const int item = Item();
    inv.AddToStock(item, 3, 1.5);
    EXPECT_EQ(inv.ValuedOnHandQty(item), 3);
    inv.SelectSalesLoc(0);
    // Location 1 holds none of the 3 units written at location 7.
    EXPECT_EQ(inv.ValuedOnHandQty(item), 0);
    EXPECT_EQ(Rows(Co(), item).at(0).stockLocId, 7);
}

TEST_F(LedgerTest, RemovingTheWholeValuedQuantityIsRefused) {
    TInvChange& inv = Ledger();
    const int item = Item();
    inv.AddToStock(item, 5, 2.0);
    // Removing all 5 of 5 valued units is refused, while 4 of them leaves 1 and succeeds.
    EXPECT_FALSE(inv.CanRemoveQty(item, 5));
    EXPECT_EQ(inv.RemoveFromStock(item, 5, 0), TRemoveResult::NotEnough);
    EXPECT_EQ(inv.RemoveFromStock(item, 4, 0), TRemoveResult::Removed);
    const auto rows = Rows(Co(), item);
    ASSERT_EQ(rows.size(), 2);
    // Type 15 is the manual removal, with qty stored negative.
    EXPECT_EQ(rows[1].type, 15);
    EXPECT_EQ(rows[1].qty, -4);
    EXPECT_DOUBLE_EQ(rows[1].cost.toDouble(), 2.0);  // no cost given: the average
    EXPECT_EQ(inv.ValuedOnHandQty(item), 1);
}

// Layers come in as ManualIn with a cost; then one movement out (or in) is costed.
struct TCostCase {
    const char* name;
    TInvMethod method;
    std::vector<std::pair<double, double>> layers;  // qty, cost
    TChangeType type;
    double qty;   // signed
    double cost;  // given cost
    double expectCost;
    std::vector<double> expectAvqty;  // of the layers afterwards
    int expectCovers;
};

void PrintTo(const TCostCase& c, std::ostream* os) {
    *os << c.name;
}

// Each TCostCase runs on a fresh fixture with the method it names.
class CostingTable : public LedgerTest, public ::testing::WithParamInterface<TCostCase> {};

TEST_P(CostingTable, RecordsTheUnitCostAndConsumesLayers) {
    const TCostCase& c = GetParam();
    TInvChange& inv = Ledger(c.method);
    const int item = Item();
    // Each layer becomes one ManualIn row carrying its own cost.
    for (const auto& [qty, cost] : c.layers) inv.AddToStock(item, qty, cost);

    const TChangeResult r = inv.AddChange(item, c.type, c.qty, std::nullopt, c.cost);
    EXPECT_NEAR(r.cost, c.expectCost, 1e-9);

    const auto rows = Rows(Co(), item);
    // There is one row per layer plus the movement under test, which is the last row.
    ASSERT_EQ(rows.size(), static_cast<int>(c.layers.size()) + 1);
    EXPECT_EQ(rows.back().id, r.invChangeId);
    EXPECT_NEAR(rows.back().cost.toDouble(), c.expectCost, 1e-9);
    for (size_t i = 0; i < c.expectAvqty.size(); ++i)
        EXPECT_NEAR(rows[static_cast<int>(i)].avqty, c.expectAvqty[i], 1e-9) << "layer " << i;
    // Each layer the movement drew from gets one InvCover row keyed by the movement's id.
    EXPECT_EQ(Scalar(Co(), QStringLiteral("select count(*) from InvCover where dinvchangeid=:id"),
                     {{QStringLiteral("id"), r.invChangeId}}),
              c.expectCovers);
    if (c.expectCovers > 0) {
        // The covered quantity must equal what the layers lost, e.g. FifoSaleAcrossLayers:
        // (10-0)+(10-5)=15.
        EXPECT_NEAR(
            Scalar(Co(), QStringLiteral("select sum(qty) from InvCover where dinvchangeid=:id"),
                   {{QStringLiteral("id"), r.invChangeId}}),
            [&] {
                double s = 0;
                for (size_t i = 0; i < c.layers.size(); ++i)
                    s += c.layers[i].first - c.expectAvqty[i];
                return s;
            }(),
            1e-9);
    }
}

constexpr auto WA = TInvMethod::WeightedAverage;
constexpr auto FIFO = TInvMethod::FIFO;
constexpr auto LIFO = TInvMethod::LIFO;
using CT = TChangeType;

// Weighted average costs at (10*1+10*3)/20=2 and consumes no layers, even when fewer units are on
// hand than sold. FifoMissingLayers covers only 4 of 10 units, so cost = 4*2.5/10 = 1.0. Inbound
// moves without a cost take the average, or under FIFO/LIFO the first/newest layer's cost.
// Purchase and VendorReturn keep the given cost, and the vendor return still consumes 12 units
// FIFO.
INSTANTIATE_TEST_SUITE_P(
    Ledger, CostingTable,
    ::testing::Values(
        TCostCase{"AverageSale", WA, {{10, 1}, {10, 3}}, CT::Sale, -5, 0, 2.0, {10, 10}, 0},
        TCostCase{"FifoSaleAcrossLayers",
                  FIFO,
                  {{10, 1}, {10, 3}},
                  CT::Sale,
                  -15,
                  0,
                  (10 * 1.0 + 5 * 3.0) / 15,
                  {0, 5},
                  2},
        TCostCase{"LifoTakesNewestFirst",
                  LIFO,
                  {{10, 1}, {10, 3}},
                  CT::Sale,
                  -15,
                  0,
                  (10 * 3.0 + 5 * 1.0) / 15,
                  {5, 0},
                  2},
        TCostCase{"FifoMissingLayers", FIFO, {{4, 2.5}}, CT::Sale, -10, 0, 4 * 2.5 / 10, {0}, 1},
        TCostCase{"FifoNoLayersAtAll", FIFO, {}, CT::Sale, -3, 0, 0, {}, 0},
        TCostCase{"AddToStockWithoutCostTakesAverage",
                  WA,
                  {{10, 1}, {10, 3}},
                  CT::ManualIn,
                  4,
                  0,
                  2.0,
                  {10, 10},
                  0},
        TCostCase{"AddToStockWithoutCostNothingValued", WA, {}, CT::ManualIn, 4, 0, 0, {}, 0},
        TCostCase{"FifoAdjustInTakesFirstLayerCost",
                  FIFO,
                  {{10, 1}, {10, 3}},
                  CT::AdjustIn,
                  2,
                  0,
                  1.0,
                  {10, 10},
                  0},
        TCostCase{"LifoReturnTakesNewestLayerCost",
                  LIFO,
                  {{10, 1}, {10, 3}},
                  CT::Return,
                  1,
                  0,
                  3.0,
                  {10, 10},
                  0},
        TCostCase{"PurchaseKeepsItsCost", FIFO, {{10, 1}}, CT::Purchase, 5, 4.25, 4.25, {10}, 0},
        TCostCase{"VendorReturnKeepsCostButConsumes",
                  FIFO,
                  {{10, 1}, {10, 3}},
                  CT::VendorReturn,
                  -12,
                  9.0,
                  9.0,
                  {0, 8},
                  2},
        TCostCase{"ManualOutWithoutCostCostsLikeAdjustment",
                  FIFO,
                  {{10, 1}, {10, 3}},
                  CT::ManualOut,
                  -12,
                  0,
                  (10 * 1.0 + 2 * 3.0) / 12,
                  {0, 8},
                  2},
        TCostCase{"AverageSaleDoesNotConsume", WA, {{4, 2.5}}, CT::Sale, -10, 0, 2.5, {4}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LedgerTest, AverageExampleLeavesFifteenValuedAtThirty) {
    TInvChange& inv = Ledger();
    const int item = Item();
    inv.AddChange(item, CT::ManualIn, 10, std::nullopt, 1.0);
    inv.AddChange(item, CT::ManualIn, 10, std::nullopt, 3.0);
    // The 5 units sold leave at the average 2.0, so 40-10 = 30 remains for 15 units.
    EXPECT_DOUBLE_EQ(inv.AddChange(item, CT::Sale, -5, 77, 0).cost, 2.0);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(item), 15);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandCost(item), 30);
    const TItemStock s = inv.ItemStock(item);
    EXPECT_TRUE(s.isStockItem);
    ASSERT_TRUE(s.averageCost);
    EXPECT_DOUBLE_EQ(*s.averageCost, 2.0);
}

// The row of a manual entry (no order line) gets its cost: its key comes from the insert, not
// from a lookup by order line that never matches NULL.
TEST_F(LedgerTest, ManualEntryWithoutOrderLineGetsItsCost) {
    TInvChange& inv = Ledger(FIFO);
    const int item = Item();
    const TChangeResult a = inv.AddChange(item, CT::ManualIn, 5, std::nullopt, 2.0);
    const TChangeResult b = inv.AddChange(item, CT::ManualIn, 5, std::nullopt, 4.0);
    const auto rows = Rows(Co(), item);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].id, a.invChangeId);
    EXPECT_EQ(rows[1].id, b.invChangeId);
    EXPECT_TRUE(rows[0].orderItemId.isNull());
    EXPECT_DOUBLE_EQ(rows[0].cost.toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(rows[1].cost.toDouble(), 4.0);
    // Both are valued and serve as layers.
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(item), 10);
    // FIFO across both manual rows: (5*2+5*4)/10 = 3.
    EXPECT_DOUBLE_EQ(inv.AddChange(item, CT::Sale, -10, 1, 0).cost, 3.0);
}

// Makes the cost update of one item's rows fail inside the database.
void FailCostUpdateOf(TFbConnection& co, int itemId) {
    // The trigger fires only when a row of this item first gets a cost, so the insert succeeds and
    // the cost update fails.
    co.ExecuteDirect(QStringLiteral("create exception E_LEDGER_TEST 'cost update failed'"));
    co.ExecuteDirect(QStringLiteral("create trigger LEDGER_TEST_FAIL for InvChange before update "
                                    "as begin if (new.itemid = %1 and old.cost is null and "
                                    "new.cost is not null) then exception E_LEDGER_TEST; end")
                         .arg(itemId));
}
void StopFailing(TFbConnection& co) {
    co.ExecuteDirect(QStringLiteral("drop trigger LEDGER_TEST_FAIL"));
    co.ExecuteDirect(QStringLiteral("drop exception E_LEDGER_TEST"));
}

// A failure between the insert and the cost update leaves neither a row without cost nor
// consumed layers behind, whether the ledger owns the transaction or the caller does.
TEST_F(LedgerTest, FailureBeforeTheCostLeavesNothingHalfWritten) {
    TInvChange& inv = Ledger(FIFO);
    const int item = Item();
    const int other = Item();
    inv.AddToStock(item, 10, 1.0);  // one layer
    FailCostUpdateOf(Co(), item);
    // The destructor drops the trigger even when an ASSERT returns from the test early.
    struct TGuard {
        TFbConnection& co;
        ~TGuard() { StopFailing(co); }
    } guard{Co()};

    // With the ledger's own transaction the whole movement is rolled back: the layer keeps 10 and
    // gets no cover rows.
    EXPECT_THROW(inv.AddChange(item, CT::Sale, -4, 1, 0), EDatabaseError);
    auto rows = Rows(Co(), item);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_DOUBLE_EQ(rows[0].avqty, 10);
    EXPECT_EQ(Scalar(Co(), QStringLiteral("select count(*) from InvCover where sinvchangeid=:id"),
                     {{QStringLiteral("id"), rows[0].id}}),
              0);

    // Inside the caller's transaction: the failed movement is undone, what the caller wrote
    // before stays and is committed by the caller (who swallows the ledger's error).
    {
        TFbTransaction tr(Co());
        inv.AddToStock(other, 2, 1.0);
        EXPECT_THROW(inv.AddChange(item, CT::Sale, -4, 1, 0), EDatabaseError);
        // The caller commits after catching the error, so the row for other survives while the
        // failed sale leaves nothing.
        tr.Commit();
    }
    rows = Rows(Co(), item);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_DOUBLE_EQ(rows[0].avqty, 10);
    EXPECT_EQ(Rows(Co(), other).size(), 1);
}

TEST_F(LedgerTest, WorksInsideTheCallersTransactionAndRollsBackWithIt) {
    TInvChange& inv = Ledger(FIFO);
    const int item = Item();
    inv.AddToStock(item, 10, 2.0);
    {
        TFbTransaction tr(Co());
        // Inside the open transaction the sale is costed from the single layer at 2.0.
        EXPECT_DOUBLE_EQ(inv.AddChange(item, CT::Sale, -4, 1, 0).cost, 2.0);
        EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(item), 6);  // seen inside the transaction
        // not committed: rolled back here
    }
    const auto rows = Rows(Co(), item);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_DOUBLE_EQ(rows[0].avqty, 10);
}

TEST_F(LedgerTest, SerialNumbersLeaveAtTheCostTheyEnteredWith) {
    TInvChange& inv = Ledger(FIFO);
    const int item = Item({.serialized = true});
    inv.AddChange(item, CT::Purchase, 1, std::nullopt, 5.0, QStringLiteral("S-1"));
    inv.AddChange(item, CT::Purchase, 1, std::nullopt, 7.0, QStringLiteral("S-2"));

    EXPECT_TRUE(inv.SerialInStock(item, CT::Sale, QStringLiteral("S-2")));
    EXPECT_FALSE(inv.SerialInStock(item, CT::Sale, QStringLiteral("S-9")));
    // For an inbound type the serial check always passes, even for an unknown number.
    EXPECT_TRUE(inv.SerialInStock(item, CT::Return, QStringLiteral("S-9")));  // in: always

    // The serial's own purchase cost 7.0 is used, not FIFO's 5.0.
    EXPECT_DOUBLE_EQ(inv.AddChange(item, CT::Sale, -1, 3, 0, QStringLiteral("S-2")).cost, 7.0);
    EXPECT_FALSE(inv.SerialInStock(item, CT::Sale, QStringLiteral("S-2")));
    EXPECT_TRUE(inv.SerialInStock(item, CT::Sale, QStringLiteral("S-1")));
    // No layer was consumed by the serialized sale.
    const auto rows = Rows(Co(), item);
    EXPECT_DOUBLE_EQ(rows[0].avqty, 1);
    EXPECT_DOUBLE_EQ(rows[1].avqty, 1);
    // Taken back, the unit is in stock again; a return is costed like any return (under FIFO,
    // the first layer's cost).
    EXPECT_DOUBLE_EQ(inv.AddChange(item, CT::Return, 1, 4, 0, QStringLiteral("S-2")).cost, 5.0);
    EXPECT_TRUE(inv.SerialInStock(item, CT::Sale, QStringLiteral("S-2")));
}

TEST_F(LedgerTest, ExpirationDatesMatchExactly) {
    TInvChange& inv = Ledger();
    const int item = Item({.hasExpDate = true});
    const QDateTime exp(QDate(2027, 5, 1), QTime(18, 30, 15));
    inv.AddChange(item, CT::Purchase, 3, std::nullopt, 1.0, {}, exp);

    EXPECT_TRUE(inv.ExpDateInStock(item, CT::Sale, exp));
    // One second later does not match.
    EXPECT_FALSE(inv.ExpDateInStock(item, CT::Sale, exp.addSecs(1)));
    // A null date never matches for an outbound type.
    EXPECT_FALSE(inv.ExpDateInStock(item, CT::Sale, QDateTime()));
    // An inbound type accepts any date.
    EXPECT_TRUE(inv.ExpDateInStock(item, CT::AdjustIn, exp.addSecs(1)));
    inv.AddChange(item, CT::Sale, -3, 5, 0, {}, exp);
    // All 3 units with that date were sold, so none remain.
    EXPECT_FALSE(inv.ExpDateInStock(item, CT::Sale, exp));
}

TEST_F(LedgerTest, OpeningStockOfTheMigration) {
    TInvChange& inv = Ledger();
    const int up = Item();
    const int down = Item();
    const QDateTime when(QDate(2020, 1, 2), QTime(3, 4, 5));
    inv.AddOpeningStock(up, 12, 1.25, 1, when);
    inv.AddOpeningStock(down, -3, 2.0, 1, when);
    // Zero quantity writes nothing and returns id 0.
    EXPECT_EQ(inv.AddOpeningStock(down, 0, 2.0, 1, when).invChangeId, 0);

    auto rows = Rows(Co(), up);
    ASSERT_EQ(rows.size(), 1);
    // Positive opening stock becomes type 14 at stock location 1 with no order line.
    EXPECT_EQ(rows[0].type, 14);
    EXPECT_DOUBLE_EQ(rows[0].qty, 12);
    EXPECT_DOUBLE_EQ(rows[0].cost.toDouble(), 1.25);
    EXPECT_TRUE(rows[0].orderItemId.isNull());
    EXPECT_EQ(rows[0].stockLocId, 1);
    rows = Rows(Co(), down);
    ASSERT_EQ(rows.size(), 1);
    // Negative opening stock becomes type 15 with the qty kept negative.
    EXPECT_EQ(rows[0].type, 15);
    EXPECT_DOUBLE_EQ(rows[0].qty, -3);
    EXPECT_DOUBLE_EQ(rows[0].cost.toDouble(), 2.0);
    // The row is dated with the given time, not with the clock.
    EXPECT_EQ(Scalar(Co(),
                     QStringLiteral("select count(*) from InvChange where itemid=:i and "
                                    "sdate=:d"),
                     {{QStringLiteral("i"), up}, {QStringLiteral("d"), when}}),
              1);
}
