#pragma once

// The report catalogue's builder: a report, its period and options as typed values in, rows and
// totals out. Every period is a half-open range computed in C++ (report_period.h) and bound to
// the statement; the rows are read through the forward-only cursor, so a year of order lines is
// never held twice.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <functional>

#include "reports/report_period.h"

class TFbConnection;

enum class TPeriodChoice { AllDates, Between, ForLast, This, ForDate };

struct TReportPeriod {
    TPeriodChoice choice = TPeriodChoice::AllDates;
    QDateTime from, to;                   // Between: both inclusive as shown (to the second)
    int lastN = 1;                        // ForLast
    TPeriodUnit unit = TPeriodUnit::Day;  // ForLast, This
    QDate forDate;                        // ForDate: the stock as of the end of that day
};

// The date period of "Average Sales Order" and "Clients Count by Period", and the grouping of
// the sales-by-period reports.
enum class TDateGrouping { Day, Week, Month, Quarter, Year, Hour, DayOfWeek };

enum class TItemSort { Total, Name, Code, Orders, Items };

// A tax as the property settings name it (reports 11 and 53).
struct TReportTax {
    QString name;
    bool enabled = true;
};

struct TReportOptions {
    QDateTime now;            // the clock's now: "today" is its business day
    int midnightMinutes = 0;  // MidnightMinutes
    int stockLocId = 0;       // the workstation's current stock location (0: none)
    TDateGrouping grouping = TDateGrouping::Day;  // reports 41 and 67
    TItemSort sort = TItemSort::Total;            // report 8
    bool ascending = false;
    bool showNegative = false;  // "Show items with negative on hand quantities"
    std::array<TReportTax, 4> taxes = {{{QStringLiteral("Tax")},
                                        {QStringLiteral("Tax 2")},
                                        {QStringLiteral("Tax 3")},
                                        {QStringLiteral("Tax 4")}}};
};

enum class TColumnKind {
    Text,
    Date,      // a day
    DateTime,  // a moment
    Week,      // the Monday of a week
    Month,     // the first day of a month
    Quarter,   // the first day of a quarter
    Year,      // 1 January of a year
    Hour,      // 0..23
    Weekday,   // 0 Sunday .. 6 Saturday
    Money,
    Qty,
    Count,
    Number,
    Percent
};

struct TReportColumn {
    QString field;  // the statement's field
    QString title;
    TColumnKind kind = TColumnKind::Text;
    bool total = false;   // summed in the total row
    bool hidden = false;  // a key the report needs but does not show
};

enum class TReportOutcome { Ok, InvalidPeriod, NoStockLocation, NotAvailable, UnknownReport };

struct TReportRow {
    int level = 0;  // 0 a row (or master row), 1 a detail row under the master above it
    QVariantList values;
};

struct TReportResult {
    TReportOutcome outcome = TReportOutcome::Ok;
    QString message;  // what to tell the person when the outcome is not Ok
    int reportId = -1;
    QString title;
    QString periodText;  // empty for reports without a period
    QList<TReportColumn> columns;
    QList<TReportColumn> detailColumns;  // master-detail reports
    QList<TReportRow> rows;              // empty when the rows went to a sink
    QVariantList totals;                 // per column: the sum, or null
    QVariantList detailTotals;
    qint64 rowCount = 0;
    // The chart: labels from column chartLabel, values from column chartValue (-1: none).
    int chartLabel = 0;
    int chartValue = -1;

    bool Ok() const { return outcome == TReportOutcome::Ok; }
};

// Receives each row as it is read, instead of keeping it in the result.
using TReportRowSink = std::function<void(const TReportRow&)>;

// Called once with the report's title and columns before the first row goes to the sink.
using TReportBegin = std::function<void(const TReportResult&)>;

// Builds report reportId. Database errors raise EDatabaseError; a period the report cannot run
// with, a missing stock location or a report handed elsewhere come back as the outcome.
TReportResult BuildReport(TFbConnection& co, int reportId, const TReportPeriod& period,
                          const TReportOptions& options, const TReportRowSink& sink = {},
                          const TReportBegin& begin = {});

// The range a period stands for (no range for All Dates; for ForDate only the end).
struct TResolvedPeriod {
    bool hasFrom = false, hasTo = false;
    TDateTimeRange range;
};
TResolvedPeriod ResolvePeriod(const TReportPeriod& period, const TReportOptions& options);

// "Period: ..." as the report heads it.
QString PeriodText(const TReportPeriod& period);

// The statement of a report as it runs (its parameters named, never filled in), for the trace
// and the benchmark.
QString ReportStatement(int reportId, const TReportPeriod& period, const TReportOptions& options);
// Every statement the report runs: the report's, then its detail statement and the payments'
// statement where it has them.
QStringList ReportStatements(int reportId, const TReportPeriod& period,
                             const TReportOptions& options);
