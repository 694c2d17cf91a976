/*
 * Holds the Reports window's catalogue as two tables that are built once, on first use. One is the
 * report definitions, looked up by id. The other is the groups, whose id lists set the order the
 * window shows. FindReport scans the definitions and returns a pointer into the static list.
 * VisibleReportGroups filters the groups by the inventory module. Names are translated only when
 * asked for, through LookupMessage. LatestZOutRecord reads the newest Z-out record id that reports
 * 21 and 22 print.
 */
#include "reports/report_catalogue.h"

#include "core/messages.h"

namespace {
using P = TPeriodPanel;

// A function-local static, so the list is built on the first call and the pointers FindReport
// returns stay valid for the program's life. Fields an entry leaves out keep TReportDef's
// defaults: {9, 308, "Sales by server"} gets the Standard panel and every flag false. Pairs such
// as 25/56 share a message, so their translated names differ only by the suffix Name keeps. The
// order here is not the order shown.
const QList<TReportDef>& Defs() {
    static const QList<TReportDef> defs = {
        {0, 299, "Sales by day", P::Standard, true},
        {1, 300, "Sales by week", P::Standard, true},
        {2, 301, "Sales by month", P::Standard, true},
        {3, 302, "Sales by quarter", P::Standard, true},
        {4, 303, "Sales by year", P::Standard, true},
        {5, 304, "Sales by hour", P::Standard, true},
        {6, 305, "Sales by day of week", P::Standard, true},
        {14, 313, "Sales by categories", P::Standard, true},
        {8, 307, "Sales by menu item", P::Standard, true, false, true},
        {9, 308, "Sales by server"},
        {16, 315, "Sales by hostess"},
        {23, 562, "Sales by hostess details"},
        {18, 317, "Sales by client"},
        {52, 898, "Sales by client with payment method"},
        {32, 754, "Sales of items by client"},
        {10, 309, "Sales by payment method", P::Standard, true},
        {33, 758, "Sales by modifier"},
        {36, 763, "Sales of modifiers by category"},
        {34, 759, "Sales by order type"},
        {68, 936, "Sales by order tag"},
        {35, 760, "Sales by client type"},
        {54, 919, "Sales of clients by client type"},
        {11, 310, "Collected sales tax"},
        {53, 914, "Taxes by day"},
        {55, 0, "Cash Report"},
        {25, 567, "Inventory On Hand by Items (All Stock Locations)", P::WithForDate, false, false,
         false, true},
        {56, 567, "Inventory On Hand by Items (Current Stock Location)", P::WithForDate, false,
         false, false, true},
        {26, 568, "Inventory On Hand by Inventory Categories (All Stock Locations)", P::WithForDate,
         false, false, false, true},
        {57, 568, "Inventory On Hand by Inventory Categories (Current Stock Location)",
         P::WithForDate, false, false, false, true},
        {27, 569, "Inventory On Hand by Menu Categories (All Stock Locations)", P::WithForDate,
         false, false, false, true},
        {58, 569, "Inventory On Hand by Menu Categories (Current Stock Location)", P::WithForDate,
         false, false, false, true},
        {65, 931, "Inventory Shrinkage (All Stock Locations)", P::NoForLast},
        {61, 924, "Inventory Journal (All Stock Locations)"},
        {60, 924, "Inventory Journal (Current Stock Location)"},
        {46, 885, "Expiring Items", P::None},
        {42, 0, "Inventory Sold"},
        {28, 574, "Profit Margin by Items"},
        {29, 575, "Profit Margin by Menu Categories"},
        {30, 578, "Profit Margin by Modifiers"},
        {31, 579, "Profit Margin by Modifier Categories"},
        {62, 0, "Receive Vouchers by Vendors"},
        {63, 0, "Return Vouchers by Vendors"},
        {64, 0, "Purchase Orders by Vendors"},
        {20, 319, "Worker hours"},
        {21, 334, "Z-Out Cash Drawer", P::None, false, false, false, false, true},
        {22, 335, "Z-Out Restaurant Close", P::None, false, false, false, false, true},
        {41, 867, "Average Sales Order", P::Standard, true, true},
        {38, 806, "Average serving time by server", P::Ignored},
        {13, 312, "Journal"},
        {50, 896, "Journal with client types and commissions"},
        {17, 242, "Discounts"},
        {40, 819, "Item Price List", P::None},
        {45, 882, "Clients Accounts Totals", P::None},
        {51, 897, "Clients Accounts Statements", P::None},
        {67, 934, "Clients Count by Period", P::Standard, true, true},
        {59, 0, "Gift Cards Outstanding Balance", P::None},
    };
    return defs;
}
}  // namespace

QString TReportDef::Name() const {
    const QString text = QString::fromUtf8(name);
    if (message == 0) return text;
    // The message holds the base name; the stock-location suffix is added to it.
    const int paren = text.indexOf(QStringLiteral(" ("));
    // Only a " (" after the first character splits the name. "Inventory Journal (Current Stock
    // Location)" looks up 924 with "Inventory Journal" and then appends " (Current Stock
    // Location)" untranslated.
    if (paren > 0) return LookupMessage(message, text.left(paren)) + text.mid(paren);
    return LookupMessage(message, text);
}

// There is no 0 check here, unlike TReportDef::Name, because each group in the table carries a
// message number.
QString TReportGroup::Name() const {
    return LookupMessage(message, QString::fromUtf8(name));
}

// Each list holds report ids in display order. An id resolves only if Defs has an entry with it;
// otherwise FindReport gives nullptr.
const QList<TReportGroup>& ReportGroups() {
    static const QList<TReportGroup> groups = {
        {320, "Sales", false, {0,  1,  2,  3,  4,  5,  6,  14, 8,  9,  16,
                               23, 18, 52, 32, 10, 33, 36, 34, 68, 35, 54}},
        {321, "Taxes", false, {11, 53, 55}},
        {566, "Inventory", true, {25, 56, 26, 57, 27, 58, 65, 61, 60, 46, 42}},
        {573, "Profit Margin", true, {28, 29, 30, 31}},
        {586, "Purchasing", true, {62, 63, 64}},
        {296, "Shifts", false, {20}},
        {336, "Z-Out", false, {21, 22}},
        {322, "Other", false, {41, 38, 13, 50, 17, 40, 45, 51, 67, 59}},
    };
    return groups;
}

// Returns a copy. With the module off, the groups marked inventoryOnly (Inventory, Profit Margin,
// Purchasing) are dropped, and the others keep their order.
QList<TReportGroup> VisibleReportGroups(bool useInventoryModule) {
    QList<TReportGroup> out;
    for (const TReportGroup& g : ReportGroups())
        if (useInventoryModule || !g.inventoryOnly) out << g;
    return out;
}

// A linear scan where the first match wins. An unknown id gives nullptr, which callers must check.
const TReportDef* FindReport(int id) {
    for (const TReportDef& d : Defs())
        if (d.id == id) return &d;
    return nullptr;
}

// A column name cannot be bound as a parameter, so arg places one of two fixed names into the
// text. The till id itself is bound.
int LatestZOutRecord(TFbConnection& co, TZOutMode mode, bool tillIsWorker, int tillId) {
    TQuery q(co, mode == TZOutMode::Site
                     ? QStringLiteral("select first 1 zsiteid from ZSite order by zsiteid desc")
                     : QStringLiteral("select first 1 zdrawerid from ZDrawer where %1=:tillid "
                                      "order by zdrawerid desc")
                           .arg(tillIsWorker ? QStringLiteral("workerid")
                                             : QStringLiteral("workstationid")));
    // Bound only in drawer mode, because only that statement has :tillid.
    if (mode == TZOutMode::Drawer) q.Param(QStringLiteral("tillid"), tillId);
    q.Open();
    // "first 1" with a descending order yields the largest id. An empty table gives 0.
    return q.IsEmpty() ? 0 : q.Field(0).AsInteger();
}
