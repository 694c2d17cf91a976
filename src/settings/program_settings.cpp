/*
 * Keeps, for each settings struct, a static table of keys that names a group, a key name, the
 * member it fills and its default, and drives defaults, loading and saving from those tables. Each
 * constructor applies its own table's defaults, and LoadSettings reads every group plus the
 * preferences. Saving is split: SaveSettings writes the Main settings and the preferences, while
 * startup, property, tax and currency values have their own save functions. The currency helpers
 * derive the shown sign, decimal counts, rounding and cash denominations from the stored texts,
 * and DefaultDenominations supplies the default denomination list.
 */
#include "settings/program_settings.h"

#include "core/money.h"

namespace {
// Group names passed as the first argument of the key tables below. Takepayment in TMainSettings
// is filed under kProp, not kMain.
constexpr const char* kMain = "Main";
constexpr const char* kProp = "PropSettings";
constexpr const char* kBill = "frmBillConfig";

// Adapts DefaultDenominations to the struct-taking form TextKeyBy expects, so the default of
// CurrencyDenominations is computed from the same struct's CountryId and CurrencySign.
QString DenominationsOf(const TCurrencySettings& c) {
    return DefaultDenominations(c.CountryId, c.CurrencySign);
}

// Trims the sign and pads it with one space on the side facing the amount. With align 1 the sign
// goes first, so "$" becomes "$ "; any other align puts it after, giving " $". A blank sign stays
// empty, so no stray space reaches the amount.
QString SignInUse(const QString& stored, int align) {
    const QString sign = stored.trimmed();
    if (sign.isEmpty()) return sign;
    return align == 1 ? sign + u' ' : u' ' + sign;
}
}  // namespace

// Startup keys span the Welcome, Database and frmLogin groups rather than one group. The array is
// a function-local static, so the returned span stays valid for the whole run.
std::span<const TSettingKey<TStartupSettings>> TStartupSettings::Keys() {
    using S = TStartupSettings;
    static const TSettingKey<S> keys[] = {
        BoolKey<S>("Welcome", "DontShow", &S::DontShow, false),
        TextKey<S>("Database", "Alt_db", &S::Alt_db),
        TextKey<S>("Database", "BrokerURL", &S::BrokerURL, kDefaultBrokerUrl),
        BoolKey<S>("frmLogin", "ShowMore", &S::ShowMore, true),
        TextKey<S>("frmLogin", "LastUserName", &S::LastUserName),
    };
    return keys;
}

// Both keys are texts in the property group with no default given.
std::span<const TSettingKey<TPropertyIdentity>> TPropertyIdentity::Keys() {
    using S = TPropertyIdentity;
    static const TSettingKey<S> keys[] = {
        TextKey<S>(kProp, "Name", &S::Name),
        TextKey<S>(kProp, "LogoPath", &S::LogoPath),
    };
    return keys;
}

// Five address texts plus StateId, an integer defaulting to 0.
std::span<const TSettingKey<TPropertyAddress>> TPropertyAddress::Keys() {
    using S = TPropertyAddress;
    static const TSettingKey<S> keys[] = {
        TextKey<S>(kProp, "Adr", &S::Adr),   TextKey<S>(kProp, "ZIP", &S::ZIP),
        TextKey<S>(kProp, "City", &S::City), TextKey<S>(kProp, "Phone", &S::Phone),
        TextKey<S>(kProp, "Fax", &S::Fax),   IntKey<S>(kProp, "StateId", &S::StateId, 0),
    };
    return keys;
}

// There are four tax slots, each with its own on/off flag, rate and name, and slots 2 to 4 also
// have an exemption limit. Every flag defaults to false and every rate to 6.5. The tips keys
// follow the same pattern with a rate of 15.
std::span<const TSettingKey<TTaxSettings>> TTaxSettings::Keys() {
    using S = TTaxSettings;
    static const TSettingKey<S> keys[] = {
        BoolKey<S>(kProp, "TaxesAreIncluded", &S::TaxesAreIncluded, false),
        BoolKey<S>(kProp, "IncludedOnSubtotal", &S::IncludedOnSubtotal, false),
        BoolKey<S>(kProp, "CalcTax", &S::CalcTax, false),
        BoolKey<S>(kProp, "CalcTax2", &S::CalcTax2, false),
        BoolKey<S>(kProp, "CalcTax3", &S::CalcTax3, false),
        BoolKey<S>(kProp, "CalcTax4", &S::CalcTax4, false),
        FloatKey<S>(kProp, "TaxRate", &S::TaxRate, 6.5, &S::CalcTax),
        FloatKey<S>(kProp, "TaxRate2", &S::TaxRate2, 6.5, &S::CalcTax2),
        FloatKey<S>(kProp, "TaxRate3", &S::TaxRate3, 6.5, &S::CalcTax3),
        FloatKey<S>(kProp, "TaxRate4", &S::TaxRate4, 6.5, &S::CalcTax4),
        IntKey<S>(kProp, "TaxFormula2", &S::TaxFormula2, 0),
        FloatKey<S>(kProp, "ExemLimit2", &S::ExemLimit2, 0, &S::CalcTax2),
        FloatKey<S>(kProp, "ExemLimit3", &S::ExemLimit3, 0, &S::CalcTax3),
        FloatKey<S>(kProp, "ExemLimit4", &S::ExemLimit4, 0, &S::CalcTax4),
        TextKey<S>(kProp, "TaxName", &S::TaxName, "Sales tax"),
        TextKey<S>(kProp, "TaxName2", &S::TaxName2, "State tax"),
        TextKey<S>(kProp, "TaxName3", &S::TaxName3, "PST"),
        TextKey<S>(kProp, "TaxName4", &S::TaxName4, "Liquor tax"),
        BoolKey<S>(kProp, "CalcTips", &S::CalcTips, false),
        FloatKey<S>(kProp, "TipsRate", &S::TipsRate, 15, &S::CalcTips),
        IntKey<S>(kProp, "TipsCalcMethod", &S::TipsCalcMethod, 0),
        TextKey<S>(kProp, "TipsName", &S::TipsName, "Service charge"),
        BoolKey<S>(kProp, "TipsAreTaxable", &S::TipsAreTaxable, false),
        IntKey<S>(kProp, "TipsVATID", &S::TipsVATID, 0),
        FloatKey<S>(kProp, "TipsExemLimit", &S::TipsExemLimit, 0),
        BoolKey<S>(kProp, "TipsAreDiscountable", &S::TipsAreDiscountable, true),
    };
    return keys;
}

// CountryId defaults to -1, which matches no case in DefaultDenominations, so a fresh struct with
// sign "$" gets the general non-euro list.
std::span<const TSettingKey<TCurrencySettings>> TCurrencySettings::Keys() {
    using S = TCurrencySettings;
    // CountryId and CurrencySign come before CurrencyDenominations, whose default they decide.
    static const TSettingKey<S> keys[] = {
        TextKey<S>(kProp, "CurrencySign", &S::CurrencySign, "$"),
        IntKey<S>(kProp, "CurrencyAlign", &S::CurrencyAlign, 1),
        TextKey<S>(kProp, "SecondCurrencySign", &S::SecondCurrencySign),
        FloatKey<S>(kProp, "SecondCurrencyRate", &S::SecondCurrencyRate, 1),
        IntKey<S>(kProp, "CountryId", &S::CountryId, -1),
        TextKey<S>(kProp, "CurrencyFormat", &S::CurrencyFormat, "0.00"),
        TextKeyBy<S>(kProp, "CurrencyDenominations", &S::CurrencyDenominations, DenominationsOf),
        TextKey<S>(kProp, "TaxRateFormat", &S::TaxRateFormat, "0.00"),
    };
    return keys;
}

// OrderItemsViewsType defaults to 0 and OrderItemCatsViewsType to 2; these are indexes into the
// choice lists PrefsKeyChoices gives the Preferences window.
std::span<const TSettingKey<TMainSettings>> TMainSettings::Keys() {
    using S = TMainSettings;
    static const TSettingKey<S> keys[] = {
        // Close-order workflow
        BoolKey<S>(kMain, "AskForCloseOrder", &S::AskForCloseOrder, true),
        BoolKey<S>(kMain, "AskForPrintBillAfterCloseOrder", &S::AskForPrintBillAfterCloseOrder,
                   true),
        BoolKey<S>(kMain, "CloseOrderAfterPrint", &S::CloseOrderAfterPrint, true),
        BoolKey<S>(kMain, "PrintBillBeforeCloseOrder", &S::PrintBillBeforeCloseOrder, false),
        BoolKey<S>(kMain, "PrintBillAfterCloseOrder", &S::PrintBillAfterCloseOrder, false),
        BoolKey<S>(kMain, "PrintInvoiceAfterCloseOrder", &S::PrintInvoiceAfterCloseOrder, false),
        BoolKey<S>(kMain, "PrintNotifsAfterPrintBill", &S::PrintNotifsAfterPrintBill, false),
        BoolKey<S>(kMain, "PrintNotifsBeforeCloseOrder", &S::PrintNotifsBeforeCloseOrder, false),
        BoolKey<S>(kMain, "LogOffAfterCloseOrder", &S::LogOffAfterCloseOrder, false),
        BoolKey<S>(kMain, "LogOffAfterPrintNotifs", &S::LogOffAfterPrintNotifs, false),
        BoolKey<S>(kProp, "Takepayment", &S::Takepayment, true),
        // Orders list
        BoolKey<S>(kMain, "ShowDeleteOrder", &S::ShowDeleteOrder, false),
        BoolKey<S>(kMain, "OnlyAdminsCanDeleteOrder", &S::OnlyAdminsCanDeleteOrder, false),
        BoolKey<S>(kMain, "ShowRefundOrder", &S::ShowRefundOrder, true),
        BoolKey<S>(kMain, "OnlyAdminsCanCloseOrder", &S::OnlyAdminsCanCloseOrder, false),
        BoolKey<S>(kMain, "ShowClosedOrders", &S::ShowClosedOrders, true),
        BoolKey<S>(kMain, "WorkerCanSeeOwnOrders", &S::WorkerCanSeeOwnOrders, false),
        BoolKey<S>(kMain, "AdminsCanSeeAllOrders", &S::AdminsCanSeeAllOrders, false),
        // View
        BoolKey<S>(kMain, "ShowPropertyName", &S::ShowPropertyName, false),
        BoolKey<S>(kMain, "ShowPropertyLogo", &S::ShowPropertyLogo, true),
        BoolKey<S>(kMain, "ShowChart", &S::ShowChart, true),
        BoolKey<S>(kMain, "SortItemsByName", &S::SortItemsByName, false),
        BoolKey<S>(kMain, "ShowMoreForNonAdmins", &S::ShowMoreForNonAdmins, true),
        BoolKey<S>(kMain, "HideMainMenu", &S::HideMainMenu, false),
        BoolKey<S>(kMain, "UseIndividualTips", &S::UseIndividualTips, false),
        BoolKey<S>(kMain, "ApplyWaitressTipsRate", &S::ApplyWaitressTipsRate, false),
        // Shifts
        BoolKey<S>(kMain, "AutoClockIn", &S::AutoClockIn, false),
        BoolKey<S>(kMain, "AutoClockInOnLogon", &S::AutoClockInOnLogon, false),
        BoolKey<S>(kMain, "AutoClockOutOnLogoff", &S::AutoClockOutOnLogoff, false),
        BoolKey<S>(kMain, "OnlyAdminCanSeeAllShifts", &S::OnlyAdminCanSeeAllShifts, false),
        // Upload of sales data
        TextKey<S>(kMain, "FTPSite", &S::FTPSite),
        TextKey<S>(kMain, "FTPUserName", &S::FTPUserName),
        TextKey<S>(kMain, "FTPUserPassword", &S::FTPUserPassword),
        TextKey<S>(kMain, "FTPRemoteFolder", &S::FTPRemoteFolder),
        TextKey<S>(kMain, "FTPPort", &S::FTPPort, "21"),
        TextKey<S>(kMain, "FTPFileName", &S::FTPFileName, "<yyy><mm><dd>.csv"),
        // Touch screen, language, theme
        BoolKey<S>(kMain, "UseTouchScreen", &S::UseTouchScreen, false),
        TextKey<S>(kMain, "Language", &S::Language, "English"),
        TextKey<S>(kMain, "ThemeName", &S::ThemeName, "Zorvik"),
        // Orders filter, view types and icon size
        IntKey<S>(kMain, "OrderFilterPeriod", &S::OrderFilterPeriod, 0),
        IntKey<S>(kMain, "OrderItemsViewsType", &S::OrderItemsViewsType, 0),
        IntKey<S>(kMain, "OrderItemCatsViewsType", &S::OrderItemCatsViewsType, 2),
        IntKey<S>(kMain, "ItemIconHeight", &S::ItemIconHeight, 65),
        IntKey<S>(kMain, "ItemIconWidth", &S::ItemIconWidth, 65),
        // Tool bars and full screen
        BoolKey<S>(kMain, "ToolbarStandard", &S::ToolbarStandard, true),
        BoolKey<S>(kMain, "ToolbarHeader", &S::ToolbarHeader, true),
        BoolKey<S>(kMain, "ToolbarStatus", &S::ToolbarStatus, true),
        BoolKey<S>(kMain, "FullScreen", &S::FullScreen, false),
    };
    return keys;
}

std::span<const TSettingKey<TCustomerDisplaySettings>> TCustomerDisplaySettings::Keys() {
    using S = TCustomerDisplaySettings;
    static const TSettingKey<S> keys[] = {
        BoolKey<S>(kBill, "UsePole", &S::UsePole, false),
        TextKey<S>(kBill, "PoleConMethod", &S::PoleConMethod, "opos"),
        TextKey<S>(kBill, "PoleLDN", &S::PoleLDN),
        TextKey<S>(kBill, "PoleCOMPort", &S::PoleCOMPort, "COM1"),
        TextKey<S>(kBill, "PoleCommandGroup", &S::PoleCommandGroup, "CD5220"),
        BoolKey<S>(kBill, "PoleOnFlagged", &S::PoleOnFlagged, false),
    };
    return keys;
}

// Each constructor passes its own table to ApplyDefaults, so a default-constructed struct holds
// the table's defaults before anything is loaded.
TStartupSettings::TStartupSettings() {
    ApplyDefaults(*this, Keys());
}
TPropertyIdentity::TPropertyIdentity() {
    ApplyDefaults(*this, Keys());
}
TPropertyAddress::TPropertyAddress() {
    ApplyDefaults(*this, Keys());
}
TTaxSettings::TTaxSettings() {
    ApplyDefaults(*this, Keys());
}
TCurrencySettings::TCurrencySettings() {
    ApplyDefaults(*this, Keys());
}
TMainSettings::TMainSettings() {
    ApplyDefaults(*this, Keys());
}
TCustomerDisplaySettings::TCustomerDisplaySettings() {
    ApplyDefaults(*this, Keys());
}

// Both signs use CurrencyAlign, so the second currency sits on the same side of the amount as the
// first.
QString TCurrencySettings::Sign() const {
    return SignInUse(CurrencySign, CurrencyAlign);
}

QString TCurrencySettings::SecondSign() const {
    return SignInUse(SecondCurrencySign, CurrencyAlign);
}

// The format is trimmed first, so spaces around a text such as "0.00" do not change the count.
int TCurrencySettings::Decimals() const {
    return FormatDecimals(CurrencyFormat.trimmed());
}

int TCurrencySettings::RateDecimals() const {
    return FormatDecimals(TaxRateFormat.trimmed());
}

// Amounts round to the currency format's decimals and RoundRate uses the tax-rate format's
// decimals, so the two can differ.
double TCurrencySettings::Round(double x) const {
    return R(x, Decimals());
}

double TCurrencySettings::RoundRate(double x) const {
    return R(x, RateDecimals());
}

// Splits on ';', skips empty parts and keeps only parts that parse and are above zero, in stored
// order: "100;;0.5;x;-1" gives 100 and 0.5.
QList<double> TCurrencySettings::DenominationValues() const {
    QList<double> values;
    for (const QString& part : CurrencyDenominations.split(u';', Qt::SkipEmptyParts)) {
        double v;
        if (SettingsStore::ParseFloat(part, &v) && v > 0) values.append(v);
    }
    return values;
}

// The order among groups does not matter, because the only computed default, for the
// denominations, reads nothing but its own struct.
void LoadSettings(const SettingsStore& store, TProgramSettings& settings, TPrefs& prefs) {
    LoadKeys(store, settings.Startup, TStartupSettings::Keys());
    LoadKeys(store, settings.Property, TPropertyIdentity::Keys());
    LoadKeys(store, settings.Taxes, TTaxSettings::Keys());
    LoadKeys(store, settings.Currency, TCurrencySettings::Keys());
    LoadKeys(store, settings.Main, TMainSettings::Keys());
    LoadKeys(store, settings.Display, TCustomerDisplaySettings::Keys());
    prefs.Load(store);
}

// Only the Main settings and the preferences are written here. Startup values go through
// SaveStartupSettings, and property, tax and currency values through SavePropertySettings.
void SaveSettings(SettingsStore& store, const TProgramSettings& settings, const TPrefs& prefs) {
    SaveKeys(store, settings.Main, TMainSettings::Keys());
    prefs.Save(store);
}

// Reads only the address keys into a fresh struct, independent of any TProgramSettings.
TPropertyAddress LoadPropertyAddress(const SettingsStore& store) {
    TPropertyAddress address;
    LoadKeys(store, address, TPropertyAddress::Keys());
    return address;
}

// All four tables belong to the PropSettings group, so they are written together.
void SavePropertySettings(SettingsStore& store, const TPropertyIdentity& identity,
                          const TPropertyAddress& address, const TTaxSettings& taxes,
                          const TCurrencySettings& currency) {
    SaveKeys(store, identity, TPropertyIdentity::Keys());
    SaveKeys(store, address, TPropertyAddress::Keys());
    SaveKeys(store, currency, TCurrencySettings::Keys());
    SaveKeys(store, taxes, TTaxSettings::Keys());
}

void SaveStartupSettings(SettingsStore& store, const TStartupSettings& startup) {
    SaveKeys(store, startup, TStartupSettings::Keys());
}

// The value is rounded with Round before formatting, and the format is trimmed here as in
// Decimals, so both use the same decimal count.
QString FormatAmount(double value, const TCurrencySettings& currency) {
    return FormatNumber(currency.Round(value), currency.CurrencyFormat.trimmed(),
                        currency.DecimalSeparator, currency.ThousandSeparator);
}

// Sign() already holds the separating space. With align 1 and "$" the text is "$ " followed by the
// amount; any other align appends " $".
QString FormatMoney(double value, const TCurrencySettings& currency) {
    const QString amount = FormatAmount(value, currency);
    return currency.CurrencyAlign == 1 ? currency.Sign() + amount : amount + currency.Sign();
}

// Listed country ids get fixed lists, with two ids sharing one. Every list runs from the largest
// value to the smallest, separated by ';', which is the form DenominationValues parses. Any other
// id, including the default -1, falls through to a choice by currency sign.
QString DefaultDenominations(int countryId, const QString& currencySign) {
    switch (countryId) {
        case 15:
            return QStringLiteral("100;50;20;10;5;2;1;0.5;0.2;0.1;0.05");
        case 103:
            return QStringLiteral("100000;50000;20000;10000;5000;1000;500;200;100;50;25");
        case 117:
            return QStringLiteral("20;10;5;1;0.5;0.25;0.1;0.05;0.02;0.01;0.005");
        case 124:
        case 202:
            return QStringLiteral("1000;200;100;50;20;10;5;2;1;0.5;0.2;0.1;0.05;0.01");
        case 129:
            return QStringLiteral("100;50;10;5;1;0.5;0.2;0.1;0.05");
        case 130:
            return QStringLiteral("500;100;50;20;10;5;2;1;0.50;0.25;0.1;0.05;0.02;0.01");
        case 169:
            return QStringLiteral("1000;500;200;100;50;20;10;5;1;0.25;0.1;0.05;0.01");
        case 221:
            return QStringLiteral("100;50;20;10;5;2;1;0.5;0.2;0.1;0.05;0.02;0.01");
        default:
            break;
    }
    // The sign counts as euro when it holds U+20AC, the character with code 136, or the text EUR
    // in any case, so "eur" also picks the euro list.
    const bool euro = currencySign.contains(QChar(0x20AC)) || currencySign.contains(QChar(136)) ||
                      currencySign.contains(u"EUR", Qt::CaseInsensitive);
    return euro ? QStringLiteral("500;100;50;20;10;5;2;1;0.5;0.20;0.10;0.05;0.02;0.01")
                : QStringLiteral("100;50;20;10;5;2;1;0.5;0.25;0.1;0.05;0.01");
}

// The comparison ignores case, so "emailpassword" counts as secret. The list covers preference
// keys, program-settings keys such as Alt_db and further names.
bool IsSecretSettingKey(const QString& key) {
    static const char* const kSecrets[] = {
        "EmailPassword",          "FTPUserPassword", "CCAPILoginID", "CCTransKey",
        "CCClientServerPassword", "AdminPassword",   "AccessCode",   "Alt_db",
        "FiscalOperatorPassword"};
    for (const char* s : kSecrets) {
        if (key.compare(QLatin1StringView(s), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}
