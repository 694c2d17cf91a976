#pragma once

#include <QLocale>
#include <QString>
#include <optional>

#include "settings/program_settings.h"
#include "settings/settings_store.h"

class IPrompts;

// The property settings as the window shows them: texts as typed, ticks and list indexes. The
// window binds its controls to these members; everything it does with them is here.
struct TPropSettingsForm {
    // Page "General".
    QString Name, LogoPath, Adr, ZIP, City;
    int StateId = 0;    // 0: no entry selected
    int CountryId = 0;  // 0: no entry selected
    QString Phone, Fax;
    QString CurrencySign;
    int CurrencyAlign = 1;  // list index: 0 "Right" (sign after), 1 "Left" (sign before)
    QString CurrencyFormat, CurrencyDenominations;
    QString SecondCurrencySign, SecondCurrencyRate;
    QString TaxRateFormat;

    // Page "Taxes And Tips".
    bool TaxesAreIncluded = false, IncludedOnSubtotal = false;
    bool CalcTax = false;
    QString TaxName, TaxRate;
    bool CalcTax2 = false;
    QString TaxName2, TaxRate2, ExemLimit2;
    int TaxFormula2 = 0;
    bool CalcTax3 = false;
    QString TaxName3, TaxRate3, ExemLimit3;
    bool CalcTax4 = false;
    QString TaxName4, TaxRate4, ExemLimit4;
    bool CalcTips = false;
    int TipsCalcMethod = 0;  // 0 "Automatic", 1 "Manual"
    QString TipsName, TipsRate, TipsExemLimit, TipsVATID;
    bool TipsAreTaxable = false, TipsAreDiscountable = true;
};

// Kinds of input fields, for the key filters and the length limits.
enum class TPropFieldKind { Text, Rate, Limit, Format, Denominations, VatId };

// The workflow of the property settings window: loading, the tax presets of a picked country or
// state, the key filters, and OK, which checks every number first and names the field that is
// wrong instead of stopping half-way through the keys.
class TPropSettingsEditor {
public:
    explicit TPropSettingsEditor(IPrompts& prompts, QLocale locale = QLocale());

    TPropSettingsForm form;

    // Fills the form from the settings store with the window's defaults.
    void Load(const SettingsStore& store);

    // A country or state picked in its list (text: the entry as shown). Offers the entry's tax
    // preset; a country always replaces the denominations with its default list.
    void PickCountry(int countryId, const QString& text);
    void PickState(int stateId, const QString& text);
    // Del in the list: the selection is cleared, nothing asked.
    void ClearCountry() { form.CountryId = 0; }
    void ClearState() { form.StateId = 0; }
    static bool HasCountryPreset(int countryId);
    static bool HasStatePreset(int stateId);

    // The field that does not hold a number, if any: its label in the window.
    std::optional<QString> InvalidField() const;

    // OK: checks the numbers (a wrong one is named in an error box and nothing is written), then
    // writes every key in the window's order and updates the values in use. False when refused.
    bool Apply(SettingsStore& store, TProgramSettings& inUse);

    // Key filters of the fields; current is the field's text before the key.
    bool AcceptsChar(TPropFieldKind kind, const QString& current, QChar ch) const;
    static int MaxLength(TPropFieldKind kind);

    // A number as the fields show it (the user's locale, no thousands separators).
    QString NumberText(double value) const;

private:
    std::optional<double> Number(const QString& text) const;
    void ApplyPreset(const struct TTaxPreset& preset);

    IPrompts& prompts_;
    QLocale locale_;
};
