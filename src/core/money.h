#pragma once

#include <QChar>
#include <QString>

// Money and number formats.
//
// Amounts are doubles rounded with R(x): half to even at the scale of the amount format's
// decimals. Rounding works on the shortest decimal text of the double (the text a person
// would type or read, "8.135" rather than 8.1349999999999997868...), so a value that looks
// like a tie is treated as one.

enum class TRoundMode {
    HalfEven,         // ties go to the even neighbour: amounts (R)
    HalfAwayFromZero  // ties go away from zero: display formats
};

// x rounded to `decimals` places after the decimal point (0..20; negative counts as 0).
// Non-finite values are returned unchanged; a result of zero is always +0.
double RoundDecimal(double x, int decimals, TRoundMode mode);

// The system's rounding of amounts: half to even at `decimals` places.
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
