/*
 * Tests TPhysicalInventory against the database through the PurchasingTest fixture, and the count
 * sheet functions without one. For each test, SetUp creates a stock location of its own, points
 * the fixture's ledger at it, and inv_ works on the fixture's connection, ledger and clock. The
 * helpers add categories, find an item's row within a scope, and list the ledger rows at the
 * location as short strings that the tests compare. Together the tests cover adjustments under one
 * InvUpdate, comparison at the format's precision, category scope, counts kept per location,
 * scanner files, and the three sheet layouts with their renderings.
 */
#include "purchasing/physical_inventory.h"

#include "purchasing_fixture.h"

using namespace purchasing_test;

namespace {

class PhysicalInventory : public PurchasingTest {
protected:
    // Every test counts at a location of its own, so the counts of one never reach another.
    void SetUp() override {
        TQuery q(Co(), QStringLiteral("insert into StockLoc (name) values ('count test') "
                                      "returning stocklocid"));
        q.ExecSQL();
        loc_ = q.Field(0).AsInteger();
        scope_.stockLocId = loc_;
        // The ledger's second location argument is set to loc_, so the AddToStock rows the tests
        // write are the ones MovesAt reads at loc_.
        ledger_.SetCurrentLocations(0, loc_);
    }
    // Inserts a category under the given name and returns its new id.
    int Category(const QString& name) {
        TQuery q(Co(), QStringLiteral("insert into InvCat (name) values (:name) returning "
                                      "invcatid"));
        q.SetParam(QStringLiteral("name"), name);
        q.ExecSQL();
        return q.Field(0).AsInteger();
    }
    // Returns nullopt when the item is not among the scope's rows, which the category test uses to
    // check that an item is left out.
    std::optional<TCountRow> RowOf(int itemId, const TCountScope& scope) {
        for (const TCountRow& r : inv_.Rows(scope))
            if (r.itemId == itemId) return r;
        return std::nullopt;
    }
    // Each row reads "changetypeid qty upd<orderitemid>", or ends in "-" when orderitemid is NULL.
    // Adjustment rows carry their InvUpdate id there, as the expectations below show. Rows come in
    // invchangeid order, the order they were written.
    QStringList MovesAt(int itemId) {
        TQuery q(Co(), QStringLiteral("select changetypeid, qty, orderitemid from InvChange "
                                      "where itemid = :i and stocklocid = :l order by "
                                      "invchangeid"));
        q.SetParam(QStringLiteral("i"), itemId);
        q.SetParam(QStringLiteral("l"), loc_);
        q.Open();
        QStringList out;
        for (; !q.Eof(); q.Next())
            out << QStringLiteral("%1 %2 %3")
                       .arg(q.Field(0).AsInteger())
                       .arg(q.Field(1).AsFloat())
                       .arg(q.Field(2).IsNull()
                                ? QStringLiteral("-")
                                : QStringLiteral("upd%1").arg(q.Field(2).AsInteger()));
        return out;
    }

    int loc_ = 0;
    TCountScope scope_;
    // inv_ uses the constructor's default quantity format, and it is built after the fixture's
    // base parts it refers to.
    TPhysicalInventory inv_{Co(), ledger_, clock_};
};

TEST_F(PhysicalInventory, UpdateAdjustsTheDifferencesUnderOneInvUpdate) {
    // The cases are: less, 10 on hand counted 7, adjusts by -3; same, 10 counted 10, is not
    // adjusted; more, 4 counted 6.5, adjusts by +2.5; fresh, with no ledger rows and counted 5,
    // adjusts by +5. That gives 3 adjustments from 4 applied counts.
    const int less = Item(), same = Item(), more = Item(), fresh = Item();
    ledger_.AddToStock(less, 10, 2);
    ledger_.AddToStock(same, 10, 2);
    ledger_.AddToStock(more, 4, 2);
    // An item never in the ledger is listed at 0 and can be counted.
    ASSERT_TRUE(RowOf(fresh, scope_));
    EXPECT_DOUBLE_EQ(RowOf(fresh, scope_)->onHand, 0);

    for (const auto& [item, qty] : {std::pair{less, 7.0}, {same, 10.0}, {more, 6.5}, {fresh, 5.0}})
        ASSERT_TRUE(inv_.SetCount(loc_, item, qty, 1));
    EXPECT_DOUBLE_EQ(*RowOf(less, scope_)->Difference(), -3);

    const TCountUpdateResult r = inv_.Update(scope_, 1);
    ASSERT_GT(r.invUpdateId, 0);
    EXPECT_EQ(r.adjusted, 3);
    EXPECT_EQ(r.applied, 4);
    const QString upd = QStringLiteral("upd%1").arg(r.invUpdateId);
    // The first row is the AddToStock row with no InvUpdate; the second is the adjustment under
    // this run's InvUpdate.
    EXPECT_EQ(MovesAt(less), (QStringList{QStringLiteral("14 10 -"), "7 -3 " + upd}));
    EXPECT_EQ(MovesAt(same), QStringList{QStringLiteral("14 10 -")});
    EXPECT_EQ(MovesAt(more), (QStringList{QStringLiteral("14 4 -"), "0 2.5 " + upd}));
    EXPECT_EQ(MovesAt(fresh), QStringList{"0 5 " + upd});
    // The InvUpdate row records the location it adjusted.
    EXPECT_DOUBLE_EQ(Scalar(Co(),
                            QStringLiteral("select stocklocid from InvUpdate where "
                                           "invupdateid = :id"),
                            {{QStringLiteral("id"), r.invUpdateId}}),
                     loc_);
    // The counts were applied: nothing is left to apply.
    EXPECT_FALSE(RowOf(less, scope_)->counted);
    // The second Update finds no counts left, so it applies none.
    EXPECT_EQ(inv_.Update(scope_, 1).applied, 0);
}

// A difference below what InvQtyFormat shows is no difference: no row, no InvUpdate.
TEST_F(PhysicalInventory, QuantitiesAreComparedAtTheFormatsPrecision) {
    const int a = Item(), b = Item();
    ledger_.AddToStock(a, 0.1, 1);
    ledger_.AddToStock(a, 0.2, 1);  // 0.30000000000000004 on hand
    ledger_.AddToStock(b, 10, 1);
    // The ledger for b adds a difference far below what the format shows.
    ledger_.AddChange(b, TChangeType::ManualIn, 0.0000001, std::nullopt, 1);
    inv_.SetCount(loc_, a, 0.3, 1);
    inv_.SetCount(loc_, b, 10, 1);
    const TCountUpdateResult r = inv_.Update(scope_, 1);
    // Both differences round to zero, so no InvUpdate is created, and each item keeps only its two
    // earlier ledger rows.
    EXPECT_EQ(r.invUpdateId, 0);
    EXPECT_EQ(r.adjusted, 0);
    EXPECT_EQ(MovesAt(a).size(), 2);
    EXPECT_EQ(MovesAt(b).size(), 2);
}

// Counting category A with the filter on A clears only A's counts; an item counted while the
// filter showed another category is adjusted once the filter includes it.
TEST_F(PhysicalInventory, UpdateCoversTheCategoryShownOnly) {
    const int catA = Category(QStringLiteral("Shelf A")), catB = Category(QStringLiteral("B"));
    const int a = Item({.invCatId = catA}), b = Item({.invCatId = catB});
    ledger_.AddToStock(a, 5, 1);
    ledger_.AddToStock(b, 5, 1);
    inv_.SetCount(loc_, a, 4, 1);
    inv_.SetCount(loc_, b, 3, 1);

    TCountScope onlyA = scope_;
    onlyA.invCatId = catA;
    EXPECT_FALSE(RowOf(b, onlyA));
    // With the filter on A, only a's count is applied, and b's count stays stored for a later
    // Update.
    EXPECT_EQ(inv_.Update(onlyA, 1).applied, 1);
    EXPECT_EQ(MovesAt(a).size(), 2);
    EXPECT_EQ(MovesAt(b).size(), 1);
    EXPECT_EQ(RowOf(b, scope_)->counted, 3.0);

    // The scope without a category now includes b, so its stored count is applied.
    EXPECT_EQ(inv_.Update(scope_, 1).applied, 1);
    EXPECT_EQ(MovesAt(b).size(), 2);
    EXPECT_EQ(inv_.CategoryNamed(QStringLiteral("shelf a"))->id, catA);
}

// Counts belong to their location and outlive the window that typed them.
TEST_F(PhysicalInventory, CountsStayWithTheirLocation) {
    const int a = Item();
    TQuery q(Co(), QStringLiteral("insert into StockLoc (name) values ('other') returning "
                                  "stocklocid"));
    q.ExecSQL();
    const int other = q.Field(0).AsInteger();
    // The same item is counted at two locations, and each count stays with its own location.
    inv_.SetCount(loc_, a, 2, 1);
    inv_.SetCount(other, a, 9, 1);
    {
        // A fresh TPhysicalInventory still sees the count, because counts live in InvCount and not
        // in the object.
        TPhysicalInventory reopened(Co(), ledger_, clock_);
        EXPECT_EQ(reopened.Rows(scope_).isEmpty(), false);
        reopened.Update(scope_, 1);
    }
    // Item a had no ledger rows at loc_, so its count of 2 becomes a single +2 adjustment under
    // the most recent InvUpdate.
    EXPECT_EQ(
        MovesAt(a),
        QStringList{QStringLiteral("0 2 upd%1")
                        .arg(static_cast<int>(Scalar(
                            Co(), QStringLiteral("select max(invupdateid) from InvUpdate"))))});
    TCountScope there{other, std::nullopt};
    EXPECT_EQ(RowOf(a, there)->counted, 9.0);
    // The other location has no ledger rows for a, so its on-hand quantity is 0 while its count of
    // 9 is still kept.
    EXPECT_DOUBLE_EQ(RowOf(a, there)->onHand, 0);
    EXPECT_FALSE(inv_.SetCount(loc_, a, -1, 1));
    // A negative quantity and a serialized item are both refused.
    EXPECT_FALSE(inv_.SetCount(loc_, Item({.serialized = true}), 1, 1));
}

TEST_F(PhysicalInventory, ScannerFileIsCheckedLineByLineThenApplied) {
    // The tag makes the codes unique, so items made by other tests cannot match these lines.
    const QString tag = QString::number(++itemNo_);
    const int a = NewItem(Co(), "A" + tag, {.code = "C-A" + tag});
    const int b = NewItem(Co(), "B" + tag, {.code = "C-B" + tag});
    NewItem(Co(), "S" + tag, {.serialized = true, .code = "C-S" + tag});
    ledger_.AddToStock(a, 10, 1);
    // The header line is skipped and the empty line raises no problem, while C-A's two lines add
    // to 7.
    const QString good = QStringLiteral("code,quantity\nC-A%1,3\nC-B%1,2\n\nC-A%1,4\n").arg(tag);
    const TCountFileCheck check = inv_.CheckCountFile(good.toUtf8());
    ASSERT_TRUE(check.Clean());
    ASSERT_EQ(check.entries.size(), 2);
    EXPECT_DOUBLE_EQ(check.entries[0].qty, 7);  // summed over its lines

    const QString bad = QStringLiteral(
                            "C-A%1;1\nNOPE;1\nC-B%1;x\nC-S%1;1\nC-A%1;1;2\n"
                            "C-B%1;-2\n\"C-B%1\n")
                            .arg(tag);
    QList<int> lines;
    for (const TVoucherImportProblem& p : inv_.CheckCountFile(bad.toUtf8()).problems)
        lines << p.line;
    EXPECT_EQ(lines, (QList<int>{2, 3, 4, 5, 6, 7}));

    // Applying the good check takes a from 10 to 7 and b from nothing to 2, which makes two
    // adjustments.
    const TCountUpdateResult r = inv_.ApplyCountFile(loc_, check, 1);
    EXPECT_EQ(r.adjusted, 2);
    EXPECT_DOUBLE_EQ(OnHand(Co(), a, loc_), 7);
    EXPECT_DOUBLE_EQ(OnHand(Co(), b, loc_), 2);
}

TEST(CountSheet, LayoutsAndFormats) {
    QList<TCountRow> rows(2);
    rows[0] = {1,
               QStringLiteral("100"),
               QStringLiteral("Beans, dark"),
               QStringLiteral("kg"),
               std::nullopt,
               12.5};
    // The code "=2" tests the CSV formula guard; the unit is empty, and Cups is counted 4 against
    // 6 on hand.
    rows[1] = {2, QStringLiteral("=2"), QStringLiteral("Cups"), {}, 4.0, 6};
    const QString title = CountSheetTitle(QStringLiteral("Coffee"));
    EXPECT_EQ(title, QStringLiteral("Physical Inventory: Coffee"));
    EXPECT_EQ(CountSheetTitle({}), QStringLiteral("Physical Inventory"));

    const struct {
        TCountSheetLayout layout;
        int columns;
        QStringList cups;
    } cases[] = {
        {TCountSheetLayout::Blank, 4, {"=2", "Cups", "", "4"}},
        {TCountSheetLayout::OnHand, 5, {"=2", "Cups", "", "4", "6"}},
        {TCountSheetLayout::OnHandAndDiff, 6, {"=2", "Cups", "", "4", "6", "-2"}},
    };
    for (const auto& c : cases) {
        const TCountSheet s = BuildCountSheet(rows, c.layout, title, QStringLiteral("0.000"));
        EXPECT_EQ(s.columns.size(), c.columns);
        EXPECT_EQ(s.rows[1], c.cups);
        // The uncounted Beans row has an empty count cell in every layout.
        EXPECT_EQ(s.rows[0][3], QString());
    }
    const TCountSheet full =
        BuildCountSheet(rows, TCountSheetLayout::OnHandAndDiff, title, QStringLiteral("0.000"));
    EXPECT_EQ(full.rows[0][4], QStringLiteral("12.500"));
    const QString csv = CountSheetCsv(full);
    // The comma in the name is quoted, and the empty count and difference cells of the uncounted
    // row stay empty.
    EXPECT_TRUE(csv.contains(QStringLiteral("100,\"Beans, dark\",kg,,12.500,\r\n")));
    EXPECT_TRUE(csv.contains(QStringLiteral("'=2,Cups")));
    const QString text = CountSheetText(full);
    EXPECT_TRUE(text.startsWith(title + "\n"));
    // Fourteen underscores come from the minimum width of the count column.
    EXPECT_TRUE(text.contains(QStringLiteral("______________")));  // room to write the count
    EXPECT_TRUE(CountSheetHtml(full).contains(QStringLiteral("Beans, dark")));
}

}  // namespace
