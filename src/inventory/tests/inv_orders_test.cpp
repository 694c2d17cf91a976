/*
 * Google tests of posting orders to the ledger and taking them back. They cover sale and modifier
 * rows and the unit costs written back to MenuItem and MenuMod, and reposting after an order was
 * reopened, where only the difference to what the lines hold now is posted. They also cover return
 * lines and items not returned to stock, composite items and the unlimitedPropagation option,
 * orders divided into parts, serial and date tracking, the inventory switch, and the rule that a
 * posting is all or nothing.
 */
#include "ledger_fixture.h"

using namespace ledger_test;
using CT = TChangeType;

namespace {

// Posting writes each line's unit cost into MenuItem.cost, and this reads it back.
double LineCost(TFbConnection& co, int menuItemId) {
    return Scalar(co, QStringLiteral("select cost from MenuItem where menuitemid=:id"),
                  {{QStringLiteral("id"), menuItemId}});
}

}  // namespace

TEST_F(LedgerTest, PostingAndUnpostingAnOrderWithAModifierItem) {
    TInvChange& inv = Ledger();
    const int item = Item();
    const int extra = Item();
    inv.AddToStock(item, 10, 2.0);
    inv.AddToStock(extra, 100, 0.5);

    const int order = NewOrder(Co());
    const int line = AddLine(Co(), order, item, 2, 9.99);
    // The modifier moves 1.5 per unit 3 times on a line of 2 units: 2*3*1.5 = 9.
    const int mod = AddModifier(Co(), line, extra, 1.5, 3);  // 3 x 1.5 per unit, 2 units

    EXPECT_EQ(inv.PostOrderToStock(order), TOrderStockResult::Done);
    auto rows = Rows(Co(), item);
    ASSERT_EQ(rows.size(), 2);
    // A line sale is type 8 and a modifier is type 9, each keyed to its own line or modifier id.
    EXPECT_EQ(rows[1].type, 8);
    EXPECT_DOUBLE_EQ(rows[1].qty, -2);
    EXPECT_EQ(rows[1].orderItemId.toInt(), line);
    EXPECT_DOUBLE_EQ(LineCost(Co(), line), 2.0);
    auto modRows = Rows(Co(), extra);
    ASSERT_EQ(modRows.size(), 2);
    EXPECT_EQ(modRows[1].type, 9);
    EXPECT_DOUBLE_EQ(modRows[1].qty, -9);
    EXPECT_EQ(modRows[1].orderItemId.toInt(), mod);
    // The modifier's stored cost is one modifier's quantity at the item's 0.5: 1.5*0.5.
    EXPECT_DOUBLE_EQ(Scalar(Co(), QStringLiteral("select cost from MenuMod where menumodid=:id"),
                            {{QStringLiteral("id"), mod}}),
                     1.5 * 0.5);

    EXPECT_EQ(inv.UnpostOrderFromStock(order), TOrderStockResult::Done);
    rows = Rows(Co(), item);
    ASSERT_EQ(rows.size(), 3);
    // Unposting gives types 1 and 2 back at the cost they left with, so on-hand returns to 10 and
    // 100.
    EXPECT_EQ(rows[2].type, 1);
    EXPECT_DOUBLE_EQ(rows[2].qty, 2);
    EXPECT_DOUBLE_EQ(rows[2].cost.toDouble(), 2.0);
    modRows = Rows(Co(), extra);
    ASSERT_EQ(modRows.size(), 3);
    EXPECT_EQ(modRows[2].type, 2);
    EXPECT_DOUBLE_EQ(modRows[2].qty, 9);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(item), 10);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(extra), 100);
}

// Closing an order again after a reopening posts only what the first close did not.
TEST_F(LedgerTest, ASecondPostingOfTheSameOrderPostsOnlyNewLines) {
    TInvChange& inv = Ledger();
    const int item = Item();
    const int extra = Item();
    const int part = Item();
    const int combo = Item({.isStock = false});
    AddComp(Co(), combo, part, 2);
    for (int i : {item, extra, part}) inv.AddToStock(i, 100, 1.0);

    const int order = NewOrder(Co());
    const int line = AddLine(Co(), order, item, 2, 9.99);
    AddModifier(Co(), line, extra, 1, 1);
    AddLine(Co(), order, combo, 1, 5);
    ASSERT_EQ(inv.PostOrderToStock(order), TOrderStockResult::Done);
    // Added while the order was open again: a line, and a modifier on the posted line.
    AddLine(Co(), order, item, 3, 9.99);
    AddModifier(Co(), line, extra, 1, 2);
    // The second close posts the new line of 3 and the 2*1*2 = 4 of the new modifier. The third
    // close finds nothing new.
    ASSERT_EQ(inv.PostOrderToStock(order), TOrderStockResult::Done);
    ASSERT_EQ(inv.PostOrderToStock(order), TOrderStockResult::Done);

    // item 100-2-3 = 95, extra 100-2-4 = 94, and part 100-2 = 98, since the combo line is posted
    // only once.
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(item), 95);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(extra), 94);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(part), 98);
    // The first posted line's cost is still the 1.0 written by the first close.
    EXPECT_DOUBLE_EQ(LineCost(Co(), line), 1.0);

    // Deleting the order then gives back exactly what was taken.
    ASSERT_EQ(inv.UnpostOrderFromStock(order), TOrderStockResult::Done);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(item), 100);
    // Composite components are not asserted here, because unposting leaves them sold.
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(extra), 100);
}

// Reopened and closed again, an order posts what its lines hold then: a count raised or
// lowered posts its difference (a composite's components with it), and a line or modifier
// removed while the order was open is taken back.
TEST_F(LedgerTest, ClosingAgainPostsTheDifferenceToWhatTheLinesHoldNow) {
    TInvChange& inv = Ledger();
    const int cola = Item();
    const int chips = Item();
    const int soap = Item();
    const int extra = Item();
    const int part = Item();
    const int combo = Item({.isStock = false});
    AddComp(Co(), combo, part, 2);
    for (int i : {cola, chips, soap, extra, part}) inv.AddToStock(i, 100, 1.0);

    const int order = NewOrder(Co());
    const int colaLine = AddLine(Co(), order, cola, 2, 1.5);
    const int chipsLine = AddLine(Co(), order, chips, 4, 1.5);
    const int soapLine = AddLine(Co(), order, soap, 3, 1.5);
    const int soapExtra = AddModifier(Co(), soapLine, extra, 2, 1);  // 2 per unit
    const int comboLine = AddLine(Co(), order, combo, 1, 5);
    ASSERT_EQ(inv.PostOrderToStock(order), TOrderStockResult::Done);

    auto exec = [&](const char* sql, int id) {
        Co().Execute(QString::fromLatin1(sql), {{QStringLiteral("id"), id}});
    };
    exec("update SOrder set status=0 where orderid=:id", order);  // reopened
    // Rewriting lines directly on the reopened order: cola 2→5, chips 4→1, combo 1→3. The soap
    // line and its extra are deleted.
    exec("update MenuItem set qty=5 where menuitemid=:id", colaLine);
    exec("update MenuItem set qty=1 where menuitemid=:id", chipsLine);
    exec("update MenuItem set qty=3 where menuitemid=:id", comboLine);
    exec("delete from MenuMod where menumodid=:id", soapExtra);
    exec("delete from MenuItem where menuitemid=:id", soapLine);
    exec("update SOrder set status=1 where orderid=:id", order);  // closed again
    // The second close posts only differences: cola -3, chips +3, part -4, and soap and extra come
    // back whole.
    ASSERT_EQ(inv.PostOrderToStock(order), TOrderStockResult::Done);
    ASSERT_EQ(inv.PostOrderToStock(order), TOrderStockResult::Done);  // nothing more to post

    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(cola), 95);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(chips), 99);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(soap), 100);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(extra), 100);
    // part: 100 - 2*1 at the first close - 2*2 for the combo raised by 2 = 94.
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(part), 94);
    const auto chipsRows = Rows(Co(), chips);
    ASSERT_EQ(chipsRows.size(), 3);
    // Lowering a line is posted as a type 1 return at the cost the units left with.
    EXPECT_EQ(chipsRows[2].type, 1);  // the 3 taken off the line came back at their cost
    EXPECT_DOUBLE_EQ(chipsRows[2].qty, 3);
    EXPECT_DOUBLE_EQ(chipsRows[2].cost.toDouble(), 1.0);
    // No RemovedPosting rows are left for the order once it is closed again.
    EXPECT_EQ(Scalar(Co(), QStringLiteral("select count(*) from RemovedPosting where orderid=:o"),
                     {{QStringLiteral("o"), order}}),
              0);

    // Deleting the order gives back what its lines hold (a composite's components stay sold).
    ASSERT_EQ(inv.UnpostOrderFromStock(order), TOrderStockResult::Done);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(cola), 100);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(chips), 100);
    // part stays at 94, because components of a composite are not reversed.
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(part), 94);
}

// A refund line carries the refunded line's cost from the start; it is posted all the same.
TEST_F(LedgerTest, ALineWithACostCopiedFromTheRefundedLineIsPosted) {
    TInvChange& inv = Ledger();
    const int item = Item();
    inv.AddToStock(item, 10, 2.0);
    const int order = NewOrder(Co());
    // A negative price makes this a return line of 3 units.
    const int line = AddLine(Co(), order, item, 3, -4);
    Co().Execute(QStringLiteral("update MenuItem set cost=2 where menuitemid=:id"),
                 {{QStringLiteral("id"), line}});
    inv.PostOrderToStock(order);
    // 10 + 3: the cost set beforehand does not keep the line from being posted.
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(item), 13);
}

// A serialized unit is checked when it is put on an order; by the time that order is posted
// another one may have sold it. The posting then stops, and nothing of it is written.
TEST_F(LedgerTest, ASerialNumberSoldMeanwhileStopsThePosting) {
    TInvChange& inv = Ledger();
    const int phone = Item({.serialized = true});
    const int other = Item();
    inv.AddChange(phone, CT::ManualIn, 1, std::nullopt, 100, QStringLiteral("SN-1"));
    inv.AddToStock(other, 10, 1.0);
    const int first = NewOrder(Co());
    AddLine(Co(), first, phone, 1, 300, QStringLiteral("SN-1"));
    const int second = NewOrder(Co());
    AddLine(Co(), second, other, 1, 2);
    AddLine(Co(), second, phone, 1, 300, QStringLiteral("SN-1"));

    ASSERT_EQ(inv.PostOrderToStock(first), TOrderStockResult::Done);
    try {
        // The second order already lists SN-1, which the first order sold, so posting must throw.
        inv.PostOrderToStock(second);
        ADD_FAILURE() << "the unit was sold twice";
    } catch (const ESerialNotInStock& e) {
        EXPECT_EQ(e.SerialN(), QStringLiteral("SN-1"));
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral("SN-1")));
    }
    // Nothing of the second order is written, not even the line for other that comes before the
    // phone: phone keeps its ManualIn and the first sale, and other keeps its single row.
    EXPECT_EQ(Rows(Co(), phone).size(), 2);
    EXPECT_EQ(Rows(Co(), other).size(), 1);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(phone), 0);
}

TEST_F(LedgerTest, ReturnLinesAndTheirReversal) {
    TInvChange& inv = Ledger(TInvMethod::FIFO);
    const int returnable = Item();
    const int kept = Item({.returnToStock = false});
    inv.AddToStock(returnable, 5, 3.0);
    inv.AddToStock(kept, 5, 3.0);

    const int order = NewOrder(Co());
    const int back = AddLine(Co(), order, returnable, 1, -9.99);
    const int notBack = AddLine(Co(), order, kept, 1, -9.99);
    inv.PostOrderToStock(order);

    auto rows = Rows(Co(), returnable);
    ASSERT_EQ(rows.size(), 2);
    // A return line is type 4 with positive qty, costed at the first FIFO layer.
    EXPECT_EQ(rows[1].type, 4);
    EXPECT_DOUBLE_EQ(rows[1].qty, 1);
    EXPECT_DOUBLE_EQ(rows[1].cost.toDouble(), 3.0);  // the first layer's cost
    EXPECT_DOUBLE_EQ(LineCost(Co(), back), 3.0);
    // A non-returnable item on a return line moves nothing and costs 0.
    EXPECT_EQ(Rows(Co(), kept).size(), 1);
    EXPECT_DOUBLE_EQ(LineCost(Co(), notBack), 0);

    inv.UnpostOrderFromStock(order);
    rows = Rows(Co(), returnable);
    ASSERT_EQ(rows.size(), 3);
    // Unposting a return writes type 11 with the same cost, taking the unit out again.
    EXPECT_EQ(rows[2].type, 11);
    EXPECT_DOUBLE_EQ(rows[2].qty, -1);
    EXPECT_DOUBLE_EQ(rows[2].cost.toDouble(), 3.0);
    // The non-returnable item still has only its stock row.
    EXPECT_EQ(Rows(Co(), kept).size(), 1);
}

TEST_F(LedgerTest, CompositeItemMovesItsComponentsAndIsNotReversed) {
    TInvChange& inv = Ledger();
    const int a = Item();
    const int b = Item();
    const int combo = Item({.isStock = false});
    AddComp(Co(), combo, a, 2);
    AddComp(Co(), combo, b, 0.5);
    inv.AddToStock(a, 100, 1.0);
    inv.AddToStock(b, 100, 4.0);

    const int order = NewOrder(Co());
    const int line = AddLine(Co(), order, combo, 3, 20);
    inv.PostOrderToStock(order);

    const auto ra = Rows(Co(), a);
    const auto rb = Rows(Co(), b);
    ASSERT_EQ(ra.size(), 2);
    ASSERT_EQ(rb.size(), 2);
    EXPECT_EQ(ra[1].type, 8);
    // 3 combos * 2 of a = 6 and 3 * 0.5 of b = 1.5, both keyed to the combo's line.
    EXPECT_DOUBLE_EQ(ra[1].qty, -6);
    EXPECT_EQ(ra[1].orderItemId.toInt(), line);
    EXPECT_DOUBLE_EQ(rb[1].qty, -1.5);
    EXPECT_EQ(rb[1].orderItemId.toInt(), line);
    // The non-stock composite itself gets no ledger row.
    EXPECT_TRUE(Rows(Co(), combo).isEmpty());
    // Per-unit cost is the sum of its components: 2*1.0 + 0.5*4.0 = 4.
    EXPECT_DOUBLE_EQ(LineCost(Co(), line), 2 * 1.0 + 0.5 * 4.0);
    EXPECT_DOUBLE_EQ(inv.EstimateItemCost(combo, 3), 3 * (2 * 1.0 + 0.5 * 4.0));

    inv.UnpostOrderFromStock(order);
    // Unposting writes no rows back for the components.
    EXPECT_EQ(Rows(Co(), a).size(), 2);
    EXPECT_EQ(Rows(Co(), b).size(), 2);
}

TEST_F(LedgerTest, NestedCompositesFollowUnlimitedPropagation) {
    TInvChange& inv = Ledger();
    const int leaf = Item();
    const int inner = Item({.isStock = false});
    const int outer = Item({.isStock = false});
    const int plain = Item();
    AddComp(Co(), inner, leaf, 3);
    AddComp(Co(), outer, inner, 2);
    AddComp(Co(), outer, plain, 1);
    inv.AddToStock(leaf, 100, 0.5);
    inv.AddToStock(plain, 100, 2.0);

    // Off: a non-stock component moves nothing and costs 0.
    TMoveResult r = inv.MoveItemStock(outer, 501, CT::Sale, {}, {}, 1);
    // With the option off, the inner non-stock component counts as 0, so only plain's 2.0 is
    // costed and leaf is untouched.
    EXPECT_DOUBLE_EQ(r.unitCost, 2.0);
    EXPECT_EQ(Rows(Co(), leaf).size(), 1);
    EXPECT_EQ(Rows(Co(), plain).size(), 2);

    // On: the inner composite is expanded too.
    TInvOptions on = inv.Options();
    on.unlimitedPropagation = true;
    inv.SetOptions(on);
    r = inv.MoveItemStock(outer, 502, CT::Sale, {}, {}, 1);
    // inner expands to 2*3 = 6 leaf units at 0.5, giving 3 + 2 = 5 per outer unit.
    EXPECT_DOUBLE_EQ(r.unitCost, 2 * (3 * 0.5) + 2.0);
    const auto rows = Rows(Co(), leaf);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_DOUBLE_EQ(rows[1].qty, -6);

    // A component list that contains the item itself ends instead of recursing forever.
    AddComp(Co(), inner, outer, 1);
    // With outer now inside inner, the result stays 5, so the cycle adds nothing.
    r = inv.MoveItemStock(outer, 503, CT::Sale, {}, {}, 1);
    EXPECT_DOUBLE_EQ(r.unitCost, 2 * (3 * 0.5) + 2.0);
    EXPECT_GT(inv.EstimateItemCost(outer, 1), 0);
    // The option is set back on the ledger the fixture returned.
    on.unlimitedPropagation = false;
    inv.SetOptions(on);
}

TEST_F(LedgerTest, OrderDividedIntoPartsPostsEachPartsShare) {
    TInvChange& inv = Ledger();
    const int item = Item();
    inv.AddToStock(item, 10, 1.0);
    // The order is divided into 2 parts.
    const int order = NewOrder(Co(), 2);
    AddLine(Co(), order, item, 3, 5);
    inv.PostOrderToStock(order);
    const auto rows = Rows(Co(), item);
    ASSERT_EQ(rows.size(), 2);
    // 3 units over 2 parts: the posting takes 1.5.
    EXPECT_DOUBLE_EQ(rows[1].qty, -1.5);
}

TEST_F(LedgerTest, SerializedAndDatedLinesCarryTheirUnitIntoTheLedger) {
    TInvChange& inv = Ledger(TInvMethod::FIFO);
    const int item = Item({.serialized = true});
    const QDateTime exp(QDate(2028, 1, 1), QTime(0, 0));
    inv.AddChange(item, CT::Purchase, 1, std::nullopt, 11.0, QStringLiteral("A1"), exp);
    inv.AddChange(item, CT::Purchase, 1, std::nullopt, 13.0, QStringLiteral("A2"), exp);

    const int order = NewOrder(Co());
    const int line = AddLine(Co(), order, item, 1, 30, QStringLiteral("A2"), exp);
    inv.PostOrderToStock(order);
    // The line takes A2's own purchase cost of 13, not the 11 of the first layer.
    EXPECT_DOUBLE_EQ(LineCost(Co(), line), 13.0);
    EXPECT_FALSE(inv.SerialInStock(item, CT::Sale, QStringLiteral("A2")));

    inv.UnpostOrderFromStock(order);
    EXPECT_TRUE(inv.SerialInStock(item, CT::Sale, QStringLiteral("A2")));
    EXPECT_TRUE(inv.ExpDateInStock(item, CT::Sale, exp));
    // Unposting writes exactly one type 1 row that brings back both the serial and the date.
    EXPECT_EQ(Scalar(Co(),
                     QStringLiteral("select count(*) from InvChange where itemid=:i and "
                                    "changetypeid=1 and serialn='A2' and expdate=:d"),
                     {{QStringLiteral("i"), item}, {QStringLiteral("d"), exp}}),
              1);
}

TEST_F(LedgerTest, InventoryModuleOffPostsNothing) {
    TInvChange& inv = Ledger();
    const int item = Item();
    const int order = NewOrder(Co());
    AddLine(Co(), order, item, 1, 5);
    TInvOptions off = inv.Options();
    off.useInventoryModule = false;
    inv.SetOptions(off);
    // Both directions report InventoryOff and leave the ledger untouched.
    EXPECT_EQ(inv.PostOrderToStock(order), TOrderStockResult::InventoryOff);
    EXPECT_EQ(inv.UnpostOrderFromStock(order), TOrderStockResult::InventoryOff);
    EXPECT_TRUE(Rows(Co(), item).isEmpty());
}

// Posting a whole order is one unit: inside the caller's transaction it neither opens a second
// one nor survives the caller's rollback; a failure on a later line undoes the earlier ones.
TEST_F(LedgerTest, PostingIsOneUnitOfWork) {
    TInvChange& inv = Ledger(TInvMethod::FIFO);
    const int first = Item();
    const int second = Item();
    inv.AddToStock(first, 10, 1.0);
    inv.AddToStock(second, 10, 1.0);
    const int order = NewOrder(Co());
    AddLine(Co(), order, first, 1, 5);
    AddLine(Co(), order, second, 1, 5);
    {
        TFbTransaction tr(Co());
        // Inside the caller's transaction both lines are posted, and the second is visible before
        // rollback.
        inv.PostOrderToStock(order);
        EXPECT_EQ(Rows(Co(), second).size(), 2);
    }
    // The transaction was never committed, so both items keep only their stock rows.
    EXPECT_EQ(Rows(Co(), first).size(), 1);
    EXPECT_EQ(Rows(Co(), second).size(), 1);

    Co().ExecuteDirect(QStringLiteral("create exception E_LEDGER_POST 'no'"));
    Co().ExecuteDirect(QStringLiteral("create trigger LEDGER_POST_FAIL for InvChange before "
                                      "insert as begin if (new.itemid = %1) then exception "
                                      "E_LEDGER_POST; end")
                           .arg(second));
    // The insert for the second line fails, and the first line's sale is undone with it, so its
    // layer stays at 10.
    EXPECT_THROW(inv.PostOrderToStock(order), EDatabaseError);
    Co().ExecuteDirect(QStringLiteral("drop trigger LEDGER_POST_FAIL"));
    Co().ExecuteDirect(QStringLiteral("drop exception E_LEDGER_POST"));
    const auto rows = Rows(Co(), first);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_DOUBLE_EQ(rows[0].avqty, 10);
}
