#pragma once

#include <QChar>
#include <QString>

// Money and number formats.
//
// Amounts are doubles rounded with R(x): x times the scale (10 to the amount format's
// decimals) as a double, to the nearest integer with ties to even, divided by the scale.
// Every workstation and every stored figure must agree to the cent, so R is this exact
// sequence of double operations and nothing cleverer: 1.15 x 0.1 is 0.11499999999999999,
// times 100 is exactly 11.5, and R gives 0.12.
//
// RoundDecimal works on the shortest decimal text of the double instead (the text a person
// would type or read); it serves display formats and clean-up of quotients, never amounts.

enum class TRoundMode {
    HalfEven,         // ties go to the even neighbour: amounts (R)
    HalfAwayFromZero  // ties go away from zero: display formats
};

// x rounded to `decimals` places after the decimal point (0..20; negative counts as 0).
// Non-finite values are returned unchanged; a result of zero is always +0.
double RoundDecimal(double x, int decimals, TRoundMode mode);

// The system's rounding of amounts at `decimals` places (0..20; negative counts as 0).
// Non-finite values are returned unchanged; a result of zero is always +0.
double R(double x, int decimals);

// Number of decimals that a number format (like "#,##0.00") shows: the run of "0" and "#"
// after its last "."; 0 when it has no ".".
int FormatDecimals(const QString& format);

// Formats a number with a format made of "#" (optional digit), "0" (required digit), ","
// (group thousands, anywhere in the integer part) and "." (decimal point), for example
// "#,##0.00", "0.000", "00000", "0.0#". Text before the first and after the last of these
// characters is copied as prefix and suffix. The value is rounded half away from zero to
// the format's decimals; a minus sign is written only when the result is not zero. An empty
// format gives the shortest text of the value.
QString FormatNumber(double value, const QString& format, QChar decimalSeparator = u'.',
                     QChar thousandSeparator = u',');

// Quantity text: a whole quantity as the whole number ("2", never "2.000"), one with a
// fraction in `invQtyFormat` (the InvQtyFormat preference, "0.000" by default: 1.5 is "1.500").
QString FormatQty(double qty, const QString& invQtyFormat, QChar decimalSeparator = u'.');
