/*
 * Spells amounts in English or Spanish words. Split rounds the amount to a whole number of
 * sub-units and divides it into whole units and remainder. A language-specific routine spells the
 * whole part in groups of three digits, and the remainder is appended as digits. An infinite, NaN
 * or too-large amount gives an empty string.
 */
#include "documents/amount_in_words.h"

#include <cmath>

#include <QStringList>

#include "core/money.h"

namespace {

// negative carries the sign, since whole and cents are built from the absolute value; tooLarge
// marks amounts that are not spelled.
struct TSplit {
    bool negative = false;
    qint64 whole = 0;
    qint64 cents = 0;
    bool tooLarge = false;
};

// Whole units and sub-units of |amount|, rounded half to even at the sub-unit.
TSplit Split(double amount, int subUnits) {
    TSplit s;
    // NaN and infinity cannot be converted to an integer, so they are reported as too large.
    if (!std::isfinite(amount)) {
        s.tooLarge = true;
        return s;
    }
    s.negative = amount < 0;
    const double scaled = R(std::fabs(amount) * subUnits, 0);
    // The cap keeps the cast inside the qint64 range and the whole part below 10^15, so EnWhole
    // never goes past the trillion entry of its scale table.
    if (scaled >= 1e17) {
        s.tooLarge = true;
        return s;
    }
    const auto all = static_cast<qint64>(scaled);
    // Example: 1234.56 with 100 sub-units gives scaled 123456, whole 1234 and cents 56.
    s.whole = all / subUnits;
    s.cents = all % subUnits;
    return s;
}

QString UpperFirst(QString s) {
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

// Indexed directly by 0 to 19; entry 0 is empty, so zero adds no word.
const char* const kEnUnits[] = {"",        "one",     "two",       "three",    "four",
                                "five",    "six",     "seven",     "eight",    "nine",
                                "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const char* const kEnTens[] = {"",      "",      "twenty",  "thirty", "forty",
                               "fifty", "sixty", "seventy", "eighty", "ninety"};

// 1..999 in English words.
QString EnHundreds(int n) {
    // Example: 342 gives "three hundred", then 42 gives "forty-two", joined as "three hundred
    // forty-two".
    QStringList w;
    if (n >= 100) {
        w << QString::fromLatin1(kEnUnits[n / 100]) << QStringLiteral("hundred");
        n %= 100;
    }
    if (n >= 20) {
        QString t = QString::fromLatin1(kEnTens[n / 10]);
        if (n % 10) t += u'-' + QString::fromLatin1(kEnUnits[n % 10]);
        w << t;
    } else if (n > 0) {
        w << QString::fromLatin1(kEnUnits[n]);
    }
    return w.join(u' ');
}

QString EnWhole(qint64 n) {
    // Groups of three digits are peeled from the low end with scale index g, zero groups are
    // skipped and the rest prepended: 1002003 gives "one million two thousand three".
    if (n == 0) return QStringLiteral("zero");
    static const char* const kScale[] = {"",        "thousand", "million",
                                         "billion", "trillion", "quadrillion"};
    QStringList groups;
    for (int g = 0; n > 0; ++g, n /= 1000) {
        const int part = static_cast<int>(n % 1000);
        if (part == 0) continue;
        QString text = EnHundreds(part);
        if (g > 0) text += u' ' + QString::fromLatin1(kScale[g]);
        groups.prepend(text);
    }
    return groups.join(u' ');
}

// Unlike the English table this one has entry 20, "veinte", which EsHundreds reaches for exactly
// 20; entry 1 is "un".
const char* const kEsUnits[] = {
    "",        "un",     "dos",       "tres",       "cuatro",    "cinco",      "seis",
    "siete",   "ocho",   "nueve",     "diez",       "once",      "doce",       "trece",
    "catorce", "quince", "dieciseis", "diecisiete", "dieciocho", "diecinueve", "veinte"};
const char* const kEsTens[] = {"",          "",        "veinte",  "treinta", "cuarenta",
                               "cincuenta", "sesenta", "setenta", "ochenta", "noventa"};
const char* const kEsHundreds[] = {
    "",           "ciento",      "doscientos",  "trescientos", "cuatrocientos",
    "quinientos", "seiscientos", "setecientos", "ochocientos", "novecientos"};

// 1..999 in Spanish words.
QString EsHundreds(int n) {
    QStringList w;
    // Exactly 100 is "cien"; 101 to 199 take "ciento" from the table.
    if (n == 100) return QStringLiteral("cien");
    if (n >= 100) {
        w << QString::fromLatin1(kEsHundreds[n / 100]);
        n %= 100;
    }
    // 21 to 29 form one word: 24 gives "veinticuatro".
    if (n > 20 && n < 30) {
        w << QStringLiteral("veinti") + QString::fromLatin1(kEsUnits[n % 10]);
    } else if (n >= 30) {
        w << QString::fromLatin1(kEsTens[n / 10]);
        // Example: 45 gives "cuarenta y cinco".
        if (n % 10) w << QStringLiteral("y") << QString::fromLatin1(kEsUnits[n % 10]);
    } else if (n > 0) {
        w << QString::fromLatin1(kEsUnits[n]);
    }
    return w.join(u' ');
}

// Below a million: "mil" alone for one thousand.
QString EsBelowMillion(int n) {
    QStringList w;
    // Examples: 1000 gives "mil", 2000 "dos mil", 1500 "mil quinientos".
    const int thousands = n / 1000;
    if (thousands == 1)
        w << QStringLiteral("mil");
    else if (thousands > 1)
        w << EsHundreds(thousands) << QStringLiteral("mil");
    if (n % 1000) w << EsHundreds(n % 1000);
    return w.join(u' ');
}

QString EsWhole(qint64 n) {
    if (n == 0) return QStringLiteral("cero");
    // Spanish counts in millions of millions ("billón" is 10^12).
    QStringList w;
    // Split's cap keeps n below 10^15, so billions stay under 1000 and millions under 10^6 and
    // both fit the int casts. Example: 2500000 gives millions 2 and rest 500000, "dos millones
    // quinientos mil".
    const qint64 billions = n / 1000000000000LL;
    const qint64 millions = (n / 1000000) % 1000000;
    const int rest = static_cast<int>(n % 1000000);
    if (billions > 0)
        w << (billions == 1
                  ? QStringLiteral("un billón")
                  : EsBelowMillion(static_cast<int>(billions)) + QStringLiteral(" billones"));
    if (millions > 0)
        w << (millions == 1
                  ? QStringLiteral("un millón")
                  : EsBelowMillion(static_cast<int>(millions)) + QStringLiteral(" millones"));
    if (rest > 0) w << EsBelowMillion(rest);
    return w.join(u' ');
}

}  // namespace

QString AmountInWordsEn(double amount, int countryId) {
    // Country 117 uses thousandths with the dinars and fils wording; every other country uses
    // hundredths with no unit names.
    const bool dinars = countryId == 117;
    const TSplit s = Split(amount, dinars ? 1000 : 100);
    if (s.tooLarge) return QString();
    QString text;
    // The whole part is left out when it is zero and cents exist: 0.56 gives "56", while 0 gives
    // "Zero".
    if (s.whole != 0 || s.cents == 0) {
        text = EnWhole(s.whole);
        if (dinars) text += QStringLiteral(" dinars");
    }
    if (s.cents != 0) {
        if (!text.isEmpty()) text += QStringLiteral(", ");
        // Cents are zero-padded: 1.05 gives "One, 05".
        text += QString::number(s.cents).rightJustified(dinars ? 3 : 2, u'0');
        if (dinars) text += QStringLiteral(" fils");
    }
    // An amount that rounds to zero, such as -0.001, gets no minus sign.
    if (s.negative && (s.whole != 0 || s.cents != 0)) text = QStringLiteral("minus ") + text;
    return UpperFirst(text);
}

QString AmountInWordsEs(double amount) {
    const TSplit s = Split(amount, 100);
    if (s.tooLarge) return QString();
    QString text;
    // Same rule in Spanish: 0.5 gives "50 centavos" and 0 gives "Cero".
    if (s.whole != 0 || s.cents == 0) text = EsWhole(s.whole);
    if (s.cents != 0) {
        if (!text.isEmpty()) text += QStringLiteral(" con ");
        text += QString::number(s.cents).rightJustified(2, u'0') + QStringLiteral(" centavos");
    }
    if (s.negative && (s.whole != 0 || s.cents != 0)) text = QStringLiteral("menos ") + text;
    return UpperFirst(text);
}
