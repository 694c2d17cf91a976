#pragma once

#include <QString>

// An amount in words, for "<totalen>" and "<totales>".
//
// The amount is rounded to whole cents (to thousandths, "fils", for country 117) before it is
// split, so 0.995 reads as one, not as zero and a hundred cents. The whole part is spelled in
// groups of three digits (thousands, millions, billions, trillions); the cents follow in
// digits. A negative amount starts with "Minus" / "Menos". Words are separated by single
// blanks and the first letter is upper case.
//
//   AmountInWordsEn(1234.56)        "One thousand two hundred thirty-four, 56"
//   AmountInWordsEn(1234.56, 117)   "One thousand two hundred thirty-four dinars, 560 fils"
//   AmountInWordsEs(1234.56)        "Mil doscientos treinta y cuatro con 56 centavos"
QString AmountInWordsEn(double amount, int countryId = 0);
QString AmountInWordsEs(double amount);
