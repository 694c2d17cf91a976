#pragma once

// The bill configuration: section "frmBillConfig" of the workstation's settings file, and the
// same layout keys in a kitchen printer's own "params" text.

#include <optional>
#include <span>

#include <QString>

#include "settings/font_setting.h"
#include "settings/setting_keys.h"
#include "settings/settings_store.h"

inline constexpr const char* kBillConfigSection = "frmBillConfig";

// Printer types of the bill configuration (a kitchen printer's is its cntype + 1).
inline constexpr int kPrinterSystem = 1;   // "Windows Driver": a CUPS queue or a PDF file
inline constexpr int kPrinterReceipt = 2;  // "OPOS Driver": a receipt printer of the device layer

// Cash drawer modes.
inline constexpr int kDrawerWithBill = 0;   // when the bill prints
inline constexpr int kDrawerAfterBill = 1;  // after the Print Bill command printed
inline constexpr int kDrawerOnClose = 2;    // on Close Order

// What the renderer reads: which lines and columns a bill or a slip shows.
struct TDocumentLayout {
    TDocumentLayout();
    static std::span<const TSettingKey<TDocumentLayout>> Keys();

    bool ShowPricesForItems{};
    bool ShowCategories{};
    bool ShowQuantity{};
    bool ShowPrice{};
    bool CalcQtyForCats{};
    bool ShowMenuItems{};
    bool WrapItemNames{};
    int MaxItemNameLen{};
    int CharsCount{};
    bool ShowAltName{};
    bool ShowNote{};
    bool ShowNotesForItems{};
    bool ShowTimeAdded{};
    bool ShowFreeModifiers{};
    bool ShowTaxName{};
    bool ShowMenuItemIcons{};
    bool ShowDiscountedPrices{};
    bool PrintOnlyNewItems{};
    bool UseHTMLPrnModule{};
};

// The printer side of the bill configuration (the bill printer, drawer and fiscal keys).
struct TBillPrinterSettings {
    TBillPrinterSettings();
    static std::span<const TSettingKey<TBillPrinterSettings>> Keys();

    QString BillPrinterName{};
    int PrinterType{};
    int BillCopies{};
    std::optional<TFontSpec> BillFont{};
    bool PrintInCenter{};
    bool ShowLogo{};
    bool StretchLogo{};
    int IconScaleFactor{};
    bool AutocutBill{};
    int CuttingRate{};
    bool UseAltPrnModule{};
    double MarginTop{};
    double MarginLeft{};
    double MarginBottom{};
    double MarginRight{};
    bool ShowName{};
    bool UseCashDrawer{};
    QString CashDrawerLDN{};
    int CashDrawerMode{};
    bool IsFiscalPrinter{};
    QString FiscPrinterInterface{};
    bool UseTrainingMode{};
    QString COMPort{};
    // The fiscal printer's password: no built-in value, the shop enters its own.
    QString AdminPassword{};
    QString ServerURL{};
    QString AccessCode{};
    // The operator's password on the fiscal printer: its own setting, never a worker's login.
    QString FiscalOperatorPassword{};
    // The absolute path of the command-file family's tool.
    QString FiscalToolPath{};
};

struct TBillConfig {
    TDocumentLayout layout;
    TBillPrinterSettings printer;
};

TBillConfig LoadBillConfig(const SettingsStore& store);
void SaveBillConfig(SettingsStore& store, const TBillConfig& config);

// A kitchen printer's "params" text: the layout keys in section "frmBillConfig".
TDocumentLayout LoadLayoutParams(const QString& paramsText);
QString LayoutParamsText(const TDocumentLayout& layout);

// The bill template used while "billtemp.cfg" does not exist, and the kitchen slip template
// used while a kitchen printer has none.
QString DefaultBillTemplate();
QString DefaultNotificationTemplate();
inline constexpr const char* kBillTemplateFile = "billtemp.cfg";
