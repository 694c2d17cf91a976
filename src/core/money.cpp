/*
 * Rounds doubles to a number of decimals in two ways, and formats numbers with a picture format.
 * RoundDecimal rounds the shortest decimal text of a double digit by digit and reads the result
 * back. R instead scales by a power of ten, rounds with rint and divides. FormatNumber splits a
 * format into prefix, digit pattern and suffix, rounds the magnitude with RoundDecimal, prints
 * fixed digits with to_chars, then trims, pads and groups them. FormatQty calls it only for
 * quantities with a fraction.
 */
#include "core/money.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <QLocale>

namespace {
// Parses the exponent of a to_chars scientific text ("e+05", "e-12").
int ParseExponent(const char* begin, const char* end) {
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    int e = 0;
    std::from_chars(begin, end, e);
    return negative ? -e : e;
}

bool IsPlaceholder(QChar c) {
    return c == u'#' || c == u'0' || c == u',' || c == u'.';
}
}  // namespace

double RoundDecimal(double x, int decimals, TRoundMode mode) {
    if (!std::isfinite(x)) return x;
    if (x == 0) return 0.0;
    decimals = std::clamp(decimals, 0, 20);

    // Shortest decimal text of |x| in the form d[.ddd]e±XX; the value is 0.DIGITS × 10^(e+1).
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    const std::string_view text(buf, res.ptr - buf);
    const size_t epos = text.find('e');
    // The digits are the text without its point: 2.675e+00 gives 2675 with exp10 0, and a
    // one-digit text like 5e+00 has no point to skip.
    std::string digits(1, text[0]);
    if (epos > 1) digits.append(text.substr(2, epos - 2));
    const int exp10 = ParseExponent(buf + epos + 1, res.ptr);

    // `keep` digits form the integer count of 10^-decimals units below |x|.
    const int keep = exp10 + 1 + decimals;
    if (keep >= static_cast<int>(digits.size())) return x;  // already at this scale
    if (keep < 0) return 0.0;                               // below half a unit

    const int next = digits[keep] - '0';
    const bool restNonZero =
        std::any_of(digits.begin() + keep + 1, digits.end(), [](char c) { return c != '0'; });
    bool up;
    // Not an exact tie, so the first dropped digit decides: 5 or more rounds up.
    if (next != 5 || restNonZero) {
        up = next >= 5;
    } else if (mode == TRoundMode::HalfAwayFromZero) {
        up = true;
    } else {
        // With keep 0 nothing is kept and the last digit counts as an even 0, so 0.5 at 0 decimals
        // goes to 0 under HalfEven; 2.675 has last digit 7 and goes up to 2.68.
        const int last = keep > 0 ? digits[keep - 1] - '0' : 0;
        up = last % 2 == 1;
    }

    std::string units = digits.substr(0, keep);
    if (units.empty()) units = "0";
    if (up) {
        // A carry runs through trailing nines; when all were 9 a leading 1 is added, so 9.96 at
        // one decimal turns units 99 into 100, which is 10.0.
        int i = static_cast<int>(units.size()) - 1;
        while (i >= 0 && units[i] == '9') units[i--] = '0';
        if (i >= 0)
            ++units[i];
        else
            units.insert(units.begin(), '1');
    }
    // The kept digits are an integer count of 10^-decimals, read back as one decimal text so
    // from_chars gives the nearest double.
    const std::string scaled = units + "e-" + std::to_string(decimals);
    double v = 0;
    std::from_chars(scaled.data(), scaled.data() + scaled.size(), v);
    // Returns +0 as documented; the sign is applied only to a nonzero result.
    if (v == 0) return 0.0;
    return x < 0 ? -v : v;
}

double R(double x, int decimals) {
    if (!std::isfinite(x)) return x;
    // Powers of ten up to 10^22 are exact doubles; built by multiplication, not pow(), so
    // no library's pow() can make two workstations disagree.
    double scale = 1;
    for (int i = std::clamp(decimals, 0, 20); i > 0; --i) scale *= 10;
    const double scaled = x * scale;
    if (!std::isfinite(scaled)) return x;  // too large to carry a fraction at this scale
    // rint rounds in the current mode, which the program never changes from to-nearest-even.
    const double v = std::rint(scaled) / scale;
    // -0.004 at 2 places becomes rint(-0.4) = -0.0, which is returned as +0.
    return v == 0 ? 0.0 : v;
}

int FormatDecimals(const QString& format) {
    const qsizetype dot = format.lastIndexOf(u'.');
    if (dot < 0) return 0;
    int n = 0;
    // Only the run directly after the last point counts: 0.0# gives 2, and 0.00x also gives 2.
    for (qsizetype i = dot + 1; i < format.size() && (format[i] == u'0' || format[i] == u'#'); ++i)
        ++n;
    return n;
}

QString FormatNumber(double value, const QString& format, QChar decimalSeparator,
                     QChar thousandSeparator) {
    if (format.isEmpty()) return QString::number(value, 'g', QLocale::FloatingPointShortest);
    qsizetype first = 0;
    while (first < format.size() && !IsPlaceholder(format[first])) ++first;
    // A format with no placeholder is returned as it stands, and the value is not shown.
    if (first == format.size()) return format;  // only literal text
    qsizetype last = format.size() - 1;
    while (!IsPlaceholder(format[last])) --last;
    const QString prefix = format.left(first);
    const QString suffix = format.mid(last + 1);
    const QString pattern = format.mid(first, last - first + 1);

    const qsizetype dot = pattern.indexOf(u'.');
    const QString intPattern = dot < 0 ? pattern : pattern.left(dot);
    const QString fracPattern = dot < 0 ? QString() : pattern.mid(dot + 1);
    const bool grouping = intPattern.contains(u',');
    // Zeros anywhere in the integer part set the minimum digit count: #,##0 needs 1 digit, 00000
    // needs 5.
    const int minInt = static_cast<int>(intPattern.count(u'0'));
    // More places than a double holds add nothing; the cap also bounds the text below.
    const int maxFrac =
        std::min(20, static_cast<int>(fracPattern.count(u'0') + fracPattern.count(u'#')));
    // For 0.0# the text is printed with 2 decimals, and one trailing zero may then be trimmed.
    const int minFrac = std::min(maxFrac, static_cast<int>(fracPattern.count(u'0')));

    if (!std::isfinite(value)) return prefix + QString::number(value) + suffix;
    // The magnitude is rounded, so that ties go away from zero for both signs; the sign is written
    // later.
    const double rounded = RoundDecimal(std::fabs(value), maxFrac, TRoundMode::HalfAwayFromZero);
    // The fixed text of the largest double has 309 integer digits, plus a point and at most 20
    // decimals, which fits.
    char buf[400];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, maxFrac);
    if (res.ec != std::errc()) return prefix + QString::number(value) + suffix;
    const QString digits = QString::fromLatin1(buf, res.ptr - buf);
    const qsizetype point = digits.indexOf(u'.');
    QString intPart = point < 0 ? digits : digits.left(point);
    QString fracPart = point < 0 ? QString() : digits.mid(point + 1);

    while (fracPart.size() > minFrac && fracPart.endsWith(u'0')) fracPart.chop(1);
    // A lone 0 is dropped, so #.00 shows .50 for 0.5; the padding below restores it when the
    // format requires a digit.
    if (intPart == u"0") intPart.clear();
    while (intPart.size() < minInt) intPart.prepend(u'0');
    if (grouping) {
        // Inserting from the right keeps earlier positions valid: 1234567 gets separators at 4,
        // then at 1, giving 1,234,567.
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3) intPart.insert(i, thousandSeparator);
    }

    QString out;
    // A value that rounds to zero, like -0.004 with 0.00, prints without a sign; the sign goes
    // before the prefix.
    if (value < 0 && rounded != 0) out += u'-';
    out += prefix;
    out += intPart;
    if (!fracPart.isEmpty()) {
        out += decimalSeparator;
        out += fracPart;
    }
    out += suffix;
    return out;
}

QString FormatQty(double qty, const QString& invQtyFormat, QChar decimalSeparator) {
    // Whole quantities bypass the format entirely; zero is written as +0.0, so negative zero
    // prints as plain 0.
    if (std::isfinite(qty) && qty == std::trunc(qty))
        return QString::number(qty == 0 ? 0.0 : qty, 'f', 0);
    // The thousands separator is the opposite of the decimal one: a comma decimal gets point
    // grouping.
    return FormatNumber(qty, invQtyFormat, decimalSeparator,
                        decimalSeparator == u',' ? u'.' : u',');
}
