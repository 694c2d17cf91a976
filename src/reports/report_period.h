#pragma once

#include <QDateTime>

// Periods of the reports, computed here and bound to the statements as half-open ranges
// [from, to): no date arithmetic of the server, so a period means the same on every workstation
// and at every turn of a year.
//
// The business day: with MidnightMinutes N, a day ends N minutes after midnight; an order closed
// at 01:30 with N = 120 belongs to the day before. "Today" is the business day of now, and a
// period of whole days runs from N minutes after the midnight of its first day to N minutes
// after the midnight that follows its last.

enum class TPeriodUnit { Day, Week, Month, Quarter, Year };

struct TDateTimeRange {
    QDateTime from;  // inclusive
    QDateTime to;    // exclusive
};

// The business day that the moment `now` belongs to.
QDate BusinessDate(const QDateTime& now, int midnightMinutes);

// The first day of the unit that holds day (weeks start on Monday; quarters on 1 January,
// 1 April, 1 July and 1 October).
QDate UnitStart(TPeriodUnit unit, const QDate& day);
// The first day of the unit n units after the one that starts at start (n may be negative).
QDate AddUnits(TPeriodUnit unit, const QDate& start, int n);

// The last n whole units up to and including the one that holds today (n = 1: "this" unit),
// as business days shifted by midnightMinutes. n below 1 counts as 1.
TDateTimeRange ReportPeriodRange(TPeriodUnit unit, int n, const QDate& today, int midnightMinutes);

// The business days first..last (inclusive) as a range.
TDateTimeRange BusinessDaysRange(const QDate& first, const QDate& last, int midnightMinutes);
