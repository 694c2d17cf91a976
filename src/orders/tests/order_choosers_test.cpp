/*
 * Checks the lookups behind the order choosers against the fixture's database: searching clients
 * by typed text, giving an order a client together with that client's discount, and picking items
 * and workers through scripted list prompts. NewClient writes Client rows directly and returns the
 * generated id. Ids reduces a choice list to its ids so that membership and order can be checked.
 */
#include "orders/order_choosers.h"

#include "order_store_fixture.h"

namespace {
class OrderChoosersTest : public OrderStoreTest {
protected:
    // The insert uses a returning clause, so the new id is read from the same query. The tests
    // pass QVariant() as discPerc for a client that has no discount.
    static int NewClient(const QString& fname, const QString& lname, const QVariant& discPerc) {
        TQuery q(Co(),
                 "insert into Client (fname, lname, disc_perc) values (:f, :l, :d) returning "
                 "clientid");
        q.Param("f", fname).Param("l", lname).Param("d", discPerc).ExecSQL();
        return q.FieldByName("clientid").AsInteger();
    }
};

QList<int> Ids(const QList<TChoice>& rows) {
    QList<int> ids;
    for (const TChoice& r : rows) ids << r.id;
    return ids;
}
}  // namespace

TEST_F(OrderChoosersTest, ClientSearchMatchesTypedTextOnly) {
    const int plain = NewClient("Annwyl", "Zed_ski", 0);
    const int other = NewClient("Bob", "Zedxski", 0);
    EXPECT_TRUE(Ids(FindClients(Co(), "zed_")).contains(plain));
    EXPECT_FALSE(Ids(FindClients(Co(), "zed_")).contains(other));  // "_" is not a wildcard
    EXPECT_EQ(Ids(FindClients(Co(), "ANNWYL")).value(0), plain);
    // Used as a LIKE pattern, "%" alone would match every name. An empty result for it and for the
    // quote and backslash texts shows that the typed text is matched as plain text.
    for (const char* odd : {"%", "' or 1=1 --", "\\"})
        EXPECT_TRUE(FindClients(Co(), odd).isEmpty()) << odd;
    // The third argument caps the number of rows returned.
    EXPECT_LE(FindClients(Co(), {}, 1).size(), 1);
}

TEST_F(OrderChoosersTest, ClientOfAnOrderBringsItsDiscountWhenItHasOneEvenZero) {
    const int withDisc = NewClient("Cy", "Rate", 5);
    const int noDisc = NewClient("Di", "None", QVariant());
    const int zeroDisc = NewClient("Ed", "Zero", 0);
    const int order = store_->MakeNewOrder(otSalesOrder);
    TQuery(Co(), QStringLiteral("update SOrder set disc_perc=2 where orderid=%1").arg(order))
        .ExecSQL();
    const auto orderPercent = [&] {
        return Scalar("select disc_perc from SOrder where orderid=:o", {{"o", order}}).toDouble();
    };
    // The client with no discount leaves the order's 2 in place. The 5 then replaces it, and so
    // does the third client's 0, because zero counts as a discount that the client has.
    SetOrderClient(Co(), order, noDisc);
    EXPECT_EQ(Scalar("select clientid from SOrder where orderid=:o", {{"o", order}}).toInt(),
              noDisc);
    EXPECT_DOUBLE_EQ(orderPercent(), 2);
    SetOrderClient(Co(), order, withDisc);
    EXPECT_DOUBLE_EQ(orderPercent(), 5);
    SetOrderClient(Co(), order, zeroDisc);
    EXPECT_DOUBLE_EQ(orderPercent(), 0);
    // A closed order keeps its client.
    TQuery(Co(), QStringLiteral("update SOrder set status=1 where orderid=%1").arg(order))
        .ExecSQL();
    SetOrderClient(Co(), order, noDisc);
    EXPECT_EQ(Scalar("select clientid from SOrder where orderid=:o", {{"o", order}}).toInt(),
              zeroDisc);
}

TEST_F(OrderChoosersTest, ItemAndWorkerChoicesGoThroughTheList) {
    const int tea = NewItem("Chooser tea", 1);
    NewItem("Chooser tea cake", 2);
    // "chooser TEA" matches both tea items, so the list is shown and the scripted answer takes its
    // first row.
    prompts_.AnswerChoice(0);
    EXPECT_EQ(ChooseItemByName(Co(), prompts_, "chooser TEA"), tea);
    prompts_.AnswerCancel();
    EXPECT_EQ(ChooseItemByName(Co(), prompts_, "chooser"), 0);
    EXPECT_EQ(ChooseItemByName(Co(), prompts_, "no such item at all"), 0);
    EXPECT_TRUE(prompts_.WasAsked("No item found."));

    // With sales locations the list offers only the items sold at this workstation's location.
    Co().Execute("insert into ItemSalesLoc (itemid, saleslocid) values (:i, 78)", {{"i", tea}});
    QStringList offered;
    for (const TChoice& c : FindItemsByName(Co(), "chooser tea", 78)) offered << c.text;
    EXPECT_EQ(offered, QStringList{"Chooser tea"});
    EXPECT_TRUE(FindItemsByName(Co(), "chooser tea", 79).isEmpty());
    EXPECT_EQ(FindItemsByName(Co(), "chooser tea").size(), 2);

    TPromptWorkerChooser workers(Co(), prompts_);
    // The worker list is expected in login order, so row 0 is the first worker by login.
    const int first = Scalar("select first 1 workerid from Worker order by login").toInt();
    prompts_.AnswerChoice(0);
    EXPECT_EQ(workers.ChooseWorker(std::nullopt), first);
    prompts_.AnswerCancel();
    EXPECT_FALSE(workers.ChooseWorker(first).has_value());
}
