/*
 * Renders each page of MakeHtmlReport against the store of SeedReportStore for a chosen report
 * date, and checks the markup by substrings: figures and grand totals of the sales pages, the
 * order journals, the room calendar and lists, escaping of database text, and the index page given
 * for every unknown path. Money is expected through the same THtmlReportFormat that the report is
 * built with, so the expected strings follow its locale.
 */
#include <gtest/gtest.h>

#include "reports/html_reports.h"
#include "reports/tests/html_report_fixture.h"

namespace {

struct THtmlReports : ::testing::Test {
    void SetUp() override { SeedReportStore(db); }
    // Each call builds a fresh report and sets its date before Render. The default of 5 March 2026
    // is the day of the seeded orders.
    QString Page(const QString& path, QDate date = QDate(2026, 3, 5)) {
        auto report = MakeHtmlReport(path, db.Connection(), format);
        report->reportDate = date;
        return report->Render();
    }
    QString Money(double v) const { return format.Money(v); }
    TTempDatabase db{TTempDatabase::Store::Plain};
    THtmlReportFormat format;
};

// Builds a row with no attributes or spaces between cells, so it matches only a row rendered
// exactly this way.
QString Row(const QStringList& cells) {
    return QStringLiteral("<tr><td>") + cells.join(QStringLiteral("</td><td>")) +
           QStringLiteral("</td></tr>");
}

}  // namespace

// Parts, refunds, a parts count of 0 or NULL, the total-to-subtotal ratio, and grand totals
// that are the sums of the rows; the hostile item name shows literally.
TEST_F(THtmlReports, SalesByItemFigures) {
    const QString page = Page(QStringLiteral("/salesbyitem"));
    EXPECT_TRUE(page.contains(QStringLiteral("<h1>Sales by Item</h1>")));
    EXPECT_TRUE(page.contains(
        QStringLiteral("<input name=\"ForDate\" size=\"20\" type=\"text\" value=\"%1\">")
            .arg(format.Date(QDate(2026, 3, 5)))));
    const QString escaped = QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; &amp; Co");
    // Order 9001 holds 2 of A1 at 10 in two parts, so A1 counts 1 and 10. The open order 9004 adds
    // nothing.
    EXPECT_TRUE(page.contains(Row({"A1", escaped, "1", Money(10), Money(10)})))
        << page.toStdString();
    // B2: 2 at 10 in order 9003 (parts 0, counted whole) less the refund of 5 (parts NULL) gives
    // 15. The total of 17 is 22 for order 9003 less 5.
    EXPECT_TRUE(page.contains(Row({"B2", "Plain", "1", Money(15), Money(17)})))
        << page.toStdString();
    // 25 = 10 + 15 and 27 = 10 + 17: the grand totals are the sums of the item rows.
    EXPECT_TRUE(page.contains(
        QStringLiteral("<tr><td colspan=\"3\">Grand Total</td><td>%1</td><td>%2</td></tr>")
            .arg(Money(25), Money(27))));
    EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
    EXPECT_FALSE(page.contains(Money(99)));  // the day before, one second before midnight

    // 6 March has no orders. The page still carries the date form, so another date can be chosen.
    const QString empty = Page(QStringLiteral("/salesbyitem"), QDate(2026, 3, 6));
    EXPECT_TRUE(empty.contains(QStringLiteral("<p>No data</p>")));
    EXPECT_TRUE(empty.contains(QStringLiteral("name=\"ForDate\"")));
}

TEST_F(THtmlReports, OrderStatusJournalsAndCategories) {
    const QString status = Page(QStringLiteral("/salesbyitembyorderstatus"));
    // One date form serves the whole page, whatever the number of status sections.
    EXPECT_EQ(status.count(QStringLiteral("name=\"ForDate\"")), 1);
    EXPECT_TRUE(status.contains(QStringLiteral("<h2>Open Orders</h2>")));
    // 32 is the closed subtotal 25 plus the open order's 7, and 34 is 27 plus 7. The Discount line
    // shows 2, the difference of the two.
    EXPECT_TRUE(
        status.contains(QStringLiteral("<tr><td>SubTotal</td><td>%1</td></tr>").arg(Money(32))));
    EXPECT_TRUE(
        status.contains(QStringLiteral("<tr><td>Discount</td><td>%1</td></tr>").arg(Money(2))));
    EXPECT_TRUE(
        status.contains(QStringLiteral("<tr><td>Total</td><td>%1</td></tr>").arg(Money(34))));

    // Every closed line, the order of a count 0 among them; the open order only in its journal.
    const QString closed = Page(QStringLiteral("/journalclosedorders"));
    // Only the lines of orders 9001, 9002 and 9003 show. Order 9004 is open, and order 9005 closed
    // on the day before.
    EXPECT_EQ(closed.count(QStringLiteral("<tr><td>")), 3) << closed.toStdString();
    // Order 3's line keeps its full quantity of 2, though its parts count is 0.
    EXPECT_TRUE(
        closed.contains(QStringLiteral("<td>3</td><td>2</td><td>Plain</td><td>Drinks</td>")));
    // Order 9003's total of 22 is followed by an empty last cell.
    EXPECT_TRUE(closed.contains(QStringLiteral("<td>") + Money(22) +
                                QStringLiteral("</td><td></td></tr>")));
    const QString open = Page(QStringLiteral("/journalopenorders"));
    EXPECT_EQ(open.count(QStringLiteral("<tr><td>")), 1);
    EXPECT_TRUE(open.contains(QStringLiteral("<h1>Journal: Open Orders</h1>")));

    const QString cats = Page(QStringLiteral("/salesbycats"));
    // Both items belong to Drinks, so the category row carries the item sums 25 and 27. Its
    // quantity is written with three decimals.
    EXPECT_TRUE(cats.contains(Row({"Drinks", "2.500", Money(25), Money(27)})))
        << cats.toStdString();
    const QString tables = Page(QStringLiteral("/salesbytable"));
    // Only order 9001 has a table. Its row shows the order's whole 20, not the half that each part
    // counts on the item page.
    EXPECT_TRUE(tables.contains(Row({"T1", "1", Money(20), Money(20)}))) << tables.toStdString();
}

TEST_F(THtmlReports, RoomPages) {
    // Reserved from 27 February to 3 March: days 1 and 2, the name on day 1, not the 3rd.
    const QString cal = Page(QStringLiteral("/roomcal"), QDate(2026, 3, 20));
    // The month shown is the month of the report date, 20 March.
    EXPECT_TRUE(cal.contains(
        QStringLiteral("<p>Month: %1 2026</p>").arg(format.locale.standaloneMonthName(3))));
    EXPECT_TRUE(cal.contains(QStringLiteral(
        "<td class=\"header\">R1</td><td class=\"reserved\">Ann &lt;b&gt;Bold&lt;/b&gt;</td>"
        "<td class=\"reserved\"></td><td class=\"empty\"></td>")))
        << cal.toStdString();
    // The stay runs from 10 to 12 March in R2. Days 10 and 11 are occupied, with the name on the
    // first only, and day 12, its todate, is empty.
    EXPECT_TRUE(cal.contains(QStringLiteral(
        "<td class=\"empty\"></td><td class=\"occupied\">Bo Stay</td><td class=\"occupied\"></td>"
        "<td class=\"empty\"></td>")));
    // The calendar page has no date form.
    EXPECT_FALSE(cal.contains(QStringLiteral("name=\"ForDate\"")));

    // 11 March falls within the stay. Its notes are escaped, and the guest count is the stay's
    // single adult.
    const QString stays = Page(QStringLiteral("/stayslist"), QDate(2026, 3, 11));
    EXPECT_TRUE(stays.contains(QStringLiteral("<td>late &lt;arrival&gt;</td>")));
    EXPECT_TRUE(stays.contains(QStringLiteral("<p>Total Number of Guests: 1</p>")));
    // With no stay on 20 March, the page has neither a table nor a No data line, but it still
    // states the count 0.
    const QString none = Page(QStringLiteral("/stayslist"), QDate(2026, 3, 20));
    EXPECT_FALSE(none.contains(QStringLiteral("<table>")));
    EXPECT_FALSE(none.contains(QStringLiteral("No data")));
    EXPECT_TRUE(none.contains(QStringLiteral("<p>Total Number of Guests: 0</p>")));

    // Reservation, arrival and departure lists each match on their own date. A departure shows on
    // the todate (12 March) and not on the day before.
    EXPECT_TRUE(Page(QStringLiteral("/reslist"), QDate(2026, 3, 2))
                    .contains(QStringLiteral("<td>R1</td>")));
    EXPECT_TRUE(Page(QStringLiteral("/arrivals"), QDate(2026, 2, 27))
                    .contains(QStringLiteral("<td>R1</td>")));
    EXPECT_TRUE(Page(QStringLiteral("/departures"), QDate(2026, 3, 12))
                    .contains(QStringLiteral("<td>R2</td>")));
    EXPECT_TRUE(Page(QStringLiteral("/departures"), QDate(2026, 3, 11))
                    .contains(QStringLiteral("<p>No data</p>")));
}

TEST_F(THtmlReports, UnknownPathsGiveTheIndex) {
    // Paths match exactly and by case: capitals, a trailing slash, the root and an empty path all
    // fall back to the index.
    for (const char* path : {"/", "/SalesByItem", "/salesbyitem/", "/nothing", ""}) {
        const QString page = Page(QString::fromLatin1(path));
        EXPECT_TRUE(page.contains(QStringLiteral("<h1>Tillora</h1>"))) << path;
        EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"journalopenorders\">")));
        EXPECT_FALSE(page.contains(QStringLiteral("ForDate")));
    }
}
