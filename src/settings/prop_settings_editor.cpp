/*
 * Backs the property settings window. Load fills the public form from the "PropSettings" section,
 * with numbers as texts in the user's locale. PickCountry and PickState may overwrite the tax
 * fields with a ready-made preset after asking through IPrompts. Apply first checks every number
 * with InvalidField, so a bad entry stops it before any key is written; it then writes the keys
 * and copies the values into the settings in use. NumberText and Number share one locale that has
 * group separators switched off, and AcceptsChar and MaxLength supply the fields' key filters.
 */
#include "settings/prop_settings_editor.h"

#include <QCoreApplication>

#include "core/messages.h"
#include "core/money.h"
#include "core/prompts.h"

namespace {
const QString kSection = QStringLiteral("PropSettings");

// One ticked tax of a preset. ApplyPreset uses formula only for the second tax (TaxFormula2) and
// ignores limit for the first tax, which has no exemption limit field.
struct TTaxOn {
    QString name;
    double rate = 0;
    std::optional<int> formula;
    std::optional<double> limit;
};
}  // namespace

// One row of the ready-made tax setups: every value that is set here replaces the field's;
// nullopt leaves the field as it is.
struct TTaxPreset {
    std::optional<bool> included;
    std::optional<TTaxOn> tax[4];  // a value: ticked with these values
    // True unticks that tax. ApplyPreset applies this before tax[i], so a tax that is both set and
    // switched off ends up ticked.
    bool taxOff[4] = {false, false, false, false};
    std::optional<bool> tipsOn;
    std::optional<QString> tipsName;
    std::optional<double> tipsRate;
    std::optional<bool> tipsTaxable;
    std::optional<double> tipsLimit;
};

namespace {
// Base of every preset: tax 1 ticked with the given name and rate, taxes 2 to 4 unticked, and tips
// not taxable. The tips tick, name, rate and limit are left unchanged unless the caller sets them.
TTaxPreset Preset(bool included, TTaxOn t1) {
    TTaxPreset p;
    p.included = included;
    p.tax[0] = t1;
    p.taxOff[1] = p.taxOff[2] = p.taxOff[3] = true;
    p.tipsTaxable = false;
    return p;
}

std::optional<TTaxPreset> CountryPreset(int id) {
    switch (id) {
        case 15: {
            TTaxPreset p = Preset(true, {QStringLiteral("GST"), 10});
            p.tipsOn = false;
            p.tipsName = QStringLiteral("Service Charge");
            return p;
        }
        case 77: {
            TTaxPreset p = Preset(true, {QStringLiteral("TVA"), 19.6});
            p.tipsOn = false;
            return p;
        }
        // Both ids share a three-tax setup: taxes 1 to 3 are ticked and tax 4 stays off, because
        // Preset switched it off and only taxOff[1] and taxOff[2] are cleared here.
        case 147:
        case 148: {
            TTaxPreset p = Preset(true, {QStringLiteral("VAT 0%"), 0});
            p.tax[1] = TTaxOn{QStringLiteral("VAT 6%"), 6, 0, 0.0};
            p.tax[2] = TTaxOn{QStringLiteral("VAT 19%"), 19, std::nullopt, 0.0};
            p.taxOff[1] = p.taxOff[2] = false;
            p.tipsOn = false;
            p.tipsLimit = 0;
            return p;
        }
        case 194: {
            TTaxPreset p = Preset(false, {QStringLiteral("Tax"), 22});
            p.tipsOn = true;
            p.tipsName = QStringLiteral("Service Charge");
            p.tipsRate = 10;
            p.tipsTaxable = true;
            return p;
        }
        case 211: {
            TTaxPreset p = Preset(true, {QStringLiteral("VAT"), 11.5});
            p.tipsOn = false;
            return p;
        }
        default:
            return std::nullopt;
    }
}

std::optional<TTaxPreset> StatePreset(int id) {
    // Built before the switch, so every state preset has taxes not included and GST 7 as tax 1.
    // Ids without a case drop it and return nullopt.
    TTaxPreset p = Preset(false, {QStringLiteral("GST"), 7});
    p.tipsName = QStringLiteral("Service Charge");
    switch (id) {
        case 58:
            p.tax[1] = TTaxOn{QStringLiteral("QST"), 7.5, 1, 0.0};
            p.taxOff[1] = false;
            return p;
        case 53:
            // Ticks all four taxes: PST1 gets formula 0 and exemption limit 0.21, PST2 limit 4,
            // Liquor Tax limit 0.
            p.tax[1] = TTaxOn{QStringLiteral("PST1"), 8, 0, 0.21};
            p.tax[2] = TTaxOn{QStringLiteral("PST2"), 8, std::nullopt, 4.0};
            p.tax[3] = TTaxOn{QStringLiteral("Liquor Tax"), 10, std::nullopt, 0.0};
            p.taxOff[1] = p.taxOff[2] = p.taxOff[3] = false;
            return p;
        case 6:
            p.tax[1] = TTaxOn{QStringLiteral("Liquor Tax"), 10, 0, 0.0};
            p.taxOff[1] = false;
            return p;
        default:
            return std::nullopt;
    }
}

// Decimals of a number format: the characters after its last ".".
int ScaleDecimals(const QString& format) {
    const QString f = format.trimmed();
    const int dot = f.lastIndexOf(u'.');
    return dot < 0 ? 0 : static_cast<int>(f.size() - dot - 1);
}
}  // namespace

TPropSettingsEditor::TPropSettingsEditor(IPrompts& prompts, QLocale locale)
    : prompts_(prompts), locale_(std::move(locale)) {
    // Affects NumberText's output, so the fields show for example "1234.5" and not "1,234.5",
    // which would then fail the key filter of Rate and Limit fields.
    locale_.setNumberOptions(QLocale::OmitGroupSeparator);
}

QString TPropSettingsEditor::NumberText(double value) const {
    // 'g' with 15 significant digits drops trailing zeros: 19.6 is shown as "19.6" (with the
    // locale's decimal separator), not "19.600000".
    return locale_.toString(value, 'g', 15);
}

// Tries the user's locale first and the C locale second; an empty or non-numeric text gives
// nullopt.
std::optional<double> TPropSettingsEditor::Number(const QString& text) const {
    bool ok = false;
    const double v = locale_.toDouble(text.trimmed(), &ok);
    if (ok) return v;
    // A number written with "." is always understood.
    const double c = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok) return c;
    return std::nullopt;
}

void TPropSettingsEditor::Load(const SettingsStore& s) {
    // Supplies the default tax and tips names: those of a new TTaxSettings.
    const TTaxSettings taxDefaults;
    auto str = [&s](const char* key, const QString& def = {}) {
        return s.ReadString(kSection, QString::fromLatin1(key), def);
    };
    auto num = [&](const char* key, double def) {
        // Floats are turned back into locale text, so the form holds only strings for numbers,
        // just as the user types them.
        return NumberText(s.ReadFloat(kSection, QString::fromLatin1(key), def));
    };
    auto flag = [&s](const char* key, bool def) {
        return s.ReadBool(kSection, QString::fromLatin1(key), def);
    };
    TPropSettingsForm f;
    f.Name = str("Name");
    f.LogoPath = str("LogoPath");
    f.Adr = str("Adr");
    f.ZIP = str("ZIP");
    f.City = str("City");
    // Apply writes -1 for "none", and max(0, …) turns that back into 0, the form's "no entry
    // selected".
    f.StateId = std::max(0, s.ReadInteger(kSection, QStringLiteral("StateId"), 0));
    f.CountryId = std::max(0, s.ReadInteger(kSection, QStringLiteral("CountryId"), 0));
    f.Phone = str("Phone");
    f.Fax = str("Fax");
    f.CurrencySign = str("CurrencySign", QStringLiteral("$"));
    // Only a stored 1 counts as sign before the amount; every other value maps to list index 0
    // (sign after).
    f.CurrencyAlign = s.ReadInteger(kSection, QStringLiteral("CurrencyAlign"), 1) == 1 ? 1 : 0;
    f.CurrencyFormat = str("CurrencyFormat", QStringLiteral("0.00"));
    f.CurrencyDenominations =
        str("CurrencyDenominations",
            DefaultDenominations(s.ReadInteger(kSection, QStringLiteral("CountryId"), -1),
                                 f.CurrencySign));
    f.SecondCurrencySign = str("SecondCurrencySign");
    f.SecondCurrencyRate = num("SecondCurrencyRate", 1);
    f.TaxRateFormat = str("TaxRateFormat", QStringLiteral("0.00"));

    f.CalcTax = flag("CalcTax", false);
    f.TaxName = str("TaxName", taxDefaults.TaxName);
    f.TaxRate = num("TaxRate", 6.5);
    f.TaxesAreIncluded = flag("TaxesAreIncluded", false);
    f.IncludedOnSubtotal = flag("IncludedOnSubtotal", false);
    f.CalcTax2 = flag("CalcTax2", false);
    f.TaxName2 = str("TaxName2", taxDefaults.TaxName2);
    f.TaxRate2 = num("TaxRate2", 6.5);
    // Keeps the stored formula within the list's indexes 0 to 4; for example, a stored 7 shows as
    // 4.
    f.TaxFormula2 = std::clamp(s.ReadInteger(kSection, QStringLiteral("TaxFormula2"), 0), 0, 4);
    f.ExemLimit2 = num("ExemLimit2", 0);
    f.CalcTax3 = flag("CalcTax3", false);
    f.TaxName3 = str("TaxName3", taxDefaults.TaxName3);
    f.TaxRate3 = num("TaxRate3", 6.5);
    f.ExemLimit3 = num("ExemLimit3", 0);
    f.CalcTax4 = flag("CalcTax4", false);
    f.TaxName4 = str("TaxName4", taxDefaults.TaxName4);
    f.TaxRate4 = num("TaxRate4", 6.5);
    f.ExemLimit4 = num("ExemLimit4", 0);
    f.CalcTips = flag("CalcTips", false);
    f.TipsCalcMethod = s.ReadInteger(kSection, QStringLiteral("TipsCalcMethod"), 0) == 1 ? 1 : 0;
    f.TipsName = str("TipsName", taxDefaults.TipsName);
    f.TipsRate = num("TipsRate", 15);
    f.TipsExemLimit = num("TipsExemLimit", 0);
    f.TipsVATID = QString::number(s.ReadInteger(kSection, QStringLiteral("TipsVATID"), 0));
    f.TipsAreTaxable = flag("TipsAreTaxable", false);
    f.TipsAreDiscountable = flag("TipsAreDiscountable", true);
    form = f;
}

// Static, so the window can ask without an editor, for example to decide whether picking an entry
// will prompt.
bool TPropSettingsEditor::HasCountryPreset(int id) {
    return CountryPreset(id).has_value();
}
bool TPropSettingsEditor::HasStatePreset(int id) {
    return StatePreset(id).has_value();
}

void TPropSettingsEditor::ApplyPreset(const TTaxPreset& p) {
    TPropSettingsForm& f = form;
    if (p.included) f.TaxesAreIncluded = *p.included;
    bool* calc[4] = {&f.CalcTax, &f.CalcTax2, &f.CalcTax3, &f.CalcTax4};
    QString* names[4] = {&f.TaxName, &f.TaxName2, &f.TaxName3, &f.TaxName4};
    // Rates and limits are set as locale text through NumberText, like the values Load fills in.
    QString* rates[4] = {&f.TaxRate, &f.TaxRate2, &f.TaxRate3, &f.TaxRate4};
    // The first tax has no exemption limit field; the null entry makes the loop skip a limit given
    // for it.
    QString* limits[4] = {nullptr, &f.ExemLimit2, &f.ExemLimit3, &f.ExemLimit4};
    for (int i = 0; i < 4; ++i) {
        if (p.taxOff[i]) *calc[i] = false;
        if (!p.tax[i]) continue;
        *calc[i] = true;
        *names[i] = p.tax[i]->name;
        *rates[i] = NumberText(p.tax[i]->rate);
        if (p.tax[i]->formula && i == 1) f.TaxFormula2 = *p.tax[i]->formula;
        if (p.tax[i]->limit && limits[i]) *limits[i] = NumberText(*p.tax[i]->limit);
    }
    // Each tips value changes the form only when the preset sets it; Preset itself sets only
    // tipsTaxable.
    if (p.tipsOn) f.CalcTips = *p.tipsOn;
    if (p.tipsName) f.TipsName = *p.tipsName;
    if (p.tipsRate) f.TipsRate = NumberText(*p.tipsRate);
    if (p.tipsTaxable) f.TipsAreTaxable = *p.tipsTaxable;
    if (p.tipsLimit) f.TipsExemLimit = NumberText(*p.tipsLimit);
}

namespace {
// The question is the looked-up text followed by a space, the picked entry's text and "?".
bool AskPreset(IPrompts& prompts, const QString& text) {
    return prompts.AskYesNo(
        LookupMessage(
            234, QStringLiteral("Would you like to automatically setup taxes in Taxes and Tips "
                                "tab for")) +
        u' ' + text + u'?');
}

void ConfirmPreset(IPrompts& prompts) {
    prompts.ShowMessage(LookupMessage(
        235,
        QStringLiteral("Please verify now tax settings on Taxes and Tips tab.\nThen you may use "
                       "main menu - Configuration - Menu Items\nin order to select tax groups "
                       "for each menu item.")));
}
}  // namespace

// The id is stored even when the user declines the preset.
void TPropSettingsEditor::PickCountry(int countryId, const QString& text) {
    form.CountryId = countryId;
    if (const auto preset = CountryPreset(countryId); preset && AskPreset(prompts_, text)) {
        ApplyPreset(*preset);
        ConfirmPreset(prompts_);
    }
    // Runs whether or not a preset was offered or accepted, and uses the sign now in the form. Any
    // denominations typed earlier are lost.
    form.CurrencyDenominations = DefaultDenominations(countryId, form.CurrencySign);
}

void TPropSettingsEditor::PickState(int stateId, const QString& text) {
    form.StateId = stateId;
    // Unlike PickCountry, this leaves the denominations as they are.
    if (const auto preset = StatePreset(stateId); preset && AskPreset(prompts_, text)) {
        ApplyPreset(*preset);
        ConfirmPreset(prompts_);
    }
}

std::optional<QString> TPropSettingsEditor::InvalidField() const {
    const TPropSettingsForm& f = form;
    // Listed in the window's order, so the first bad field on the page is the one reported.
    const struct {
        const QString& text;
        bool checked;
        const char* label;
    } fields[] = {
        {f.SecondCurrencyRate, true, "Second Currency Rate:"},
        {f.TaxRate, f.CalcTax, "Tax rate, %"},
        {f.TaxRate2, f.CalcTax2, "Tax rate, % (state/province tax)"},
        {f.ExemLimit2, true, "Exemption limit (state/province tax)"},
        {f.TaxRate3, f.CalcTax3, "Tax rate, % (tax 3)"},
        {f.ExemLimit3, true, "Exemption limit (tax 3)"},
        {f.TaxRate4, f.CalcTax4, "Tax rate, % (tax 4)"},
        {f.ExemLimit4, true, "Exemption limit (tax 4)"},
        {f.TipsRate, f.CalcTips, "Tips rate, %"},
        {f.TipsExemLimit, true, "Exemption limit (tips)"},
    };
    for (const auto& field : fields) {
        // A rate of a tax that is not ticked is stored as 0 whatever it holds.
        if (field.checked && !Number(field.text)) return QString::fromUtf8(field.label);
    }
    bool ok = false;
    // An empty VAT ID text fails toInt as well, so it is reported too.
    f.TipsVATID.trimmed().toInt(&ok);
    if (!ok) return QStringLiteral("VAT ID");
    return std::nullopt;
}

bool TPropSettingsEditor::Apply(SettingsStore& s, TProgramSettings& inUse) {
    // Every check runs before the first write, so a refused OK leaves the store and inUse
    // untouched.
    if (const auto bad = InvalidField()) {
        prompts_.ShowError(QStringLiteral("\"%1\" is not a valid number.").arg(*bad));
        return false;
    }
    const TPropSettingsForm& f = form;
    auto put = [&s](const char* key, const QString& v) {
        s.WriteString(kSection, QString::fromLatin1(key), v);
    };
    auto flag = [&s](const char* key, bool v) {
        s.WriteBool(kSection, QString::fromLatin1(key), v);
    };
    auto real = [&s](const char* key, double v) {
        s.WriteFloat(kSection, QString::fromLatin1(key), v);
    };

    // Identity and address.
    put("Name", f.Name);
    put("LogoPath", f.LogoPath);
    put("Adr", f.Adr);
    put("ZIP", f.ZIP);
    put("City", f.City);
    // 0 ("no entry") is stored as -1; Load maps it back to 0.
    s.WriteInteger(kSection, QStringLiteral("StateId"), f.StateId > 0 ? f.StateId : -1);
    s.WriteInteger(kSection, QStringLiteral("CountryId"), f.CountryId > 0 ? f.CountryId : -1);
    // Clearing the country stores -1 but keeps the in-use CountryId as it was.
    if (f.CountryId > 0) inUse.Currency.CountryId = f.CountryId;
    inUse.Property.Name = f.Name;
    inUse.Property.LogoPath = f.LogoPath;
    put("Phone", f.Phone);
    put("Fax", f.Fax);

    // Currency.
    TCurrencySettings& c = inUse.Currency;
    put("CurrencySign", f.CurrencySign);
    // The store keeps the sign as typed, while the value in use is trimmed.
    c.CurrencySign = f.CurrencySign.trimmed();
    put("SecondCurrencySign", f.SecondCurrencySign);
    c.SecondCurrencySign = f.SecondCurrencySign.trimmed();
    s.WriteInteger(kSection, QStringLiteral("CurrencyAlign"), f.CurrencyAlign);
    put("CurrencyFormat", f.CurrencyFormat);
    c.CurrencyFormat = f.CurrencyFormat.trimmed();
    const int amountDecimals = ScaleDecimals(f.CurrencyFormat);
    put("CurrencyDenominations", f.CurrencyDenominations.trimmed());
    c.CurrencyDenominations = f.CurrencyDenominations.trimmed();
    c.CurrencyAlign = f.CurrencyAlign;
    // InvalidField has already found a number in SecondCurrencyRate, which it checks whether or
    // not anything is ticked.
    c.SecondCurrencyRate = *Number(f.SecondCurrencyRate);
    real("SecondCurrencyRate", c.SecondCurrencyRate);
    put("TaxRateFormat", f.TaxRateFormat);
    c.TaxRateFormat = f.TaxRateFormat.trimmed();
    const int rateDecimals = ScaleDecimals(f.TaxRateFormat);

    const auto rate = [&](const QString& text, bool on) {
        // An unticked tax is stored as 0 whatever its text holds. A ticked rate is rounded with R
        // to the decimals of TaxRateFormat; for example, "8.125" with "0.00" becomes R(8.125, 2).
        return on ? R(*Number(text), rateDecimals) : 0.0;
    };
    const auto amount = [&](const QString& text) {
        // Limits are rounded at the scale of amounts (CurrencyFormat); a text that is not a number
        // counts as 0.
        return R(Number(text).value_or(0), amountDecimals);
    };

    // Taxes and tips.
    TTaxSettings& t = inUse.Taxes;
    t.TaxesAreIncluded = f.TaxesAreIncluded;
    t.IncludedOnSubtotal = f.IncludedOnSubtotal;
    t.CalcTax = f.CalcTax;
    t.TaxName = f.TaxName;
    t.TaxRate = rate(f.TaxRate, f.CalcTax);
    flag("TaxesAreIncluded", t.TaxesAreIncluded);
    flag("IncludedOnSubtotal", t.IncludedOnSubtotal);
    flag("CalcTax", t.CalcTax);
    put("TaxName", t.TaxName);
    real("TaxRate", t.TaxRate);

    t.CalcTax2 = f.CalcTax2;
    t.TaxName2 = f.TaxName2;
    t.TaxRate2 = rate(f.TaxRate2, f.CalcTax2);
    t.TaxFormula2 = f.TaxFormula2;
    t.ExemLimit2 = amount(f.ExemLimit2);
    flag("CalcTax2", t.CalcTax2);
    put("TaxName2", t.TaxName2);
    real("TaxRate2", t.TaxRate2);
    s.WriteInteger(kSection, QStringLiteral("TaxFormula2"), t.TaxFormula2);
    real("ExemLimit2", t.ExemLimit2);

    // Taxes 3 and 4: the same keys with their number.
    struct TExtraTax {
        const char* n;
        bool TPropSettingsForm::*calcIn;
        const QString TPropSettingsForm::*nameIn;
        const QString TPropSettingsForm::*rateIn;
        const QString TPropSettingsForm::*limitIn;
        bool TTaxSettings::*calc;
        QString TTaxSettings::*name;
        double TTaxSettings::*rate;
        double TTaxSettings::*limit;
    };
    const TExtraTax extraTaxes[] = {
        {"3", &TPropSettingsForm::CalcTax3, &TPropSettingsForm::TaxName3,
         &TPropSettingsForm::TaxRate3, &TPropSettingsForm::ExemLimit3, &TTaxSettings::CalcTax3,
         &TTaxSettings::TaxName3, &TTaxSettings::TaxRate3, &TTaxSettings::ExemLimit3},
        {"4", &TPropSettingsForm::CalcTax4, &TPropSettingsForm::TaxName4,
         &TPropSettingsForm::TaxRate4, &TPropSettingsForm::ExemLimit4, &TTaxSettings::CalcTax4,
         &TTaxSettings::TaxName4, &TTaxSettings::TaxRate4, &TTaxSettings::ExemLimit4},
    };
    for (const TExtraTax& x : extraTaxes) {
        t.*x.calc = f.*x.calcIn;
        t.*x.name = f.*x.nameIn;
        t.*x.rate = rate(f.*x.rateIn, f.*x.calcIn);
        t.*x.limit = amount(f.*x.limitIn);
        const QString n = QString::fromLatin1(x.n);
        s.WriteBool(kSection, QStringLiteral("CalcTax") + n, t.*x.calc);
        s.WriteString(kSection, QStringLiteral("TaxName") + n, t.*x.name);
        s.WriteFloat(kSection, QStringLiteral("TaxRate") + n, t.*x.rate);
        s.WriteFloat(kSection, QStringLiteral("ExemLimit") + n, t.*x.limit);
    }

    t.CalcTips = f.CalcTips;
    t.TipsCalcMethod = f.TipsCalcMethod;
    t.TipsName = f.TipsName;
    // As with the taxes, the tips rate becomes 0 when CalcTips is off.
    t.TipsRate = rate(f.TipsRate, f.CalcTips);
    t.TipsAreTaxable = f.TipsAreTaxable;
    // InvalidField has already checked that this text converts to an integer.
    t.TipsVATID = f.TipsVATID.trimmed().toInt();
    t.TipsExemLimit = amount(f.TipsExemLimit);
    t.TipsAreDiscountable = f.TipsAreDiscountable;
    flag("CalcTips", t.CalcTips);
    s.WriteInteger(kSection, QStringLiteral("TipsCalcMethod"), t.TipsCalcMethod);
    put("TipsName", t.TipsName);
    real("TipsRate", t.TipsRate);
    flag("TipsAreTaxable", t.TipsAreTaxable);
    s.WriteInteger(kSection, QStringLiteral("TipsVATID"), t.TipsVATID);
    real("TipsExemLimit", t.TipsExemLimit);
    flag("TipsAreDiscountable", t.TipsAreDiscountable);
    return true;
}

bool TPropSettingsEditor::AcceptsChar(TPropFieldKind kind, const QString& current, QChar ch) const {
    // Backspace passes every filter.
    if (ch == u'\b') return true;
    switch (kind) {
        case TPropFieldKind::Text:
            return true;
        case TPropFieldKind::Rate:
        case TPropFieldKind::Limit: {
            const QString sep = locale_.decimalPoint();
            if (ch.isDigit()) return true;
            // Only the locale's decimal separator is accepted, and only once: with "," as the
            // separator, "6," followed by "," is refused.
            return QString(ch) == sep && !current.contains(sep);
        }
        case TPropFieldKind::Format:
            // Format fields take only the characters that ScaleDecimals and the number formats
            // use: '#', ',', '.' and '0'.
            return ch == u'#' || ch == u',' || ch == u'.' || ch == u'0';
        case TPropFieldKind::Denominations:
            // Denominations take digits and "." for the numbers, with ";" between entries, the
            // form that DefaultDenominations produces.
            return ch.isDigit() || ch == u'.' || ch == u';';
        case TPropFieldKind::VatId:
            return ch.isDigit();
    }
    return false;
}

// Rates allow 7 characters, limits and the VAT ID 5; the other kinds get 0.
int TPropSettingsEditor::MaxLength(TPropFieldKind kind) {
    switch (kind) {
        case TPropFieldKind::Rate:
            return 7;
        case TPropFieldKind::Limit:
        case TPropFieldKind::VatId:
            return 5;
        default:
            return 0;
    }
}
