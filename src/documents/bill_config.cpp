/*
 * Declares the bill configuration keys as two static tables, one per struct, each entry tying a
 * key name in one section to a member and its default. The same tables drive every operation: the
 * constructors apply the defaults, LoadBillConfig and SaveBillConfig move both structs to and from
 * the workstation store, and LoadLayoutParams and LayoutParamsText do the same for the layout keys
 * alone through a store built from, or rendered to, a kitchen printer's params text. The default
 * bill and kitchen slip templates are newline-joined lines with angle-bracket placeholders.
 */
#include "documents/bill_config.h"

#include <QStringList>

namespace {
// Both tables use this one section, so layout and printer keys sit side by side in the same
// section of the store.
constexpr const char* kBill = kBillConfigSection;
}

std::span<const TSettingKey<TDocumentLayout>> TDocumentLayout::Keys() {
    using S = TDocumentLayout;
    // Built once and returned as a span over the static array, valid for the whole program run; a
    // new layout setting needs a member in the header and an entry here.
    static const TSettingKey<S> keys[] = {
        BoolKey<S>(kBill, "ShowPricesForItems", &S::ShowPricesForItems, true),
        BoolKey<S>(kBill, "ShowCategories", &S::ShowCategories, true),
        BoolKey<S>(kBill, "ShowQuantity", &S::ShowQuantity, true),
        BoolKey<S>(kBill, "ShowPrice", &S::ShowPrice, false),
        BoolKey<S>(kBill, "CalcQtyForCats", &S::CalcQtyForCats, false),
        BoolKey<S>(kBill, "ShowMenuItems", &S::ShowMenuItems, true),
        BoolKey<S>(kBill, "WrapItemNames", &S::WrapItemNames, false),
        IntKey<S>(kBill, "MaxItemNameLen", &S::MaxItemNameLen, 15),
        IntKey<S>(kBill, "CharsCount", &S::CharsCount, 38),
        BoolKey<S>(kBill, "ShowAltName", &S::ShowAltName, false),
        BoolKey<S>(kBill, "ShowNote", &S::ShowNote, false),
        BoolKey<S>(kBill, "ShowNotesForItems", &S::ShowNotesForItems, false),
        BoolKey<S>(kBill, "ShowTimeAdded", &S::ShowTimeAdded, false),
        BoolKey<S>(kBill, "ShowFreeModifiers", &S::ShowFreeModifiers, true),
        BoolKey<S>(kBill, "ShowTaxName", &S::ShowTaxName, false),
        BoolKey<S>(kBill, "ShowMenuItemIcons", &S::ShowMenuItemIcons, false),
        BoolKey<S>(kBill, "ShowDiscountedPrices", &S::ShowDiscountedPrices, false),
        BoolKey<S>(kBill, "PrintOnlyNewItems", &S::PrintOnlyNewItems, true),
        BoolKey<S>(kBill, "UseHTMLPrnModule", &S::UseHTMLPrnModule, false),
    };
    return keys;
}

std::span<const TSettingKey<TBillPrinterSettings>> TBillPrinterSettings::Keys() {
    using S = TBillPrinterSettings;
    // Text keys given no last argument have no default in this table; the password, URL and access
    // code keys are among them.
    static const TSettingKey<S> keys[] = {
        TextKey<S>(kBill, "BillPrinterName", &S::BillPrinterName),
        IntKey<S>(kBill, "PrinterType", &S::PrinterType, kPrinterSystem),
        IntKey<S>(kBill, "BillCopies", &S::BillCopies, 1),
        FontKey<S>(kBill, "BillFont", &S::BillFont),
        BoolKey<S>(kBill, "PrintInCenter", &S::PrintInCenter, false),
        BoolKey<S>(kBill, "ShowLogo", &S::ShowLogo, true),
        BoolKey<S>(kBill, "StretchLogo", &S::StretchLogo, true),
        IntKey<S>(kBill, "IconScaleFactor", &S::IconScaleFactor, 50),
        BoolKey<S>(kBill, "AutocutBill", &S::AutocutBill, false),
        IntKey<S>(kBill, "CuttingRate", &S::CuttingRate, 0),
        BoolKey<S>(kBill, "UseAltPrnModule", &S::UseAltPrnModule, false),
        FloatKey<S>(kBill, "MarginTop", &S::MarginTop, 1.0),
        FloatKey<S>(kBill, "MarginLeft", &S::MarginLeft, 1.0),
        FloatKey<S>(kBill, "MarginBottom", &S::MarginBottom, 1.0),
        FloatKey<S>(kBill, "MarginRight", &S::MarginRight, 1.0),
        BoolKey<S>(kBill, "ShowName", &S::ShowName, true),
        BoolKey<S>(kBill, "UseCashDrawer", &S::UseCashDrawer, false),
        TextKey<S>(kBill, "CashDrawerLDN", &S::CashDrawerLDN),
        IntKey<S>(kBill, "CashDrawerMode", &S::CashDrawerMode, kDrawerWithBill),
        BoolKey<S>(kBill, "IsFiscalPrinter", &S::IsFiscalPrinter, false),
        TextKey<S>(kBill, "FiscPrinterInterface", &S::FiscPrinterInterface, "OPOS"),
        BoolKey<S>(kBill, "UseTrainingMode", &S::UseTrainingMode, true),
        TextKey<S>(kBill, "COMPort", &S::COMPort, "COM1"),
        TextKey<S>(kBill, "AdminPassword", &S::AdminPassword),
        TextKey<S>(kBill, "ServerURL", &S::ServerURL),
        TextKey<S>(kBill, "AccessCode", &S::AccessCode),
        TextKey<S>(kBill, "FiscalOperatorPassword", &S::FiscalOperatorPassword),
        TextKey<S>(kBill, "FiscalToolPath", &S::FiscalToolPath),
    };
    return keys;
}

TDocumentLayout::TDocumentLayout() {
    // A default-constructed struct already holds the defaults listed in Keys.
    ApplyDefaults(*this, Keys());
}
TBillPrinterSettings::TBillPrinterSettings() {
    ApplyDefaults(*this, Keys());
}

TBillConfig LoadBillConfig(const SettingsStore& store) {
    // Both parts start at their defaults before their keys are read.
    TBillConfig c;
    LoadKeys(store, c.layout, TDocumentLayout::Keys());
    LoadKeys(store, c.printer, TBillPrinterSettings::Keys());
    return c;
}

void SaveBillConfig(SettingsStore& store, const TBillConfig& config) {
    SaveKeys(store, config.layout, TDocumentLayout::Keys());
    SaveKeys(store, config.printer, TBillPrinterSettings::Keys());
}

TDocumentLayout LoadLayoutParams(const QString& paramsText) {
    TDocumentLayout layout;
    // The params text is parsed into a temporary store, and only the layout keys are read from it.
    LoadKeys(SettingsStore(paramsText), layout, TDocumentLayout::Keys());
    return layout;
}

QString LayoutParamsText(const TDocumentLayout& layout) {
    SettingsStore store;
    // The fresh store receives only the layout keys, all in section kBill, so the returned text
    // holds just that section.
    SaveKeys(store, layout, TDocumentLayout::Keys());
    return store.Text();
}

QString DefaultBillTemplate() {
    // Lines are joined with a newline and no trailing newline is added.
    return QStringList{"<propertyname>",
                       "<propertyaddress>",
                       "<propertystate>",
                       "<propertyzip> <propertycity>",
                       "<propertycountry>",
                       "Phone: <propertyphone>",
                       "Fax: <propertyfax>",
                       " ",
                       "Table <tableno> <date>",
                       "Waitress <server> <couverts> couverts",
                       "--",
                       "Total net <totalnet>",
                       "<taxname> <taxrate> <taxtotal>",
                       "<tipsname> <tipsrate> <tipstotal>",
                       "Total <total>"}
        .join(u'\n');
}

QString DefaultNotificationTemplate() {
    // Joined the same way as the bill template, without a trailing newline.
    return QStringList{"Table <tableno> <date> <time>", "Waitress <server> for <couverts> persons",
                       "--"}
        .join(u'\n');
}
