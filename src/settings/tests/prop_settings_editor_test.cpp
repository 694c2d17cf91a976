/*
 * Drives TPropSettingsEditor the way its dialog would. Load fills editor.form from the
 * PropSettings section of a SettingsStore; the form is then edited, or a country or state is
 * picked; Apply writes the store and updates the in-use TProgramSettings, returning false when a
 * value is refused. TScriptedPrompts supplies answers to the editor's questions and records what
 * was asked and shown.
 */
#include <gtest/gtest.h>

#include "settings/prop_settings_editor.h"
#include "support/scripted_prompts.h"

namespace {
struct PropFixture : ::testing::Test {
    TScriptedPrompts prompts;
    TPropSettingsEditor editor{prompts, QLocale::c()};
    SettingsStore store;
    TProgramSettings inUse;
    // "<absent>" marks a key that was never written, so a missing key is not mistaken for an empty
    // one.
    QString Key(const char* key) const {
        return store.ReadString(QStringLiteral("PropSettings"), QString::fromLatin1(key),
                                QStringLiteral("<absent>"));
    }
};
}  // namespace

// Applying an unchanged form loaded from an empty store writes every default. Rates go through
// FloatToText, hence "0" rather than "0.00".
TEST_F(PropFixture, OkWithoutChangesOnAnEmptySectionStoresTheDefaults) {
    editor.Load(store);
    ASSERT_TRUE(editor.Apply(store, inUse));
    EXPECT_EQ(Key("StateId"), QStringLiteral("-1"));
    EXPECT_EQ(Key("CountryId"), QStringLiteral("-1"));
    EXPECT_EQ(Key("CurrencySign"), QStringLiteral("$"));
    EXPECT_EQ(Key("CurrencyAlign"), QStringLiteral("1"));
    EXPECT_EQ(Key("TaxName"), QStringLiteral("Sales tax"));
    for (const char* rate : {"TaxRate", "TaxRate2", "TaxRate3", "TaxRate4", "TipsRate"})
        EXPECT_EQ(Key(rate), QStringLiteral("0")) << rate;
    EXPECT_EQ(Key("TipsAreDiscountable"), QStringLiteral("1"));
    EXPECT_EQ(Key("TipsName"), QStringLiteral("Service charge"));
    // CurrencyAlign 1 puts the sign before the amount, and the in-use sign then carries a trailing
    // blank.
    EXPECT_EQ(inUse.Currency.Sign(), QStringLiteral("$ "));
}

TEST_F(PropFixture, RatesAreRoundedHalfToEvenAtTheRateFormatsScale) {
    const struct {
        const char* format;
        const char* typed;
        double stored;
    } cases[] = {
        {"0.00", "8.125", 8.12}, {"0.00", "8.135", 8.14}, {"0.0", "8.125", 8.1}, {"0", "7.5", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.typed);
        // Loading again at the start of each case resets the form, so one case's edits do not
        // carry into the next.
        editor.Load(store);
        editor.form.TaxRateFormat = QString::fromLatin1(c.format);
        editor.form.CalcTax = true;
        editor.form.TaxRate = QString::fromLatin1(c.typed);
        ASSERT_TRUE(editor.Apply(store, inUse));
        EXPECT_DOUBLE_EQ(inUse.Taxes.TaxRate, c.stored);
        EXPECT_DOUBLE_EQ(
            store.ReadFloat(QStringLiteral("PropSettings"), QStringLiteral("TaxRate"), -1),
            c.stored);
    }
}

TEST_F(PropFixture, AlignmentPlacesTheSignBeforeOrAfter) {
    editor.Load(store);
    editor.form.CurrencyAlign = 0;  // "Right"
    ASSERT_TRUE(editor.Apply(store, inUse));
    EXPECT_EQ(FormatMoney(12.5, inUse.Currency), QStringLiteral("12.50 $"));
    editor.form.CurrencyAlign = 1;  // "Left"
    ASSERT_TRUE(editor.Apply(store, inUse));
    EXPECT_EQ(FormatMoney(12.5, inUse.Currency), QStringLiteral("$ 12.50"));
}

TEST_F(PropFixture, CountryPresetTurnsOnTaxableServiceChargeAndAlwaysReplacesDenominations) {
    editor.Load(store);
    // Answering Yes to the setup question applies the country's tax preset, after which a second
    // message asks to verify it.
    prompts.Answer(TModalResult::Yes);
    editor.PickCountry(194, QStringLiteral("Slovenia"));
    EXPECT_TRUE(prompts.WasAsked(QStringLiteral(
        "Would you like to automatically setup taxes in Taxes and Tips tab for Slovenia?")));
    EXPECT_TRUE(prompts.WasAsked(QStringLiteral("Please verify now tax settings")));
    ASSERT_TRUE(editor.Apply(store, inUse));
    EXPECT_TRUE(inUse.Taxes.CalcTips);
    EXPECT_DOUBLE_EQ(inUse.Taxes.TipsRate, 10);
    EXPECT_TRUE(inUse.Taxes.TipsAreTaxable);
    EXPECT_EQ(inUse.Taxes.TaxName, QStringLiteral("Tax"));
    EXPECT_DOUBLE_EQ(inUse.Taxes.TaxRate, 22);

    // Answered No: nothing changes but the denominations; a country without preset asks nothing.
    prompts.Reset();
    prompts.Answer(TModalResult::No);
    editor.form.CurrencySign = QStringLiteral("$");
    editor.PickCountry(15, QStringLiteral("Australia"));
    EXPECT_EQ(editor.form.TaxName, QStringLiteral("Tax"));
    EXPECT_EQ(editor.form.CurrencyDenominations,
              QStringLiteral("100;50;20;10;5;2;1;0.5;0.2;0.1;0.05"));
    prompts.Reset();
    editor.PickCountry(222, QStringLiteral("United States"));
    EXPECT_TRUE(prompts.Questions().isEmpty());
    EXPECT_EQ(editor.form.CurrencyDenominations,
              QStringLiteral("100;50;20;10;5;2;1;0.5;0.25;0.1;0.05;0.01"));
}

TEST_F(PropFixture, StatePresetSetsAllFourTaxesWithTheirLimits) {
    editor.Load(store);
    prompts.Answer(TModalResult::Yes);
    // The state preset fills all four taxes with their names, rates and exemption limits, and the
    // tip name as well.
    editor.PickState(53, QStringLiteral("Ontario"));
    ASSERT_TRUE(editor.Apply(store, inUse));
    const TTaxSettings& t = inUse.Taxes;
    EXPECT_TRUE(t.CalcTax && t.CalcTax2 && t.CalcTax3 && t.CalcTax4);
    EXPECT_EQ(t.TaxName2, QStringLiteral("PST1"));
    EXPECT_DOUBLE_EQ(t.ExemLimit2, 0.21);
    EXPECT_DOUBLE_EQ(t.ExemLimit3, 4);
    EXPECT_DOUBLE_EQ(t.TaxRate4, 10);
    EXPECT_EQ(t.TipsName, QStringLiteral("Service Charge"));
}

TEST_F(PropFixture, ClearedCountryStoresMinusOneAndKeepsTheCountryInUse) {
    store.WriteInteger(QStringLiteral("PropSettings"), QStringLiteral("CountryId"), 221);
    inUse.Currency.CountryId = 221;
    editor.Load(store);
    EXPECT_EQ(editor.form.CountryId, 221);
    // Clearing stores −1 on Apply, the same value an empty store defaults to, while the country
    // already in use stays 221.
    editor.ClearCountry();
    ASSERT_TRUE(editor.Apply(store, inUse));
    EXPECT_EQ(Key("CountryId"), QStringLiteral("-1"));
    EXPECT_EQ(inUse.Currency.CountryId, 221);
}

TEST_F(PropFixture, ABadNumberIsNamedAndNothingIsWritten) {
    editor.Load(store);
    editor.form.Name = QStringLiteral("New name");
    editor.form.CalcTax2 = true;
    // An empty rate for an enabled tax is refused. Apply shows exactly one message naming that tax
    // and writes nothing, so even the valid Name edit made before it is absent from the store.
    editor.form.TaxRate2 = QStringLiteral("");
    EXPECT_FALSE(editor.Apply(store, inUse));
    ASSERT_EQ(prompts.Messages().size(), 1);
    EXPECT_TRUE(prompts.Messages()[0].contains(QStringLiteral("state/province tax")));
    EXPECT_EQ(Key("Name"), QStringLiteral("<absent>"));
}

// AcceptsChar judges one typed character against the field's current text: a rate takes "." only
// once, refuses letters and lets backspace through; a format takes "#" but not "1"; denominations
// take ";" but not ","; a VAT id takes digits but not ".".
TEST_F(PropFixture, KeyFiltersFollowTheFieldKind) {
    const struct {
        TPropFieldKind kind;
        const char* current;
        char ch;
        bool accepted;
    } cases[] = {
        {TPropFieldKind::Rate, "8", '.', true},
        {TPropFieldKind::Rate, "8.1", '.', false},
        {TPropFieldKind::Rate, "8", 'a', false},
        {TPropFieldKind::Rate, "8", '\b', true},
        {TPropFieldKind::Format, "0", '#', true},
        {TPropFieldKind::Format, "0", '1', false},
        {TPropFieldKind::Denominations, "5", ';', true},
        {TPropFieldKind::Denominations, "5", ',', false},
        {TPropFieldKind::VatId, "1", '2', true},
        {TPropFieldKind::VatId, "1", '.', false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor.AcceptsChar(c.kind, QString::fromLatin1(c.current), QChar(c.ch)),
                  c.accepted)
            << c.current << " + " << c.ch;
}
