/*
 * Turns the report clock into calendar periods. BusinessDate moves a moment back by the midnight
 * minutes to find its day, UnitStart and AddUnits step over whole calendar units, and
 * BusinessDaysRange moves the day bounds forward again by the same minutes.
 */
#include "reports/report_period.h"

#include <algorithm>

QDate BusinessDate(const QDateTime& now, int midnightMinutes) {
    // Example: 01:30 on 2 March with 120 minutes goes back 7200 s to 23:30 on 1 March, so the
    // business day is 1 March.
    return now.addSecs(-qint64(midnightMinutes) * 60).date();
}

QDate UnitStart(TPeriodUnit unit, const QDate& day) {
    switch (unit) {
        case TPeriodUnit::Day:
            return day;
        case TPeriodUnit::Week:
            return day.addDays(1 - day.dayOfWeek());  // Qt: Monday 1 .. Sunday 7
        case TPeriodUnit::Month:
            return QDate(day.year(), day.month(), 1);
        case TPeriodUnit::Quarter:
            // Month 11: (10 / 3) * 3 + 1 = 10, so any November day starts its quarter on 1
            // October.
            return QDate(day.year(), (day.month() - 1) / 3 * 3 + 1, 1);
        case TPeriodUnit::Year:
            return QDate(day.year(), 1, 1);
    }
    return day;
}

QDate AddUnits(TPeriodUnit unit, const QDate& start, int n) {
    switch (unit) {
        case TPeriodUnit::Day:
            return start.addDays(n);
        case TPeriodUnit::Week:
            return start.addDays(7 * qint64(n));
        case TPeriodUnit::Month:
            return start.addMonths(n);
        case TPeriodUnit::Quarter:
            return start.addMonths(3 * n);
        case TPeriodUnit::Year:
            return start.addYears(n);
    }
    return start;
}

TDateTimeRange BusinessDaysRange(const QDate& first, const QDate& last, int midnightMinutes) {
    const qint64 shift = qint64(midnightMinutes) * 60;
    return {QDateTime(first, QTime(0, 0)).addSecs(shift),
            QDateTime(last.addDays(1), QTime(0, 0)).addSecs(shift)};
}

TDateTimeRange ReportPeriodRange(TPeriodUnit unit, int n, const QDate& today, int midnightMinutes) {
    n = std::max(n, 1);
    const QDate current = UnitStart(unit, today);
    // Two quarters on 10 May 2025: current is 1 April, first is 1 January, end is 1 July, and the
    // last day is 30 June, so the range ends at midnight of 1 July.
    const QDate first = AddUnits(unit, current, -(n - 1));
    const QDate end = AddUnits(unit, current, 1);
    return BusinessDaysRange(first, end.addDays(-1), midnightMinutes);
}
