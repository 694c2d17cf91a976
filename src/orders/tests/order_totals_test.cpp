// Order totals as a pure computation: each case is an order (lines and header values) with a
// few settings changed from a plain base, and the figures that must come out.
#include <gtest/gtest.h>

#include <functional>

#include "orders/order_totals.h"

namespace {

TTotalsLine Line(double price, double qty, bool taxable = true, bool disc = true) {
    TTotalsLine l;
    l.Price = price;
    l.Qty = qty;
    l.NonDisc = !disc;
    l.ApplyTax = {taxable, taxable, taxable, taxable};
    return l;
}

// Tax 1 on at 6.5 % (added), everything else off, amounts with two decimals.
TTotalsSettings BaseSettings() {
    TTotalsSettings s;
    TTaxSettings& t = s.Taxes;
    t.TaxesAreIncluded = false;
    t.IncludedOnSubtotal = false;
    t.CalcTax = true;
    t.CalcTax2 = t.CalcTax3 = t.CalcTax4 = false;
    t.TaxRate = 6.5;
    t.TaxRate2 = t.TaxRate3 = t.TaxRate4 = 0;
    t.TaxFormula2 = 0;
    t.ExemLimit2 = t.ExemLimit3 = t.ExemLimit4 = 0;
    t.CalcTips = false;
    t.TipsRate = 0;
    t.TipsCalcMethod = kTipsAutomatic;
    t.TipsAreTaxable = false;
    t.TipsExemLimit = 0;
    t.TipsAreDiscountable = true;
    s.Currency.CurrencyFormat = QStringLiteral("0.00");
    s.AutoSelectTable = true;
    s.UseIndividualTips = false;
    s.TotalRoundAmount = 0;
    s.TotalRoundMethod = 0;
    s.UseLoyaltyPointsProgram = false;
    s.CurrToPointsRate = 10;
    return s;
}

using TSetup = std::function<void(TTotalsInput&, TTotalsSettings&)>;

struct TCase {
    const char* name;
    QList<TTotalsLine> lines;
    TSetup setup;
    QList<std::pair<QString, double>> expected;
};

// The percent is stored as a fraction in DiscRate, so 10 becomes 0.1. Worked cases: 10 % of the
// discountable 10 gives 1 and leaves 14; on a 10 sale with a -4 refund line, 10 % of the subtotal
// 6 gives 0.6, taxable 5.4 and tax 0.351, which rounds to 0.35; 150 % is capped at a rate of 1; -5
// % of 20 gives a discount of -1 and 21 after it.
void PercentDiscount(TTotalsInput& in, double percent) {
    in.Order.DiscTypeId = 0;
    in.Order.DiscRate = percent / 100;
}

// DiscTypeId 1 takes a fixed amount. The rate is the amount over the discountable sum (2 / 8 =
// 0.25), or 0 when nothing is discountable. The amount is capped at the discountable sum (20
// becomes 10), or at the order when nothing is discountable (20 becomes 8). Taxable1 shrinks only
// through the rate, so with rate 0 tax is still 6.5 % of 8, which is 0.52.
void CurrencyDiscount(TTotalsInput& in, double amount) {
    in.Order.DiscTypeId = 1;
    in.Order.DiscAmount = amount;
}

// Worked case: 15 % of 15 is 2.25, which the total adds on top of tax (15 + 0.98 + 2.25 = 18.23)
// while net stays 15.
void AutomaticTips(TTotalsSettings& s, double rate) {
    s.Taxes.CalcTips = true;
    s.Taxes.TipsRate = rate;
    s.Taxes.TipsCalcMethod = kTipsAutomatic;
}

// Used by cases that run on the base settings and the lines as given.
const auto kNone = [](TTotalsInput&, TTotalsSettings&) {};

// Each case's expected list checks only the figures named in it; the lookup below reads no other
// figure, so each case pins just what it is about.
QList<TCase> Cases() {
    // 10 × 1 + 2.5 × 2 = 15, with both lines taxable and discountable. With added tax, 6.5 % of 15
    // is 0.975, stored as 0.98, for a total of 15.98. With included tax, 15 - 15 / 1.065 = 0.9155
    // gives 0.92 and a net of 14.08.
    const QList<TTotalsLine> fifteen{Line(10, 1), Line(2.5, 2)};
    return {
        {"AddedTax",
         fifteen,
         kNone,
         {{"subtotal", 15},
          {"tax1", 0.98},
          {"taxestotal", 0.98},
          {"total", 15.98},
          {"net", 15},
          {"taxable1", 15},
          {"nettaxable1", 15}}},
        {"IncludedTax",
         fifteen,
         [](TTotalsInput&, TTotalsSettings& s) { s.Taxes.TaxesAreIncluded = true; },
         {{"tax1", 0.92}, {"total", 15}, {"net", 14.08}, {"taxable1", 15}, {"nettaxable1", 14.08}}},
        {"IncludedOnSubtotal",
         fifteen,
         [](TTotalsInput&, TTotalsSettings& s) {
             // Here tax is reckoned on the subtotal as if added (0.975 gives 0.98) and then taken
             // out of the 15 total, so net is 14.02 rather than the 14.08 that dividing by 1.065
             // gives.
             s.Taxes.TaxesAreIncluded = s.Taxes.IncludedOnSubtotal = true;
         },
         {{"tax1", 0.98}, {"total", 15}, {"net", 14.02}}},
        {"IncludedTaxOfRateZero",
         fifteen,
         [](TTotalsInput&, TTotalsSettings& s) {
             s.Taxes.TaxesAreIncluded = true;
             // At rate 0 nothing is taken out of an included total: tax1 is 0 and net equals the
             // total of 15.
             s.Taxes.TaxRate = 0;
         },
         {{"tax1", 0}, {"total", 15}, {"net", 15}}},
        {"PercentDiscountWithNonDiscountableLine",
         {Line(10, 1), Line(5, 1, true, false)},
         [](TTotalsInput& in, TTotalsSettings&) { PercentDiscount(in, 10); },
         {{"subtotal", 15},
          {"discountable", 10},
          {"discount", 1},
          {"discountrate", 0.1},
          {"afterdiscount", 14},
          {"taxable1", 14},
          {"tax1", 0.91},
          {"total", 14.91}}},
        {"CurrencyDiscountGivesFraction",
         {Line(8, 1), Line(4, 1, true, false)},
         [](TTotalsInput& in, TTotalsSettings&) { CurrencyDiscount(in, 2); },
         {{"discountable", 8},
          {"discount", 2},
          {"discountrate", 0.25},
          {"afterdiscount", 10},
          {"taxable1", 10},
          {"tax1", 0.65},
          {"total", 10.65}}},
        {"CurrencyDiscountWithoutDiscountableAmount",
         {Line(8, 1, true, false)},
         [](TTotalsInput& in, TTotalsSettings&) { CurrencyDiscount(in, 2); },
         {{"discountable", 0},
          {"discount", 2},
          {"discountrate", 0},
          {"afterdiscount", 6},
          {"taxable1", 8},
          {"tax1", 0.52},
          {"total", 6.52}}},
        // A discount never takes the total below zero.
        {"CurrencyDiscountAboveTheOrder",
         fifteen,
         [](TTotalsInput& in, TTotalsSettings&) { CurrencyDiscount(in, 20); },
         {{"discount", 15}, {"discountrate", 1}, {"afterdiscount", 0}, {"tax1", 0}, {"total", 0}}},
        {"CurrencyDiscountAboveTheDiscountableAmount",
         {Line(10, 1), Line(4, 1, true, false)},
         [](TTotalsInput& in, TTotalsSettings&) { CurrencyDiscount(in, 20); },
         {{"discount", 10}, {"afterdiscount", 4}, {"tax1", 0.26}, {"total", 4.26}}},
        {"CurrencyDiscountAboveAnOrderWithoutDiscountableAmount",
         {Line(8, 1, true, false)},
         [](TTotalsInput& in, TTotalsSettings&) { CurrencyDiscount(in, 20); },
         {{"discount", 8}, {"afterdiscount", 0}, {"tax1", 0.52}, {"total", 0.52}}},
        {"PercentDiscountAboveAHundred",
         fifteen,
         [](TTotalsInput& in, TTotalsSettings&) { PercentDiscount(in, 150); },
         {{"discount", 15}, {"discountrate", 1}, {"tax1", 0}, {"total", 0}}},
        {"NegativePercentIsSurcharge",
         {Line(20, 1, false)},
         [](TTotalsInput& in, TTotalsSettings&) { PercentDiscount(in, -5); },
         {{"discount", -1}, {"afterdiscount", 21}, {"tax1", 0}, {"total", 21}}},
        {"ExemptionLimitReachedExactly",
         {Line(100, 1)},
         [](TTotalsInput&, TTotalsSettings& s) {
             // Tax 1 is off, so tax 3 stands alone. An amount equal to the limit of 100 is not
             // above it, so tax3 is 0 while taxable3 still reports 100.
             s.Taxes.CalcTax = false;
             s.Taxes.CalcTax3 = true;
             s.Taxes.TaxRate3 = 8;
             s.Taxes.ExemLimit3 = 100;
         },
         {{"tax3", 0}, {"taxable3", 100}, {"total", 100}}},
        {"ExemptionLimitPassed",
         {Line(100.01, 1)},
         [](TTotalsInput&, TTotalsSettings& s) {
             // 100.01 is above the limit, so 8 % gives 8.0008, which rounds to 8.00, and the total
             // is 108.01.
             s.Taxes.CalcTax = false;
             s.Taxes.CalcTax3 = true;
             s.Taxes.TaxRate3 = 8;
             s.Taxes.ExemLimit3 = 100;
         },
         {{"tax3", 8.00}, {"taxable3", 100.01}, {"total", 108.01}}},
        {"ExemptionComparedBeforeDiscount",
         {Line(110, 1)},
         [](TTotalsInput& in, TTotalsSettings& s) {
             // The limit is checked against 110 before the 50 % discount, so tax 4 applies
             // although the taxable 55 is under 100: 10 % of 55 is 5.5, and the total is 55 + 5.5
             // = 60.5.
             PercentDiscount(in, 50);
             s.Taxes.CalcTax = false;
             s.Taxes.CalcTax4 = true;
             s.Taxes.TaxRate4 = 10;
             s.Taxes.ExemLimit4 = 100;
         },
         {{"taxable4", 55}, {"tax4", 5.5}, {"total", 60.5}}},
        {"FlatTax",
         fifteen,
         [](TTotalsInput&, TTotalsSettings& s) {
             // With formula 2 the rate itself is the tax amount: tax2 is 2 whatever the order's
             // size, and the total is 15 + 0.98 + 2 = 17.98.
             s.Taxes.CalcTax2 = true;
             s.Taxes.TaxFormula2 = 2;
             s.Taxes.TaxRate2 = 2;
         },
         {{"tax1", 0.98}, {"tax2", 2}, {"total", 17.98}}},
        {"FlatTaxOffByOrderType",
         fifteen,
         [](TTotalsInput& in, TTotalsSettings& s) {
             s.Taxes.CalcTax2 = true;
             s.Taxes.TaxFormula2 = 2;
             s.Taxes.TaxRate2 = 2;
             // The second OrderTypeCalcTax flag turns tax 2 off for this order. The base
             // AutoSelectTable is true, so the order type counts without a client type.
             in.Order.HasOrderType = true;
             in.Order.OrderTypeCalcTax = {true, false, true, true};
         },
         {{"tax2", 0}, {"total", 15.98}}},
        {"OrderTypeIgnoredWithoutAutoSelectTableOrClientType",
         fifteen,
         [](TTotalsInput& in, TTotalsSettings& s) {
             // All four order type flags are off, yet tax1 is still 0.98, so the order type is not
             // consulted here.
             s.AutoSelectTable = false;
             in.Order.HasOrderType = true;
             in.Order.OrderTypeCalcTax = {false, false, false, false};
         },
         {{"tax1", 0.98}}},
        {"OrderTypeUsedWithClientType",
         fifteen,
         [](TTotalsInput& in, TTotalsSettings& s) {
             // With a client type the same flags apply: tax 1 is off and its taxable amount reads
             // 0 as well.
             s.AutoSelectTable = false;
             in.Order.HasOrderType = in.Order.HasClientType = true;
             in.Order.OrderTypeCalcTax = {false, false, false, false};
         },
         {{"tax1", 0}, {"taxable1", 0}, {"total", 15}}},
        {"Formula1BelowExemptionLimit",
         {Line(40, 1)},
         [](TTotalsInput&, TTotalsSettings& s) {
             // Tax1 is 10 % of 40, which is 4. Tax 2 is 0 because 40 is under its limit of 50, yet
             // taxable2 still reads 40.
             s.Taxes.TaxRate = 10;
             s.Taxes.CalcTax2 = true;
             s.Taxes.TaxRate2 = 5;
             s.Taxes.TaxFormula2 = 1;
             s.Taxes.ExemLimit2 = 50;
         },
         {{"tax1", 4}, {"tax2", 0}, {"taxable2", 40}, {"total", 44}}},
        {"Formula1AboveExemptionLimit",
         {Line(60, 1)},
         [](TTotalsInput&, TTotalsSettings& s) {
             // Formula 1 taxes the amount plus tax 1: 5 % of (60 + 6) is 3.3, and the total is 60
             // + 6 + 3.3 = 69.3.
             s.Taxes.TaxRate = 10;
             s.Taxes.CalcTax2 = true;
             s.Taxes.TaxRate2 = 5;
             s.Taxes.TaxFormula2 = 1;
             s.Taxes.ExemLimit2 = 50;
         },
         {{"tax1", 6}, {"tax2", 3.3}, {"total", 69.3}}},
        {"Formula3TaxOnTax",
         {Line(60, 1)},
         [](TTotalsInput&, TTotalsSettings& s) {
             // Formula 3 taxes tax 1 alone: 5 % of 6 is 0.3.
             s.Taxes.TaxRate = 10;
             s.Taxes.CalcTax2 = true;
             s.Taxes.TaxRate2 = 5;
             s.Taxes.TaxFormula2 = 3;
         },
         {{"tax1", 6}, {"tax2", 0.3}, {"total", 66.3}}},
        {"Formula4TaxableAmountItself",
         {Line(60, 1)},
         [](TTotalsInput&, TTotalsSettings& s) {
             // Formula 4 gives the taxable amount itself as tax2, and the rate of 5 plays no part:
             // tax2 is 60 and the total is 120.
             s.Taxes.CalcTax = false;
             s.Taxes.CalcTax2 = true;
             s.Taxes.TaxRate2 = 5;
             s.Taxes.TaxFormula2 = 4;
         },
         {{"tax2", 60}, {"total", 120}}},
        {"IncludedTaxWithDiscountAndTaxableTips",
         {Line(100, 1)},
         [](TTotalsInput& in, TTotalsSettings& s) {
             // Trace: 100 less 10 % is 90, and the tips are 10 % of 90, which is 9. Taxable1 is 90
             // + 9 = 99, and the included tax is 99 - 99 / 1.1 = 9, leaving a net taxable of 90.
             // The total stays 90, and net is 90 - 9 - 9 = 72.
             PercentDiscount(in, 10);
             AutomaticTips(s, 10);
             s.Taxes.TipsAreTaxable = true;
             s.Taxes.TaxesAreIncluded = true;
             s.Taxes.TaxRate = 10;
         },
         {{"afterdiscount", 90},
          {"tipsbase", 90},
          {"tips", 9},
          {"tipsperc", 10},
          {"taxable1", 99},
          {"tax1", 9},
          {"nettaxable1", 90},
          {"total", 90},
          {"net", 72}}},
        {"AutomaticTipsAdded",
         fifteen,
         [](TTotalsInput&, TTotalsSettings& s) { AutomaticTips(s, 15); },
         {{"tips", 2.25}, {"tipsperc", 15}, {"total", 18.23}, {"net", 15}}},
        {"TipsOnSubtotalWhenNotDiscountable",
         {Line(100, 1, false)},
         [](TTotalsInput& in, TTotalsSettings& s) {
             // Tips that are not discountable take the subtotal of 100 as their base, not the 90
             // after discount. The line is not taxable, so the total is 90 + 10 = 100.
             PercentDiscount(in, 10);
             AutomaticTips(s, 10);
             s.Taxes.TipsAreDiscountable = false;
         },
         {{"tipsbase", 100}, {"tips", 10}, {"total", 100}}},
        {"TipsBelowExemptionLimit",
         fifteen,
         [](TTotalsInput&, TTotalsSettings& s) {
             // 15 % of 15 is 2.25, which is under TipsExemLimit 20, so no tips are charged;
             // tipsperc still reports 15 and the total is 15.98.
             AutomaticTips(s, 15);
             s.Taxes.TipsExemLimit = 20;
         },
         {{"tips", 0}, {"tipsperc", 15}, {"total", 15.98}}},
        {"NoTipsForOrderTypeWithoutChargeTips",
         fifteen,
         [](TTotalsInput& in, TTotalsSettings& s) {
             // An order type that does not charge tips zeroes both the amount and the percent.
             AutomaticTips(s, 15);
             in.Order.HasOrderType = true;
             in.Order.OrderTypeChargeTips = false;
         },
         {{"tips", 0}, {"tipsperc", 0}, {"total", 15.98}}},
        {"IndividualTipsRate",
         fifteen,
         [](TTotalsInput& in, TTotalsSettings& s) {
             // The worker's rate of 10 replaces the 15: tips are 1.5 and the total is 15 + 0.98 +
             // 1.5 = 17.48.
             AutomaticTips(s, 15);
             s.UseIndividualTips = true;
             in.Order.WorkerTipsRate = 10;
         },
         {{"tips", 1.5}, {"tipsperc", 10}, {"total", 17.48}}},
        {"ManualTipsNeverInTotal",
         fifteen,
         [](TTotalsInput& in, TTotalsSettings& s) {
             // The manual amount is reported as it is, and its percent is derived: 3 / 15 = 20.
             // The total of 15.98 leaves the tips out.
             s.Taxes.CalcTips = true;
             s.Taxes.TipsCalcMethod = kTipsManual;
             in.Order.ManualTips = 3;
         },
         {{"tips", 3}, {"tipsperc", 20}, {"total", 15.98}, {"net", 15}}},
        {"RoundTotalNearest",
         fifteen,
         [](TTotalsInput&, TTotalsSettings& s) { s.TotalRoundAmount = 0.05; },
         {{"total", 16}}},
        {"RoundTotalDown",
         fifteen,
         [](TTotalsInput&, TTotalsSettings& s) {
             // Method 1 rounds down to the 0.05 step, so 15.98 becomes 15.95; with the base method
             // 0, the nearest step gives 16.
             s.TotalRoundAmount = 0.05;
             s.TotalRoundMethod = 1;
         },
         {{"total", 15.95}}},
        {"RoundDownKeepsAWholeStep",
         {Line(15.95, 1, false)},
         [](TTotalsInput&, TTotalsSettings& s) {
             // 15.95 is already a whole number of 0.05 steps and must stay 15.95, not drop a step
             // because the division is inexact in double arithmetic.
             s.TotalRoundAmount = 0.05;
             s.TotalRoundMethod = 1;
         },
         {{"total", 15.95}}},
        {"ModifierAmountNotMultipliedByLineQty",
         {[] {
             TTotalsLine l = Line(2, 3, false);
             // ModTotal is added once, not per unit: 2 × 3 + 1 = 7, where multiplying it by the
             // quantity would give 9.
             l.ModTotal = 0.5 * 2;
             return l;
         }()},
         kNone,
         {{"subtotal", 7}, {"total", 7}}},
        {"RefundLineWithNegativePrice",
         {Line(10, 1), Line(-4, 1)},
         [](TTotalsInput& in, TTotalsSettings&) { PercentDiscount(in, 10); },
         {{"subtotal", 6}, {"discount", 0.6}, {"taxable1", 5.4}, {"tax1", 0.35}, {"total", 5.75}}},
        {"TaxFreeOrder",
         fifteen,
         [](TTotalsInput& in, TTotalsSettings&) { in.Order.IsTaxFree = true; },
         {{"taxable1", 0}, {"tax1", 0}, {"total", 15}}},
        {"NonTaxableItem",
         {[] {
              // NonTaxable takes the line out of tax even though its ApplyTax flags are on, so
              // only the 5 line is taxable.
              TTotalsLine l = Line(10, 1);
              l.NonTaxable = true;
              return l;
          }(),
          Line(5, 1)},
         kNone,
         {{"taxable1", 5}, {"tax1", 0.32}, {"total", 15.32}}},  // 0.325 to even
        {"LoyaltyPointsTiesToEven",
         {Line(25, 1, false)},
         [](TTotalsInput& in, TTotalsSettings& s) {
             // 25 / 10 is 2.5 points, which rounds half to even to 2. Points need both the program
             // and a client.
             s.UseLoyaltyPointsProgram = true;
             in.Order.HasClient = true;
         },
         {{"total", 25}, {"points", 2}}},
        {"NoPointsWithoutClient",
         {Line(25, 1, false)},
         [](TTotalsInput&, TTotalsSettings& s) { s.UseLoyaltyPointsProgram = true; },
         {{"points", 0}}},
        {"NoPointsWithRateZero",
         {Line(25, 1, false)},
         [](TTotalsInput& in, TTotalsSettings& s) {
             s.UseLoyaltyPointsProgram = true;
             // A rate of 0 gives 0 points even with a client and the program on.
             s.CurrToPointsRate = 0;
             in.Order.HasClient = true;
         },
         {{"points", 0}}},
        {"WholeCurrency",
         fifteen,
         [](TTotalsInput&, TTotalsSettings& s) { s.Currency.CurrencyFormat = "0"; },
         {{"tax1", 1}, {"total", 16}}},
        {"ClosedOrderKeepsStoredFigures",
         fifteen,
         [](TTotalsInput& in, TTotalsSettings& s) {
             AutomaticTips(s, 10);
             // Status 1 makes the stored figures the result, and the 15 lines are not reckoned.
             // The rate comes from DiscPerc (10 becomes 0.1), taxestotal is 1 + 0.5, and net is
             // 21.3 - 1.5 - 1.8 = 18.
             in.Order.Status = 1;
             TStoredTotals& st = in.Order.Stored;
             st.SubTotal = 20;
             st.Discount = 2;
             st.DiscPerc = 10;
             st.Tax = {1, 0.5, 0, 0};
             st.Tips = 1.8;
             st.TipsPerc = 10;
             st.Total = 21.3;
             st.Points = 2;
         },
         {{"subtotal", 20},
          {"discount", 2},
          {"discountrate", 0.1},
          {"tax1", 1},
          {"tax2", 0.5},
          {"taxestotal", 1.5},
          {"tips", 1.8},
          {"total", 21.3},
          {"net", 18},
          {"points", 2}}},
        // Products that land a hair off a tie in binary: R scales the double and rounds half
        // to even, which is what every stored figure has to agree with.
        {"NearTiePercentDiscount",
         {Line(1.15, 1)},
         [](TTotalsInput& in, TTotalsSettings&) { PercentDiscount(in, 10); },
         {{"discount", 0.12}, {"afterdiscount", 1.03}}},
        {"NearTiePercentDiscountBelowTie",
         {Line(2.3, 1)},
         [](TTotalsInput& in, TTotalsSettings&) { PercentDiscount(in, 25); },
         {{"discount", 0.57}, {"afterdiscount", 1.73}}},
        {"NearTieAddedTax",
         {Line(4.06, 1)},
         [](TTotalsInput&, TTotalsSettings& s) { s.Taxes.TaxRate = 25; },
         {{"tax1", 1.01}, {"total", 5.07}}},
        {"NearTieIncludedTax",
         {Line(2.01, 1)},
         [](TTotalsInput&, TTotalsSettings& s) {
             // The decimal trace 2.01 - 2.01 / 1.2 = 0.335 gives tax 0.34 and a net of 1.67, with
             // the total left at 2.01.
             s.Taxes.TaxesAreIncluded = true;
             s.Taxes.TaxRate = 20;
         },
         {{"tax1", 0.34}, {"total", 2.01}, {"net", 1.67}}},
        {"NearTieTips",
         {Line(8.3, 1, false)},
         [](TTotalsInput&, TTotalsSettings& s) { AutomaticTips(s, 15); },
         {{"tips", 1.25}, {"total", 9.55}}},
    };
}

// Runs the Figures body once for every TCase that Cases returns.
class TotalsTable : public ::testing::TestWithParam<TCase> {};

TEST_P(TotalsTable, Figures) {
    const TCase& c = GetParam();
    TTotalsInput in;
    in.Lines = c.lines;
    TTotalsSettings s = BaseSettings();
    // The setup runs on a fresh copy of the base settings each time, so no case's changes leak
    // into the next.
    c.setup(in, s);
    // TotalsFigures turns the result into name and value pairs, and each expected name is found by
    // a linear search.
    const auto figures = TotalsFigures(CalcTotal(in, s));
    for (const auto& [name, value] : c.expected) {
        const auto it = std::find_if(figures.begin(), figures.end(),
                                     [&](const auto& f) { return f.first == name; });
        // A name that the figures lack stops the case here, so a misspelt expected name fails
        // instead of checking nothing.
        ASSERT_NE(it, figures.end()) << name.toStdString();
        // A tolerance of 1e-9 is far below one cent, so each figure must already be rounded to the
        // currency exactly.
        EXPECT_NEAR(it->second, value, 1e-9) << name.toStdString();
    }
}

// Each case's name becomes its test name, so names must stay unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Orders, TotalsTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A -5 % discount on 20 is a discount of -1. The panel labels it Surcharge and shows 1. Only taxes
// that are on get a row (tax 3 is on at rate 0), and tax 2 and tax 4 are left out, which makes
// four rows.
TEST(TotalPanel, SurchargeShownPositiveAndTaxesListedWhenOn) {
    TTotalsInput in;
    in.Lines = {Line(20, 1)};
    PercentDiscount(in, -5);
    TTotalsSettings s = BaseSettings();
    s.Taxes.TaxName = QStringLiteral("VAT");
    s.Taxes.CalcTax3 = true;
    s.Taxes.TaxName3 = QStringLiteral("City");
    const auto rows = TotalPanelRows(CalcTotal(in, s), s.Taxes);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].Label, "SubTotal");
    EXPECT_EQ(rows[1].Label, "Surcharge");
    EXPECT_DOUBLE_EQ(rows[1].Amount, 1);
    EXPECT_EQ(rows[2].Label, "VAT");
    EXPECT_EQ(rows[3].Label, "City");  // listed although its amount is 0
    EXPECT_DOUBLE_EQ(rows[3].Amount, 0);
}

}  // namespace
