/*
 * Tests for moving orders between tables and for splitting an order into a new one, run against
 * the demo store that OrderStoreTest shares across the suite. The fixture looks up tables "1" and
 * "2" by code and makes one item priced 2.5. TransferOrder is checked for refusals, plain moves,
 * merges the user agrees to, and orders closed on another workstation. TOrderSplit is checked for
 * moving units and whole lines both ways, keeping refund links, and cleaning up when it finishes
 * or is destroyed. Results are read back with direct SQL rather than through the store.
 */
#include "orders/order_moves.h"
#include "orders/refunds.h"

#include "order_store_fixture.h"

namespace {
class OrderMovesTest : public OrderStoreTest {
protected:
    // The base SetUp must run first because it builds store_. The database is shared by the whole
    // suite, so orders left by earlier tests would otherwise make a table look occupied and turn a
    // move into a merge question.
    void SetUp() override {
        OrderStoreTest::SetUp();
        table1_ = TableId("1");
        table2_ = TableId("2");
        item_ = NewItem("Move tea", 2.5);
        // Each test starts with the demo tables empty.
        TQuery(Co(), "update SOrder set tableid=null where tableid is not null").ExecSQL();
    }

    // An unknown code makes Scalar return a null QVariant, which toInt turns into 0.
    static int TableId(const QString& code) {
        return Scalar("select tableid from RTable where code=:c", {{"c", code}}).toInt();
    }

    // The default quantity of 2 is what later checks such as LineQty(order) == 2 rely on.
    int OrderOn(int tableId, int kind = otSalesOrder, double qty = 2) {
        int id = store_->MakeNewOrder(kind, tableId);
        store_->AddItemLine(id, item_, false, 0, {}, {}, qty);
        return id;
    }

    // coalesce makes an order with no lines, or a deleted order, read as 0 rather than null.
    static double LineQty(int orderId) {
        return Scalar("select coalesce(sum(qty), 0) from MenuItem where orderid=:o",
                      {{"o", orderId}})
            .toDouble();
    }

    // Filled in SetUp for each test. They stay 0 if a code or item is not found.
    int table1_ = 0, table2_ = 0, item_ = 0;
};
}  // namespace

TEST_F(OrderMovesTest, TransferRefusals) {
    const int order = OrderOn(table1_);
    struct Case {
        QString code;
        TTransferOutcome outcome;
        QString message;
    };
    // The quoted SQL text must be looked up as a plain code and find no table. " 1 " with spaces
    // is expected to resolve to table 1 and so be refused as the same table.
    for (const Case& c : {Case{"99", TTransferOutcome::NoSuchTable, "does not exist"},
                          Case{"' or 1=1 --", TTransferOutcome::NoSuchTable, "does not exist"},
                          Case{" 1 ", TTransferOutcome::SameTable, "same table"}}) {
        // Cleared per case so exactly one message is counted for each refusal.
        prompts_.Reset();
        const TTransferResult r =
            TransferOrder(Co(), *store_, prompts_, &totals_, order, table1_, c.code);
        EXPECT_EQ(r.outcome, c.outcome) << c.code.toStdString();
        ASSERT_EQ(prompts_.Messages().size(), 1);
        EXPECT_TRUE(prompts_.Messages()[0].contains(c.message))
            << prompts_.Messages()[0].toStdString();
    }
    // None of the refusals may have moved the order off table 1.
    EXPECT_EQ(Scalar("select tableid from SOrder where orderid=:o", {{"o", order}}).toInt(),
              table1_);
}

TEST_F(OrderMovesTest, TransferToFreeTableMovesTheOrder) {
    const int order = OrderOn(table1_);
    const TTransferResult r =
        TransferOrder(Co(), *store_, prompts_, &totals_, order, table1_, QStringLiteral("2"));
    EXPECT_EQ(r.outcome, TTransferOutcome::Moved);
    EXPECT_EQ(r.tableId, table2_);
    EXPECT_EQ(r.orderId, order);
    EXPECT_EQ(Scalar("select tableid from SOrder where orderid=:o", {{"o", order}}).toInt(),
              table2_);
    // A free destination needs no question.
    EXPECT_TRUE(prompts_.Questions().isEmpty());
}

TEST_F(OrderMovesTest, MergeMovesLinesPaymentsAndChargesThenDeletesTheEmptiedOrder) {
    // The destination holds 1 unit and the moved order 3, so the merged lines should total 4.
    const int dest = OrderOn(table2_, otSalesOrder, 1);
    const int order = OrderOn(table1_, otSalesOrder, 3);
    const int client = Scalar("select first 1 clientid from Client order by clientid").toInt();
    TQuery(Co(), QStringLiteral("update Client set accountbalance=5 where clientid=%1").arg(client))
        .ExecSQL();
    // Three payment rows with paidforid 0, 1 and 2. Only two are expected on the destination after
    // the merge.
    for (int paidFor : {0, 1, 2}) {
        TQuery p(Co(),
                 "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, status) values "
                 "(:o, :pf, 1, 1, 0)");
        p.Param("o", order).Param("pf", paidFor).ExecSQL();
    }
    TQuery charge(Co(),
                  "insert into ClientAccount (clientid, amount, movetypeid, moveorderid) values "
                  "(:c, 5, 0, :o)");
    charge.Param("c", client).Param("o", order).ExecSQL();

    // The scripted Yes answers the merge question.
    prompts_.Answer(TModalResult::Yes);
    const TTransferResult r =
        TransferOrder(Co(), *store_, prompts_, &totals_, order, table1_, QStringLiteral("2"));
    EXPECT_EQ(r.outcome, TTransferOutcome::Merged);
    EXPECT_EQ(r.orderId, dest);
    EXPECT_TRUE(prompts_.WasAsked("merge current order"));
    EXPECT_DOUBLE_EQ(LineQty(dest), 4);
    EXPECT_EQ(Scalar("select count(*) from SOrder where orderid=:o", {{"o", order}}).toInt(), 0);
    EXPECT_EQ(Scalar("select count(*) from OrderPmnt where orderid=:o", {{"o", dest}}).toInt(), 2);
    // The charge stays on the client's account, now with the merged order.
    EXPECT_EQ(
        Scalar("select count(*) from ClientAccount where moveorderid=:o", {{"o", dest}}).toInt(),
        1);
    // The balance stays 5, so re-linking the charge does not post it a second time.
    EXPECT_DOUBLE_EQ(
        Scalar("select accountbalance from Client where clientid=:c", {{"c", client}}).toDouble(),
        5);
    EXPECT_TRUE(totals_.orders.contains(dest));
}

TEST_F(OrderMovesTest, NoToTheMergeOrAQuoteOnTheTableMovesTheOrder) {
    // A quote on table 2 does not make the table occupied, so no merge is offered and the quote
    // keeps its 2 units.
    const int quote = OrderOn(table2_, otQuote);
    const int order = OrderOn(table1_);
    TTransferResult r =
        TransferOrder(Co(), *store_, prompts_, &totals_, order, table1_, QStringLiteral("2"));
    EXPECT_EQ(r.outcome, TTransferOutcome::Moved);
    EXPECT_TRUE(prompts_.Questions().isEmpty());  // a quote is not an order to merge into
    EXPECT_DOUBLE_EQ(LineQty(quote), 2);

    // Table 2 now holds the first order. Answering No to the merge still moves this one there as a
    // separate order.
    const int other = OrderOn(table1_);
    prompts_.Answer(TModalResult::No);
    r = TransferOrder(Co(), *store_, prompts_, &totals_, other, table1_, QStringLiteral("2"));
    EXPECT_EQ(r.outcome, TTransferOutcome::Moved);
    EXPECT_DOUBLE_EQ(LineQty(order), 2);
    EXPECT_DOUBLE_EQ(LineQty(other), 2);
}

TEST_F(OrderMovesTest, TransferOfAnOrderClosedElsewhereChangesNothing) {
    const int order = OrderOn(table1_);
    // Setting the status directly stands for another workstation closing the order.
    TQuery(Co(), QStringLiteral("update SOrder set status=1 where orderid=%1").arg(order))
        .ExecSQL();
    const TTransferResult r =
        TransferOrder(Co(), *store_, prompts_, &totals_, order, table1_, QStringLiteral("2"));
    EXPECT_EQ(r.outcome, TTransferOutcome::ClosedElsewhere);
    EXPECT_TRUE(prompts_.WasAsked("closed on another workstation"));
    EXPECT_EQ(Scalar("select tableid from SOrder where orderid=:o", {{"o", order}}).toInt(),
              table1_);
}

TEST_F(OrderMovesTest, SplitMovesUnitsAndLinesBothWays) {
    // The order gets two lines: 3 of item_ and 1 of the cake.
    const int order = OrderOn(table1_, otSalesOrder, 3);
    const int second = NewItem("Move cake", 4);
    store_->AddItemLine(order, second, false, 0, {}, {}, 1);
    int target = 0;
    {
        // Constructing the split already creates the target order, on the same table.
        TOrderSplit split(Co(), *store_, &totals_, order, otSalesOrder, table1_);
        target = split.TargetId();
        ASSERT_NE(target, 0);
        EXPECT_EQ(Scalar("select tableid from SOrder where orderid=:o", {{"o", target}}).toInt(),
                  table1_);
        const QList<TSplitLine> lines = split.Lines(order);
        ASSERT_EQ(lines.size(), 2);
        // With false only one unit moves: the source line drops from 3 to 2 and the target gets a
        // line of 1.
        EXPECT_TRUE(split.Move(order, lines[0].menuItemId, false));  // one of three
        EXPECT_DOUBLE_EQ(split.Lines(order)[0].qty, 2);
        ASSERT_EQ(split.Lines(target).size(), 1);
        EXPECT_DOUBLE_EQ(split.Lines(target)[0].qty, 1);
        EXPECT_TRUE(split.Move(order, lines[1].menuItemId, false));  // a single unit moves whole
        EXPECT_EQ(split.Lines(order).size(), 1);
        // And back: the whole line of the new order returns.
        const int back = split.Lines(target)[0].menuItemId;
        // true returns the whole line. Afterwards the order totals 3 units and the target keeps 1.
        EXPECT_TRUE(split.Move(target, back, true));
        EXPECT_FALSE(split.Move(order, back + 100000, true));  // not a line of the order
        // Finish ends the split and recalculates totals for both orders.
        split.Finish();
    }
    EXPECT_DOUBLE_EQ(LineQty(order), 2 + 1);
    EXPECT_DOUBLE_EQ(LineQty(target), 1);
    EXPECT_TRUE(totals_.orders.contains(target));
    EXPECT_TRUE(totals_.orders.contains(order));
}

// A refund line split between two orders still refunds the line it refunds, so what was
// refunded of the sale stays counted; a further unit joins the part moved before.
TEST_F(OrderMovesTest, SplittingARefundLineKeepsItsLink) {
    // The sale is closed so its line can be refunded. The refund line below covers all 3 units,
    // leaving nothing refundable.
    const int sale = OrderOn(table2_, otSalesOrder, 3);
    const int sold =
        Scalar("select max(menuitemid) from MenuItem where orderid=:o", {{"o", sale}}).toInt();
    TQuery(Co(), QStringLiteral("update SOrder set status=1 where orderid=%1").arg(sale)).ExecSQL();
    const int saleNo = Scalar("select orderno from SOrder where orderid=:o", {{"o", sale}}).toInt();
    const int order = store_->MakeNewOrder(otSalesOrder, table1_);
    TQuery ins(Co(),
               "insert into MenuItem (orderid, itemid, qty, price, status, refundorderid, "
               "refundmenuitemid, refundreason) values (:o, :i, 3, -2.5, 4, :s, :l, 'broken') "
               "returning menuitemid");
    ins.Param("o", order).Param("i", item_).Param("s", sale).Param("l", sold).ExecSQL();
    const int refundLine = ins.Field(0).AsInteger();
    ASSERT_TRUE(RefundableLines(Co(), saleNo, item_).isEmpty());

    TOrderSplit split(Co(), *store_, &totals_, order, otSalesOrder, table1_);
    const int target = split.TargetId();
    // Two one-unit moves. The second joins the line made by the first, and the target's single
    // line must carry price, status and all three refund fields.
    ASSERT_TRUE(split.Move(order, refundLine, false));
    ASSERT_TRUE(split.Move(order, refundLine, false));
    TQuery moved(Co(),
                 "select count(*), sum(qty), min(price), min(status), min(refundmenuitemid), "
                 "min(refundorderid), min(refundreason) from MenuItem where orderid=:o");
    moved.Param("o", target).Open();
    EXPECT_EQ(moved.Field(0).AsInteger(), 1);  // the second unit joined the first
    EXPECT_DOUBLE_EQ(moved.Field(1).AsFloat(), 2);
    EXPECT_DOUBLE_EQ(moved.Field(2).AsFloat(), -2.5);
    EXPECT_EQ(moved.Field(3).AsInteger(), 4);
    EXPECT_EQ(moved.Field(4).AsInteger(), sold);
    EXPECT_EQ(moved.Field(5).AsInteger(), sale);
    EXPECT_EQ(moved.Field(6).AsString(), QStringLiteral("broken"));
    // 1 unit left on the order plus 2 moved still count as 3 refunded.
    EXPECT_TRUE(RefundableLines(Co(), saleNo, item_).isEmpty()) << "3 of 3 are refunded";
}

// After moving the only line out and back, the target is empty. The destructor, with no Finish,
// must delete it.
TEST_F(OrderMovesTest, SplitLeavesNoEmptyOrderBehind) {
    const int order = OrderOn(table1_);
    int target = 0;
    {
        TOrderSplit split(Co(), *store_, &totals_, order, otSalesOrder, table1_);
        target = split.TargetId();
        const int line = split.Lines(order)[0].menuItemId;
        EXPECT_TRUE(split.Move(order, line, true));
        // The same line id is used, since a whole-line move is expected to keep the line's id.
        EXPECT_TRUE(split.Move(split.TargetId(), line, true));
    }  // the destructor ends it
    EXPECT_EQ(Scalar("select count(*) from SOrder where orderid=:o", {{"o", target}}).toInt(), 0);
    EXPECT_DOUBLE_EQ(LineQty(order), 2);
}

// The split is opened before the close, so Move must recheck the status each time. It refuses with
// the closed message and leaves the quantity at 2.
TEST_F(OrderMovesTest, SplitRefusesOnceTheOrderWasClosedElsewhere) {
    const int order = OrderOn(table1_);
    TOrderSplit split(Co(), *store_, &totals_, order, otSalesOrder, table1_);
    TQuery(Co(), QStringLiteral("update SOrder set status=1 where orderid=%1").arg(order))
        .ExecSQL();
    EXPECT_FALSE(split.Move(order, split.Lines(order)[0].menuItemId, true));
    EXPECT_TRUE(prompts_.WasAsked("closed on another workstation"));
    EXPECT_DOUBLE_EQ(LineQty(order), 2);
}
