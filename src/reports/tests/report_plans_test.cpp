#include <gtest/gtest.h>

#include <QRegularExpression>

#include "data/db_plan.h"
#include "reports/html_reports.h"
#include "reports/report_builder.h"
#include "reports/report_catalogue.h"
#include "support/temp_database.h"

// The engine's plan of every statement bounded by a period reads the period through an index on
// its date: a day's report costs a day's rows, however long the history.

namespace {

// The index that bounds a statement's period, by the date its condition names.
QString PeriodIndex(const QString& sql) {
    static const QList<std::pair<const char*, const char*>> indexes = {
        {"SOrder.edate >= :", "SORDER_EDATE_DESC"},
        {"SOrder.sdate >= :", "SORDER_SDATE_DESC"},
        {"InvChange.sdate >= :", "INVCHANGE_SDATE"},
        {"WShift.sdate >= :", "WSHIFT_SDATE"},
        {"VOrder.sdate >= :", "VORDER_VENDORID_SDATE"}};
    for (const auto& [condition, index] : indexes)
        if (sql.contains(QLatin1String(condition), Qt::CaseInsensitive))
            return QLatin1String(index);
    return {};
}

// What a plan must not do on a table that grows with the years: read it, or an index of it,
// from end to end.
void ExpectPeriodPlan(TStatementPlans& plans, const QString& sql, const std::string& what) {
    const QString index = PeriodIndex(sql);
    ASSERT_FALSE(index.isEmpty()) << what << ": no period condition in\n" << sql.toStdString();
    const QString plan = plans.Plan(sql);
    EXPECT_TRUE(plan.contains(QStringLiteral("Index \"%1\" Range Scan").arg(index)))
        << what << ": the plan does not read the period by " << index.toStdString() << "\n"
        << plan.toStdString() << "\n"
        << sql.toStdString();
    static const QRegularExpression fullScan(QStringLiteral(
        "Table \"(SORDER|MENUITEM|MENUMOD|ORDERPMNT|INVCHANGE|WSHIFT|VORDER)\"( as \"[^\"]*\")? "
        "Full Scan|Index \"[^\"]*\" Full Scan"));
    EXPECT_FALSE(fullScan.match(plan).hasMatch())
        << what << ": the plan scans a whole table or index\n"
        << plan.toStdString() << "\n"
        << sql.toStdString();
}

class PeriodPlans : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new TTempDatabase(TTempDatabase::Store::Plain);
        plans_ = new TStatementPlans(db_->Params());
    }
    static void TearDownTestSuite() {
        delete plans_;
        delete db_;
    }
    static inline TTempDatabase* db_ = nullptr;
    static inline TStatementPlans* plans_ = nullptr;
};

TEST_F(PeriodPlans, EveryReportReadsItsPeriodByAnIndex) {
    TReportOptions o;
    o.now = QDateTime(QDate(2026, 3, 4), QTime(12, 0));
    o.stockLocId = 1;
    TReportPeriod day;
    day.choice = TPeriodChoice::Between;
    day.from = QDateTime(QDate(2026, 3, 4), QTime(0, 0));
    day.to = QDateTime(QDate(2026, 3, 4), QTime(23, 59, 59));
    int checked = 0;
    for (const TReportGroup& g : ReportGroups())
        for (int id : g.reports) {
            const TReportDef* def = FindReport(id);
            if (!def || def->zOut || def->panel == TPeriodPanel::None ||
                def->panel == TPeriodPanel::Ignored)
                continue;
            // Every grouping of the reports that offer one.
            QList<TDateGrouping> groupings{o.grouping};
            if (def->datePeriod) groupings = {TDateGrouping::Day, TDateGrouping::Month};
            for (TDateGrouping grouping : groupings) {
                o.grouping = grouping;
                for (const QString& sql : ReportStatements(id, day, o)) {
                    if (!sql.contains(u":pfrom")) continue;  // a master list of vendors, ...
                    ExpectPeriodPlan(*plans_, sql, "report " + std::to_string(id));
                    ++checked;
                }
            }
        }
    EXPECT_GT(checked, 40);
}

TEST_F(PeriodPlans, EveryPageOfTheReportServerReadsItsDayByAnIndex) {
    const QStringList statements = HtmlReportStatements();
    ASSERT_FALSE(statements.isEmpty());
    for (const QString& sql : statements) ExpectPeriodPlan(*plans_, sql, "page");
}

}  // namespace
