/*
 * Checks the currency settings in four areas. DefaultDenominations picks a list of denomination
 * values from the country id first and, failing that, from the currency sign. Values loaded from a
 * PropSettings section follow the stored country or sign unless CurrencyDenominations is set.
 * FormatMoney places the sign by CurrencyAlign and formats digits by CurrencyFormat, and rounding
 * follows the decimals of CurrencyFormat and TaxRateFormat.
 */
#include <gtest/gtest.h>

#include "settings/program_settings.h"

namespace {
// Prepends the section header so each case gives only its key lines; keys not named keep their
// defaults.
TCurrencySettings LoadCurrency(const QString& propSettings) {
    const SettingsStore store("[PropSettings]\n" + propSettings);
    TCurrencySettings c;
    LoadKeys(store, c, TCurrencySettings::Keys());
    return c;
}

TEST(SettingsCurrencyTest, DefaultDenominationsByCountryAndSign) {
    struct Case {
        int country;
        const char* sign;
        const char* expected;
    };
    // The euro list is chosen for any sign reading EUR after trimming and case folding, and for
    // the two one-character signs below; other signs, including an empty one, give the general
    // list.
    const char* euro = "500;100;50;20;10;5;2;1;0.5;0.20;0.10;0.05;0.02;0.01";
    const char* general = "100;50;20;10;5;2;1;0.5;0.25;0.1;0.05;0.01";
    // A country with its own list wins over the sign; ids such as 77, 0 and -1 give no list and
    // fall through to the sign.
    const Case cases[] = {
        {117, "$", "20;10;5;1;0.5;0.25;0.1;0.05;0.02;0.01;0.005"},
        {117, "EUR", "20;10;5;1;0.5;0.25;0.1;0.05;0.02;0.01;0.005"},  // the country wins
        {15, "$", "100;50;20;10;5;2;1;0.5;0.2;0.1;0.05"},
        {202, "R", "1000;200;100;50;20;10;5;2;1;0.5;0.2;0.1;0.05;0.01"},
        {130, "$", "500;100;50;20;10;5;2;1;0.50;0.25;0.1;0.05;0.02;0.01"},
        {-1, "EUR", euro},
        {77, "eur", euro},
        {77, " Eur ", euro},
        {0, "€", euro},
        {0, "\u0088", euro},
        {-1, "$", general},
        {77, "", general},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultDenominations(c.country, QString::fromUtf8(c.sign)), c.expected)
            << c.country << " " << c.sign;
    }
}

TEST(SettingsCurrencyTest, LoadedDenominationsFollowTheStoredCountryUnlessSet) {
    EXPECT_EQ(LoadCurrency("CountryId=117\n").CurrencyDenominations,
              "20;10;5;1;0.5;0.25;0.1;0.05;0.02;0.01;0.005");
    EXPECT_EQ(LoadCurrency("CurrencySign=EUR\n").CurrencyDenominations,
              "500;100;50;20;10;5;2;1;0.5;0.20;0.10;0.05;0.02;0.01");
    // An explicit CurrencyDenominations overrides the default of the stored country.
    EXPECT_EQ(LoadCurrency("CountryId=117\nCurrencyDenominations=50;1\n").CurrencyDenominations,
              "50;1");
    // DenominationValues drops entries that are empty, not numbers, or zero, keeping 20 and 0.5 in
    // order.
    EXPECT_EQ(LoadCurrency("CurrencyDenominations=20;x;0.5;;0\n").DenominationValues(),
              QList<double>({20, 0.5}));
}

TEST(SettingsCurrencyTest, SignPlacementAndMoneyText) {
    struct Case {
        const char* settings;
        double amount;
        const char* expected;
    };
    // By default the sign goes before the amount with a space, while CurrencyAlign 0 and 2 put it
    // after. The format decides grouping and decimals, so 1234567.125 shows as 1,234,567.12 and
    // -1234.135 as -1,234.14, and an empty sign leaves only the number.
    const Case cases[] = {
        {"", 12.5, "$ 12.50"},
        {"CurrencyAlign=0\n", 12.5, "12.50 $"},
        {"CurrencyAlign=2\n", 12.5, "12.50 $"},
        {"CurrencySign= EUR \nCurrencyAlign=0\n", 1234.5, "1234.50 EUR"},
        {"CurrencyFormat=#,##0.00\n", 1234567.125, "$ 1,234,567.12"},
        {"CurrencyFormat=#,##0.00\n", -1234.135, "$ -1,234.14"},
        {"CurrencyFormat=0\n", 2.5, "$ 2"},
        {"CurrencyFormat=0.000\n", 0.0005, "$ 0.000"},
        {"CurrencySign=\n", 3, "3.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatMoney(c.amount, LoadCurrency(c.settings)), QString::fromUtf8(c.expected))
            << c.settings;
    }
    TCurrencySettings c;
    // Sign() puts the space on the side facing the amount, "$ " before and " $" after; SecondSign
    // follows the same alignment.
    EXPECT_EQ(c.Sign(), "$ ");
    c.CurrencyAlign = 0;
    c.SecondCurrencySign = "EUR";
    EXPECT_EQ(c.Sign(), " $");
    EXPECT_EQ(c.SecondSign(), " EUR");
}

TEST(SettingsCurrencyTest, RoundingScalesFollowTheFormats) {
    TCurrencySettings c;
    // The default CurrencyFormat has two decimals, so Round keeps two places: 0.125 gives 0.12,
    // while RoundRate takes 8.125 to 8.12 and 8.135 to 8.14.
    EXPECT_EQ(c.Decimals(), 2);
    EXPECT_EQ(c.Round(0.125), 0.12);
    EXPECT_EQ(c.RoundRate(8.125), 8.12);
    EXPECT_EQ(c.RoundRate(8.135), 8.14);
    // RoundRate follows TaxRateFormat on its own, so with one decimal 8.125 becomes 8.1.
    c.TaxRateFormat = "0.0";
    EXPECT_EQ(c.RoundRate(8.125), 8.1);
    // A format with no decimal point gives zero decimals even with spaces around it, so 2.5 rounds
    // to 2.
    c.CurrencyFormat = " #,##0 ";
    EXPECT_EQ(c.Decimals(), 0);
    EXPECT_EQ(c.Round(2.5), 2);
}
}  // namespace
