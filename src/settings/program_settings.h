#pragma once

#include <span>

#include <QList>
#include <QString>

#include "settings/prefs.h"
#include "settings/setting_keys.h"
#include "settings/settings_store.h"

// Program-wide settings outside the preferences, one plain struct and one key table per group.
// Members are named after their keys; a new object holds the defaults (what a load from an
// empty store gives).

// Keys written at once by their own dialogs ("Welcome", "Database", "frmLogin"), never by
// SaveSettings.
// The local broker that scripts/run starts for the demo store.
inline constexpr const char* kDefaultBrokerUrl = "http://127.0.0.1:8470/connect";

struct TStartupSettings {
    TStartupSettings();
    static std::span<const TSettingKey<TStartupSettings>> Keys();

    bool DontShow{};         // Welcome: the welcome dialog is switched off
    QString Alt_db{};        // Database: the database certificate
    QString BrokerURL{};     // Database: the connection broker's endpoint
    bool ShowMore{};         // frmLogin: the login's lower (certificate) area is collapsed
    QString LastUserName{};  // frmLogin
};

// "PropSettings": the shop's name and logo (loaded at start).
struct TPropertyIdentity {
    TPropertyIdentity();
    static std::span<const TSettingKey<TPropertyIdentity>> Keys();

    QString Name{};
    QString LogoPath{};
};

// "PropSettings": the address block of documents, read when a document is printed.
struct TPropertyAddress {
    TPropertyAddress();
    static std::span<const TSettingKey<TPropertyAddress>> Keys();

    QString Adr{};
    QString ZIP{};
    QString City{};
    QString Phone{};
    QString Fax{};
    int StateId{};  // 0 or -1: none
};

// "PropSettings": taxes and the service charge (tips). A rate or exemption limit of a tax that
// is not enabled loads as 0 whatever the file holds, and so does TipsRate without CalcTips.
struct TTaxSettings {
    TTaxSettings();
    static std::span<const TSettingKey<TTaxSettings>> Keys();

    bool TaxesAreIncluded{};
    bool IncludedOnSubtotal{};
    bool CalcTax{};
    bool CalcTax2{};
    bool CalcTax3{};
    bool CalcTax4{};
    double TaxRate{};
    double TaxRate2{};
    double TaxRate3{};
    double TaxRate4{};
    int TaxFormula2{};
    double ExemLimit2{};
    double ExemLimit3{};
    double ExemLimit4{};
    QString TaxName{};
    QString TaxName2{};
    QString TaxName3{};
    QString TaxName4{};
    bool CalcTips{};
    double TipsRate{};
    int TipsCalcMethod{};  // 0 automatic, 1 manual
    QString TipsName{};
    bool TipsAreTaxable{};
    int TipsVATID{};
    double TipsExemLimit{};
    bool TipsAreDiscountable{};
};

// "PropSettings": currency and number formats of amounts and tax rates.
struct TCurrencySettings {
    TCurrencySettings();
    static std::span<const TSettingKey<TCurrencySettings>> Keys();

    QString CurrencySign{};
    int CurrencyAlign{};  // 1: sign before the amount; other: after it
    QString SecondCurrencySign{};
    double SecondCurrencyRate{};
    int CountryId{};
    QString CurrencyFormat{};
    QString CurrencyDenominations{};  // default: DefaultDenominations(CountryId, CurrencySign)
    QString TaxRateFormat{};

    // Separators of money texts (not keys). The composition root may set them from the locale.
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';

    // The sign in use: "$ " when CurrencyAlign is 1, " $" otherwise (the stored sign trimmed);
    // empty when there is no sign.
    QString Sign() const;
    QString SecondSign() const;
    // Decimals of amounts (of CurrencyFormat) and of tax rates (of TaxRateFormat).
    int Decimals() const;
    int RateDecimals() const;
    // R(x) at the scale of amounts and of tax rates.
    double Round(double x) const;
    double RoundRate(double x) const;
    // The denominations as numbers, largest first as stored; unreadable entries are skipped.
    QList<double> DenominationValues() const;
};

// "Main" (and "Takepayment" of "PropSettings"): close-order workflow, orders list, view, shifts,
// upload, touch screen, language, theme, view types, tool bars and full screen. The table is in
// the order SaveSettings writes them.
struct TMainSettings {
    TMainSettings();
    static std::span<const TSettingKey<TMainSettings>> Keys();

    // Close-order workflow
    bool AskForCloseOrder{};
    bool AskForPrintBillAfterCloseOrder{};
    bool CloseOrderAfterPrint{};
    bool PrintBillBeforeCloseOrder{};
    bool PrintBillAfterCloseOrder{};
    bool PrintInvoiceAfterCloseOrder{};
    bool PrintNotifsAfterPrintBill{};
    bool PrintNotifsBeforeCloseOrder{};
    bool LogOffAfterCloseOrder{};
    bool LogOffAfterPrintNotifs{};
    bool Takepayment{};  // section "PropSettings"

    // Orders list
    bool ShowDeleteOrder{};
    bool OnlyAdminsCanDeleteOrder{};
    bool ShowRefundOrder{};
    bool OnlyAdminsCanCloseOrder{};
    bool ShowClosedOrders{};
    bool WorkerCanSeeOwnOrders{};
    bool AdminsCanSeeAllOrders{};

    // View
    bool ShowPropertyName{};
    bool ShowPropertyLogo{};
    bool ShowChart{};
    bool SortItemsByName{};
    bool ShowMoreForNonAdmins{};
    bool HideMainMenu{};
    bool UseIndividualTips{};
    bool ApplyWaitressTipsRate{};

    // Shifts
    bool AutoClockIn{};
    bool AutoClockInOnLogon{};
    bool AutoClockOutOnLogoff{};
    bool OnlyAdminCanSeeAllShifts{};

    // Upload of sales data
    QString FTPSite{};
    QString FTPUserName{};
    QString FTPUserPassword{};
    QString FTPRemoteFolder{};
    QString FTPPort{};
    QString FTPFileName{};

    // Touch screen, language, theme
    bool UseTouchScreen{};
    QString Language{};
    QString ThemeName{};

    // Orders filter, view types and icon size
    int OrderFilterPeriod{};
    int OrderItemsViewsType{};
    int OrderItemCatsViewsType{};
    int ItemIconHeight{};
    int ItemIconWidth{};

    // Tool bars and full screen
    bool ToolbarStandard{};
    bool ToolbarHeader{};
    bool ToolbarStatus{};
    bool FullScreen{};
};

// "frmBillConfig": the customer display keys read at start (the bill configuration dialog
// writes them).
struct TCustomerDisplaySettings {
    TCustomerDisplaySettings();
    static std::span<const TSettingKey<TCustomerDisplaySettings>> Keys();

    bool UsePole{};
    QString PoleConMethod{};  // "opos" or "com"
    QString PoleLDN{};
    QString PoleCOMPort{};
    QString PoleCommandGroup{};  // "CD5220", "DSP800", "DM-D210"
    bool PoleOnFlagged{};
};

// Everything LoadSettings reads besides the preferences.
struct TProgramSettings {
    TStartupSettings Startup;
    TPropertyIdentity Property;
    TTaxSettings Taxes;
    TCurrencySettings Currency;
    TMainSettings Main;
    TCustomerDisplaySettings Display;
};

// Reads every setting at start, in this order: "Welcome" (and the login keys), the property
// name and logo, taxes and tips, currency, "Takepayment" and the "Main" keys, the customer
// display, then the preferences. The address keys are not read here (LoadPropertyAddress).
void LoadSettings(const SettingsStore& store, TProgramSettings& settings, TPrefs& prefs);

// Writes the settings back at exit: the "Main" keys (with "Takepayment"), then the preferences.
// Other "PropSettings" keys are written only by SavePropertySettings; the startup keys and the
// customer display keys by their dialogs.
void SaveSettings(SettingsStore& store, const TProgramSettings& settings, const TPrefs& prefs);

TPropertyAddress LoadPropertyAddress(const SettingsStore& store);
// Every "PropSettings" key but "Takepayment": identity, address, taxes, currency.
void SavePropertySettings(SettingsStore& store, const TPropertyIdentity& identity,
                          const TPropertyAddress& address, const TTaxSettings& taxes,
                          const TCurrencySettings& currency);
void SaveStartupSettings(SettingsStore& store, const TStartupSettings& startup);

// Money text: the amount rounded with R at the format's decimals, formatted with
// CurrencyFormat, with the sign in use before or after it ("$ 1,234.50", "1,234.50 $").
QString FormatMoney(double value, const TCurrencySettings& currency);
// The same number without the currency sign.
QString FormatAmount(double value, const TCurrencySettings& currency);

// The notes and coins of a country, largest first, ";"-separated. A country without a list of
// its own gets the euro list when the sign holds "EUR" (any case) or the euro character (code
// 136 in the old Windows code page, U+20AC here), and the general list otherwise.
QString DefaultDenominations(int countryId, const QString& currencySign);

// Keys whose values are secrets (passwords, keys, the database certificate): tools that print
// settings mask them.
bool IsSecretSettingKey(const QString& key);
