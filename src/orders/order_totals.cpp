/*
 * Works out an order's money figures and moves them between the database and the calculation.
 * LoadTotalsInput reads the order row with its order type, client type, refunded order and guard
 * columns (LoadTotalsOrder), then the lines sorted by key (LoadTotalsLines). CalcTotal turns that
 * input and the settings into a TOrderTotals. UpdateOrder, StoreOrderTotals and
 * StoreOrderTotalsIfKept write the totals back through BindFigures, and only to open orders.
 * StoreOrderTotalsIfKept also needs the guard values and transaction markers from an earlier
 * LoadTotalsOrder. PlaceTotalsLine and KeepStoredFigures bring a kept list of lines and a loaded
 * order up to date without reading again.
 */
#include "orders/order_totals.h"

#include <QHash>

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/money.h"

namespace {

// A quotient such as 15.95 / 0.05 comes out of the division as 318.99999999999994; rounded to
// nine decimals first it counts as the whole number it stands for, so "Down" does not drop a
// step and a tie stays a tie.
double CleanQuotient(double x) {
    return RoundDecimal(x, 9, TRoundMode::HalfEven);
}

// Cleans the quotient first, so a value such as 318.99999999999994 counts as 319 before the
// whole-number rounding.
double RoundHalfEven(double x) {
    return RoundDecimal(CleanQuotient(x), 0, TRoundMode::HalfEven);
}

// A flag column counts as set only when its text, trimmed, is exactly "1"; any other text, such as
// "0" or "Y", reads as false.
bool IsOne(const TField& f) {
    return f.AsString().trimmed() == u"1";
}

// A null column becomes an empty optional rather than 0, so ToVariant can later write it back as
// null.
std::optional<int> OptionalInt(const TField& f) {
    if (f.IsNull()) return std::nullopt;
    return f.AsInteger();
}

// An empty optional becomes a null QVariant, which the update binds as SQL null.
QVariant ToVariant(const std::optional<int>& v) {
    return v ? QVariant(*v) : QVariant();
}

// Whether a refund of a whole order still is that order, negated: the same number of lines
// coming to minus its subtotal, and its discount and tax-free flag as copied.
bool MirrorsRefunded(const TTotalsInput& input, const TRefundedOrder& r, double roundedSum) {
    const TTotalsOrder& o = input.Order;
    // Stored amounts and freshly rounded sums are compared within 1e-6 rather than exactly.
    auto same = [](double a, double b) { return std::fabs(a - b) < 1e-6; };
    if (input.Lines.size() != r.LineCount || !same(roundedSum, -r.Stored.SubTotal)) return false;
    if (o.IsTaxFree != r.IsTaxFree || o.DiscTypeId != r.Stored.DiscTypeId) return false;
    // For a currency discount (type 1) the amounts must be opposite; otherwise the percent must
    // match, e.g. DiscRate 0.1 against a stored DiscPerc of 10.
    return o.DiscTypeId == 1 ? same(o.DiscAmount, -r.Stored.Discount)
                             : same(o.DiscRate * 100, r.Stored.DiscPerc);
}

}  // namespace

TTotalsSettings::TTotalsSettings(const TTaxSettings& taxes, const TCurrencySettings& currency,
                                 const TPrefs& prefs, const TMainSettings& main)
    : Taxes(taxes),
      Currency(currency),
      AutoSelectTable(prefs.AutoSelectTable),
      UseIndividualTips(main.UseIndividualTips),
      TotalRoundAmount(prefs.TotalRoundAmount),
      TotalRoundMethod(prefs.TotalRoundMethod),
      UseLoyaltyPointsProgram(prefs.UseLoyaltyPointsProgram),
      CurrToPointsRate(prefs.CurrToPointsRate) {}

// Takes one of three paths: a closed order returns its stored figures, a refund of a whole order
// returns the refunded order's figures negated, and any other order is computed in steps 4 to 11.
TOrderTotals CalcTotal(const TTotalsInput& input, const TTotalsSettings& settings) {
    const TTaxSettings& tx = settings.Taxes;
    const TTotalsOrder& order = input.Order;
    // Each money amount is rounded by the currency as soon as it is formed, not once at the end.
    auto R = [&](double x) { return settings.Currency.Round(x); };
    const std::array<bool, 4> calcTax{tx.CalcTax, tx.CalcTax2, tx.CalcTax3, tx.CalcTax4};
    const std::array<double, 4> rate{tx.TaxRate, tx.TaxRate2, tx.TaxRate3, tx.TaxRate4};
    // Tax 1 has no exemption limit; step 8 also tests the limit only for taxes 2 to 4.
    const std::array<double, 4> limit{0, tx.ExemLimit2, tx.ExemLimit3, tx.ExemLimit4};
    // Automatic tips are part of Total and are taken out of Net; manual tips are in neither.
    const bool automaticTips = tx.TipsCalcMethod == kTipsAutomatic;

    TOrderTotals t;

    // 1. Tax switches: the order type decides only when tables are chosen automatically or the
    //    order has a client type.
    std::array<bool, 4> computed{};
    // Example: CalcTax2 on, and an order type whose calctax2 is off. Without AutoSelectTable and
    // with no client type, byOrderType is false, so tax 2 is still computed.
    const bool byOrderType =
        order.HasOrderType && (settings.AutoSelectTable || order.HasClientType);
    for (int i = 0; i < 4; ++i)
        computed[i] = calcTax[i] && (byOrderType ? order.OrderTypeCalcTax[i] : true);

    // 2. Sums over the lines, modifiers first, without rounding.
    double sum = 0, discountable = 0;
    std::array<double, 4> taxable{}, discTaxable{};
    // Each amount goes into the subtotal, into the discountable sum unless the line is NonDisc,
    // and into each computed tax it applies to, unless the line is non-taxable or the whole order
    // is tax free.
    const auto add = [&](const TTotalsLine& line, double a) {
        sum += a;
        if (!line.NonDisc) discountable += a;
        if (line.NonTaxable || order.IsTaxFree) return;
        for (int i = 0; i < 4; ++i) {
            if (!computed[i] || !line.ApplyTax[i]) continue;
            taxable[i] += a;
            if (!line.NonDisc) discTaxable[i] += a;
        }
    };
    for (const TTotalsLine& line : input.Lines) {
        // ModTotal is added once per line and is not multiplied by Qty. Example: price 4.50, qty 2
        // and modifiers 1.00 give 10.00.
        add(line, line.ModTotal);
        add(line, line.Price * line.Qty);
    }

    // 3. A closed order keeps the figures stored when it was closed.
    if (order.Status != 0) {
        const TStoredTotals& s = order.Stored;
        t.SubTotal = s.SubTotal;
        t.Discountable = discountable;
        t.Discount = s.Discount;
        // With no stored discount, DiscountRate and DiscountType keep their defaults.
        if (s.Discount != 0) {
            t.DiscountRate = s.DiscPerc / 100;
            t.DiscountType = s.DiscTypeId;
        }
        t.AfterDiscount = t.SubTotal - t.Discount;
        t.TipsBase = tx.TipsAreDiscountable ? t.AfterDiscount : t.SubTotal;
        t.Tax = s.Tax;
        t.Tips = s.Tips;
        t.TipsPerc = s.TipsPerc;
        t.Total = s.Total;
        t.Points = s.Points;
        t.Taxable = taxable;
        t.NetTaxable = taxable;
        t.TaxesTotal = t.Tax[0] + t.Tax[1] + t.Tax[2] + t.Tax[3];
        // Net is the total without taxes and without automatic tips, the same rule as step 10.
        t.Net = t.Total - t.TaxesTotal - (automaticTips ? t.Tips : 0);
        return t;
    }

    // 3b. A refund of a whole order gives back what was paid for it.
    if (order.Refunded && MirrorsRefunded(input, *order.Refunded, R(sum))) {
        const TRefundedOrder& r = *order.Refunded;
        const TStoredTotals& s = r.Stored;
        t.SubTotal = -s.SubTotal;
        t.Discountable = R(discountable);
        t.Discount = -s.Discount;
        t.DiscountType = s.DiscTypeId;
        t.DiscountRate = s.DiscPerc / 100;
        t.AfterDiscount = t.SubTotal - t.Discount;
        t.TipsBase = tx.TipsAreDiscountable ? t.AfterDiscount : t.SubTotal;
        for (int i = 0; i < 4; ++i) {
            t.Tax[i] = -s.Tax[i];
            t.Taxable[i] = -r.Taxable[i];
            // With included taxes, the net taxable amount is the taxable amount less its tax, here
            // on the negated figures.
            t.NetTaxable[i] = tx.TaxesAreIncluded ? t.Taxable[i] - t.Tax[i] : t.Taxable[i];
        }
        t.Tips = -s.Tips;
        t.TipsPerc = s.TipsPerc;
        t.Total = -s.Total;
        t.Points = -s.Points;
        t.TaxesTotal = t.Tax[0] + t.Tax[1] + t.Tax[2] + t.Tax[3];
        t.Net = t.Total - t.TaxesTotal - (automaticTips ? t.Tips : 0);
        // Setting TaxPercs makes BindFigures write the refunded order's own percents instead of
        // the current rates.
        t.TaxPercs = r.TaxPerc;
        return t;
    }

    // 4. Rounding of the sums.
    t.SubTotal = R(sum);
    t.Discountable = R(discountable);
    for (int i = 0; i < 4; ++i) {
        taxable[i] = R(taxable[i]);
        discTaxable[i] = R(discTaxable[i]);
    }

    // 5. Discount as a currency amount or a percent. A discount gives at most the discountable
    //    amount, or the subtotal when nothing is discountable, so that it never takes the total
    //    below zero (the payment window would pay it out); a surcharge is not bounded.
    t.DiscountType = order.DiscTypeId;
    // Example: DiscAmount 20 with 15 discountable gives a discount of 15 and a rate of 1.0. With
    // nothing discountable and a subtotal of 12, the most is 12 and the rate is 0. A negative
    // amount (surcharge) passes the min unchanged.
    if (order.DiscTypeId == 1) {
        const double most = t.Discountable > 0 ? t.Discountable : std::max(0.0, t.SubTotal);
        t.Discount = std::min(order.DiscAmount, most);
        t.DiscountRate = t.Discountable != 0 ? t.Discount / t.Discountable : 0;
    } else {
        // The rate is capped at 1.0 but has no lower bound, so a negative rate is a surcharge.
        // Example: 0.1 of 37.45 is 3.745, then rounded by the currency.
        t.DiscountRate = std::min(order.DiscRate, 1.0);
        t.Discount = R(t.Discountable * t.DiscountRate);
    }
    // Step 8 uses f to take the discount's share out of each tax's discounted taxable sum.
    const double f = t.DiscountRate;

    // 6.
    t.AfterDiscount = t.SubTotal - t.Discount;
    // TipsAreDiscountable decides whether tips are reckoned on the amount before or after the
    // discount.
    t.TipsBase = tx.TipsAreDiscountable ? t.AfterDiscount : t.SubTotal;

    // 7. Tips.
    if (!automaticTips) {
        // Manual tips come from the order's payments, and their percent is derived from them.
        // Example: 5 on a base of 40 gives 12.5; a zero base gives 0.
        t.Tips = order.ManualTips;
        t.TipsPerc = t.TipsBase != 0 ? t.Tips * 100 / t.TipsBase : 0;
    } else if (order.HasOrderType && !order.OrderTypeChargeTips) {
        t.Tips = 0;
        t.TipsPerc = 0;
    } else {
        t.TipsPerc = settings.UseIndividualTips ? order.WorkerTipsRate : tx.TipsRate;
        // The base must be strictly above a nonzero exemption limit. With a limit of 50, a base of
        // 50 gives no tips; a base of 60 at 15 percent gives 9.
        if (tx.TipsExemLimit == 0 || t.TipsBase > tx.TipsExemLimit)
            t.Tips = R(t.TipsBase * t.TipsPerc / 100);
        else
            t.Tips = 0;
    }

    // 8. Taxes.
    for (int i = 0; i < 4; ++i) {
        // Taxes 2 to 4 with a nonzero limit apply only when their rounded, undiscounted taxable
        // sum exceeds the limit. A skipped tax keeps that sum as its Taxable, with no discount
        // taken out and no tips added.
        if (!computed[i] || (i > 0 && limit[i] != 0 && !(taxable[i] > limit[i]))) {
            t.Tax[i] = 0;
            continue;
        }
        // Example: taxable 100, of which 80 is discountable, with f 0.1 gives 92.
        taxable[i] -= f * discTaxable[i];
        // Tips are added to the base of every tax that is applied.
        if (tx.TipsAreTaxable) taxable[i] += t.Tips;
        const double r = rate[i];
        // TaxFormula2 affects tax 2 only, and values outside 1 to 4 fall through to the general
        // formulas. Cases 1 and 3 read Tax[0], so tax 1 must be computed before tax 2 in this
        // loop.
        if (i == 1 && tx.TaxFormula2 >= 1 && tx.TaxFormula2 <= 4) {
            switch (tx.TaxFormula2) {
                case 1:
                    // Tax on tax. Example: rate 5, taxable 100 and tax 1 of 10 give 5.5.
                    t.Tax[1] = R(r * (taxable[1] + t.Tax[0]) / 100);
                    break;
                case 2:
                    // The rate itself is used as the tax amount, unrounded.
                    t.Tax[1] = r;
                    break;
                case 3:
                    t.Tax[1] = R(r * t.Tax[0] / 100);
                    break;
                default:
                    // The taxable amount itself becomes the tax.
                    t.Tax[1] = taxable[1];
                    break;
            }
        } else if (tx.TaxesAreIncluded) {
            // Example: a rate of 13 on an included amount of 113 gives 13·113/113 = 13. With
            // IncludedOnSubtotal the divisor is 100, giving 14.69.
            const double d = tx.IncludedOnSubtotal ? 100 : 100 + r;
            t.Tax[i] = r == 0 ? 0 : R(r * taxable[i] / d);
        } else {
            // Tax added on top. Example: 13 percent of 100 is 13.
            t.Tax[i] = R(r * taxable[i] / 100);
        }
    }

    // 9.
    t.Taxable = taxable;
    for (int i = 0; i < 4; ++i)
        t.NetTaxable[i] = tx.TaxesAreIncluded ? taxable[i] - t.Tax[i] : taxable[i];

    // 10. Total: manual tips are never part of it.
    t.TaxesTotal = t.Tax[0] + t.Tax[1] + t.Tax[2] + t.Tax[3];
    const double extra = t.TaxesTotal + (automaticTips ? t.Tips : 0);
    // With included taxes the total stays the discounted amount and Net is what remains without
    // taxes and automatic tips; otherwise those are added on top of Net.
    if (tx.TaxesAreIncluded) {
        t.Total = t.AfterDiscount;
        t.Net = t.Total - extra;
    } else {
        t.Net = t.AfterDiscount;
        t.Total = t.AfterDiscount + extra;
    }

    // 11. Total rounding and loyalty points.
    const double q = settings.TotalRoundAmount;
    if (q != 0) {
        // Method 1 truncates toward zero, so negative totals move up; any other method rounds to
        // the nearest step. Example with q 0.05: 15.97 gives 319.4 steps, hence 15.95; under
        // method 1, 15.99 gives 319.8, truncated to 319, hence 15.95.
        const double steps = settings.TotalRoundMethod == 1 ? std::trunc(CleanQuotient(t.Total / q))
                                                            : RoundHalfEven(t.Total / q);
        t.Total = steps * q;
    }
    const int p = settings.CurrToPointsRate;
    // Points need the program, a client and a positive rate. Example: a total of 47 at 10 per
    // point gives 4.7, rounded to 5.
    if (settings.UseLoyaltyPointsProgram && order.HasClient && p > 0)
        t.Points = static_cast<int>(RoundHalfEven(t.Total / p));
    else
        t.Points = 0;
    return t;
}

namespace {

// What the totals read of a line (l) and its item (li), with its modifiers' sum; TotalsLine
// reads them by position.
const char* const kTotalsLineColumns =
    "l.menuitemid, l.price, l.qty, li.nondisc, li.nontaxable, li.applytax, li.applytax2, "
    "li.applytax3, li.applytax4, (select sum(mm.qty * mm.price) from MenuMod mm "
    "where mm.menuitemid = l.menuitemid)";

// The lines with their modifiers' sums, driven by the order's lines (the index on
// MenuItem.orderid, then MenuMod.menuitemid per line) and sorted after reading: ordering by the
// key itself lets the engine walk the whole primary key of MenuItem, which grows with every line
// the store ever sold.
const QString& TotalsLinesSQL() {
    // The result is ascending by menuitemid, which PlaceTotalsLine's binary search relies on.
    static const QString sql =
        QStringLiteral(
            "select %1 from MenuItem l inner join Item li on l.itemid = li.itemid "
            "where l.orderid = :orderid order by l.menuitemid + 0")
            .arg(QLatin1String(kTotalsLineColumns));
    return sql;
}

// By position, from column first on: an order of a few hundred lines is read on every change
// of it.
TTotalsLine TotalsLine(const TQuery& lines, int first = 0) {
    // Offsets follow kTotalsLineColumns exactly; reordering those columns means changing these
    // indexes.
    auto field = [&](int i) { return lines.Field(first + i); };
    TTotalsLine l;
    l.MenuItemId = field(0).AsInteger();
    l.Price = field(1).AsFloat();
    l.Qty = field(2).AsFloat();
    // A null modifiers' sum means no modifiers and counts as 0.
    l.ModTotal = field(9).IsNull() ? 0.0 : field(9).AsFloat();
    l.NonDisc = IsOne(field(3));
    l.NonTaxable = IsOne(field(4));
    l.ApplyTax = {IsOne(field(5)), IsOne(field(6)), IsOne(field(7)), IsOne(field(8))};
    return l;
}

// Where TLoadedOrder::Guard holds the discount's columns, which storing the figures writes.
enum { kGuardDiscTypeId = 1, kGuardDiscPerc = 2, kGuardDiscount = 3 };

// The expressions of TLoadedOrder::Guard over the order's row named o.
QStringList GuardExpressions(const QString& o) {
    // The list's order gives the g_N numbers used both when reading and when storing, so inserting
    // an expression shifts every later index, including the enum above.
    QStringList list{
        QStringLiteral("{o}.istaxfree"),
        QStringLiteral("{o}.disctypeid"),
        QStringLiteral("{o}.disc_perc"),
        QStringLiteral("{o}.discount"),
        QStringLiteral("{o}.clientid"),
        QStringLiteral("{o}.ordertypeid"),
        QStringLiteral("{o}.clienttypeid"),
        QStringLiteral("(select coalesce(x.chargetips, '~') || coalesce(x.calctax, '~') "
                       "|| coalesce(x.calctax2, '~') || coalesce(x.calctax3, '~') || "
                       "coalesce(x.calctax4, '~') from OrderType x where "
                       "x.ordertypeid = {o}.ordertypeid)"),
        QStringLiteral("(select x.clienttypeid from ClientType x where "
                       "x.clienttypeid = {o}.clienttypeid)")};
    // The placeholder becomes the alias o when reading the order and the table name SOrder in the
    // store statement's condition.
    for (QString& e : list) e.replace(QStringLiteral("{o}"), o);
    return list;
}

// The guard's columns in a reading of the order: g_0, g_1, ...
QString GuardColumns() {
    const QStringList e = GuardExpressions(QStringLiteral("o"));
    QStringList columns;
    // Example: the first column becomes "o.istaxfree as g_0".
    for (int i = 0; i < e.size(); ++i) columns << QStringLiteral("%1 as g_%2").arg(e[i]).arg(i);
    return columns.join(QStringLiteral(", "));
}

}  // namespace

namespace {

// The refunded order (r) of a refund of a whole order, its columns named r_*.
const char* const kRefundedColumns =
    "r.orderid as r_id, r.subtotal as r_subtotal, r.discount as r_discount, r.disc_perc as "
    "r_disc_perc, r.disctypeid as r_disctypeid, r.tax as r_tax, r.tax2 as r_tax2, r.tax3 as "
    "r_tax3, r.tax4 as r_tax4, r.tax_perc as r_tax_perc, r.tax_perc2 as r_tax_perc2, "
    "r.tax_perc3 as r_tax_perc3, r.tax_perc4 as r_tax_perc4, r.taxabletotal as r_taxable, "
    "r.taxabletotal2 as r_taxable2, r.taxabletotal3 as r_taxable3, r.taxabletotal4 as "
    "r_taxable4, r.tips as r_tips, r.tips_perc as r_tips_perc, r.total as r_total, r.points as "
    "r_points, r.istaxfree as r_istaxfree, (select count(*) from MenuItem x where x.orderid = "
    "r.orderid) as r_lines";

// r_id is null when the left join found no refunded order, and then there is no refund to mirror.
// r_lines counts the refunded order's lines for MirrorsRefunded.
std::optional<TRefundedOrder> RefundedOrder(const TQuery& q) {
    if (q.FieldByName("r_id").IsNull()) return std::nullopt;
    auto f = [&](const char* name) { return q.FieldByName(name).AsFloat(); };
    TRefundedOrder r;
    TStoredTotals& s = r.Stored;
    s.SubTotal = f("r_subtotal");
    s.Discount = f("r_discount");
    s.DiscPerc = f("r_disc_perc");
    s.DiscTypeId = q.FieldByName("r_disctypeid").AsInteger();
    s.Tax = {f("r_tax"), f("r_tax2"), f("r_tax3"), f("r_tax4")};
    s.Tips = f("r_tips");
    s.TipsPerc = f("r_tips_perc");
    s.Total = f("r_total");
    s.Points = q.FieldByName("r_points").AsInteger();
    r.TaxPerc = {f("r_tax_perc"), f("r_tax_perc2"), f("r_tax_perc3"), f("r_tax_perc4")};
    r.Taxable = {f("r_taxable"), f("r_taxable2"), f("r_taxable3"), f("r_taxable4")};
    r.LineCount = q.FieldByName("r_lines").AsInteger();
    r.IsTaxFree = IsOne(q.FieldByName("r_istaxfree"));
    return r;
}

}  // namespace

// Returns nothing when no order has this key. A menuItemId of 0 asks for no line, and then Line
// stays empty.
std::optional<TLoadedOrder> LoadTotalsOrder(TFbConnection& connection, int orderId, int workerId,
                                            const TTotalsSettings& settings, int menuItemId) {
    // The line, when asked for, comes last: its item's key (null when the order has no such
    // line, or when its item is gone, which LoadTotalsLines' join leaves out too), then its
    // columns. The two texts are made once: every scan reads the order twice.
    auto text = [](bool withLine) {
        return QStringLiteral(
                   "select o.orderid, o.status, o.istaxfree, o.disctypeid, o.disc_perc, "
                   "o.discount, o.clientid, o.clienttypeid, o.clienttypeno, o.ordertypeid, "
                   "o.orderdiscid, o.tableid, o.persons, o.chit, o.waitressid, o.subtotal, o.tax, "
                   "o.tax2, o.tax3, o.tax4, o.tips, o.tips_perc, o.total, o.points, "
                   "ot.ordertypeid as ot_id, ot.chargetips, ot.calctax, ot.calctax2, ot.calctax3, "
                   "ot.calctax4, ct.clienttypeid as ct_id, o.linestx, o.linesprevtx, "
                   "o.lineschanged, {guard}, {refunded}, current_transaction%1 "
                   "from SOrder o left join OrderType ot on ot.ordertypeid = o.ordertypeid "
                   "left join ClientType ct on ct.clienttypeid = o.clienttypeid "
                   "left join SOrder r on r.orderid = o.refundorderid%2 "
                   "where o.orderid = :orderid")
            .arg(withLine ? QStringLiteral(", li.itemid as l_itemid, %1")
                                .arg(QLatin1String(kTotalsLineColumns))
                          : QString(),
                 withLine ? QStringLiteral(" left join MenuItem l on l.menuitemid = :menuitemid "
                                           "and l.orderid = o.orderid left join Item li on "
                                           "li.itemid = l.itemid")
                          : QString())
            .replace(QStringLiteral("{guard}"), GuardColumns())
            .replace(QStringLiteral("{refunded}"), QLatin1String(kRefundedColumns));
    };
    // Both texts are built on the first call only and then reused for the rest of the process.
    static const QString orderSQL = text(false);
    static const QString orderAndLineSQL = text(true);
    TQuery q(connection, menuItemId == 0 ? orderSQL : orderAndLineSQL);
    q.Param("orderid", orderId);
    if (menuItemId != 0) q.Param("menuitemid", menuItemId);
    q.Open();
    if (q.IsEmpty()) return std::nullopt;

    TLoadedOrder r;
    if (menuItemId != 0) {
        // TotalsLine reads the line's columns from the position just after l_itemid. A null item
        // key leaves Line empty, which PlaceTotalsLine takes as removing the line.
        const int at = q.FieldIndex(QStringLiteral("l_itemid"));
        if (!q.Field(at).IsNull()) r.Line = TotalsLine(q, at + 1);
    }
    // These markers and ReadIn, the transaction that did the reading, are what
    // StoreOrderTotalsIfKept's condition is checked against.
    r.LinesTx = q.FieldByName("linestx").AsInt64();
    r.LinesPrevTx = q.FieldByName("linesprevtx").AsInt64();
    r.LinesChanged = q.FieldByName("lineschanged").AsInteger();
    r.ReadIn = q.FieldByName("current_transaction").AsInt64();
    // Only the count of expressions is needed, so the alias passed does not matter.
    static const int guardSize = int(GuardExpressions(QString()).size());
    for (int i = 0; i < guardSize; ++i)
        r.Guard.append(q.FieldByName(QStringLiteral("g_%1").arg(i)).Value());
    TOrderHeader& h = r.Header;
    h.OrderId = orderId;
    h.Status = q.FieldByName("status").AsInteger();
    h.TableId = q.FieldByName("tableid").AsInteger();
    // A null persons count is shown as "1", the same default UpdateOrder uses for text that is not
    // a number.
    h.Persons = q.FieldByName("persons").IsNull()
                    ? QStringLiteral("1")
                    : QString::number(q.FieldByName("persons").AsInteger());
    h.Chit = q.FieldByName("chit").AsString();
    h.WaitressId = OptionalInt(q.FieldByName("waitressid"));
    h.OrderTypeId = OptionalInt(q.FieldByName("ordertypeid"));
    h.ClientTypeId = OptionalInt(q.FieldByName("clienttypeid"));
    h.ClientTypeNo = OptionalInt(q.FieldByName("clienttypeno"));
    h.OrderDiscId = OptionalInt(q.FieldByName("orderdiscid"));
    h.ClientId = OptionalInt(q.FieldByName("clientid"));

    TTotalsOrder& o = r.Input.Order;
    o.Status = h.Status;
    o.IsTaxFree = IsOne(q.FieldByName("istaxfree"));
    o.DiscTypeId = q.FieldByName("disctypeid").AsInteger();
    // disc_perc holds a percent while DiscRate is a fraction: 10 becomes 0.1.
    o.DiscRate = q.FieldByName("disc_perc").AsFloat() / 100;
    o.DiscAmount = q.FieldByName("discount").AsFloat();
    // ot_id is null when the order has no type or the type row is gone; the type's flags then keep
    // their defaults.
    o.HasOrderType = !q.FieldByName("ot_id").IsNull();
    if (o.HasOrderType) {
        o.OrderTypeChargeTips = IsOne(q.FieldByName("chargetips"));
        o.OrderTypeCalcTax = {IsOne(q.FieldByName("calctax")), IsOne(q.FieldByName("calctax2")),
                              IsOne(q.FieldByName("calctax3")), IsOne(q.FieldByName("calctax4"))};
    }
    o.HasClientType = !q.FieldByName("ct_id").IsNull();
    o.Refunded = RefundedOrder(q);
    o.HasClient = h.ClientId.has_value();

    // CalcTotal uses these stored figures only for a closed order.
    TStoredTotals& s = o.Stored;
    s.SubTotal = q.FieldByName("subtotal").AsFloat();
    s.Discount = q.FieldByName("discount").AsFloat();
    s.DiscPerc = q.FieldByName("disc_perc").AsFloat();
    s.DiscTypeId = o.DiscTypeId;
    s.Tax = {q.FieldByName("tax").AsFloat(), q.FieldByName("tax2").AsFloat(),
             q.FieldByName("tax3").AsFloat(), q.FieldByName("tax4").AsFloat()};
    s.Tips = q.FieldByName("tips").AsFloat();
    s.TipsPerc = q.FieldByName("tips_perc").AsFloat();
    s.Total = q.FieldByName("total").AsFloat();
    s.Points = q.FieldByName("points").AsInteger();

    // The worker's own rate counts only with individual tips.
    if (workerId != 0 && settings.UseIndividualTips) {
        TQuery w(connection, "select tipsrate from Worker where workerid = :workerid");
        w.Param("workerid", workerId).Open();
        if (!w.IsEmpty()) o.WorkerTipsRate = w.FieldByName("tipsrate").AsFloat();
    }
    if (settings.Taxes.TipsCalcMethod == kTipsManual) {
        // Manual tips are the net sum of the order's payments with paidforid 1.
        TQuery tips(connection,
                    "select sum(net) as NetTotal from OrderPmnt where orderid=:orderid and "
                    "paidforid=1");
        tips.Param("orderid", orderId).Open();
        if (!tips.IsEmpty()) o.ManualTips = tips.FieldByName("NetTotal").AsFloat();
    }
    return r;
}

// Returns the lines in ascending key order, with each line's modifiers' sum.
QList<TTotalsLine> LoadTotalsLines(TFbConnection& connection, int orderId) {
    TQuery lines(connection, TotalsLinesSQL());
    lines.Param("orderid", orderId).Open();
    QList<TTotalsLine> r;
    r.reserve(lines.RecordCount());
    for (lines.First(); !lines.Eof(); lines.Next()) r.append(TotalsLine(lines));
    return r;
}

void PlaceTotalsLine(int menuItemId, const std::optional<TTotalsLine>& line,
                     QList<TTotalsLine>& lines) {
    // Expects lines sorted by MenuItemId, as LoadTotalsLines returns them, and keeps them sorted.
    // It replaces a line that is present, inserts a new one at its place (ids 3, 7, 9 with 8
    // placed give 3, 7, 8, 9), removes one that is gone, and otherwise does nothing.
    const auto at =
        std::lower_bound(lines.begin(), lines.end(), menuItemId,
                         [](const TTotalsLine& l, int id) { return l.MenuItemId < id; });
    const bool present = at != lines.end() && at->MenuItemId == menuItemId;
    if (line && present)
        *at = *line;
    else if (line)
        lines.insert(at, *line);
    else if (present)
        lines.erase(at);
}

// Reads the order and then its lines in two queries; no order means no input.
std::optional<TLoadedOrder> LoadTotalsInput(TFbConnection& connection, int orderId, int workerId,
                                            const TTotalsSettings& settings) {
    auto loaded = LoadTotalsOrder(connection, orderId, workerId, settings);
    if (!loaded) return std::nullopt;
    loaded->Input.Lines = LoadTotalsLines(connection, orderId);
    return loaded;
}

// Writes the header and the figures together, only while the order is open (status 0 or null).
const char* const kUpdateOrderSQL =
    "UPDATE SOrder SET tableid = :tableid, persons = :persons, chit = :chit,  "
    "subtotal = :subtotal, tax = :tax,  tips = :tips, total = :total, tax_perc = :tax_perc,  "
    "tips_perc = :tips_perc, waitressid=:waitressid,  ordertypeid = :ordertypeid, "
    "clienttypeid=:clienttypeid, clienttypeno=:clienttypeno, orderdiscid = :orderdiscid, "
    "disctypeid=:disctypeid, discount=:discount, disc_perc=:disc_perc,  tax2=:tax2, "
    "tax_perc2=:tax_perc2, tax3=:tax3, tax_perc3=:tax_perc3, tax4=:tax4, tax_perc4=:tax_perc4,  "
    "taxabletotal = :taxabletotal, taxabletotal2 = :taxabletotal2,  "
    "taxabletotal3 = :taxabletotal3, taxabletotal4 = :taxabletotal4,  points = :points  "
    "WHERE orderid = :orderid and (status = 0 or status is null)";

namespace {

// The figures of the order's row: those of UpdateOrder without the header.
const char* const kStoreTotalsSQL =
    "UPDATE SOrder SET subtotal = :subtotal, tax = :tax, tips = :tips, total = :total, "
    "tax_perc = :tax_perc, tips_perc = :tips_perc, disctypeid = :disctypeid, "
    "discount = :discount, disc_perc = :disc_perc, tax2 = :tax2, tax_perc2 = :tax_perc2, "
    "tax3 = :tax3, tax_perc3 = :tax_perc3, tax4 = :tax4, tax_perc4 = :tax_perc4, "
    "taxabletotal = :taxabletotal, taxabletotal2 = :taxabletotal2, "
    "taxabletotal3 = :taxabletotal3, taxabletotal4 = :taxabletotal4, points = :points "
    "WHERE orderid = :orderid and (status = 0 or status is null)";

void BindFigures(TQuery& q, const TOrderTotals& totals, const TTaxSettings& taxes) {
    // A refund's own tax percents win; otherwise each tax's current rate is written, or 0 for a
    // tax not calculated.
    const std::array<double, 4> rates =
        totals.TaxPercs
            ? *totals.TaxPercs
            : std::array<double, 4>{
                  taxes.CalcTax ? taxes.TaxRate : 0, taxes.CalcTax2 ? taxes.TaxRate2 : 0,
                  taxes.CalcTax3 ? taxes.TaxRate3 : 0, taxes.CalcTax4 ? taxes.TaxRate4 : 0};
    q.Param("subtotal", totals.SubTotal)
        .Param("tax", totals.Tax[0])
        .Param("tax2", totals.Tax[1])
        .Param("tax3", totals.Tax[2])
        .Param("tax4", totals.Tax[3])
        .Param("tax_perc", rates[0])
        .Param("tax_perc2", rates[1])
        .Param("tax_perc3", rates[2])
        .Param("tax_perc4", rates[3])
        .Param("tips", totals.Tips)
        .Param("tips_perc", totals.TipsPerc)
        .Param("total", totals.Total)
        .Param("disctypeid", totals.DiscountType)
        .Param("discount", totals.Discount)
        .Param("disc_perc", totals.DiscountRate * 100)
        .Param("taxabletotal", totals.Taxable[0])
        .Param("taxabletotal2", totals.Taxable[1])
        .Param("taxabletotal3", totals.Taxable[2])
        .Param("taxabletotal4", totals.Taxable[3])
        .Param("points", totals.Points);
}

TUpdateOrderResult RunOrderUpdate(TQuery& q) {
    try {
        // No row updated means the status condition failed or no order has that key, reported as
        // Closed; a database error is reported as Failed.
        if (q.ExecSQL() == 0) return TUpdateOrderResult::Closed;
    } catch (const EDatabaseError&) {
        return TUpdateOrderResult::Failed;
    }
    return TUpdateOrderResult::Stored;
}

}  // namespace

TUpdateOrderResult UpdateOrder(TFbConnection& connection, const TOrderHeader& header,
                               const TOrderTotals& totals, const TTaxSettings& taxes) {
    // A closed order is reported at once, without a query.
    if (header.Status != 0) return TUpdateOrderResult::Closed;
    bool ok = false;
    // Persons text that is not a number is stored as 1.
    int persons = header.Persons.trimmed().toInt(&ok);
    if (!ok) persons = 1;
    TQuery q(connection, kUpdateOrderSQL);
    q.Param("orderid", header.OrderId)
        .Param("tableid", header.TableId)
        .Param("persons", persons)
        .Param("chit", header.Chit.trimmed())
        .Param("waitressid", ToVariant(header.WaitressId))
        .Param("ordertypeid", ToVariant(header.OrderTypeId))
        .Param("clienttypeid", ToVariant(header.ClientTypeId))
        .Param("clienttypeno", ToVariant(header.ClientTypeNo))
        .Param("orderdiscid", ToVariant(header.OrderDiscId));
    BindFigures(q, totals, taxes);
    return RunOrderUpdate(q);
}

std::optional<qint64> StoreOrderTotalsIfKept(TFbConnection& connection, int orderId,
                                             const TOrderTotals& totals, const TTaxSettings& taxes,
                                             qint64 linesTx, const QVariantList& guard) {
    // Built once. The extra conditions require that the row's lines were last changed by the
    // current transaction, by exactly one change, after the linesTx seen at reading, and that
    // every guard value still matches.
    static const QString sql = [] {
        // The figures' statement, its condition narrowed: the lines changed by this transaction
        // alone, by one row, since linesTx, and the rest of the row as kept.
        QString text =
            QString::fromLatin1(kStoreTotalsSQL) + QStringLiteral(
                                                       " and linestx = current_transaction and "
                                                       "coalesce(linesprevtx, 0) = :g_linestx and "
                                                       "lineschanged = 1");
        const QStringList e = GuardExpressions(QStringLiteral("SOrder"));
        for (int i = 0; i < e.size(); ++i)
            text += QStringLiteral(" and %1 is not distinct from :g_%2").arg(e[i]).arg(i);
        return text + QStringLiteral(" returning linestx");
    }();
    TQuery q(connection, sql);
    q.Param("orderid", orderId).Param("g_linestx", linesTx);
    for (int i = 0; i < guard.size(); ++i) q.Param(QStringLiteral("g_%1").arg(i), guard[i]);
    BindFigures(q, totals, taxes);
    // Returns nothing when no row matched, for example because something in the guard or the lines
    // changed since reading; otherwise returns the row's linestx.
    if (q.ExecSQL() != 1 || q.Field(0).IsNull()) return std::nullopt;
    return q.Field(0).AsInt64();
}

// Brings the loaded order and its guard to the discount just stored, so that a later CalcTotal and
// StoreOrderTotalsIfKept see the row as it now is. A guard shorter than the discount's indexes is
// left unchanged.
void KeepStoredFigures(TTotalsOrder& order, QVariantList& guard, const TOrderTotals& totals) {
    // As BindFigures writes them and LoadTotalsOrder reads them back.
    const double rate = totals.DiscountRate * 100;
    order.DiscTypeId = totals.DiscountType;
    order.DiscRate = rate / 100;
    order.DiscAmount = totals.Discount;
    if (guard.size() <= kGuardDiscount) return;
    guard[kGuardDiscTypeId] = totals.DiscountType;
    guard[kGuardDiscPerc] = rate;
    guard[kGuardDiscount] = totals.Discount;
}

TUpdateOrderResult StoreOrderTotals(TFbConnection& connection, int orderId, int status,
                                    const TOrderTotals& totals, const TTaxSettings& taxes) {
    // Same as UpdateOrder but without the header, and without the transaction and guard conditions
    // of StoreOrderTotalsIfKept.
    if (status != 0) return TUpdateOrderResult::Closed;
    TQuery q(connection, kStoreTotalsSQL);
    q.Param("orderid", orderId);
    BindFigures(q, totals, taxes);
    return RunOrderUpdate(q);
}

QList<TTotalPanelRow> TotalPanelRows(const TOrderTotals& totals, const TTaxSettings& taxes) {
    // The subtotal row is always first. A discount row appears only when the discount is nonzero,
    // and a surcharge is shown as a positive amount. Each enabled tax gets a row even at zero, and
    // tips get one only when their percent is nonzero.
    QList<TTotalPanelRow> rows;
    rows.append({LookupMessage(71, QStringLiteral("SubTotal")), totals.SubTotal});
    if (totals.Discount > 0)
        rows.append({LookupMessage(217, QStringLiteral("Discount")), totals.Discount});
    else if (totals.Discount < 0)
        rows.append({LookupMessage(927, QStringLiteral("Surcharge")), -totals.Discount});
    const std::array<bool, 4> on{taxes.CalcTax, taxes.CalcTax2, taxes.CalcTax3, taxes.CalcTax4};
    const std::array<QString, 4> names{taxes.TaxName, taxes.TaxName2, taxes.TaxName3,
                                       taxes.TaxName4};
    for (int i = 0; i < 4; ++i)
        if (on[i]) rows.append({names[i], totals.Tax[i]});
    if (totals.TipsPerc != 0) rows.append({taxes.TipsName, totals.Tips});
    return rows;
}

QList<std::pair<QString, double>> TotalsFigures(const TOrderTotals& t) {
    // Produces a fixed list of 24 named values, with taxes numbered 1 to 4 and points given as a
    // double.
    QList<std::pair<QString, double>> f{{QStringLiteral("subtotal"), t.SubTotal},
                                        {QStringLiteral("discountable"), t.Discountable},
                                        {QStringLiteral("discount"), t.Discount},
                                        {QStringLiteral("discountrate"), t.DiscountRate},
                                        {QStringLiteral("afterdiscount"), t.AfterDiscount},
                                        {QStringLiteral("tipsbase"), t.TipsBase},
                                        {QStringLiteral("tips"), t.Tips},
                                        {QStringLiteral("tipsperc"), t.TipsPerc}};
    for (int i = 0; i < 4; ++i) f.append({QStringLiteral("tax%1").arg(i + 1), t.Tax[i]});
    f.append({QStringLiteral("taxestotal"), t.TaxesTotal});
    for (int i = 0; i < 4; ++i) f.append({QStringLiteral("taxable%1").arg(i + 1), t.Taxable[i]});
    for (int i = 0; i < 4; ++i)
        f.append({QStringLiteral("nettaxable%1").arg(i + 1), t.NetTaxable[i]});
    f.append({QStringLiteral("total"), t.Total});
    f.append({QStringLiteral("net"), t.Net});
    f.append({QStringLiteral("points"), static_cast<double>(t.Points)});
    return f;
}
