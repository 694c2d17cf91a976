// Turnover table, the order's discount as the dialogs set it, predefined discounts.
#include <gtest/gtest.h>

#include "clients/client_pricing.h"
#include "orders/tests/orders_test_db.h"
#include "support/scripted_prompts.h"

namespace {

// Each case gives a text, the pairs expected in order and the skip count expected. A pair whose
// threshold does not parse is dropped and counts one skip, as "abc;7" shows. A threshold left
// without its discount also counts one. Empty cells read as 0, and a trailing separator adds
// nothing.
TEST(TurnoverTable, ParsesPairsAndLeavesOutWhatIsNotANumber) {
    struct {
        const char* text;
        QList<std::pair<double, double>> steps;
        int skipped;
    } cases[] = {
        {"1000;5;5000;10", {{1000, 5}, {5000, 10}}, 0},
        {"1000;5;5000;10;", {{1000, 5}, {5000, 10}}, 0},
        {" 1000 ; 5.5 ", {{1000, 5.5}}, 0},
        {";5;200;", {{0, 5}, {200, 0}}, 0},  // empty cells read as 0
        {"1000;5;abc;7;5000;10", {{1000, 5}, {5000, 10}}, 1},
        {"1000;5;5000", {{1000, 5}}, 1},  // a threshold without its discount
        {"1000;x", {}, 1},
        {"", {}, 0},
        {"   ", {}, 0},
    };
    for (const auto& c : cases) {
        // skipped starts at -1 so the test fails if ParseTurnoverDiscount never writes the count,
        // even where the expected count is 0.
        int skipped = -1;
        const auto steps = ParseTurnoverDiscount(c.text, &skipped);
        ASSERT_EQ(steps.size(), c.steps.size()) << c.text;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            EXPECT_DOUBLE_EQ(steps[i].Turnover, c.steps[i].first) << c.text;
            EXPECT_DOUBLE_EQ(steps[i].Discount, c.steps[i].second) << c.text;
        }
        EXPECT_EQ(skipped, c.skipped) << c.text;
    }
}

// A grid row with either cell empty is dropped, so only 1000/5 and 5000/10 of the four rows
// survive. Formatting writes no trailing zeros, so 10.5 comes back unchanged.
TEST(TurnoverTable, GridRowsNeedBothCellsAndRoundTripThroughText) {
    const auto steps =
        TurnoverStepsFromGrid({{"1000", "5"}, {"", "7"}, {"3000", ""}, {"5000", "10"}});
    EXPECT_EQ(FormatTurnoverDiscount(steps), "1000;5;5000;10");
    EXPECT_EQ(FormatTurnoverDiscount(ParseTurnoverDiscount("1000;5;5000;10.5")),
              "1000;5;5000;10.5");
}

// Thresholds are exclusive: exactly 1000.00 gets 0 and 1000.01 gets 5.
TEST(TurnoverTable, StrictlyAboveAThresholdAndLastExceededPairWins) {
    const auto steps = ParseTurnoverDiscount("1000;5;5000;10");
    EXPECT_EQ(TurnoverDiscountFor(steps, 999.99), 0);
    EXPECT_EQ(TurnoverDiscountFor(steps, 1000.00), 0);
    EXPECT_EQ(TurnoverDiscountFor(steps, 1000.01), 5);
    EXPECT_EQ(TurnoverDiscountFor(steps, 6000), 10);
    // Unsorted: the last exceeded pair in list order.
    EXPECT_EQ(TurnoverDiscountFor(ParseTurnoverDiscount("5000;10;1000;5"), 6000), 5);
}

// Every case starts from type 0, rate 0.3, amount 7 and predefined key 4, so an unchanged field
// shows what the typed value left alone. A currency value sets Amount and keeps Rate 0.3. A
// percentage "10" sets Rate 0.1 and keeps Amount 7. Text that does not parse zeroes both Amount
// and Rate.
TEST(OrderDiscount, TypedValues) {
    struct {
        int type;
        const char* text;
        double amount, rate;
    } cases[] = {
        {1, "2.5", 2.5, 0.3},                        // currency: the fraction is left to the totals
        {1, "", 0, 0.3},                             // empty counts as 0
        {0, "10", 7, 0.1},    {0, "7,5", 7, 0.075},  // a decimal comma
        {0, "abc", 0, 0},                            // does not parse: both 0
        {1, "1.2.3", 0, 0},
    };
    for (const auto& c : cases) {
        TOrderDiscount d{0, 0.3, 7, 4};
        ApplyTypedDiscount(d, c.type, c.text);
        EXPECT_EQ(d.DiscTypeId, c.type) << c.text;
        EXPECT_DOUBLE_EQ(d.Amount, c.amount) << c.text;
        EXPECT_DOUBLE_EQ(d.Rate, c.rate) << c.text;
        EXPECT_EQ(d.OrderDiscId, 4) << c.text;  // a typed discount keeps the predefined one
    }
    // The field text follows the type. Currency shows Amount as stored (2.5), and percentage shows
    // Rate times 100 (0.15 gives "15").
    EXPECT_EQ(DiscountFieldText({1, 0.1, 2.5, {}}), "2.5");
    EXPECT_EQ(DiscountFieldText({0, 0.15, 2.5, {}}), "15");
}

// For a type 0 entry the value is a percentage turned into a rate (15 gives 0.15). For type 1 it
// is the amount. In both cases the entry's key becomes OrderDiscId.
TEST(OrderDiscount, PredefinedDiscountSetsTypeValueAndKey) {
    TOrderDiscount d;
    ApplyPredefinedDiscount(d, {3, "Staff", 15, "", 0});
    EXPECT_EQ(d.DiscTypeId, 0);
    EXPECT_DOUBLE_EQ(d.Rate, 0.15);
    EXPECT_EQ(d.OrderDiscId, 3);
    ApplyPredefinedDiscount(d, {4, "Coupon", 2, "", 1});
    EXPECT_EQ(d.DiscTypeId, 1);
    EXPECT_DOUBLE_EQ(d.Amount, 2);
    EXPECT_EQ(d.OrderDiscId, 4);

    // With CurrencyAlign 1 the sign comes first with a space, and the amount uses CurrencyFormat
    // "0.00". A percentage entry shows its value followed by " %" without that format.
    TCurrencySettings money;
    money.CurrencySign = "$";
    money.CurrencyAlign = 1;
    money.CurrencyFormat = "0.00";
    EXPECT_EQ(OrderDiscLabel({4, "Coupon", 2, "", 1}, money), "$ 2.00");
    EXPECT_EQ(OrderDiscLabel({3, "Staff", 12.5, "", 0}, money), "12.5 %");
}

// The orders test database fixture, reused for its AddClient, AddOrder and Value helpers.
class ClientPricingDb : public OrdersDb {};

TEST_F(ClientPricingDb, TurnoverUpdatesTheClientsDiscount) {
    const auto steps = ParseTurnoverDiscount("1000;5;5000;10");
    // withSales makes a client with the given discount (a null QVariant leaves it unset), one
    // order of the given total and a quote of 100000. Only the order's total decides the outcomes
    // below.
    const auto withSales = [&](double total, const QVariant& disc) {
        const int client = AddClient(0, disc);
        const int order = AddOrder(1, client);
        C().Execute("update SOrder set total = :t where orderid = :o",
                    {{"t", total}, {"o", order}});
        // A quote never counts.
        const int quote = AddOrder(0, client, 0);
        C().Execute("update SOrder set total = 100000 where orderid = :o", {{"o", quote}});
        return client;
    };
    const auto disc = [&](int client) {
        return Value("select disc_perc from Client where clientid = :c", {{"c", client}});
    };
    // 1000.00 exceeds no threshold, so the stored 3 is Kept.
    int c = withSales(1000.00, 3);
    EXPECT_EQ(UpdateClientDiscountFromTurnover(C(), steps, c), TTurnoverUpdate::Kept);
    EXPECT_EQ(disc(c).toDouble(), 3);
    c = withSales(1000.01, QVariant());
    EXPECT_EQ(UpdateClientDiscountFromTurnover(C(), steps, c), TTurnoverUpdate::Changed);
    EXPECT_EQ(disc(c).toDouble(), 5);
    // 2000 lies in the 5 band, so a stored 10 is lowered to 5 and reported as Changed.
    c = withSales(2000, 10);  // a lower band lowers the discount
    EXPECT_EQ(UpdateClientDiscountFromTurnover(C(), steps, c), TTurnoverUpdate::Changed);
    EXPECT_EQ(disc(c).toDouble(), 5);
    c = withSales(500, 10);  // below every threshold: kept
    EXPECT_EQ(UpdateClientDiscountFromTurnover(C(), steps, c), TTurnoverUpdate::Kept);
    EXPECT_EQ(disc(c).toDouble(), 10);
    // 6000 gives 10, equal to the stored 10, so the result is Kept.
    c = withSales(6000, 10);
    EXPECT_EQ(UpdateClientDiscountFromTurnover(C(), steps, c), TTurnoverUpdate::Kept);
    // A client with no orders gets NoSales rather than Kept.
    const int noSales = AddClient(0, 2);
    EXPECT_EQ(UpdateClientDiscountFromTurnover(C(), steps, noSales), TTurnoverUpdate::NoSales);
}

// The list is ordered by name, so Coupon comes before Staff. PredefinedDiscountIndex returns a
// key's position in the list, and 0 when no key is given.
TEST_F(ClientPricingDb, PredefinedDiscountsListAddEditDelete) {
    const int a = InsertOrderDisc(C(), {0, "Staff", 15, "employees", 0});
    const int b = InsertOrderDisc(C(), {0, "Coupon", 2, "", 1});
    auto list = LoadOrderDiscs(C());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].OrderDiscId, b);  // by name
    EXPECT_EQ(list[1].Note, "employees");
    EXPECT_EQ(PredefinedDiscountIndex(list, a), 1);
    EXPECT_EQ(PredefinedDiscountIndex(list, std::nullopt), 0);

    list[1].Perc = 20;
    UpdateOrderDisc(C(), list[1]);
    EXPECT_DOUBLE_EQ(LoadOrderDiscs(C())[1].Perc, 20);

    // DeleteOrderDisc asks first. No returns false and deletes nothing, while Yes deletes, and the
    // question names the entry.
    TScriptedPrompts prompts;
    prompts.Answer(TModalResult::No);
    EXPECT_FALSE(DeleteOrderDisc(C(), prompts, list[1]));
    prompts.Answer(TModalResult::Yes);
    EXPECT_TRUE(DeleteOrderDisc(C(), prompts, list[1]));
    EXPECT_EQ(prompts.Messages().last(), "Are you sure you want to delete Staff?");
    EXPECT_EQ(LoadOrderDiscs(C()).size(), 1);
}

}  // namespace
