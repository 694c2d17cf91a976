/*
 * Turns a numbered report and a chosen period into SQL statements and column lists, runs them on a
 * Firebird connection and delivers the rows with their totals. BuildReport checks the catalogue
 * entry and the period, resolves the period into bounds, and gets a TSpec from the builder that
 * SpecTable lists for the id. It then reads the orders' payment methods when the report has a Pmnt
 * column, and reads the master statement. After the master cursor closes, it runs the detail
 * statement once for each master row. Each row goes either to the caller's sink or into the
 * result, master rows at level 0 and detail rows at level 1.
 */
#include "reports/report_builder.h"

#include <QHash>
#include <QLocale>

#include "core/messages.h"
#include "core/trace.h"
#include "data/fb_database.h"
#include "reports/report_catalogue.h"

namespace {

using K = TColumnKind;

// Pieces of the sales statements. A parts count of 0 or NULL counts as one part; an order
// without a subtotal keeps its lines as they are.
const QString kParts = QStringLiteral(
    "cast(iif(coalesce(SOrder.partscount, 0) < 1, 1, SOrder.partscount) as double precision)");
// Example: a subtotal of 100 and a total of 90 give 0.9, so a line worth 11 counts 9.9 in Total.
const QString kRatio =
    QStringLiteral("iif(coalesce(SOrder.subtotal, 0) = 0, 1, SOrder.total / SOrder.subtotal)");
// The modifiers' amount of one order line. It is correlated on MenuItem.menuitemid, so it only
// works inside a statement that joins MenuItem. A line without modifiers adds 0.
const QString kMod = QStringLiteral(
    "coalesce((select sum(mm.qty * mm.price) from MenuMod mm where mm.menuitemid = "
    "MenuItem.menuitemid), 0)");
// One line's amount with its modifiers. Example: qty 2 at price 5 with modifiers worth 1 gives 11.
// With a parts count of 2, that line counts 5.5 in ItemsTotal.
const QString kLine = QStringLiteral("(MenuItem.qty * MenuItem.price + %1)").arg(kMod);
// The quantity carries the sign of the price. A line with a negative price lowers the item count,
// and a line with a zero price counts 0.
const QString kSignedQty = QStringLiteral("sign(MenuItem.price) * MenuItem.qty");
// First and last name joined by a space. Without a first name only the last name is left; without
// a last name the first name is left with a trailing space.
const QString kWorkerName =
    QStringLiteral("coalesce(Worker.fname || ' ', '') || coalesce(Worker.lname, '')");
const QString kClientName =
    QStringLiteral("coalesce(Client.fname || ' ', '') || coalesce(Client.lname, '')");

// Everything one report runs: the master statement and its columns, an optional detail statement
// per master row, and flags that tell BuildReport what extra work to do. Columns are matched to
// the select by field name, not by position. A column whose field the statement lacks starts out
// empty.
struct TSpec {
    QString sql;
    QList<TReportColumn> columns;
    // The detail statement is read through its own cursor, and keyField names the master field
    // whose value is bound to keyParam.
    QString detailSql;  // run once per master row with keyParam bound to its key
    QString keyField;
    QString keyParam;
    QList<TReportColumn> detailColumns;
    // The index in columns of the value a chart plots, or -1 for none. BuildReport passes it on
    // only when the catalogue entry asks for a chart.
    int chartValue = -1;
    bool payments = false;  // a "Pmnt" column filled from the orders' payments
    // The last column is not read from the statement. BuildReport computes it from values 2 and 3
    // (cost and profit) of each row.
    bool profitRate = false;
    // The statement uses :stocklocid. BuildReport refuses to run it when the workstation's stock
    // location is 0 or below.
    bool needsStockLoc = false;
    // The statement reads :fmdate, the start of the period, which BindPeriod fills in even for a
    // period without a start.
    bool usesPeriodStart = false;
};

// A shown column. Setting total makes BuildReport sum the column into the totals row.
TReportColumn Col(const char* field, const QString& title, K kind = K::Text, bool total = false) {
    return {QString::fromLatin1(field), title, kind, total, false};
}
// A field read for the program's own use, such as an order id or a detail key. It is not shown and
// never totalled.
TReportColumn Hidden(const char* field) {
    return {QString::fromLatin1(field), {}, K::Number, false, true};
}

// The heading of the group column: a catalogue message, with the English word as the fallback.
QString PeriodName(TDateGrouping g) {
    switch (g) {
        case TDateGrouping::Day:
            return LookupMessage(110, QStringLiteral("Day"));
        case TDateGrouping::Week:
            return LookupMessage(111, QStringLiteral("Week"));
        case TDateGrouping::Month:
            return LookupMessage(112, QStringLiteral("Month"));
        case TDateGrouping::Quarter:
            return LookupMessage(113, QStringLiteral("Quarter"));
        case TDateGrouping::Year:
            return LookupMessage(114, QStringLiteral("Year"));
        case TDateGrouping::Hour:
            return LookupMessage(115, QStringLiteral("Hour"));
        case TDateGrouping::DayOfWeek:
            return LookupMessage(116, QStringLiteral("Day of Week"));
    }
    return {};
}

// How the group value is written. Week, Month, Quarter and Year carry the group's first day as a
// date; Hour and DayOfWeek are plain numbers.
K GroupKind(TDateGrouping g) {
    switch (g) {
        case TDateGrouping::Day:
            return K::Date;
        case TDateGrouping::Week:
            return K::Week;
        case TDateGrouping::Month:
            return K::Month;
        case TDateGrouping::Quarter:
            return K::Quarter;
        case TDateGrouping::Year:
            return K::Year;
        case TDateGrouping::Hour:
            return K::Hour;
        case TDateGrouping::DayOfWeek:
            return K::Weekday;
    }
    return K::Date;
}

// The group of a row from its business moment bd (the date field shifted back by
// MidnightMinutes) and its real moment rd. Week, month, quarter and year come out as their first
// day, so that each carries its year; the hour is the hour on the clock.
QString GroupExpr(TDateGrouping g) {
    // bd is the business moment, so its date is the business day the order belongs to.
    const QString day = QStringLiteral("cast(bd as date)");
    // Steps back (day - 1) days to reach the first of the month. Day 17 goes back 16 days to day
    // 1.
    const QString monthStart =
        QStringLiteral("dateadd(1 - extract(day from bd) day to %1)").arg(day);
    switch (g) {
        case TDateGrouping::Day:
            return day;
        case TDateGrouping::Week:
            // Weeks start on Monday. extract(weekday) gives 0 for Sunday, so mod(w + 6, 7) is 0
            // for a Monday and 6 for a Sunday, the number of days to step back.
            return QStringLiteral("dateadd(-mod(extract(weekday from bd) + 6, 7) day to %1)")
                .arg(day);
        case TDateGrouping::Month:
            return monthStart;
        case TDateGrouping::Quarter:
            // Steps back mod(month - 1, 3) months from the first of the month. Month 5 goes back 1
            // month to the first of month 4; month 7 stays where it is.
            return QStringLiteral("dateadd(-mod(extract(month from bd) - 1, 3) month to %1)")
                .arg(monthStart);
        case TDateGrouping::Year:
            // Firebird's yearday is 0 on the first day of the year, so stepping back by it lands
            // on that first day.
            return QStringLiteral("dateadd(-extract(yearday from bd) day to %1)").arg(day);
        case TDateGrouping::Hour:
            // rd is not shifted. An order closed at 02:30 counts under hour 2 even when it belongs
            // to the previous business day.
            return QStringLiteral("extract(hour from rd)");
        case TDateGrouping::DayOfWeek:
            // A number from 0 (Sunday) to 6 (Saturday), taken from the business day.
            return QStringLiteral("extract(weekday from bd)");
    }
    return day;
}

// The period condition on date field f: never empty, it always leaves out rows without a date.
QString Where(const QString& f, const TResolvedPeriod& p) {
    // :pfrom is inclusive and :pto exclusive, so two periods that meet never count a row twice.
    // The text always ends in a condition, so callers may append " and ..." straight after it.
    QString w = QStringLiteral(" where %1 is not null").arg(f);
    if (p.hasFrom) w += QStringLiteral(" and %1 >= :pfrom").arg(f);
    if (p.hasTo) w += QStringLiteral(" and %1 < :pto").arg(f);
    return w + u' ';
}

// The order lines of the period's orders: the orders drive (their closing date is indexed), each
// line is found by its order and each item by its key. A "+ 0" on a key keeps the engine from
// turning a join round, which would read every line of the history to find the period's.
const QString kOrderLines = QStringLiteral(
    " from SOrder inner join MenuItem on MenuItem.orderid = SOrder.orderid + 0 inner join Item "
    "on Item.itemid = MenuItem.itemid + 0 ");
// The modifiers of the period's order lines, driven the same way.
const QString kOrderMods = QStringLiteral(
    " from SOrder inner join MenuItem on MenuItem.orderid = SOrder.orderid + 0 inner join MenuMod "
    "on MenuMod.menuitemid = MenuItem.menuitemid + 0 inner join Modifier on Modifier.modifierid "
    "= MenuMod.modifierid + 0");

// A sales-by-period statement: rows of SOrder (one per order, so counts are orders) with their
// business moment, grouped in an outer select.
QString Grouped(TDateGrouping g, const QString& figures, const QString& innerFields,
                const TResolvedPeriod& p) {
    // The innermost select shifts each order's closing moment back by :mshift minutes into bd and
    // keeps the real moment as rd. The middle select adds the group value g, and the outer one
    // groups and sorts by g. Example: with :mshift 240, an order closed at 02:30 belongs to the
    // day before. The figures aggregate the innerFields, as sum(total) does over SOrder.total.
    return QStringLiteral(
               "select g as \"Date\", %1 from (select %2 as g, r.* from (select "
               "dateadd(minute, -cast(:mshift as integer), SOrder.edate) as bd, SOrder.edate as "
               "rd, %3 from SOrder%4) r) t group by g order by g")
        .arg(figures, GroupExpr(g), innerFields, Where(QStringLiteral("SOrder.edate"), p));
}

// Stock on hand summed over the movements in the period: by item for 25 and 56, by inventory
// category for 26 and 57, and by menu category otherwise (27 and 58). Ids 56 to 58 keep only the
// current stock location.
QString OnHandSql(int id, const TReportOptions& o, const TResolvedPeriod& p) {
    const bool current = id == 56 || id == 57 || id == 58;
    QString from, group, order;
    if (id == 25 || id == 56) {
        from = QStringLiteral("InvChange inner join Item on Item.itemid = InvChange.itemid + 0");
        group = QStringLiteral("Item.itemid, Item.name");
    } else if (id == 26 || id == 57) {
        from = QStringLiteral(
            "InvChange inner join Item on Item.itemid = InvChange.itemid + 0 inner join InvCat on "
            "InvCat.invcatid = Item.invcatid + 0");
        group = QStringLiteral("InvCat.invcatid, InvCat.name");
    } else {
        from = QStringLiteral(
            "InvChange inner join Item on Item.itemid = InvChange.itemid + 0 inner join ItemCat on "
            "ItemCat.itemcatid = Item.itemcatid + 0");
        group = QStringLiteral("ItemCat.itemcatid, ItemCat.name");
    }
    // The second field of the grouping is the shown name, and the first (the id) orders the rows.
    // For items these are Item.name and Item.itemid.
    const QString name = group.section(u',', 1).trimmed();
    // Stock without a cost is stock all the same: it is listed with its quantity, valued at 0.
    const QString value = QStringLiteral("sum(coalesce(InvChange.cost, 0) * InvChange.qty)");
    // avgcost divides the value by the quantity, and is 0 where the quantity nets to 0. Only stock
    // items are counted.
    QString sql = QStringLiteral(
                      "select %1 as ItemName, sum(InvChange.qty) as invqty, %2 as invcost, "
                      "iif(sum(InvChange.qty) = 0, 0, %2 / sum(InvChange.qty)) as avgcost from %3")
                      .arg(name, value, from) +
                  Where(QStringLiteral("InvChange.sdate"), p) +
                  QStringLiteral(" and Item.isstockitem = '1'");
    if (current) sql += QStringLiteral(" and InvChange.stocklocid = :stocklocid");
    sql += QStringLiteral(" group by ") + group;
    // Without showNegative, rows whose quantity nets to 0 or below are left out.
    if (!o.showNegative) sql += QStringLiteral(" having sum(InvChange.qty) > 0");
    sql += QStringLiteral(" order by ") + group.section(u',', 0, 0);
    return sql;
}

// Sales, cost and profit of order lines (28 by item, 29 by menu category) or of modifiers (30 by
// modifier, 31 by modifier category). Only lines and modifiers with a cost above 0 take part. Only
// the order-line form requires the item to be a sale item.
QString ProfitSql(int id, const TResolvedPeriod& p) {
    const QString w = Where(QStringLiteral("SOrder.edate"), p);
    if (id == 28 || id == 29) {
        const bool byCat = id == 29;
        return QStringLiteral(
                   "select %1 as ItemName, sum(MenuItem.qty * MenuItem.price) as TotalSales, "
                   "sum(MenuItem.qty * MenuItem.cost) as TotalCost, sum(MenuItem.qty * "
                   "MenuItem.price) - sum(MenuItem.qty * MenuItem.cost) as TotalProfit from %2 "
                   "SOrder inner join MenuItem on MenuItem.orderid = SOrder.orderid + 0 inner join "
                   "Item on Item.itemid = MenuItem.itemid + 0")
                   .arg(byCat ? QStringLiteral("ItemCat.name") : QStringLiteral("Item.name"),
                        QString()) +
               (byCat ? QStringLiteral(
                            " inner join ItemCat on ItemCat.itemcatid = Item.itemcatid + 0")
                      : QString()) +
               w + QStringLiteral(" and Item.issaleitem = '1' and MenuItem.cost > 0 group by ") +
               (byCat ? QStringLiteral("ItemCat.itemcatid, ItemCat.name order by ItemCat.name")
                      : QStringLiteral("Item.itemid, Item.name order by Item.name"));
    }
    const bool byCat = id == 31;
    return (QStringLiteral(
                "select %1 as ItemName, sum(MenuMod.qty * MenuMod.price) as TotalSales, "
                "sum(MenuMod.qty * MenuMod.cost) as TotalCost, sum(MenuMod.qty * MenuMod.price) - "
                "sum(MenuMod.qty * MenuMod.cost) as TotalProfit") +
            kOrderMods)
               .arg(byCat ? QStringLiteral("ModCat.name") : QStringLiteral("Modifier.name")) +
           (byCat ? QStringLiteral(" inner join ModCat on ModCat.modcatid = Modifier.modcatid + 0")
                  : QString()) +
           w + QStringLiteral(" and MenuMod.cost > 0 group by ") +
           (byCat ? QStringLiteral("ModCat.modcatid, ModCat.name order by ModCat.name")
                  : QStringLiteral("Modifier.modifierid, Modifier.name order by Modifier.name"));
}

const QString kMoney = QStringLiteral("Total");

QString OrdersTitle() {
    return LookupMessage(122, QStringLiteral("Orders"));
}

// What a report's statements are made from.
struct TSpecArgs {
    int id;
    const TReportOptions& o;
    const TResolvedPeriod& p;
    // The period condition on the order's closing date, used by every statement that reads orders.
    QString WOrder() const { return Where(QStringLiteral("SOrder.edate"), p); }
    // The period condition on the date of a stock movement.
    QString WInv() const { return Where(QStringLiteral("InvChange.sdate"), p); }
};

// Ids 0 to 6 are the groupings themselves: casting the id to TDateGrouping picks day, week and so
// on.
TSpec SalesByPeriod(const TSpecArgs& a) {
    const int id = a.id;
    const TResolvedPeriod& p = a.p;
    TSpec s;
    const auto g = static_cast<TDateGrouping>(id);
    s.sql = Grouped(g,
                    QStringLiteral("count(*) as Orders, sum(total) as Total, "
                                   "sum(subtotal) as Subtotal"),
                    QStringLiteral("SOrder.total, SOrder.subtotal"), p);
    s.columns = {Col("Date", PeriodName(g), GroupKind(g)),
                 Col("Orders", OrdersTitle(), K::Count, true),
                 Col("Subtotal", QStringLiteral("Subtotal"), K::Money, true),
                 Col("Total", kMoney, K::Money, true)};
    // Plots Total, the fourth column.
    s.chartValue = 3;
    return s;
}

// 41 averages the order total in each group, and 67 counts the distinct clients in it. Both group
// by the grouping chosen in the options, not by the id. count(distinct) skips orders without a
// client.
TSpec AverageOrClientsByPeriod(const TSpecArgs& a) {
    const int id = a.id;
    const TReportOptions& o = a.o;
    const TResolvedPeriod& p = a.p;
    TSpec s;
    const QString figure = id == 41 ? QStringLiteral("avg(total) as Total")
                                    : QStringLiteral("count(distinct clientid) as Total");
    s.sql = Grouped(o.grouping, figure, QStringLiteral("SOrder.total, SOrder.clientid"), p);
    s.columns = {Col("Date", PeriodName(o.grouping), GroupKind(o.grouping)),
                 id == 41 ? Col("Total", QStringLiteral("Average"), K::Money)
                          : Col("Total", QStringLiteral("Clients"), K::Count)};
    // Plots the single figure column, whatever its title.
    s.chartValue = 1;
    return s;
}

// 53 gives one row per business day; 11 gives a single row over the whole period.
TSpec Taxes(const TSpecArgs& a) {
    const TReportOptions& o = a.o;
    TSpec s;
    if (a.id == 53) {
        // By day: the figures of report 11 with the day in front.
        s.sql = Grouped(
            TDateGrouping::Day,
            QStringLiteral("sum(tax) as TaxTips, sum(tax2) as Tax2, sum(tax3) as Tax3, sum(tax4) "
                           "as Tax4, sum(taxabletotal) as TaxableTotal, sum(taxabletotal2) as "
                           "TaxableTotal2, sum(taxabletotal3) as TaxableTotal3, "
                           "sum(taxabletotal4) as TaxableTotal4"),
            QStringLiteral("SOrder.tax, SOrder.tax2, SOrder.tax3, SOrder.tax4, "
                           "SOrder.taxabletotal, SOrder.taxabletotal2, SOrder.taxabletotal3, "
                           "SOrder.taxabletotal4"),
            a.p);
        s.columns = {Col("Date", PeriodName(TDateGrouping::Day), K::Date)};
    } else {
        s.sql = QStringLiteral(
                    "select sum(tax) as TaxTips, sum(tax2) as Tax2, sum(tax3) as Tax3, "
                    "sum(tax4) as Tax4, sum(taxabletotal) as TaxableTotal, "
                    "sum(taxabletotal2) as TaxableTotal2, sum(taxabletotal3) as "
                    "TaxableTotal3, sum(taxabletotal4) as TaxableTotal4 from SOrder") +
                a.WOrder();
    }
    // Each tax under its configured name. The first tax's amount always shows (it
    // holds what was collected whatever the settings say now); its taxable total, and
    // every column of the others, only while that tax is enabled.
    for (int i = 0; i < 4; ++i) {
        const TReportTax& tax = o.taxes[i];
        // n is empty for the first tax and "2" to "4" for the others, which matches the field
        // names TaxTips, Tax2… and TaxableTotal, TaxableTotal2….
        const QString n = i == 0 ? QString() : QString::number(i + 1);
        s.columns << TReportColumn{i == 0 ? QStringLiteral("TaxTips")
                                          : QString(QStringLiteral("Tax") + n),
                                   tax.name, K::Money, true, i > 0 && !tax.enabled}
                  << TReportColumn{QString(QStringLiteral("TaxableTotal") + n),
                                   QString(QStringLiteral("Taxable ") + tax.name), K::Money, true,
                                   !tax.enabled};
    }
    return s;
}

// Orders by the worker on the order. "group by 1" groups on the built name expression, and rows
// are sorted by it.
TSpec SalesByCashier(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral(
                "select %1 as Name, count(*) as Orders, sum(SOrder.subtotal) as "
                "Subtotal, sum(SOrder.total) as Total from SOrder inner join "
                "Worker on SOrder.workerid = Worker.workerid")
                .arg(kWorkerName) +
            a.WOrder() + QStringLiteral(" group by 1 order by 1");
    s.columns = {Col("Name", LookupMessage(119, QStringLiteral("Name"))),
                 Col("Orders", OrdersTitle(), K::Count, true),
                 Col("Subtotal", QStringLiteral("Subtotal"), K::Money, true),
                 Col("Total", kMoney, K::Money, true)};
    return s;
}

TSpec SalesByItem(const TSpecArgs& a) {
    const TReportOptions& o = a.o;
    TSpec s;
    // o.sort picks the select position to sort on: 0 Total (6), 1 ItemName (2), 2 Code (1), 3
    // Orders (4), 4 ItemsTotal (3). Example line: qty 2 at price 5 with modifiers worth 1, in an
    // order of 2 parts with a total/subtotal ratio of 0.9, gives ItemsCount 1, ItemsTotal 5.5 and
    // Total 4.95.
    static const char* sorts[] = {"6", "2", "1", "4", "3"};
    s.sql = QStringLiteral(
                "select Item.code as Code, Item.name as ItemName, sum(%1 / %2) as "
                "ItemsCount, count(distinct SOrder.orderid) as Orders, sum(%3 / "
                "%2) as ItemsTotal, sum(%3 * %4 / %2) as Total")
                .arg(kSignedQty, kParts, kLine, kRatio) +
            kOrderLines + a.WOrder() +
            QStringLiteral(" group by Item.itemid, Item.code, Item.name order by %1 %2")
                .arg(QString::fromLatin1(sorts[static_cast<int>(o.sort)]),
                     o.ascending ? QStringLiteral("asc") : QStringLiteral("desc"));
    s.columns = {Col("Code", QStringLiteral("Code")),
                 Col("ItemName", LookupMessage(118, QStringLiteral("Menu Item"))),
                 Col("ItemsCount", LookupMessage(121, QStringLiteral("Count")), K::Qty, true),
                 Col("Orders", OrdersTitle(), K::Count),
                 Col("ItemsTotal", QStringLiteral("Items Total"), K::Money, true),
                 Col("Total", kMoney, K::Money, true)};
    // Plots Total, the sixth column.
    s.chartValue = 5;
    return s;
}

// The same figures by menu category. The join is inner, so an item without a category adds to no
// row.
TSpec SalesByCategory(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral(
                "select ItemCat.name as Name, sum(%1 / %2) as ItemsCount, "
                "count(distinct SOrder.orderid) as Orders, sum(%3 / %2) as "
                "ItemsTotal, sum(%3 * %4 / %2) as Total")
                .arg(kSignedQty, kParts, kLine, kRatio) +
            kOrderLines +
            QStringLiteral(" inner join ItemCat on ItemCat.itemcatid = Item.itemcatid") +
            a.WOrder() +
            QStringLiteral(" group by ItemCat.itemcatid, ItemCat.name order by ItemCat.name");
    s.columns = {Col("Name", QStringLiteral("Category")),
                 Col("ItemsCount", QStringLiteral("Items"), K::Qty, true),
                 Col("Orders", OrdersTitle(), K::Count),
                 Col("ItemsTotal", QStringLiteral("Items Total"), K::Money, true),
                 Col("Total", kMoney, K::Money, true)};
    // Plots Total, the fifth column.
    s.chartValue = 4;
    return s;
}

TSpec Payments(const TSpecArgs& a) {
    const int id = a.id;
    TSpec s;
    const QString from = QStringLiteral(
        " from SOrder inner join OrderPmnt on OrderPmnt.orderid = SOrder.orderid + 0 inner join "
        "PayOption on PayOption.payoptionid = OrderPmnt.payoptionid + 0");
    // 10 gives one row per payment method, largest net first (order by 5). 55 gives one row per
    // payment made by a method with mediatype 1, in order of order number and then payment.
    if (id == 10) {
        s.sql = QStringLiteral(
                    "select PayOption.name as PayMethod, count(distinct "
                    "SOrder.orderid) as Orders, sum(OrderPmnt.paid) as TotalPaid, "
                    "sum(OrderPmnt.change) as TotalChange, sum(OrderPmnt.net) as "
                    "TotalNet") +
                from + a.WOrder() +
                QStringLiteral(
                    " and OrderPmnt.paidforid in (0, 1) group by "
                    "PayOption.payoptionid, PayOption.name order by 5 desc");
        s.columns = {Col("PayMethod", LookupMessage(120, QStringLiteral("Payment method"))),
                     Col("Orders", OrdersTitle(), K::Count)};
        // Plots TotalNet, the fifth column here.
        s.chartValue = 4;
    } else {
        s.sql = QStringLiteral(
                    "select SOrder.orderid as OrderId, SOrder.orderno as OrderNo, "
                    "OrderPmnt.paid as TotalPaid, OrderPmnt.change as "
                    "TotalChange, OrderPmnt.net as TotalNet") +
                from + a.WOrder() +
                QStringLiteral(
                    " and OrderPmnt.paidforid in (0, 1) and PayOption.mediatype "
                    "= 1 order by SOrder.orderno, OrderPmnt.orderpmntid");
        s.columns = {Hidden("OrderId"), Col("OrderNo", QStringLiteral("Order No."))};
    }
    // Both forms end with the same three amounts, so their totals are summed the same way.
    s.columns << Col("TotalPaid", QStringLiteral("Paid"), K::Money, true)
              << Col("TotalChange", QStringLiteral("Change"), K::Money, true)
              << Col("TotalNet", QStringLiteral("Net"), K::Money, true);
    return s;
}

// One row per item of each order in the period. The order's table is added when it has one (left
// join). Discount applies the order's discount per cent to the line: 10 on a line of 20 with one
// part gives 2. The last column, Pmnt, is filled by BuildReport from the payments it read first,
// matched through the hidden OrderId.
TSpec Journal(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral(
                "select SOrder.orderid as OrderId, SOrder.orderno as OrderNo, SOrder.sdate "
                "as \"Date\", RTable.code as TableName, Item.name as ItemName, "
                "ItemCat.name as Category, sum(%1) as Qty, sum(%2 / %3) as Subtotal2, "
                "sum(coalesce(SOrder.disc_perc, 0) * %2 / (100 * %3)) as Discount, "
                "sum(%2 * %4 / %3) as Total")
                .arg(kSignedQty, kLine, kParts, kRatio) +
            kOrderLines +
            QStringLiteral(
                " left join ItemCat on ItemCat.itemcatid = Item.itemcatid + 0 left "
                "join RTable on RTable.tableid = SOrder.tableid + 0") +
            a.WOrder() +
            QStringLiteral(
                " group by SOrder.orderid, SOrder.orderno, SOrder.sdate, "
                "RTable.code, Item.itemid, Item.name, ItemCat.name order by "
                "SOrder.orderid, Item.name");
    s.columns = {Hidden("OrderId"),
                 Col("OrderNo", QStringLiteral("Order")),
                 Col("Date", QStringLiteral("Date"), K::DateTime),
                 Col("TableName", QStringLiteral("Table")),
                 Col("ItemName", QStringLiteral("Item")),
                 Col("Category", QStringLiteral("Category")),
                 Col("Qty", QStringLiteral("Qty"), K::Qty, true),
                 Col("Subtotal2", QStringLiteral("Subtotal"), K::Money, true),
                 Col("Discount", QStringLiteral("Discount"), K::Money, true),
                 Col("Total", kMoney, K::Money, true),
                 Col("Pmnt", QStringLiteral("Payment"))};
    s.payments = true;
    return s;
}

// Lines are credited to MenuItem.hostessid, not to the order's worker. Total is the plain line
// amounts plus their modifiers, without the order's ratio or parts. "group by Worker.workerid, 2"
// also groups on the name by its position.
TSpec SalesByWaiter(const TSpecArgs& a) {
    const int id = a.id;
    TSpec s;
    s.sql = QStringLiteral(
                "select Worker.workerid as workerid, %1 as Name, count(distinct "
                "SOrder.orderid) as Orders, sum(MenuItem.qty * MenuItem.price) + "
                "sum(%2) as Total, sum(%3) as Qty, sum(MenuItem.comamount * "
                "MenuItem.qty) as Commission")
                .arg(kWorkerName, kMod, kSignedQty) +
            QStringLiteral(
                " from SOrder inner join MenuItem on MenuItem.orderid = "
                "SOrder.orderid + 0 inner join Worker on Worker.workerid = "
                "MenuItem.hostessid + 0 ") +
            a.WOrder() + QStringLiteral(" group by Worker.workerid, 2 order by 2");
    s.columns = {Hidden("workerid"),
                 Col("Name", LookupMessage(119, QStringLiteral("Name"))),
                 Col("Orders", OrdersTitle(), K::Count),
                 Col("Qty", QStringLiteral("Qty"), K::Qty, true),
                 Col("Total", kMoney, K::Money, true),
                 Col("Commission", QStringLiteral("Commission"), K::Money, true)};
    // 23 adds, under each worker, the items that worker sold. :workerid is bound from the master's
    // hidden workerid.
    if (id == 23) {
        s.detailSql = QStringLiteral(
                          "select Item.name as Name, count(distinct "
                          "SOrder.orderid) as Orders, sum(MenuItem.qty * "
                          "MenuItem.price) + sum(%1) as Total, sum(%2) as Qty, "
                          "sum(MenuItem.comamount * MenuItem.qty) as Commission, "
                          "avg(MenuItem.comrate) as CommissionRate")
                          .arg(kMod, kSignedQty) +
                      kOrderLines + a.WOrder() +
                      QStringLiteral(
                          " and MenuItem.hostessid = :workerid group by "
                          "Item.itemid, Item.name order by Item.name");
        s.keyField = QStringLiteral("workerid");
        s.keyParam = QStringLiteral("workerid");
        s.detailColumns = {Col("Name", QStringLiteral("Item")),
                           Col("Orders", OrdersTitle(), K::Count),
                           Col("Qty", QStringLiteral("Qty"), K::Qty, true),
                           Col("Total", kMoney, K::Money, true),
                           Col("Commission", QStringLiteral("Commission"), K::Money, true),
                           Col("CommissionRate", QStringLiteral("Rate %"), K::Percent)};
    }
    return s;
}

// Orders by the discount applied to the whole order, grouped by both name and per cent. The same
// name at two rates gives two rows, and orders without a discount have no row.
TSpec Discounts(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral(
                "select OrderDisc.disc_name as disc_name, OrderDisc.disc_perc as "
                "disc_perc, sum(SOrder.discount) as disc_total, count(*) as "
                "Orders, sum(SOrder.total) as Total from SOrder inner join "
                "OrderDisc on OrderDisc.orderdiscid = SOrder.orderdiscid + 0") +
            a.WOrder() +
            QStringLiteral(
                " group by OrderDisc.disc_name, OrderDisc.disc_perc order by "
                "OrderDisc.disc_name");
    s.columns = {Col("disc_name", QStringLiteral("Discount")),
                 Col("disc_perc", QStringLiteral("%"), K::Percent),
                 Col("disc_total", QStringLiteral("Discounted"), K::Money, true),
                 Col("Orders", OrdersTitle(), K::Count, true),
                 Col("Total", kMoney, K::Money, true)};
    return s;
}

// Orders per client, sorted by name and then by client id. The join is inner, so orders without a
// client are left out.
TSpec SalesByClient(const TSpecArgs& a) {
    const int id = a.id;
    TSpec s;
    s.sql = QStringLiteral(
                "select %1 as Name, Client.clientid as clientid, count(*) as "
                "Orders, sum(SOrder.subtotal) as Subtotal, sum(SOrder.total) as "
                "Total from SOrder inner join Client on Client.clientid = "
                "SOrder.clientid + 0")
                .arg(kClientName) +
            a.WOrder() + QStringLiteral(" group by Client.clientid, 1 order by 1, 2");
    s.columns = {Col("Name", LookupMessage(119, QStringLiteral("Name"))), Hidden("clientid"),
                 Col("Orders", OrdersTitle(), K::Count, true),
                 Col("Subtotal", QStringLiteral("Subtotal"), K::Money, true),
                 Col("Total", kMoney, K::Money, true)};
    // 32 adds, under each client, one row per business day and item. The day is shifted by :mshift
    // as in the grouped reports, and :clientid is bound from the hidden clientid.
    if (id == 32) {
        s.detailSql = QStringLiteral(
                          "select \"Date\", Name, count(distinct orderid) as Orders, "
                          "sum(amount) as Subtotal, sum(q) as Qty from (select "
                          "cast(dateadd(minute, -cast(:mshift as integer), SOrder.edate) as "
                          "date) as \"Date\", Item.name as Name, SOrder.orderid as "
                          "orderid, MenuItem.qty * MenuItem.price as amount, %1 as q from "
                          "SOrder inner join MenuItem on MenuItem.orderid = SOrder.orderid + 0 "
                          "inner join Item on Item.itemid = MenuItem.itemid + 0")
                          .arg(kSignedQty) +
                      a.WOrder() +
                      QStringLiteral(
                          " and SOrder.clientid = :clientid) t group by \"Date\", Name "
                          "order by \"Date\", Name");
        s.keyField = QStringLiteral("clientid");
        s.keyParam = QStringLiteral("clientid");
        s.detailColumns = {
            Col("Date", QStringLiteral("Date"), K::Date), Col("Name", QStringLiteral("Item")),
            Col("Orders", OrdersTitle(), K::Count), Col("Qty", QStringLiteral("Qty"), K::Qty, true),
            Col("Subtotal", QStringLiteral("Subtotal"), K::Money, true)};
    }
    return s;
}

// Orders with a client in the period, each with its total, sorted by opening time. The last column
// is filled with the order's payment methods through the hidden OrderId.
TSpec ClientOrders(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral(
                "select SOrder.orderid as OrderId, SOrder.orderno as OrderNo, "
                "cast(SOrder.sdate as date) as \"Date\", %1 as Name, "
                "SOrder.total as Total from SOrder inner join Client on "
                "Client.clientid = SOrder.clientid + 0")
                .arg(kClientName) +
            a.WOrder() + QStringLiteral(" order by SOrder.sdate, SOrder.orderid");
    s.columns = {Hidden("OrderId"),
                 Col("OrderNo", QStringLiteral("Order")),
                 Col("Date", QStringLiteral("Date"), K::Date),
                 Col("Name", QStringLiteral("Client")),
                 Col("Total", kMoney, K::Money, true),
                 Col("Pmnt", QStringLiteral("Payment"))};
    s.payments = true;
    return s;
}

// 33 gives one row per modifier and 36 one per modifier category. Total is qty × price of the
// modifiers, without the order's ratio or parts.
TSpec SalesByModifier(const TSpecArgs& a) {
    const int id = a.id;
    TSpec s;
    const bool byCat = id == 36;
    s.sql = (QStringLiteral("select %1 as Name, sum(MenuMod.qty) as Qty, sum(MenuMod.qty * "
                            "MenuMod.price) as Total") +
             kOrderMods)
                .arg(byCat ? QStringLiteral("ModCat.name") : QStringLiteral("Modifier.name")) +
            (byCat ? QStringLiteral(" inner join ModCat on ModCat.modcatid = Modifier.modcatid + 0")
                   : QString()) +
            a.WOrder() +
            (byCat ? QStringLiteral(" group by ModCat.modcatid, ModCat.name order by 1")
                   : QStringLiteral(" group by Modifier.modifierid, Modifier.name order by 1"));
    s.columns = {
        Col("Name", byCat ? QStringLiteral("Modifier Category") : QStringLiteral("Modifier")),
        Col("Qty", QStringLiteral("Qty"), K::Qty, true), Col("Total", kMoney, K::Money, true)};
    return s;
}

// 34 groups by order type, 68 by order tag and 35 by client type. key is the lower-cased table
// name plus "id", such as "ordertypeid", used in the join and in the grouping. Only 35 joins
// inner; for the others, orders without the property form one row with an empty name.
TSpec SalesByOrderProperty(const TSpecArgs& a) {
    const int id = a.id;
    TSpec s;
    const QString table = id == 34   ? QStringLiteral("OrderType")
                          : id == 68 ? QStringLiteral("OrderTag")
                                     : QStringLiteral("ClientType");
    const QString title = id == 34   ? LookupMessage(762, QStringLiteral("Order Type"))
                          : id == 68 ? LookupMessage(935, QStringLiteral("Order Tag"))
                                     : LookupMessage(761, QStringLiteral("Client Type"));
    const QString key = table.toLower() + QStringLiteral("id");
    s.sql = QStringLiteral(
                "select %1.name as Name, count(*) as Orders, sum(SOrder.subtotal) "
                "as Subtotal, sum(SOrder.total) as Total from SOrder %2 join %1 "
                "on %1.%3 = SOrder.%3 + 0")
                .arg(table, id == 35 ? QStringLiteral("inner") : QStringLiteral("left"), key) +
            a.WOrder() + QStringLiteral(" group by %1.%2, %1.name order by 1").arg(table, key);
    s.columns = {Col("Name", title), Col("Orders", OrdersTitle(), K::Count, true),
                 Col("Subtotal", QStringLiteral("Subtotal"), K::Money, true),
                 Col("Total", kMoney, K::Money, true)};
    return s;
}

// The master lists every client type, whatever the period. The detail lists that type's clients
// with orders in the period, so a type without orders appears with no detail rows.
TSpec SalesByClientType(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral("select name as Name, clienttypeid from ClientType order by name");
    s.columns = {Col("Name", LookupMessage(761, QStringLiteral("Client Type"))),
                 Hidden("clienttypeid")};
    s.detailSql = QStringLiteral(
                      "select %1 as Name, count(*) as Orders, "
                      "sum(SOrder.subtotal) as Subtotal, sum(SOrder.total) as "
                      "Total from SOrder inner join Client on Client.clientid = "
                      "SOrder.clientid + 0")
                      .arg(kClientName) +
                  a.WOrder() +
                  QStringLiteral(
                      " and Client.clienttypeid = :clienttypeid group by "
                      "Client.clientid, 1 order by 1");
    s.keyField = QStringLiteral("clienttypeid");
    s.keyParam = QStringLiteral("clienttypeid");
    s.detailColumns = {Col("Name", QStringLiteral("Client")),
                       Col("Orders", OrdersTitle(), K::Count, true),
                       Col("Subtotal", QStringLiteral("Subtotal"), K::Money, true),
                       Col("Total", kMoney, K::Money, true)};
    return s;
}

// Shifts started in the period, one row per worker. Shifts still open, with no end time, are left
// out, and the average is per counted shift.
TSpec WorkedHours(const TSpecArgs& a) {
    const TResolvedPeriod& p = a.p;
    TSpec s;
    // Hours from the seconds worked: a shift of 7:50 counts 7.83 hours, not 7.
    s.sql = QStringLiteral(
                "select %1 as Name, Worker.login as login, count(*) as Shifts, "
                "sum(datediff(second from WShift.sdate to WShift.edate)) / 3600e0 "
                "as totalhours, avg(datediff(second from WShift.sdate to "
                "WShift.edate)) / 3600e0 as avghours from WShift inner join "
                "Worker on Worker.workerid = WShift.workerid + 0")
                .arg(kWorkerName) +
            Where(QStringLiteral("WShift.sdate"), p) +
            QStringLiteral(
                " and WShift.edate is not null group by Worker.workerid, 1, "
                "Worker.login order by 1");
    s.columns = {Col("Name", QStringLiteral("Name")), Col("login", QStringLiteral("Login")),
                 Col("Shifts", QStringLiteral("Shifts"), K::Count, true),
                 Col("totalhours", QStringLiteral("Hours"), K::Number, true),
                 Col("avghours", QStringLiteral("Average hours"), K::Number)};
    return s;
}

// Average minutes from opening to closing an order, per worker, slowest first. Orders without an
// opening time are left out.
TSpec ServiceTime(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral(
                "select %1 as Name, avg(datediff(second from SOrder.sdate to "
                "SOrder.edate)) / 60e0 as servtime from SOrder inner join Worker "
                "on SOrder.workerid = Worker.workerid")
                .arg(kWorkerName) +
            Where(QStringLiteral("SOrder.edate"), TResolvedPeriod{}) +
            QStringLiteral(" and SOrder.sdate is not null group by 1 order by 2 desc");
    s.columns = {Col("Name", QStringLiteral("Name")),
                 Col("servtime", QStringLiteral("Minutes"), K::Number)};
    return s;
}

// One row per order line, with the order's client type when it has one. Subtotal is the unit price
// plus the line's whole modifier amount, and Total is that times the quantity.
TSpec Commissions(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral(
                "select SOrder.sdate as \"Date\", ClientType.name as Name, "
                "Item.name as ItemName, MenuItem.qty as Qty, MenuItem.price + %1 "
                "as Subtotal, MenuItem.qty * (MenuItem.price + %1) as Total, "
                "MenuItem.comrate as Commission")
                .arg(kMod) +
            kOrderLines +
            QStringLiteral(
                " left join ClientType on ClientType.clienttypeid = "
                "SOrder.clienttypeid + 0") +
            a.WOrder() + QStringLiteral(" order by SOrder.sdate, MenuItem.menuitemid");
    s.columns = {Col("Date", QStringLiteral("Date"), K::DateTime),
                 Col("Name", QStringLiteral("Client Type")),
                 Col("ItemName", QStringLiteral("Item")),
                 Col("Qty", QStringLiteral("Qty"), K::Qty, true),
                 Col("Subtotal", QStringLiteral("Price"), K::Money),
                 Col("Total", kMoney, K::Money, true),
                 Col("Commission", QStringLiteral("Commission %"), K::Percent)};
    return s;
}

// Every item, with no period. itemid breaks ties between items with the same name.
TSpec PriceList(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral("select code, name, price from Item order by name, itemid");
    s.columns = {Col("code", QStringLiteral("Code")), Col("name", QStringLiteral("Name")),
                 Col("price", QStringLiteral("Price"), K::Money)};
    return s;
}

// Three fixed rows for positive, negative and zero balances, sorted by the ord field (position 5).
// The average is 0 for a group without clients instead of a division by zero. A client with no
// balance value falls into none of the rows.
TSpec ClientBalances(const TSpecArgs& a) {
    TSpec s;
    const QString part = QStringLiteral(
        "select '%1' as Name, count(clientid) as Qty, sum(accountbalance) as Total, "
        "iif(count(clientid) > 0, sum(accountbalance) / count(clientid), 0) as AvgTotal, "
        "%2 as ord from Client where accountbalance %3");
    s.sql =
        part.arg(QStringLiteral("Positive Balance"), QStringLiteral("1"), QStringLiteral("> 0")) +
        QStringLiteral(" union all ") +
        part.arg(QStringLiteral("Negative Balance"), QStringLiteral("2"), QStringLiteral("< 0")) +
        QStringLiteral(" union all ") +
        part.arg(QStringLiteral("Zero Balance"), QStringLiteral("3"), QStringLiteral("= 0")) +
        QStringLiteral(" order by 5");
    s.columns = {Col("Name", QStringLiteral("Balance")),
                 Col("Qty", QStringLiteral("Clients"), K::Count, true),
                 Col("Total", kMoney, K::Money, true),
                 Col("AvgTotal", QStringLiteral("Average"), K::Money)};
    return s;
}

// Every client, sorted by the built name and then by id. The company follows the name when there
// is one, and the balances are totalled.
TSpec ClientList(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral(
        "select clientid, coalesce(fname || ' ', '') || coalesce(lname, '') || "
        "coalesce(' ' || company, '') as Name, phone, mobile, accountbalance as Total from "
        "Client order by 2, 1");
    s.columns = {Hidden("clientid"), Col("Name", QStringLiteral("Client")),
                 Col("phone", QStringLiteral("Phone")), Col("mobile", QStringLiteral("Mobile")),
                 Col("Total", QStringLiteral("Balance"), K::Money, true)};
    return s;
}

// Gift cards with money left, whatever the period.
TSpec GiftCards(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral(
        "select code, cdate as \"Date\", sdate, balance as Total from "
        "GiftCard where balance > 0 order by code");
    s.columns = {Col("code", QStringLiteral("Code")),
                 Col("Date", QStringLiteral("Created"), K::Date),
                 Col("sdate", QStringLiteral("Sold"), K::Date),
                 Col("Total", QStringLiteral("Balance"), K::Money, true)};
    return s;
}

TSpec OnHand(const TSpecArgs& a) {
    const int id = a.id;
    const TReportOptions& o = a.o;
    const TResolvedPeriod& p = a.p;
    TSpec s;
    s.sql = OnHandSql(id, o, p);
    s.columns = {
        Col("ItemName", id == 25 || id == 56 ? LookupMessage(570, QStringLiteral("Inventory Item"))
                        : id == 26 || id == 57
                            ? LookupMessage(571, QStringLiteral("Inventory Category"))
                            : LookupMessage(572, QStringLiteral("Menu Category"))),
        Col("invqty", QStringLiteral("On Hand"), K::Qty, true),
        Col("avgcost", QStringLiteral("Average Cost"), K::Money),
        Col("invcost", QStringLiteral("Value"), K::Money, true)};
    // Only the current-location forms read :stocklocid.
    s.needsStockLoc = id == 56 || id == 57 || id == 58;
    return s;
}

// Each movement in the period, in the order it was recorded: only the current stock location for
// 60, every location for 61. The value is the absolute amount of qty × cost.
TSpec StockMovements(const TSpecArgs& a) {
    const int id = a.id;
    TSpec s;
    s.sql = QStringLiteral(
                "select InvChange.sdate as sdate, Item.name as ItemName, "
                "InvChange.qty as invqty, InvChange.cost as avgcost, "
                "abs(InvChange.qty * InvChange.cost) as invcost from InvChange "
                "inner join Item on Item.itemid = InvChange.itemid + 0") +
            a.WInv() +
            (id == 60 ? QStringLiteral(" and InvChange.stocklocid = :stocklocid") : QString()) +
            // Sorted: walking the key's index instead would visit every movement ever made.
            QStringLiteral(" order by InvChange.invchangeid + 0");
    s.columns = {Col("sdate", QStringLiteral("Date"), K::DateTime),
                 Col("ItemName", QStringLiteral("Item")),
                 Col("invqty", QStringLiteral("Qty"), K::Qty, true),
                 Col("avgcost", QStringLiteral("Cost"), K::Money),
                 Col("invcost", QStringLiteral("Value"), K::Money, true)};
    s.needsStockLoc = id == 60;
    return s;
}

// Stock by item and expiry date across all dates. Only lots whose quantity still nets above 0 are
// kept, soonest expiry first.
TSpec Expiring(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral(
        "select Item.name as ItemName, sum(InvChange.qty) as invqty, InvChange.expdate as "
        "\"Date\" from InvChange inner join Item on Item.itemid = InvChange.itemid where "
        "InvChange.expdate is not null group by Item.name, InvChange.itemid, "
        "InvChange.expdate having sum(InvChange.qty) > 0 order by InvChange.expdate, 1");
    s.columns = {Col("ItemName", QStringLiteral("Item")),
                 Col("invqty", QStringLiteral("Qty"), K::Qty, true),
                 Col("Date", QStringLiteral("Expires"), K::Date)};
    return s;
}

// Movements of the listed change types in the period, summed per item with the sign turned for the
// quantity and the cost. The average cost divides the two sums as stored, and is 0 where the
// quantity nets to 0.
TSpec CostOfSales(const TSpecArgs& a) {
    TSpec s;
    s.sql = QStringLiteral(
                "select Item.name as ItemName, -sum(InvChange.qty) as invqty, "
                "-sum(coalesce(InvChange.cost, 0) * InvChange.qty) as invcost, "
                "iif(sum(InvChange.qty) = 0, 0, sum(coalesce(InvChange.cost, 0) * "
                "InvChange.qty) / sum(InvChange.qty)) as avgcost from InvChange inner join "
                "Item on Item.itemid = InvChange.itemid + 0") +
            a.WInv() +
            QStringLiteral(
                " and InvChange.changetypeid in (1, 2, 4, 5, 8, 9, 11, 12) group "
                "by Item.itemid, Item.name order by Item.name");
    s.columns = {Col("ItemName", QStringLiteral("Item")),
                 Col("invqty", QStringLiteral("Sold"), K::Qty, true),
                 Col("avgcost", QStringLiteral("Average Cost"), K::Money),
                 Col("invcost", QStringLiteral("Cost"), K::Money, true)};
    return s;
}

// For each stock item, the period's movements split by change type into purchased, sold, entered
// and adjusted. Alongside come the net change over all types and the initial quantity, which sums
// everything before :fmdate. Sold and adjusted are negated. calc_qty adds the negated adjustments
// to the net change: a net change of 7 with adjustments of 2 gives 9.
TSpec StockFlow(const TSpecArgs& a) {
    const TResolvedPeriod& p = a.p;
    TSpec s;
    // Each figure is summed by a sort of the period's movements ("itemid + 0": walking the
    // item index instead would visit every movement of the history).
    const QString sub = QStringLiteral(
        "left join (select itemid + 0 as itemid, %1sum(qty) as %2 from InvChange%3%4 group by 1) "
        "%2 "
        "on Item.itemid = %2.itemid ");
    // The same period condition serves five of the figures. The initial quantity uses its own
    // bound, :fmdate.
    const QString w = Where(QStringLiteral("InvChange.sdate"), p);
    s.sql = QStringLiteral(
                "select Item.name as ItemName, coalesce(ini_qty, 0) as ini_qty, "
                "coalesce(purch_qty, 0) as purch_qty, coalesce(sold_qty, 0) as sold_qty, "
                "coalesce(ent_qty, 0) as ent_qty, coalesce(adj_qty, 0) as adj_qty, "
                "coalesce(oh_qty, 0) as oh_qty, coalesce(oh_qty, 0) + coalesce(adj_qty, 0) "
                "as calc_qty from Item ") +
            sub.arg(QString(), QStringLiteral("purch_qty"), w,
                    QStringLiteral(" and changetypeid in (3, 6, 10, 13)")) +
            sub.arg(QStringLiteral("-"), QStringLiteral("sold_qty"), w,
                    QStringLiteral(" and changetypeid in (1, 2, 4, 5, 8, 9, 11, 12)")) +
            sub.arg(QString(), QStringLiteral("ent_qty"), w,
                    QStringLiteral(" and changetypeid in (14, 15)")) +
            sub.arg(QStringLiteral("-"), QStringLiteral("adj_qty"), w,
                    QStringLiteral(" and changetypeid in (0, 7)")) +
            sub.arg(QString(), QStringLiteral("oh_qty"), w, QString()) +
            sub.arg(QString(), QStringLiteral("ini_qty"),
                    QStringLiteral(" where InvChange.sdate < :fmdate"), QString()) +
            QStringLiteral("where Item.isstockitem = '1' order by Item.name, Item.itemid");
    s.columns = {Col("ItemName", QStringLiteral("Item")),
                 Col("ini_qty", QStringLiteral("Initial"), K::Qty, true),
                 Col("purch_qty", QStringLiteral("Purchased"), K::Qty, true),
                 Col("sold_qty", QStringLiteral("Sold"), K::Qty, true),
                 Col("ent_qty", QStringLiteral("Entered"), K::Qty, true),
                 Col("adj_qty", QStringLiteral("Adjusted"), K::Qty, true),
                 Col("oh_qty", QStringLiteral("Net Change"), K::Qty, true),
                 Col("calc_qty", QStringLiteral("Calculated"), K::Qty, true)};
    s.usesPeriodStart = true;
    return s;
}

TSpec Profit(const TSpecArgs& a) {
    const int id = a.id;
    const TResolvedPeriod& p = a.p;
    TSpec s;
    s.sql = ProfitSql(id, p);
    s.columns = {
        Col("ItemName", id == 28   ? QStringLiteral("Item")
                        : id == 29 ? QStringLiteral("Menu Category")
                        : id == 30 ? LookupMessage(576, QStringLiteral("Modifier"))
                                   : LookupMessage(577, QStringLiteral("Modifier Category"))),
        Col("TotalSales", QStringLiteral("Sales"), K::Money, true),
        Col("TotalCost", QStringLiteral("Cost"), K::Money, true),
        Col("TotalProfit", QStringLiteral("Profit"), K::Money, true),
        Col("ProfitRate", QStringLiteral("Profit %"), K::Percent)};
    // ProfitRate is not in the statement: BuildReport computes it as profit per cent of cost.
    s.profitRate = true;
    return s;
}

// Every vendor is a master row. The detail lists that vendor's orders in the period of the kind
// the id picks: ordertype 1 for 62, 2 for 63 and 0 for the others (64).
TSpec VendorOrders(const TSpecArgs& a) {
    const int id = a.id;
    const TResolvedPeriod& p = a.p;
    TSpec s;
    s.sql = QStringLiteral(
        "select trim(coalesce(Vendor.company || ' ', '') || coalesce(Vendor.fname || ' ', "
        "'') || "
        "coalesce(Vendor.lname, '')) as Name, Vendor.vendorid as vendorid from Vendor "
        "order "
        "by 1, 2");
    s.columns = {Col("Name", QStringLiteral("Vendor")), Hidden("vendorid")};
    s.detailSql = QStringLiteral(
                      "select VOrder.sdate as \"Date\", VOrder.code as Code, "
                      "VOrder.total as Total from VOrder") +
                  Where(QStringLiteral("VOrder.sdate"), p) +
                  QStringLiteral(
                      " and VOrder.vendorid = :vendorid and VOrder.ordertype = %1 "
                      "order by VOrder.sdate, VOrder.vorderid")
                      .arg(id == 62   ? 1
                           : id == 63 ? 2
                                      : 0);
    s.keyField = QStringLiteral("vendorid");
    s.keyParam = QStringLiteral("vendorid");
    s.detailColumns = {Col("Date", QStringLiteral("Date"), K::Date),
                       Col("Code", QStringLiteral("Number")), Col("Total", kMoney, K::Money, true)};
    return s;
}

// The reports by number: each entry makes the statements and columns of the reports it lists.
struct TSpecEntry {
    // Ids that share one builder, which tells them apart through TSpecArgs::id.
    QList<int> ids;
    TSpec (*make)(const TSpecArgs&);
};

// Built once, on first use. Spec scans it in order and takes the first entry that lists the id.
const QList<TSpecEntry>& SpecTable() {
    static const QList<TSpecEntry> table = {
        {{0, 1, 2, 3, 4, 5, 6}, SalesByPeriod},
        {{41, 67}, AverageOrClientsByPeriod},
        {{53, 11}, Taxes},
        {{9}, SalesByCashier},
        {{8}, SalesByItem},
        {{14}, SalesByCategory},
        {{10, 55}, Payments},
        {{13}, Journal},
        {{16, 23}, SalesByWaiter},
        {{17}, Discounts},
        {{18, 32}, SalesByClient},
        {{52}, ClientOrders},
        {{33, 36}, SalesByModifier},
        {{34, 68, 35}, SalesByOrderProperty},
        {{54}, SalesByClientType},
        {{20}, WorkedHours},
        {{38}, ServiceTime},
        {{50}, Commissions},
        {{40}, PriceList},
        {{45}, ClientBalances},
        {{51}, ClientList},
        {{59}, GiftCards},
        {{25, 56, 26, 57, 27, 58}, OnHand},
        {{60, 61}, StockMovements},
        {{46}, Expiring},
        {{42}, CostOfSales},
        {{65}, StockFlow},
        {{28, 29, 30, 31}, Profit},
        {{62, 63, 64}, VendorOrders},
    };
    return table;
}

// nullopt when no entry lists the id; BuildReport then answers with an unknown report.
std::optional<TSpec> Spec(int id, const TReportOptions& o, const TResolvedPeriod& p) {
    for (const TSpecEntry& e : SpecTable())
        if (e.ids.contains(id)) return e.make(TSpecArgs{id, o, p});
    return std::nullopt;
}

// The payment methods of the period's orders, for the reports with a "Pmnt" column.
QString PaymentsSql(const TResolvedPeriod& p) {
    // One row per payment of the period's orders. They are ordered by order and then by payment,
    // so BuildReport joins each order's methods in the order they were paid, such as "Cash,Card".
    return QStringLiteral(
               "select OrderPmnt.orderid, PayOption.name from SOrder inner join OrderPmnt on "
               "OrderPmnt.orderid = SOrder.orderid + 0 inner join PayOption on "
               "PayOption.payoptionid = OrderPmnt.payoptionid + 0") +
           Where(QStringLiteral("SOrder.edate"), p) +
           QStringLiteral(
               " and OrderPmnt.paidforid in (0, 1) order by OrderPmnt.orderid, "
               "OrderPmnt.orderpmntid");
}

// Binds only the parameters that the statement names, found by a lower-case search, so one binder
// serves every statement and never sets a parameter the statement lacks. :pfrom and :pto take the
// resolved range, :mshift the business-day shift in minutes, :stocklocid the workstation's
// location, and :fmdate the period start or a fixed early date when there is none.
void BindPeriod(TCursor& c, const QString& sql, const TResolvedPeriod& p, const TReportOptions& o) {
    const QString lower = sql.toLower();
    if (lower.contains(u":pfrom")) c.SetParam(QStringLiteral("pfrom"), p.range.from);
    if (lower.contains(u":pto")) c.SetParam(QStringLiteral("pto"), p.range.to);
    if (lower.contains(u":mshift")) c.SetParam(QStringLiteral("mshift"), o.midnightMinutes);
    if (lower.contains(u":stocklocid")) c.SetParam(QStringLiteral("stocklocid"), o.stockLocId);
    if (lower.contains(u":fmdate"))
        c.SetParam(QStringLiteral("fmdate"),
                   p.hasFrom ? p.range.from : QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
}

// The cursor's position for each column's field. A column whose position is below 0 (such as Pmnt
// or ProfitRate) is read as null, and BuildReport fills it where it needs to.
QList<int> FieldMap(const TCursor& c, const QList<TReportColumn>& columns) {
    QList<int> map;
    for (const TReportColumn& col : columns) map << c.FieldIndex(col.field);
    return map;
}

// values and totals follow columns one to one. Only total columns with a non-null value add, as
// doubles, so a null leaves the running sum as it was.
void AddTo(QVariantList& totals, const QList<TReportColumn>& columns, const QVariantList& values) {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].total && !values[i].isNull())
            totals[i] = totals[i].toDouble() + values[i].toDouble();
}

// 0.0 for each total column and null for the others, so a report without rows still shows zeros in
// its totals.
QVariantList EmptyTotals(const QList<TReportColumn>& columns) {
    QVariantList t;
    for (const TReportColumn& c : columns) t << (c.total ? QVariant(0.0) : QVariant());
    return t;
}

}  // namespace

// Turns the period choice into a half-open range, with flags that tell Where which bounds to
// apply. today is the business date under the midnight shift, and "for last" and "this" count back
// from it. AllDates leaves both flags false, so no bound is used.
TResolvedPeriod ResolvePeriod(const TReportPeriod& period, const TReportOptions& o) {
    TResolvedPeriod r;
    const QDate today = BusinessDate(o.now, o.midnightMinutes);
    switch (period.choice) {
        case TPeriodChoice::AllDates:
            break;
        case TPeriodChoice::Between: {
            // The to-time is shown to the second and includes that whole second.
            QDateTime to = period.to;
            // Milliseconds are dropped before the second is added, so a to-time of 18:30:15.400
            // ends the range at 18:30:16, exclusive.
            to.setTime(QTime(to.time().hour(), to.time().minute(), to.time().second()));
            r.range = {period.from, to.addSecs(1)};
            r.hasFrom = r.hasTo = true;
            break;
        }
        case TPeriodChoice::ForLast:
            r.range = ReportPeriodRange(period.unit, period.lastN, today, o.midnightMinutes);
            r.hasFrom = r.hasTo = true;
            break;
        case TPeriodChoice::This:
            r.range = ReportPeriodRange(period.unit, 1, today, o.midnightMinutes);
            r.hasFrom = r.hasTo = true;
            break;
        case TPeriodChoice::ForDate:
            // Only the end of that business day is kept, so the report covers everything up to and
            // including the day.
            r.range = BusinessDaysRange(period.forDate, period.forDate, o.midnightMinutes);
            r.range.from = {};
            r.hasTo = true;
            break;
    }
    return r;
}

// The period line shown with the report, with dates in the locale's short format. A Between range
// within one calendar day reads as "for date:". units and unit are indexed by the period unit, so
// their order has to follow the unit's values.
QString PeriodText(const TReportPeriod& p) {
    const QLocale locale;
    const auto date = [&](const QDate& d) { return locale.toString(d, QLocale::ShortFormat); };
    const auto time = [&](const QTime& t) {
        return locale.toString(t, QStringLiteral("HH:mm:ss"));
    };
    static const char* units[] = {"Days", "Weeks", "Months", "Quarters", "Years"};
    static const char* unit[] = {"Day", "Week", "Month", "Quarter", "Year"};
    switch (p.choice) {
        case TPeriodChoice::AllDates:
            return LookupMessage(585, QStringLiteral("Period: All Dates"));
        case TPeriodChoice::Between:
            if (p.from.date() == p.to.date())
                return LookupMessage(557, QStringLiteral("for date:")) + u' ' + date(p.from.date());
            return LookupMessage(558, QStringLiteral("Period: between")) + u' ' +
                   date(p.from.date()) + u' ' + time(p.from.time()) + QStringLiteral(" and ") +
                   date(p.to.date()) + u' ' + time(p.to.time());
        case TPeriodChoice::ForLast:
            return LookupMessage(559, QStringLiteral("Period: for last")) +
                   QStringLiteral(" %1 %2").arg(p.lastN).arg(
                       QString::fromLatin1(units[static_cast<int>(p.unit)]));
        case TPeriodChoice::This:
            return LookupMessage(560, QStringLiteral("Period: this")) + u' ' +
                   QString::fromLatin1(unit[static_cast<int>(p.unit)]);
        case TPeriodChoice::ForDate:
            return LookupMessage(557, QStringLiteral("for date:")) + u' ' + date(p.forDate);
    }
    return {};
}

// The master statement as it would run, without opening a cursor; empty for an unknown id.
QString ReportStatement(int reportId, const TReportPeriod& period, const TReportOptions& options) {
    const auto s = Spec(reportId, options, ResolvePeriod(period, options));
    return s ? s->sql : QString();
}

// Every statement the report would run, in order: master, then detail, then payments.
QStringList ReportStatements(int reportId, const TReportPeriod& period,
                             const TReportOptions& options) {
    const TResolvedPeriod resolved = ResolvePeriod(period, options);
    const auto s = Spec(reportId, options, resolved);
    if (!s) return {};
    QStringList all{s->sql};
    if (!s->detailSql.isEmpty()) all << s->detailSql;
    if (s->payments) all << PaymentsSql(resolved);
    return all;
}

// Checks that the report can run, resolves the period and builds its statements, then reads them
// through co. Each row goes to sink, or into r.rows when sink is empty. begin is called once, with
// the columns and zero totals, before any statement runs. A failure before reading comes back as
// an outcome and a message, with no rows.
TReportResult BuildReport(TFbConnection& co, int reportId, const TReportPeriod& period,
                          const TReportOptions& o, const TReportRowSink& sink,
                          const TReportBegin& begin) {
    TReportResult r;
    r.reportId = reportId;
    // The catalogue entry supplies the title, the period panel, the chart flag and whether the
    // report is a Z-out.
    const TReportDef* def = FindReport(reportId);
    if (!def) {
        r.outcome = TReportOutcome::UnknownReport;
        r.message = QStringLiteral("There is no report %1.").arg(reportId);
        return r;
    }
    r.title = def->Name();
    if (def->zOut) {
        r.outcome = TReportOutcome::NotAvailable;
        // The Z-out of a drawer or day is built and printed by the Z-out itself.
        r.message = QStringLiteral("%1 is printed as a Z-out.").arg(r.title);
        return r;
    }
    // A Between period that ends before it starts is refused before any statement runs.
    if (period.choice == TPeriodChoice::Between && period.to < period.from) {
        r.outcome = TReportOutcome::InvalidPeriod;
        r.message =
            LookupMessage(294, QStringLiteral("Specified period in Between condition is invalid"));
        return r;
    }
    // Reports without a period panel run over everything; the others apply what the panel says.
    TReportPeriod used = period;
    if (def->panel == TPeriodPanel::None || def->panel == TPeriodPanel::Ignored)
        used.choice = TPeriodChoice::AllDates;
    // A For date choice on a panel without that option, and For last on a panel that leaves it
    // out, fall back to all dates instead of failing.
    if (used.choice == TPeriodChoice::ForDate && def->panel != TPeriodPanel::WithForDate)
        used.choice = TPeriodChoice::AllDates;
    if (used.choice == TPeriodChoice::ForLast && def->panel == TPeriodPanel::NoForLast)
        used.choice = TPeriodChoice::AllDates;
    const TResolvedPeriod resolved = ResolvePeriod(used, o);
    // Reports without a panel carry no period text, while an Ignored panel states all dates.
    if (def->panel != TPeriodPanel::None) r.periodText = PeriodText(used);

    // Spec can still miss when the catalogue lists a report that no builder handles.
    auto spec = Spec(reportId, o, resolved);
    if (!spec) {
        r.outcome = TReportOutcome::UnknownReport;
        r.message = QStringLiteral("There is no report %1.").arg(reportId);
        return r;
    }
    // Checked before any statement opens, since :stocklocid would otherwise select no location.
    if (spec->needsStockLoc && o.stockLocId <= 0) {
        r.outcome = TReportOutcome::NoStockLocation;
        r.message = QStringLiteral(
            "This workstation has no current stock location: choose one under Stock Locations.");
        return r;
    }
    r.columns = spec->columns;
    r.detailColumns = spec->detailColumns;
    r.chartValue = def->chart ? spec->chartValue : -1;
    r.totals = EmptyTotals(r.columns);
    r.detailTotals = EmptyTotals(r.detailColumns);
    if (begin) begin(r);

    // Each statement is written to the trace before it runs.
    TraceCheckpoint(QStringLiteral("REPORT:\r\n") + spec->sql);
    if (!spec->detailSql.isEmpty())
        TraceCheckpoint(QStringLiteral("DETAILS REPORT:\r\n") + spec->detailSql);

    // The payment methods of every order of the period, read once.
    QHash<int, QString> payments;
    if (spec->payments) {
        const QString sql = PaymentsSql(resolved);
        TCursor pc(co, sql);
        BindPeriod(pc, sql, resolved, o);
        pc.Open();
        while (pc.Next()) {
            // An order's method names are joined by commas, in payment order; an order without
            // payments later shows an empty string.
            QString& names = payments[pc.Field(0).AsInteger()];
            if (!names.isEmpty()) names += u',';
            names += pc.Field(1).AsString();
        }
    }

    // rowCount counts every row, master and detail, whether it is sent to sink or kept.
    const auto put = [&](TReportRow&& row) {
        ++r.rowCount;
        if (sink)
            sink(row);
        else
            r.rows << std::move(row);
    };

    TCursor c(co, spec->sql);
    BindPeriod(c, spec->sql, resolved, o);
    c.Open();
    const QList<int> map = FieldMap(c, r.columns);
    // Pmnt and ProfitRate are the last column of their specs, so their place is the last index.
    const int pmntCol = spec->payments ? int(r.columns.size()) - 1 : -1;
    const int orderIdField = spec->payments ? c.FieldIndex(QStringLiteral("OrderId")) : -1;
    const int rateCol = spec->profitRate ? int(r.columns.size()) - 1 : -1;
    const int keyField = spec->keyField.isEmpty() ? -1 : c.FieldIndex(spec->keyField);
    std::unique_ptr<TCursor> detail;
    QList<int> detailMap;
    if (!spec->detailSql.isEmpty()) detail = std::make_unique<TCursor>(co, spec->detailSql);
    QList<QVariantList> masters;  // master rows wait for the master cursor to end
    while (c.Next()) {
        TReportRow row;
        row.values.reserve(map.size());
        // Values are read by field name through map, and a column without a field starts as null.
        for (int i = 0; i < map.size(); ++i)
            row.values << (map[i] >= 0 ? c.Field(map[i]).Value() : QVariant());
        if (pmntCol >= 0) row.values[pmntCol] = payments.value(c.Field(orderIdField).AsInteger());
        if (rateCol >= 0) {
            // Per cent of cost; no figure where the cost nets to nothing.
            const double cost = row.values[2].toDouble();
            // In the profit columns, values 2 and 3 are TotalCost and TotalProfit: a cost of 40
            // and a profit of 10 give 25.
            row.values[rateCol] =
                cost == 0 ? QVariant() : QVariant(row.values[3].toDouble() * 100 / cost);
        }
        // Only master rows add into r.totals; detail rows add into r.detailTotals.
        AddTo(r.totals, r.columns, row.values);
        if (detail) {
            // The detail key rides along as an extra last value until its details run, and is
            // taken off again before the row is sent.
            row.values << c.Field(keyField).Value();
            masters << row.values;
        } else {
            put(std::move(row));
        }
    }
    c.Close();
    // Detail statements run after the master cursor is closed: one reader at a time.
    for (QVariantList& m : masters) {
        const QVariant key = m.takeLast();
        // Each master row goes out just before its own details, so a sink receives the rows in
        // tree order.
        put(TReportRow{0, m});
        // The same detail statement is set, bound with the period parameters and the master's key,
        // and opened again for each master row.
        detail->SetSQL(spec->detailSql);
        BindPeriod(*detail, spec->detailSql, resolved, o);
        detail->SetParam(spec->keyParam, key);
        detail->Open();
        // Field positions of the detail are looked up once, on the first open, since the statement
        // never changes.
        if (detailMap.isEmpty()) detailMap = FieldMap(*detail, r.detailColumns);
        while (detail->Next()) {
            TReportRow row{1, {}};
            for (int i = 0; i < detailMap.size(); ++i)
                row.values << (detailMap[i] >= 0 ? detail->Field(detailMap[i]).Value()
                                                 : QVariant());
            AddTo(r.detailTotals, r.detailColumns, row.values);
            put(std::move(row));
        }
        // Closed before the next master's details open, so only one cursor reads at a time.
        detail->Close();
    }
    return r;
}
