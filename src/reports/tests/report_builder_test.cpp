/*
 * Tests the period ranges and the report catalogue of BuildReport on a temporary store, with
 * orders, lines, shifts, stock movements and vouchers seeded by the report_test helpers. One
 * database serves the whole suite, and SetUp empties the order, shift, stock and voucher tables
 * before each test, while categories and items stay. Run fixes the report clock at noon on 4 March
 * 2026 unless the options carry one, so "This" and "For Last" periods do not depend on the day the
 * tests run. Figures are checked by column name through Col, or by index where a report's layout
 * is fixed.
 */
#include <gtest/gtest.h>

#include "report_store.h"
#include "reports/report_builder.h"
#include "reports/report_format.h"
#include "reports/report_period.h"
#include "support/temp_database.h"

using namespace report_test;

namespace {

// now is the clock moment of the case, and from and to are the expected bounds of the range.
struct TPeriodCase {
    const char* name;
    TPeriodUnit unit;
    int n;
    QDateTime now;
    int midnightMinutes;
    QDateTime from, to;
};

TEST(ReportPeriod, RangesAreWholeUnitsUpToTheOneHoldingToday) {
    const QList<TPeriodCase> cases = {
        {"ThisDay", TPeriodUnit::Day, 1, At(2026, 3, 2, 12), 0, At(2026, 3, 2, 0),
         At(2026, 3, 3, 0)},
        // The week that holds Wednesday 1 January 2025 began on Monday 30 December 2024.
        {"ThisWeekOverNewYear", TPeriodUnit::Week, 1, At(2025, 1, 1), 0, At(2024, 12, 30, 0),
         At(2025, 1, 6, 0)},
        {"ThisQuarterInNovember", TPeriodUnit::Quarter, 1, At(2025, 11, 20), 0, At(2025, 10, 1, 0),
         At(2026, 1, 1, 0)},
        // Two quarters: this one and the one before, six months in all.
        {"LastTwoQuarters", TPeriodUnit::Quarter, 2, At(2025, 5, 10), 0, At(2025, 1, 1, 0),
         At(2025, 7, 1, 0)},
        {"LastThreeMonthsOverNewYear", TPeriodUnit::Month, 3, At(2025, 1, 15), 0,
         At(2024, 11, 1, 0), At(2025, 2, 1, 0)},
        // At 01:30 with the day ending at 02:00, today is still 1 March, and its day runs from
        // 02:00 on 1 March to 02:00 on 2 March.
        {"MidnightMinutesShiftToday", TPeriodUnit::Day, 1, At(2026, 3, 2, 1, 30), 120,
         At(2026, 3, 1, 2), At(2026, 3, 2, 2)},
    };
    // Each case goes through BusinessDate before ReportPeriodRange, so the MidnightMinutes case
    // checks both shifts of 120 minutes.
    for (const TPeriodCase& c : cases) {
        const TDateTimeRange r = ReportPeriodRange(
            c.unit, c.n, BusinessDate(c.now, c.midnightMinutes), c.midnightMinutes);
        EXPECT_EQ(r.from, c.from) << c.name;
        EXPECT_EQ(r.to, c.to) << c.name;
    }
}

class ReportBuilder : public ::testing::Test {
protected:
    // Created once for the suite and shared by every test. TearDownTestSuite deletes it and resets
    // the pointer.
    static void SetUpTestSuite() { db_ = new TTempDatabase(TTempDatabase::Store::Plain); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    TFbConnection& Co() { return db_->Connection(); }
    // Every test starts from no orders, shifts or movements.
    void SetUp() override {
        // Tables are emptied in a fixed order: modifiers, payments and lines before their orders,
        // and vouchers before vendors.
        for (const char* t : {"MenuMod", "OrderPmnt", "MenuItem", "SOrder", "WShift", "InvChange",
                              "VOrder", "Vendor"})
            Co().Execute(QStringLiteral("delete from %1").arg(QString::fromLatin1(t)));
    }
    TReportResult Run(int id, const TReportPeriod& p, TReportOptions o = {}) {
        // A default TReportOptions has an invalid now, and that is what selects the fixed clock.
        if (!o.now.isValid()) o.now = At(2026, 3, 4, 12);
        return BuildReport(Co(), id, p, o);
    }
    static TReportPeriod Between(const QDateTime& from, const QDateTime& to) {
        TReportPeriod p;
        p.choice = TPeriodChoice::Between;
        p.from = from;
        p.to = to;
        return p;
    }
    // Matches field names regardless of case. A missing column records a failure and returns 0, so
    // the test goes on with column 0 instead of indexing out of range.
    static int Col(const TReportResult& r, const char* field) {
        for (int i = 0; i < r.columns.size(); ++i)
            if (r.columns[i].field.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
                return i;
        ADD_FAILURE() << "no column " << field;
        return 0;
    }
    static inline TTempDatabase* db_ = nullptr;
};

TEST_F(ReportBuilder, SalesByDayGroupsBusinessDaysWithinTheUnshiftedPeriod) {
    Order(Co(), At(2026, 2, 28, 23), 5, 5);  // before the period
    Order(Co(), At(2026, 3, 1, 10), 10, 11);
    Order(Co(), At(2026, 3, 2, 1, 30), 20, 22);  // 01:30: still 1 March with MidnightMinutes 120
    Order(Co(), At(2026, 3, 3, 9), 30, 33);
    Order(Co(), At(2026, 3, 3, 18), 40, 44);
    Order(Co(), At(2026, 3, 4, 0, 0), 50, 55);  // the first moment after the period
    TReportOptions o;
    o.midnightMinutes = 120;
    // Orders are chosen by clock time from 2 March 00:00 to 3 March 23:59, which drops 28
    // February, 1 March 10:00 and 4 March 00:00. They are then grouped by business day, so 01:30
    // on 2 March forms a 1 March row.
    const TReportResult r = Run(0, Between(At(2026, 3, 2, 0), At(2026, 3, 3, 23, 59)), o);
    ASSERT_TRUE(r.Ok()) << r.message.toStdString();
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_EQ(r.rows[0].values[0].toDate(), QDate(2026, 3, 1));
    EXPECT_EQ(r.rows[0].values[1].toInt(), 1);
    // The 1 March row holds the 01:30 order alone: one order with a total of 22.
    EXPECT_DOUBLE_EQ(r.rows[0].values[Col(r, "Total")].toDouble(), 22);
    EXPECT_EQ(r.rows[1].values[0].toDate(), QDate(2026, 3, 3));
    EXPECT_EQ(r.rows[1].values[1].toInt(), 2);
    // 3 March holds two orders, with subtotal 30 + 40 = 70. The grand total is 22 + 33 + 44 = 99.
    EXPECT_DOUBLE_EQ(r.rows[1].values[Col(r, "Subtotal")].toDouble(), 70);
    EXPECT_DOUBLE_EQ(r.totals[Col(r, "Total")].toDouble(), 99);
    EXPECT_EQ(r.periodText.left(16), QStringLiteral("Period: between "));

    // Sales by hour groups by the clock's hour, not the shifted one.
    const TReportResult h = Run(5, Between(At(2026, 3, 2, 0), At(2026, 3, 2, 23, 59)), o);
    ASSERT_EQ(h.rows.size(), 1);
    EXPECT_EQ(h.rows[0].values[0].toInt(), 1);
    // The 01:30 order groups at hour 1, which FormatCell writes with default formats as 01:00.
    EXPECT_EQ(FormatCell(h.rows[0].values[0], h.columns[0].kind, {}), QStringLiteral("01:00"));
}

TEST_F(ReportBuilder, WeekMonthAndQuarterGroupsCarryTheirYear) {
    Order(Co(), At(2024, 1, 3), 10, 10);  // week 1 of 2024, Q1 2024
    Order(Co(), At(2025, 1, 1), 20, 20);  // week 1 of 2025 (it began on 30 December 2024)
    Order(Co(), At(2024, 12, 30), 5, 5);  // the same week
    TReportPeriod all;
    const TReportResult w = Run(1, all);
    // Report 1 groups by week: 30 December 2024 and 1 January 2025 share 2025-W01, with total 5 +
    // 20 = 25.
    ASSERT_EQ(w.rows.size(), 2);
    EXPECT_EQ(FormatCell(w.rows[0].values[0], TColumnKind::Week, {}), QStringLiteral("2024-W01"));
    EXPECT_EQ(FormatCell(w.rows[1].values[0], TColumnKind::Week, {}), QStringLiteral("2025-W01"));
    EXPECT_DOUBLE_EQ(w.rows[1].values[Col(w, "Total")].toDouble(), 25);
    const TReportResult q = Run(3, all);
    // By quarter there are three rows: Q1 2024, Q4 2024 (30 December) and Q1 2025. The year keeps
    // the two first quarters apart.
    ASSERT_EQ(q.rows.size(), 3);
    EXPECT_EQ(FormatCell(q.rows[0].values[0], TColumnKind::Quarter, {}), QStringLiteral("Q1 2024"));
    EXPECT_EQ(FormatCell(q.rows[2].values[0], TColumnKind::Quarter, {}), QStringLiteral("Q1 2025"));

    // "This Week" on Wednesday 1 January 2025 holds the Monday before New Year.
    TReportPeriod thisWeek;
    thisWeek.choice = TPeriodChoice::This;
    thisWeek.unit = TPeriodUnit::Week;
    TReportOptions o;
    o.now = At(2025, 1, 1, 15);
    const TReportResult tw = Run(4, thisWeek, o);
    // This week runs from 30 December 2024 to 5 January 2025. It holds the orders of 5 and 20,
    // split by year, while 3 January 2024 stays out.
    ASSERT_EQ(tw.rows.size(), 2);  // by year: 2024 and 2025
    EXPECT_DOUBLE_EQ(tw.totals[Col(tw, "Total")].toDouble(), 25);
}

TEST_F(ReportBuilder, ASaleAndItsRefundNetOutInTotalsAndProfit) {
    const int cat = Category(Co(), QStringLiteral("Drinks"));
    const int tea = Item(Co(), QStringLiteral("Tea"), cat);
    const int cake = Item(Co(), QStringLiteral("Cake"), cat);
    const int sale = Order(Co(), At(2026, 3, 1), 50, 50);
    Line(Co(), sale, tea, 2, 10, 4);  // 20, cost 8
    Line(Co(), sale, cake, 4, 5, 2);  // 20, cost 8
    Line(Co(), sale, tea, 1, 10, 4);  // a second line of the same item and order
    const int refund = Order(Co(), At(2026, 3, 2), -30, -30);
    Line(Co(), refund, tea, -3, 10, 4);  // all the tea back: its cost counts against the sale
    TReportPeriod all;

    const TReportResult byItem = Run(8, all);
    ASSERT_EQ(byItem.rows.size(), 2);
    const auto teaRow =
        byItem.rows[0].values[1] == QStringLiteral("Tea") ? byItem.rows[0] : byItem.rows[1];
    // Tea: 2 + 1 sold and 3 refunded gives 0 items and 0 total. The orders column counts distinct
    // orders (2), not lines.
    EXPECT_DOUBLE_EQ(teaRow.values[Col(byItem, "ItemsCount")].toDouble(), 0);
    EXPECT_DOUBLE_EQ(teaRow.values[Col(byItem, "Total")].toDouble(), 0);
    EXPECT_EQ(teaRow.values[Col(byItem, "Orders")].toInt(), 2);  // two orders, three lines
    // Order totals: 50 for the sale less 30 for the refund gives 20, all of it cake.
    EXPECT_DOUBLE_EQ(byItem.totals[Col(byItem, "Total")].toDouble(), 20);

    const TReportResult profit = Run(28, all);
    ASSERT_EQ(profit.rows.size(), 2);
    // Cake: 20 sold at cost 8: profit 12, 150 %. Tea: nothing left, and no rate over no cost.
    EXPECT_EQ(profit.rows[0].values[0].toString(), QStringLiteral("Cake"));
    // Cake: 20 less cost 4 * 2 = 8 gives profit 12, and 12 / 8 gives 150 %. Cake sorts before Tea.
    EXPECT_DOUBLE_EQ(profit.rows[0].values[4].toDouble(), 150);
    EXPECT_DOUBLE_EQ(profit.rows[1].values[1].toDouble(), 0);
    EXPECT_DOUBLE_EQ(profit.rows[1].values[2].toDouble(), 0);
    // Tea's cost nets to 0, so its rate stays NULL instead of dividing by zero. totals[3] holds
    // the profit sum.
    EXPECT_TRUE(profit.rows[1].values[4].isNull());
    EXPECT_DOUBLE_EQ(profit.totals[3].toDouble(), 12);

    const TReportResult journal = Run(13, all);
    ASSERT_TRUE(journal.Ok());
    // The journal gives three rows for the four lines of the two orders, with a total of 20.
    EXPECT_EQ(journal.rows.size(), 3);
    EXPECT_DOUBLE_EQ(journal.totals[Col(journal, "Total")].toDouble(), 20);
    const TReportResult byDay = Run(0, all);
    EXPECT_EQ(byDay.totals[Col(byDay, "Orders")].toInt(), 2);
    EXPECT_DOUBLE_EQ(byDay.totals[Col(byDay, "Total")].toDouble(), 20);
}

TEST_F(ReportBuilder, WorkerHoursComeFromSecondsAndServingTimeIsOverAllDates) {
    const int w = Worker(Co(), QStringLiteral("Ann"), QStringLiteral("Lee"));
    Co().Execute(QStringLiteral("insert into WShift (workerid, sdate, edate) values (:w, :s, :e)"),
                 {{"w", w}, {"s", At(2026, 3, 1, 8, 0)}, {"e", At(2026, 3, 1, 15, 50)}});
    Co().Execute(
        QStringLiteral("insert into WShift (workerid, sdate, edate) values (:w, :s, null)"),
        {{"w", w}, {"s", At(2026, 3, 2, 8, 0)}});
    const TReportResult hours = Run(20, TReportPeriod{});
    ASSERT_EQ(hours.rows.size(), 1);
    EXPECT_EQ(hours.rows[0].values[Col(hours, "Shifts")].toInt(), 1);
    EXPECT_NEAR(hours.rows[0].values[Col(hours, "totalhours")].toDouble(), 7 + 50 / 60.0, 1e-9);

    Order(Co(), At(2026, 3, 1, 12, 10), 1, 1, w, At(2026, 3, 1, 12, 0));  // 10 minutes
    Order(Co(), At(2026, 3, 3, 12, 30), 1, 1, w, At(2026, 3, 3, 12, 0));  // 30 minutes
    // The period panel shows, but the serving times are those of every order.
    for (const TReportPeriod& p :
         {Between(At(2026, 3, 3, 0), At(2026, 3, 3, 23, 59)), TReportPeriod{}}) {
        const TReportResult serving = Run(38, p);
        ASSERT_EQ(serving.rows.size(), 1);
        // The average serving time is (10 + 30) / 2 = 20 minutes. The Between period leaves out
        // the 1 March order, yet the result and the period text stay the same.
        EXPECT_DOUBLE_EQ(serving.rows[0].values[1].toDouble(), 20);
        EXPECT_EQ(serving.periodText, QStringLiteral("Period: All Dates"));
    }
}

TEST_F(ReportBuilder, TaxReportsNameTheConfiguredTaxesAndShowOnlyEnabledOnes) {
    TTaxSettings t;
    t.CalcTax = false;
    t.CalcTax2 = true;
    t.CalcTax3 = false;
    t.CalcTax4 = true;
    t.TaxName = QStringLiteral("VAT");
    t.TaxName2 = QStringLiteral("City tax");
    t.TaxName4 = QStringLiteral("Bottle deposit");
    TReportOptions o;
    // SetReportTaxes copies the names and switches into the options before the reports run.
    SetReportTaxes(o, t);
    for (int id : {11, 53}) {
        const TReportResult r = Run(id, TReportPeriod{}, o);
        ASSERT_TRUE(r.Ok()) << id;
        QStringList shown;
        for (const TReportColumn& c : r.columns)
            if (!c.hidden && c.kind == TColumnKind::Money) shown << c.title;
        // The first tax's amount stays: orders of the time it was enabled carry it.
        EXPECT_EQ(shown, (QStringList{"VAT", "City tax", "Taxable City tax", "Bottle deposit",
                                      "Taxable Bottle deposit"}))
            << id;
        // The CSV header is the text before the first CRLF. The disabled third tax must not appear
        // there either.
        const QString csvHead = ReportCsv(r, {}).section(QStringLiteral("\r\n"), 0, 0);
        EXPECT_FALSE(csvHead.contains(QStringLiteral("Tax 3"))) << csvHead.toStdString();
    }
}

TEST_F(ReportBuilder, OnHandListsUncostedStockAndNeedsAStockLocationForTheCurrentOne) {
    const int cat = Category(Co(), QStringLiteral("Stock"));
    const int flour = Item(Co(), QStringLiteral("Flour"), cat);
    const int salt = Item(Co(), QStringLiteral("Salt"), cat);
    const int sugar = Item(Co(), QStringLiteral("Sugar"), cat);
    Stock(Co(), flour, 10, 2.5, At(2026, 3, 1));
    Stock(Co(), flour, -4, 2.5, At(2026, 3, 4), 1, 1);  // today: after "for date" yesterday
    Stock(Co(), salt, 5, QVariant(), At(2026, 3, 1));   // never valued
    Stock(Co(), sugar, -2, 1, At(2026, 3, 1), 2);       // oversold at location 2
    TReportPeriod yesterday;
    yesterday.choice = TPeriodChoice::ForDate;
    yesterday.forDate = QDate(2026, 3, 3);
    TReportOptions o;
    o.stockLocId = 1;
    // For date 3 March at location 1: flour counts 10 at 2.5, so 25, because the -4 of 4 March
    // comes after. Salt has no cost and lists at 0. Sugar belongs to location 2.
    const TReportResult r = Run(56, yesterday, o);
    ASSERT_TRUE(r.Ok()) << r.message.toStdString();
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_EQ(r.rows[0].values[0].toString(), QStringLiteral("Flour"));
    EXPECT_DOUBLE_EQ(r.rows[0].values[Col(r, "invqty")].toDouble(), 10);
    EXPECT_DOUBLE_EQ(r.rows[0].values[Col(r, "invcost")].toDouble(), 25);
    EXPECT_EQ(r.rows[1].values[0].toString(), QStringLiteral("Salt"));
    EXPECT_DOUBLE_EQ(r.rows[1].values[Col(r, "invqty")].toDouble(), 5);
    EXPECT_DOUBLE_EQ(r.rows[1].values[Col(r, "invcost")].toDouble(), 0);

    const TReportResult all = Run(25, TReportPeriod{});
    // Report 25 over all dates: flour is at 6 and salt at 5. Sugar shows only with showNegative,
    // which gives three rows.
    EXPECT_EQ(all.rows.size(), 2);  // sugar at -2 stays out
    o.showNegative = true;
    EXPECT_EQ(Run(25, TReportPeriod{}, o).rows.size(), 3);

    TReportOptions none;
    const TReportResult noLoc = Run(56, TReportPeriod{}, none);
    // Without a stock location, the on-hand report gives an outcome and a message instead of rows.
    EXPECT_EQ(noLoc.outcome, TReportOutcome::NoStockLocation);
    EXPECT_FALSE(noLoc.message.isEmpty());
}

TEST_F(ReportBuilder, VendorsListTheirVouchersOfThePeriod) {
    const int acme = Insert(Co(), QStringLiteral("insert into Vendor (company) values (:c)"),
                            {{"c", QStringLiteral("Acme")}});
    Insert(Co(), QStringLiteral("insert into Vendor (company) values (:c)"),
           {{"c", QStringLiteral("Bolt")}});
    const QString v = QStringLiteral(
        "insert into VOrder (vendorid, ordertype, code, sdate, total) values (:v, :t, :c, :d, "
        ":tot)");
    Insert(Co(), v, {{"v", acme}, {"t", 1}, {"c", 7}, {"d", At(2026, 3, 2)}, {"tot", 100.0}});
    Insert(Co(), v, {{"v", acme}, {"t", 2}, {"c", 8}, {"d", At(2026, 3, 2)}, {"tot", 30.0}});
    Insert(Co(), v, {{"v", acme}, {"t", 1}, {"c", 9}, {"d", At(2026, 1, 2)}, {"tot", 50.0}});
    const TReportResult r = Run(62, Between(At(2026, 3, 1, 0), At(2026, 3, 31, 23, 59)));
    // Voucher 8 (type 2) and voucher 9 (January) are left out. Bolt still lists without vouchers,
    // and only voucher 7's 100 makes up the detail total.
    ASSERT_EQ(r.rows.size(), 3);  // Acme, its voucher 7, Bolt
    EXPECT_EQ(r.rows[0].level, 0);
    EXPECT_EQ(r.rows[1].level, 1);
    EXPECT_EQ(r.rows[1].values[1].toInt(), 7);
    EXPECT_EQ(r.rows[2].values[0].toString(), QStringLiteral("Bolt"));
    EXPECT_DOUBLE_EQ(r.detailTotals[2].toDouble(), 100);
}

TEST_F(ReportBuilder, RefusalsComeBackAsOutcomes) {
    // A from after its to is refused as InvalidPeriod, with no query run.
    EXPECT_EQ(Run(0, Between(At(2026, 3, 3), At(2026, 3, 2))).outcome,
              TReportOutcome::InvalidPeriod);
    const TReportResult z = Run(21, TReportPeriod{});
    EXPECT_EQ(z.outcome, TReportOutcome::NotAvailable);
    EXPECT_TRUE(z.message.contains(QStringLiteral("Z-out")));
}

// Every report of the catalogue runs on the store (its statement is valid) and keeps its
// columns; a hostile item name stays literal in the rich text.
TEST_F(ReportBuilder, EveryReportRunsAndEscapesItsValues) {
    const int cat = Category(Co(), QStringLiteral("C"));
    const int item = Item(Co(), QStringLiteral("<b>x</b>&"), cat);
    Line(Co(), Order(Co(), At(2026, 3, 3), 10, 10), item, 1, 10, 3);
    TReportOptions o;
    o.stockLocId = 1;
    // Every id runs with all dates and with the last two quarters. stockLocId is set so that the
    // on-hand report runs as well.
    for (int id : {0,  1,  2,  3,  4,  5,  6,  14, 8,  9,  16, 23, 18, 52, 32, 10, 33, 36,
                   34, 68, 35, 54, 11, 53, 55, 25, 56, 26, 57, 27, 58, 65, 61, 60, 46, 42,
                   28, 29, 30, 31, 62, 63, 64, 20, 41, 38, 13, 50, 17, 40, 45, 51, 67, 59}) {
        for (TPeriodChoice choice : {TPeriodChoice::AllDates, TPeriodChoice::ForLast}) {
            TReportPeriod p;
            p.choice = choice;
            p.lastN = 2;
            p.unit = TPeriodUnit::Quarter;
            try {
                const TReportResult r = Run(id, p, o);
                EXPECT_TRUE(r.Ok()) << id << " " << r.message.toStdString();
            } catch (const EDatabaseError& e) {
                ADD_FAILURE() << "report " << id << ": " << e.Message().toStdString();
            }
        }
    }
    const TReportResult r = Run(8, TReportPeriod{});
    const QString html = ReportHtml(r, {}, {});
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;&amp;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>x")));
    // The CSV keeps the name raw: escaping belongs to the rich text only.
    EXPECT_TRUE(ReportCsv(r, {}).contains(QStringLiteral("<b>x</b>&")));
}

}  // namespace
