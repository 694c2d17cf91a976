/*
 * Builds the HTML report pages: sales by item, table and category, order journals, guest lists and
 * a monthly room calendar. MakeHtmlReport picks a TReport subclass by path. Render opens a
 * read-only transaction when none is running, calls the virtual BuildFilter and then BuildBody,
 * and fills the page template with title, style and body. The sales pages put their day filter
 * into the SQL at the "%s" mark through WithFilter and bind the day's bounds with BindDay. The
 * open-order variants go by the order's start date and add kOpenOrders. THtmlReportFormat turns
 * money, quantities and dates into locale text.
 */
#include "reports/html_reports.h"

#include <QRegularExpression>
#include <optional>
#include <vector>

#include "core/messages.h"
#include "core/money.h"
#include "data/fb_database.h"
#include "reports/report_period.h"

namespace {

// Shared by every page; TRoomCalendar puts its own cell classes in front of it.
const QString kDefaultStyle = QStringLiteral(
    "table {border: 1px solid black; background-color: gray; box-shadow: 5px 5px 3px #888888;}\n"
    "th {padding:3px; text-align: center; background-color: #E6E6E6;}\n"
    "td {padding:3px; text-align: center; background-color: #F6F6F6;}\n"
    "h1 { box-shadow: 5px 5px 3px #888888;}\n");

// style and childbody are filled with SetVar and the title with SetText in Render.
const QString kPage = QStringLiteral(
    "<html><head><meta charset=\"utf-8\"><style>{$style}</style></head><body><h1>{$title}</h1>"
    "{$childbody}</body></html>");

// Shown in place of a table, header included, when a query returns no rows.
const QString kNoData = QStringLiteral("<p>No data</p>");

// An order divided into parts contributes each line divided by its parts count; an order whose
// count is 0 or missing counts as one part instead of stopping the page with a division error.
QString WithParts(QString sql) {
    // The text must match "cast(SOrder.partscount as float)" exactly to be guarded. Every copy is
    // replaced, including the one in the journal's GROUP BY, so the selected and grouped
    // expressions stay identical. For a partscount of 0, nullif gives null and coalesce gives 1.
    return sql.replace(QStringLiteral("cast(SOrder.partscount as float)"),
                       QStringLiteral("cast(coalesce(nullif(SOrder.partscount,0),1) as double "
                                      "precision)"));
}

QString WithFilter(const QString& sql, const QString& filter) {
    // Works on a copy: the shared statement constants stay unchanged.
    return WithParts(QString(sql).replace(QStringLiteral("%s"), filter));
}

// The lines of the day's orders: the orders drive (their dates are indexed), each line is found
// by its order and each item by its key; a "+ 0" on a key keeps the engine from turning a join
// round and reading every line of the history.
const QString kDayLines = QStringLiteral(
    " FROM SOrder INNER JOIN MenuItem ON MenuItem.orderid = SOrder.orderid + 0 INNER JOIN Item ON "
    "Item.itemid = MenuItem.itemid + 0 ");

// The day of a page by the date field it goes by; the open orders' pages add kOpenOrders.
QString DayFilter(const QString& dateField) {
    // A half-open range: rows at dayfrom count, rows at dayto belong to the next day.
    return QStringLiteral(" where %1 >= :dayfrom and %1 < :dayto ").arg(dateField);
}
// Open orders are those with no end date and ordertype 1; the pages append this after the day
// range.
const QString kOpenOrders = QStringLiteral(" and SOrder.edate is null and SOrder.ordertype=1 ");

// Each line counts its quantity with the sign of its price, divided by the order's parts. Line
// value includes its modifiers. Total scales the value by the order's Total/Subtotal, or by 1 when
// the subtotal is 0; a line of 10 in an order with subtotal 50 and total 45 contributes 9. When
// the signed count sums to 0, both money columns are 0.
const QString kSalesByItemSql =
    QStringLiteral(
        "SELECT Item.code AS Code, Item.name AS ItemName,    "
        "iif(Sum(IIf(MenuItem.price>0,1,IIf(MenuItem.price<0,-1,0))*MenuItem.qty/"
        "cast(SOrder.partscount "
        "as float))=0,0, (Sum((MenuItem.qty*MenuItem.price+coalesce((select sum(mm.qty * mm.price) "
        "from MenuMod mm where mm.menuitemid = MenuItem.menuitemid), 0))/cast(SOrder.partscount as "
        "float)))) AS ItemsTotal,   "
        "Sum(IIf(MenuItem.price>0,1,IIf(MenuItem.price<0,-1,0))*MenuItem.qty/"
        "cast(SOrder.partscount as "
        "float)) AS ItemsCount,   Count(SOrder.orderid) AS Orders,    "
        "iif(Sum(IIf(MenuItem.price>0,1,IIf(MenuItem.price<0,-1,0))*MenuItem.qty/"
        "cast(SOrder.partscount "
        "as float))=0,0, SUM((MenuItem.qty*MenuItem.price+coalesce((select sum(mm.qty * mm.price) "
        "from "
        "MenuMod mm where mm.menuitemid = MenuItem.menuitemid), 0))*IIf(SOrder.Subtotal=0,1, "
        "SOrder.Total/SOrder.Subtotal)/cast(SOrder.partscount as float))) AS Total") +
    kDayLines + QStringLiteral(" %s  GROUP BY Item.code, Item.name ");

// The inner join leaves out orders with no table; the journal uses a left join and keeps them.
const QString kSalesByTableSql = QStringLiteral(
    "SELECT RTable.code AS TableName, Count(SOrder.orderid) AS Orders, Sum( SOrder.Total) as "
    "Total, Sum(SOrder.Subtotal)  As Subtotal FROM SOrder INNER JOIN RTable ON RTable.tableid = "
    "SOrder.tableid + 0 %s  GROUP BY RTable.code ORDER BY RTable.code");

// Orders adds 1/partscount for every line, so an order in 2 parts with 3 lines adds 1.5; it is a
// fraction and is shown with the quantity format.
const QString kSalesByCatsSql =
    QStringLiteral(
        "SELECT ItemCat.name as Name,  Sum((MenuItem.qty*MenuItem.price+coalesce((select "
        "sum(mm.qty * "
        "mm.price) from MenuMod mm where mm.menuitemid = MenuItem.menuitemid), "
        "0))/cast(SOrder.partscount as float)) AS ItemsTotal,   "
        "Sum(IIf(MenuItem.price>0,1,IIf(MenuItem.price<0,-1,0))*MenuItem.qty/"
        "cast(SOrder.partscount as "
        "float)) AS ItemsCount,  Sum(1/cast(SOrder.partscount as float)) AS Orders,  "
        "SUM((MenuItem.qty*MenuItem.price+ coalesce((select sum(mm.qty * mm.price) from MenuMod mm "
        "where mm.menuitemid = MenuItem.menuitemid), 0))*IIF(SOrder.Subtotal=0,1, "
        "SOrder.Total/SOrder.Subtotal)/cast(SOrder.partscount as float)) AS Total") +
    kDayLines +
    QStringLiteral(
        " INNER JOIN ItemCat ON ItemCat.itemcatid = Item.itemcatid + 0 %s GROUP "
        "BY ItemCat.name ");

// One row per order and item. The left join keeps orders without a table, shown with an empty
// table name. Discount is disc_perc percent of the line value including modifiers, divided by the
// parts.
const QString kJournalSql = QStringLiteral(
    "SELECT RTable.code AS TableName, SOrder.orderid AS OrderId,  SOrder.orderno AS OrderNo,  "
    "Sum(IIf(MenuItem.price>0,1,IIf(MenuItem.price<0,-1,0))*MenuItem.qty) AS Qty,  Item.name AS "
    "ItemName,  ItemCat.name AS Category, SOrder.sdate AS \"Date\", Sum( "
    "MenuItem.qty*MenuItem.Price+coalesce((select sum(mm.qty * mm.price) from MenuMod mm where "
    "mm.menuitemid = MenuItem.menuitemid), 0))/cast(SOrder.partscount as float) AS Subtotal2, "
    "IIf(SOrder.Subtotal= "
    "0,1,SOrder.Total/SOrder.Subtotal) AS TotalRatio,  IIf(SOrder.Subtotal= "
    "0,1,SOrder.Total/SOrder.Subtotal)*Sum( MenuItem.qty*MenuItem.Price+coalesce((select "
    "sum(mm.qty * mm.price) from MenuMod mm where mm.menuitemid = MenuItem.menuitemid), "
    "0))/cast(SOrder.partscount as float) AS Total, "
    "Sum((SOrder.disc_perc*( MenuItem.qty*MenuItem.Price+coalesce((select sum(mm.qty * mm.price) "
    "from MenuMod mm where mm.menuitemid = MenuItem.menuitemid), 0)))/(100*cast(SOrder.partscount "
    "as float))) AS Discount FROM SOrder LEFT JOIN RTable ON RTable.tableid = SOrder.tableid + 0 "
    "INNER JOIN MenuItem ON MenuItem.orderid = SOrder.orderid + 0 INNER JOIN Item ON "
    "Item.itemid = MenuItem.itemid + 0 INNER JOIN ItemCat ON ItemCat.itemcatid = Item.itemcatid "
    "+ 0 %s GROUP BY RTable.code, SOrder.orderid, SOrder.orderno, "
    "Item.name, ItemCat.name,  SOrder.sdate, "
    "IIf(SOrder.Subtotal=0,1,SOrder.Total/SOrder.Subtotal), "
    " coalesce((select sum(mm.qty * mm.price) from MenuMod mm where mm.menuitemid = "
    "MenuItem.menuitemid), 0), cast(SOrder.partscount as float) "
    "ORDER BY SOrder.orderid");

// A first name gets a trailing space; a missing first name adds nothing in front of the last name.
const QString kGuestName =
    QStringLiteral("coalesce(Client.fname || ' ','') || Client.lname as ClientName");

// Ends with "where"; each user appends its own condition and order.
const QString kReservationsSql =
    QStringLiteral("SELECT Room.code, ") + kGuestName +
    QStringLiteral(
        ",  Country.name as CountryName, StayResRoom.personsadults, StayResRoom.fromdate,  "
        "StayResRoom.todate  FROM (((Room INNER JOIN StayResRoom ON Room.roomid = "
        "StayResRoom.roomid)  inner join StayRes on StayRes.stayresid = StayResRoom.stayresid)  "
        "inner join Client on Client.clientid=StayRes.clientid)  left join Country on "
        "Client.countryid = Country.countryid  where ");

// %1 takes extra select columns: ", Stay.notes" for the stays list, nothing for departures.
const QString kStaysSql =
    QStringLiteral("SELECT Room.code, ") + kGuestName +
    QStringLiteral(
        ",  Country.name as CountryName, StayRoom.personsadults, StayRoom.fromdate,  "
        "StayRoom.todate%1  FROM (((Room INNER JOIN StayRoom ON Room.roomid = StayRoom.roomid)  "
        "inner join Stay on Stay.stayid = StayRoom.stayid)  inner join Client on "
        "Client.clientid=Stay.clientid)  left join Country on Client.countryid = "
        "Country.countryid  where ");

const QString kGuestTableHeader = QStringLiteral(
    "<table><tr><th>Room</th><th>Guest</th><th>Persons</th><th>Country</th><th>From "
    "Date</th><th>To Date</th></tr>");
const QString kGuestRow = QStringLiteral(
    "<tr><td>{$room}</td><td>{$guest}</td><td>{$persons}</td><td>{$country}</td><td>{$fromdate}</"
    "td><td>{$todate}</td></tr>");

// The room, guest, persons, country and dates of a row of the room pages.
void FillGuestRow(TTemplateEngine& row, const TCursor& c, const THtmlReportFormat& f) {
    row.SetText(QStringLiteral("room"), c.FieldByName(QStringLiteral("code")).AsString());
    row.SetText(QStringLiteral("guest"), c.FieldByName(QStringLiteral("ClientName")).AsString());
    row.SetText(QStringLiteral("persons"),
                c.FieldByName(QStringLiteral("personsadults")).AsString());
    row.SetText(QStringLiteral("country"), c.FieldByName(QStringLiteral("CountryName")).AsString());
    const TField from = c.FieldByName(QStringLiteral("fromdate"));
    const TField to = c.FieldByName(QStringLiteral("todate"));
    row.SetText(QStringLiteral("fromdate"),
                from.IsNull() ? QString() : f.DateTime(from.AsDateTime()));
    row.SetText(QStringLiteral("todate"), to.IsNull() ? QString() : f.DateTime(to.AsDateTime()));
}

}  // namespace

// --- formats ---

QString THtmlReportFormat::Money(double value) const {
    return FormatMoney(value, currency);
}

QString THtmlReportFormat::Qty(double value) const {
    // Quantities use the currency's decimal separator, so they match the money columns.
    return FormatQty(value, invQtyFormat, currency.DecimalSeparator);
}

QString THtmlReportFormat::DateFormat() const {
    // For example "dd/MM/yy" becomes "dd/MM/yyyy"; a pattern that already has "yyyy" is kept.
    QString f = locale.dateFormat(QLocale::ShortFormat);
    // A two-digit year would read back as a year of the last century.
    if (!f.contains(QLatin1String("yyyy"))) f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

QString THtmlReportFormat::Date(const QDate& date) const {
    // Both printing and parsing use this same pattern, so a printed date reads back.
    return locale.toString(date, DateFormat());
}

QString THtmlReportFormat::DateTime(const QDateTime& value) const {
    if (!value.isValid()) return {};
    const QTime t = value.time();
    // A value at midnight is taken as a plain date and printed without a time.
    if (t == QTime(0, 0)) return Date(value.date());
    return Date(value.date()) + u' ' + t.toString(QStringLiteral("HH:mm:ss"));
}

std::optional<QDate> THtmlReportFormat::ParseDate(const QString& text) const {
    const QString t = text.trimmed();
    // The locale pattern with its four-digit year is tried first; the ISO form is the fallback for
    // anything it rejects.
    QDate d = locale.toDate(t, DateFormat());
    if (!d.isValid()) d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    return d;
}

// --- the base ---

TReport::TReport(TFbConnection& co, const THtmlReportFormat& format)
    : style(kDefaultStyle), reportDate(QDate::currentDate()), co_(co), format_(format) {}

TReport::~TReport() = default;

QString TReport::Render() {
    // One short read-only transaction for the whole page; a report built inside a caller's
    // transaction reads in that one.
    std::optional<TFbTransaction> tx;
    // The commit comes after BuildBody so every cursor of the page reads in the same transaction.
    if (!co_.InTransaction()) tx.emplace(co_, true);
    BuildFilter();
    BuildBody();
    if (tx) tx->Commit();
    TTemplateEngine page(kPage);
    page.SetText(QStringLiteral("title"), title);
    page.SetVar(QStringLiteral("style"), style);
    page.SetVar(QStringLiteral("childbody"), body);
    return page.Text();
}

void TReport::BuildFilter() {
    // Subclasses call this and then append to filter_; BuildBody reads filter_, so BuildFilter
    // must run first.
    filter_ = DayFilter(dateField);
}

void TReport::BuildBody() {
    body.clear();
}

// The form posts ForDate back to the same page, showing the current report date in the locale's
// format.
QString TReport::DateForm() const {
    return QStringLiteral(
               "<form method=\"post\" action=\"\">Date: <input name=\"ForDate\" size=\"20\" "
               "type=\"text\" value=\"%1\"> <input value=\"Set\" type=\"submit\"></form>")
        .arg(HtmlEscape(format_.Date(reportDate)));
}

void TReport::BindDay(TCursor& cursor) const {
    // The calendar day: the pages do not shift it by MidnightMinutes.
    const TDateTimeRange day = BusinessDaysRange(reportDate, reportDate, 0);
    // The pages that use these parameters read them from the filter built in DayFilter.
    cursor.Param(QStringLiteral("dayfrom"), day.from);
    cursor.Param(QStringLiteral("dayto"), day.to);
}

QDateTime TReport::ForDate() const {
    return QDateTime(reportDate, QTime(0, 0));
}

// Reset runs before each row so no value of the previous row remains in the template. With no rows
// only kNoData is added and the header is not used.
void TReport::AppendTable(TCursor& cursor, const QString& header, const QString& rowTemplate,
                          const std::function<void(TTemplateEngine&, const TCursor&)>& fill) {
    TTemplateEngine row(rowTemplate);
    QString rows;
    while (cursor.Next()) {
        row.Reset();
        fill(row, cursor);
        rows += row.Text();
    }
    body += rows.isEmpty() ? kNoData : header + rows + QStringLiteral("</table>");
}

// --- index ---

TIndexPage::TIndexPage(TFbConnection& co, const THtmlReportFormat& format) : TReport(co, format) {
    title = QStringLiteral("Tillora");
    showDateForm = false;
}

void TIndexPage::BuildBody() {
    // The message texts with their fallbacks give the link titles; the same numbers set the titles
    // of the category and journal pages.
    const QString journal = LookupMessage(312, QStringLiteral("Journal"));
    body = QStringLiteral("<h2>Reports</h2><ul>") +
           QStringLiteral("<li><a href=\"salesbyitem\">Sales by Item</a></li>") +
           QStringLiteral(
               "<li><a href=\"salesbyitembyorderstatus\">Sales by Item by Order Status</a></li>") +
           QStringLiteral("<li><a href=\"salesbycats\">%1</a></li>")
               .arg(HtmlEscape(LookupMessage(313, QStringLiteral("Sales by categories")))) +
           QStringLiteral("<li><a href=\"journalclosedorders\">%1: Closed Orders</a></li>")
               .arg(HtmlEscape(journal)) +
           QStringLiteral("<li><a href=\"journalopenorders\">%1: Open Orders</a></li>")
               .arg(HtmlEscape(journal)) +
           QStringLiteral("</ul>");
}

// --- sales by item ---

TSalesByItem::TSalesByItem(TFbConnection& co, const THtmlReportFormat& format)
    : TReport(co, format) {
    title = QStringLiteral("Sales by Item");
}

void TSalesByItem::BuildBody() {
    // A date form is put at the top only while showDateForm is set; the combined page clears it on
    // its parts.
    body = showDateForm ? DateForm() : QString();
    // The guard lets BuildBody run without Render, as long as BuildFilter has been called or
    // filter_ is empty.
    if (filter_.isEmpty()) BuildFilter();
    // The totals restart at 0 so a second build does not add to the first; the combined page reads
    // them after BuildBody.
    itemsTotal = 0;
    total = 0;
    TCursor c(co_, WithFilter(kSalesByItemSql, filter_));
    BindDay(c);
    c.Open();
    TTemplateEngine row(QStringLiteral(
        "<tr><td>{$code}</td><td>{$name}</td><td>{$itemscount}</td><td>{$subtotal}</td><td>{$"
        "total}</td></tr>"));
    QString rows;
    while (c.Next()) {
        // Totals are the sums of the figures shown in the rows.
        const double items =
            format_.currency.Round(c.FieldByName(QStringLiteral("ItemsTotal")).AsFloat());
        const double rowTotal =
            format_.currency.Round(c.FieldByName(QStringLiteral("Total")).AsFloat());
        row.Reset();
        row.SetText(QStringLiteral("code"), c.FieldByName(QStringLiteral("Code")).AsString());
        row.SetText(QStringLiteral("name"), c.FieldByName(QStringLiteral("ItemName")).AsString());
        row.SetText(QStringLiteral("itemscount"),
                    format_.Qty(c.FieldByName(QStringLiteral("ItemsCount")).AsFloat()));
        row.SetText(QStringLiteral("subtotal"), format_.Money(items));
        row.SetText(QStringLiteral("total"), format_.Money(rowTotal));
        rows += row.Text();
        itemsTotal += items;
        total += rowTotal;
    }
    // Closed before the table is assembled; an empty result leaves only kNoData after any date
    // form.
    c.Close();
    if (rows.isEmpty()) {
        body += kNoData;
        return;
    }
    body += QStringLiteral(
                "<table><tr><th>Code</th><th>Name</th><th>Count</th><th>SubTotal</th><th>Total</"
                "th></tr>") +
            rows +
            QStringLiteral("<tr><td colspan=\"3\">Grand Total</td><td>%1</td><td>%2</td></tr>")
                .arg(HtmlEscape(format_.Money(itemsTotal)), HtmlEscape(format_.Money(total))) +
            QStringLiteral("</table>");
}

TSalesByItemOpenOrders::TSalesByItemOpenOrders(TFbConnection& co, const THtmlReportFormat& format)
    : TSalesByItem(co, format) {
    dateField = QStringLiteral("SOrder.sdate");
}

void TSalesByItemOpenOrders::BuildFilter() {
    TSalesByItem::BuildFilter();
    // The open-orders variant uses the same statement with the start date and the open-order
    // condition.
    filter_ += kOpenOrders;
}

TSalesByItemByOrderStatus::TSalesByItemByOrderStatus(TFbConnection& co,
                                                     const THtmlReportFormat& format)
    : TReport(co, format) {
    title = QStringLiteral("Sales by Item by Order Status");
}

// Builds a closed-orders and an open-orders page on this page's date and joins their bodies under
// their own headings.
void TSalesByItemByOrderStatus::BuildBody() {
    body = showDateForm ? DateForm() : QString();
    TSalesByItem closed(co_, format_);
    TSalesByItemOpenOrders open(co_, format_);
    closed.title = QStringLiteral("Closed Orders");
    open.title = QStringLiteral("Open Orders");
    double s = 0, t = 0;
    for (TSalesByItem* part :
         {static_cast<TSalesByItem*>(&closed), static_cast<TSalesByItem*>(&open)}) {
        // BindDay reads reportDate during BuildBody, so it is copied first; showDateForm is
        // cleared so the form appears once at the top.
        part->reportDate = reportDate;
        part->showDateForm = false;
        // BuildFilter runs explicitly because the parts are built without Render.
        part->BuildFilter();
        part->BuildBody();
        body += QStringLiteral("<h2>%1</h2>").arg(HtmlEscape(part->title)) + part->body;
        s += part->itemsTotal;
        t += part->total;
    }
    // Discount is total minus subtotal, rounded: a subtotal of 100 and total of 90 show -10.
    body +=
        QStringLiteral(
            "<h2>Totals for Closed and Open Orders</h2><table><tr><th>Name</th><th>Value</th></"
            "tr>") +
        QStringLiteral("<tr><td>SubTotal</td><td>%1</td></tr>").arg(HtmlEscape(format_.Money(s))) +
        QStringLiteral("<tr><td>Discount</td><td>%1</td></tr>")
            .arg(HtmlEscape(format_.Money(format_.currency.Round(t - s)))) +
        QStringLiteral("<tr><td>Total</td><td>%1</td></tr>").arg(HtmlEscape(format_.Money(t))) +
        QStringLiteral("</table>");
}

// --- by table, by category ---

TSalesByTable::TSalesByTable(TFbConnection& co, const THtmlReportFormat& format)
    : TReport(co, format) {
    title = LookupMessage(306, QStringLiteral("Sales by table"));
}

namespace {
const QString kNameOrdersHeader =
    QStringLiteral("<table><tr><th>Name</th><th>Orders</th><th>SubTotal</th><th>Total</th></tr>");
const QString kNameOrdersRow = QStringLiteral(
    "<tr><td>{$name}</td><td>{$orders}</td><td>{$subtotal}</td><td>{$total}</td></tr>");
}  // namespace

// Unlike sales by item, these rows are formatted without rounding each one and have no grand
// total.
void TSalesByTable::BuildBody() {
    body = showDateForm ? DateForm() : QString();
    TCursor c(co_, WithFilter(kSalesByTableSql, filter_));
    BindDay(c);
    c.Open();
    AppendTable(c, kNameOrdersHeader, kNameOrdersRow,
                [this](TTemplateEngine& row, const TCursor& c) {
                    row.SetText(QStringLiteral("name"),
                                c.FieldByName(QStringLiteral("TableName")).AsString());
                    row.SetText(QStringLiteral("orders"),
                                c.FieldByName(QStringLiteral("Orders")).AsString());
                    row.SetText(QStringLiteral("subtotal"),
                                format_.Money(c.FieldByName(QStringLiteral("Subtotal")).AsFloat()));
                    row.SetText(QStringLiteral("total"),
                                format_.Money(c.FieldByName(QStringLiteral("Total")).AsFloat()));
                });
}

TSalesByCategories::TSalesByCategories(TFbConnection& co, const THtmlReportFormat& format)
    : TReport(co, format) {
    title = LookupMessage(313, QStringLiteral("Sales by categories"));
}

void TSalesByCategories::BuildBody() {
    body = showDateForm ? DateForm() : QString();
    TCursor c(co_, WithFilter(kSalesByCatsSql, filter_));
    BindDay(c);
    c.Open();
    AppendTable(
        c, kNameOrdersHeader, kNameOrdersRow, [this](TTemplateEngine& row, const TCursor& c) {
            row.SetText(QStringLiteral("name"), c.FieldByName(QStringLiteral("Name")).AsString());
            // Orders is fractional for split orders, so it uses the quantity format rather than a
            // whole number.
            row.SetText(QStringLiteral("orders"),
                        format_.Qty(c.FieldByName(QStringLiteral("Orders")).AsFloat()));
            row.SetText(QStringLiteral("subtotal"),
                        format_.Money(c.FieldByName(QStringLiteral("ItemsTotal")).AsFloat()));
            row.SetText(QStringLiteral("total"),
                        format_.Money(c.FieldByName(QStringLiteral("Total")).AsFloat()));
        });
}

// --- journal ---

TJournal::TJournal(TFbConnection& co, const THtmlReportFormat& format) : TReport(co, format) {
    title = LookupMessage(312, QStringLiteral("Journal")) + QStringLiteral(": Closed Orders");
}

// Reads filter_ as BuildFilter left it; the open-orders subclass changes only the filter.
void TJournal::BuildBody() {
    body = showDateForm ? DateForm() : QString();
    TCursor c(co_, WithFilter(kJournalSql, filter_));
    BindDay(c);
    c.Open();
    const QString header = QStringLiteral(
        "<table><tr><th>Table</th><th>OrderN</th><th>Qty</th><th>Name</th><th>Category</th><th>"
        "Date</th><th>SubTotal</th><th>Discount</th><th>Total</th><th>Payment</th></tr>");
    const QString rowTemplate = QStringLiteral(
        "<tr><td>{$table}</td><td>{$orderno}</td><td>{$qty}</td><td>{$name}</td><td>{$category}</"
        "td><td>{$date}</td><td>{$subtotal}</td><td>{$discount}</td><td>{$total}</td><td>{$"
        "payment}</td></tr>");
    AppendTable(c, header, rowTemplate, [this](TTemplateEngine& row, const TCursor& c) {
        row.SetText(QStringLiteral("table"), c.FieldByName(QStringLiteral("TableName")).AsString());
        row.SetText(QStringLiteral("orderno"), c.FieldByName(QStringLiteral("OrderNo")).AsString());
        row.SetText(QStringLiteral("qty"),
                    format_.Qty(c.FieldByName(QStringLiteral("Qty")).AsFloat()));
        row.SetText(QStringLiteral("name"), c.FieldByName(QStringLiteral("ItemName")).AsString());
        row.SetText(QStringLiteral("category"),
                    c.FieldByName(QStringLiteral("Category")).AsString());
        const TField date = c.FieldByName(QStringLiteral("Date"));
        row.SetText(QStringLiteral("date"),
                    date.IsNull() ? QString() : format_.DateTime(date.AsDateTime()));
        row.SetText(QStringLiteral("subtotal"),
                    format_.Money(c.FieldByName(QStringLiteral("Subtotal2")).AsFloat()));
        row.SetText(QStringLiteral("discount"),
                    format_.Money(c.FieldByName(QStringLiteral("Discount")).AsFloat()));
        row.SetText(QStringLiteral("total"),
                    format_.Money(c.FieldByName(QStringLiteral("Total")).AsFloat()));
        // The payment column is always left empty.
        row.SetText(QStringLiteral("payment"), QString());
    });
}

TJournalOpenOrders::TJournalOpenOrders(TFbConnection& co, const THtmlReportFormat& format)
    : TJournal(co, format) {
    title = LookupMessage(312, QStringLiteral("Journal")) + QStringLiteral(": Open Orders");
    dateField = QStringLiteral("SOrder.sdate");
}

void TJournalOpenOrders::BuildFilter() {
    TJournal::BuildFilter();
    filter_ += kOpenOrders;
}

// --- rooms and stays ---

TGuestList::TGuestList(TFbConnection& co, const THtmlReportFormat& format, const QString& pageTitle,
                       const QString& sql)
    : TReport(co, format), sql_(sql) {
    title = pageTitle;
}

// Guest pages use no day filter: the statement itself compares with :ForDate, the report day at
// midnight.
void TGuestList::BuildBody() {
    body = showDateForm ? DateForm() : QString();
    TCursor c(co_, sql_);
    c.Param(QStringLiteral("ForDate"), ForDate());
    c.Open();
    AppendTable(c, kGuestTableHeader, kGuestRow,
                [this](TTemplateEngine& row, const TCursor& c) { FillGuestRow(row, c, format_); });
}

// A room is listed for the day when its reservation starts on or before it and ends after it, with
// status 0.
TReservationList::TReservationList(TFbConnection& co, const THtmlReportFormat& format)
    : TGuestList(co, format, QStringLiteral("Reservation List"),
                 kReservationsSql +
                     QStringLiteral("StayResRoom.fromdate<=:ForDate and "
                                    "StayResRoom.todate>:ForDate  and StayRes.status = 0  order "
                                    "by Room.code")) {}

TStaysList::TStaysList(TFbConnection& co, const THtmlReportFormat& format) : TReport(co, format) {
    title = QStringLiteral("Stays List");
}

// Builds the rows itself rather than through AppendTable to add the notes column.
void TStaysList::BuildBody() {
    body = showDateForm ? DateForm() : QString();
    const QString where = QStringLiteral(
        " StayRoom.fromdate<=:ForDate and StayRoom.todate>:ForDate  and Stay.status = 0 ");
    TCursor c(co_, kStaysSql.arg(QStringLiteral(", Stay.notes")) + where +
                       QStringLiteral(" order by Room.code"));
    c.Param(QStringLiteral("ForDate"), ForDate());
    c.Open();
    TTemplateEngine row(QStringLiteral(
        "<tr><td>{$room}</td><td>{$guest}</td><td>{$persons}</td><td>{$country}</td><td>{$"
        "fromdate}</td><td>{$todate}</td><td>{$notes}</td></tr>"));
    QString rows;
    while (c.Next()) {
        row.Reset();
        FillGuestRow(row, c, format_);
        row.SetText(QStringLiteral("notes"),
                    c.FieldByName(QStringLiteral("notes")).AsString().left(100));
        rows += row.Text();
    }
    c.Close();
    // With no stays, neither the table nor kNoData is added; the guest count still follows.
    if (!rows.isEmpty())
        body +=
            QStringLiteral(
                "<table><tr><th>Room</th><th>Guest</th><th>Persons</th><th>Country</th><th>From "
                "Date</th><th>To Date</th><th>Notes</th></tr>") +
            rows + QStringLiteral("</table>");
    // Counts one client for each stay room that matches, so a client in two rooms counts twice.
    TCursor count(
        co_, QStringLiteral("SELECT Count(Client.clientid) as ClientCount  FROM Stay inner join "
                            "StayRoom on Stay.stayid = StayRoom.stayid  inner join Client on "
                            "Client.clientid=Stay.clientid  where") +
                 where);
    count.Param(QStringLiteral("ForDate"), ForDate());
    count.Open();
    // An aggregate without GROUP BY returns one row, so one Next positions it.
    count.Next();
    body += QStringLiteral("<p>Total Number of Guests: %1</p>")
                .arg(count.FieldByName(QStringLiteral("ClientCount")).AsInteger());
}

// Arrivals are reservations whose start equals the report day at midnight.
TArrivals::TArrivals(TFbConnection& co, const THtmlReportFormat& format)
    : TGuestList(co, format, QStringLiteral("Arrivals"),
                 kReservationsSql + QStringLiteral("StayResRoom.fromdate=:ForDate  and "
                                                   "StayRes.status = 0  order by Room.code")) {}

// Departures come from stays, not reservations, and add no notes column.
TDepartures::TDepartures(TFbConnection& co, const THtmlReportFormat& format)
    : TGuestList(co, format, QStringLiteral("Departures"),
                 kStaysSql.arg(QString()) +
                     QStringLiteral("StayRoom.todate=:ForDate  and Stay.status = 0 order by "
                                    "Room.code")) {}

TRoomCalendar::TRoomCalendar(TFbConnection& co, const THtmlReportFormat& format)
    : TReport(co, format) {
    // The calendar covers the whole month of reportDate and shows no date form.
    showDateForm = false;
}

// Builds a grid with a header row of day numbers and one row per room, marks each reservation and
// stay across the days it covers, and prints each cell with the class named by its kind.
void TRoomCalendar::BuildBody() {
    enum TKind { kHeader, kEmpty, kReserved, kOccupied };
    // Indexed by TKind, so its order must match the enum's.
    static const char* const kKindNames[] = {"header", "empty", "reserved", "occupied"};
    struct TCell {
        QString text;
        TKind kind = kEmpty;
    };
    style = QStringLiteral(
                "table { width:100%;}\n.header {width:3%; background-color: #E6E6E6;} \n.empty "
                "{width:3%; background-color: #F6F6F6;} \n.reserved {width:3%; background-color: "
                "#CDFFCD;} \n.occupied {width:3%; background-color: #CDCDFF;} \n") +
            kDefaultStyle;
    const QDate first = UnitStart(TPeriodUnit::Month, reportDate);
    // The grid has days + 1 columns: column 0 holds the room code, column d holds day d.
    const int days = first.daysInMonth();
    const QDate last = first.addDays(days - 1);
    body = QStringLiteral("<p>Month: %1 %2</p>")
               .arg(HtmlEscape(format_.locale.standaloneMonthName(first.month())))
               .arg(first.year());

    std::vector<std::vector<TCell>> grid;
    grid.emplace_back(days + 1, TCell{QString(), kHeader});
    grid[0][0].text = QStringLiteral("Room \\ Day");
    for (int d = 1; d <= days; ++d) grid[0][d].text = QString::number(d);
    {
        TCursor rooms(co_, QStringLiteral("select code from Room order by code"));
        rooms.Open();
        while (rooms.Next()) {
            grid.emplace_back(days + 1, TCell{});
            grid.back()[0] = TCell{rooms.Field(0).AsString(), kHeader};
        }
    }
    // The statements select entries that start on or before the last day's midnight and end after
    // the first day's midnight.
    const QDateTime b(first, QTime(0, 0));
    const QDateTime e(last, QTime(0, 0));
    const auto mark = [&](const QString& sql, TKind kind) {
        TCursor c(co_, sql);
        c.Param(QStringLiteral("beginmonth"), b);
        c.Param(QStringLiteral("endmonth"), e);
        c.Open();
        while (c.Next()) {
            const QString code = c.FieldByName(QStringLiteral("code")).AsString();
            // Finds the room's row by its code in column 0; an entry for a code not in the grid is
            // skipped.
            size_t r = 1;
            while (r < grid.size() && grid[r][0].text != code) ++r;
            if (r >= grid.size()) continue;
            const QDateTime from = c.FieldByName(QStringLiteral("fromdate")).AsDateTime();
            const QDateTime to = c.FieldByName(QStringLiteral("todate")).AsDateTime();
            if (!from.isValid() || !to.isValid()) continue;
            // An entry that began before the month starts in column 1.
            const int col1 = from >= b ? from.date().day() : 1;
            // The departure day itself is not marked.
            const QDateTime lastNight = to.addDays(-1);
            // For example, from the 3rd to the 6th gives lastNight on the 5th and marks columns 3
            // to 5; an entry running past the month ends in the last column.
            const int col2 = lastNight > e ? days : lastNight.date().day();
            // An entry whose last night falls before the month leaves no column to mark and is
            // skipped.
            if (lastNight < b || col2 < col1) continue;
            // The guest's name goes only in the first marked cell; the rest show just the colour.
            grid[r][col1].text = c.FieldByName(QStringLiteral("ClientName")).AsString();
            for (int col = col1; col <= col2; ++col) grid[r][col].kind = kind;
        }
    };
    // Reservations are marked before stays, so where both cover a day the stay's kind wins.
    mark(QStringLiteral("SELECT Room.code, ") + kGuestName +
             QStringLiteral(
                 ",StayResRoom.fromdate, StayResRoom.todate FROM (((Room INNER JOIN StayResRoom ON "
                 "Room.roomid = StayResRoom.roomid)  inner join StayRes on StayRes.stayresid = "
                 "StayResRoom.stayresid)  inner join Client on Client.clientid=StayRes.clientid)  "
                 "where StayResRoom.fromdate<=:endmonth and StayResRoom.todate>:beginmonth and "
                 "StayRes.status = 0"),
         kReserved);
    mark(
        QStringLiteral("SELECT Room.code, ") + kGuestName +
            QStringLiteral(
                ", StayRoom.fromdate, StayRoom.todate FROM (((Room INNER JOIN StayRoom ON "
                "Room.roomid = StayRoom.roomid)  inner join Stay on Stay.stayid = StayRoom.stayid) "
                " inner join Client on Client.clientid=Stay.clientid)  where "
                "StayRoom.fromdate<=:endmonth and StayRoom.todate>:beginmonth  and Stay.status = "
                "0"),
        kOccupied);

    body += QStringLiteral("<table>");
    // Every cell is escaped, including room codes and guest names.
    for (const auto& gridRow : grid) {
        body += QStringLiteral("<tr>");
        for (const TCell& cell : gridRow)
            body += QStringLiteral("<td class=\"%1\">%2</td>")
                        .arg(QLatin1String(kKindNames[cell.kind]), HtmlEscape(cell.text));
        body += QStringLiteral("</tr>");
    }
    body += QStringLiteral("</table>");
}

// --- routing ---

std::unique_ptr<TReport> MakeHtmlReport(const QString& path, TFbConnection& co,
                                        const THtmlReportFormat& format) {
    // Paths carry their leading slash; any path not listed, the empty one included, gets the index
    // page.
    if (path == u"/salesbyitem") return std::make_unique<TSalesByItem>(co, format);
    if (path == u"/salesbyitembyorderstatus")
        return std::make_unique<TSalesByItemByOrderStatus>(co, format);
    if (path == u"/salesbytable") return std::make_unique<TSalesByTable>(co, format);
    if (path == u"/salesbycats") return std::make_unique<TSalesByCategories>(co, format);
    if (path == u"/journalclosedorders") return std::make_unique<TJournal>(co, format);
    if (path == u"/journalopenorders") return std::make_unique<TJournalOpenOrders>(co, format);
    if (path == u"/roomcal") return std::make_unique<TRoomCalendar>(co, format);
    if (path == u"/reslist") return std::make_unique<TReservationList>(co, format);
    if (path == u"/stayslist") return std::make_unique<TStaysList>(co, format);
    if (path == u"/arrivals") return std::make_unique<TArrivals>(co, format);
    if (path == u"/departures") return std::make_unique<TDepartures>(co, format);
    return std::make_unique<TIndexPage>(co, format);
}

// Returns the sales statements as the pages run them: the closed variants by end date, the open
// ones by start date with the open-order condition.
QStringList HtmlReportStatements() {
    const QString closed = DayFilter(QStringLiteral("SOrder.edate"));
    const QString open = DayFilter(QStringLiteral("SOrder.sdate")) + kOpenOrders;
    return {WithFilter(kSalesByItemSql, closed),  WithFilter(kSalesByItemSql, open),
            WithFilter(kSalesByTableSql, closed), WithFilter(kSalesByCatsSql, closed),
            WithFilter(kJournalSql, closed),      WithFilter(kJournalSql, open)};
}
