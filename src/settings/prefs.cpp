/*
 * Defines the preferences' key table and the three members that drive it. Each row pairs a key
 * name with a pointer to the TPrefs member of the same name, a kind chosen by the row's helper
 * (ColorKey, FontKey, BoolKey, IntKey, FloatKey, TextKey) and, where given, a default. Each helper
 * matches its member's type: ColorKey and IntKey take int, FontKey takes optional TFontSpec,
 * FloatKey takes double and TextKey takes QString. The constructor, Load and Save pass this one
 * table to ApplyDefaults, LoadKeys and SaveKeys. A new preference therefore needs a member in
 * prefs.h and one row here.
 */
#include "settings/prefs.h"

// This is defined outside the anonymous namespace, and the extern declaration in prefs.h is in
// view, so it has external linkage. Without that declaration, a const object at namespace scope
// would have internal linkage. Other code can therefore refer to the same text that the
// CCPOSTtoURL row uses as its default.
const char* const kCCPOSTtoURLDefault = "https://api.authorize.net/xml/v1/request.api";

namespace {
// The section name that every row passes. It sits in an anonymous namespace with the short alias
// P, so neither is visible outside this file. P only shortens the member pointers, as in
// &P::UseTables.
constexpr const char* kMain = "Main";
using P = TPrefs;
}  // namespace

// Returns a view of the static table. The span stays valid for the whole run and its length comes
// from the initializer list, so callers may keep it and walk it without copying the rows.
std::span<const TSettingKey<TPrefs>> TPrefs::Keys() {
    // Built once, on the first call, with the thread-safe initialisation C++ gives function-local
    // statics. Member pointers let one table serve every TPrefs object. The colour defaults are
    // stored colour values: -16777211 is kColorWindow (white in ColorToRgb), -16777201 is
    // kColorBtnFace ({240, 240, 240}), and 0 is the own colour black. Rows without a default
    // argument, such as the fonts and many texts, leave that value to their helper.
    // Is18DigitsBarcode defaults to false, so BarcodeLength() gives 13 and BarcodeValueLength()
    // gives 6 until the key says otherwise.
    static const TSettingKey<TPrefs> keys[] = {
        // Colours and fonts of the orders list and the order window
        ColorKey<P>(kMain, "OrdersOpenSelFillColor", &P::OrdersOpenSelFillColor, 0),
        ColorKey<P>(kMain, "OrdersOpenNormalFillColor", &P::OrdersOpenNormalFillColor, -16777211),
        ColorKey<P>(kMain, "OrdersClosedSelFillColor", &P::OrdersClosedSelFillColor, 0),
        ColorKey<P>(kMain, "OrdersClosedNormalFillColor", &P::OrdersClosedNormalFillColor,
                    -16777201),
        ColorKey<P>(kMain, "OrderFlaggedItemsColor", &P::OrderFlaggedItemsColor, -16777201),
        FontKey<P>(kMain, "OrdersOpenSelFont", &P::OrdersOpenSelFont),
        FontKey<P>(kMain, "OrdersOpenNormalFont", &P::OrdersOpenNormalFont),
        FontKey<P>(kMain, "OrdersClosedSelFont", &P::OrdersClosedSelFont),
        FontKey<P>(kMain, "OrdersClosedNormalFont", &P::OrdersClosedNormalFont),
        FontKey<P>(kMain, "OrderOrderedItemsFont", &P::OrderOrderedItemsFont),
        FontKey<P>(kMain, "OrderTotalSummaryFont", &P::OrderTotalSummaryFont),
        FontKey<P>(kMain, "OrderGrandTotalFont", &P::OrderGrandTotalFont),
        FontKey<P>(kMain, "OrderFlaggedItemsFont", &P::OrderFlaggedItemsFont),
        // Order window: fields and buttons
        BoolKey<P>(kMain, "ShowItemCodeField", &P::ShowItemCodeField, true),
        BoolKey<P>(kMain, "ShowDiscountField", &P::ShowDiscountField, true),
        BoolKey<P>(kMain, "ShowChooseDiscount", &P::ShowChooseDiscount, true),
        BoolKey<P>(kMain, "CanTypeDiscount", &P::CanTypeDiscount, true),
        BoolKey<P>(kMain, "AllowCurrencyDiscounts", &P::AllowCurrencyDiscounts, true),
        BoolKey<P>(kMain, "ShowChitNumber", &P::ShowChitNumber, false),
        BoolKey<P>(kMain, "ShowDailyTotals", &P::ShowDailyTotals, false),
        BoolKey<P>(kMain, "ShowChooseWaitress", &P::ShowChooseWaitress, false),
        BoolKey<P>(kMain, "AwaysNewOrder", &P::AwaysNewOrder, false),
        BoolKey<P>(kMain, "ShowOpenCashDrawer", &P::ShowOpenCashDrawer, true),
        BoolKey<P>(kMain, "OnlyAdminsOpenCashDrawer", &P::OnlyAdminsOpenCashDrawer, false),
        BoolKey<P>(kMain, "ShowNoteItem", &P::ShowNoteItem, true),
        BoolKey<P>(kMain, "OnlyAdminsCanNoteItem", &P::OnlyAdminsCanNoteItem, true),
        BoolKey<P>(kMain, "ShowChangePrice", &P::ShowChangePrice, true),
        BoolKey<P>(kMain, "OnlyAdminsCanChangePrice", &P::OnlyAdminsCanChangePrice, true),
        BoolKey<P>(kMain, "ShowChangeQty", &P::ShowChangeQty, true),
        BoolKey<P>(kMain, "CPAllowNegativePrices", &P::CPAllowNegativePrices, false),
        BoolKey<P>(kMain, "ShowRefundItem", &P::ShowRefundItem, true),
        BoolKey<P>(kMain, "OnlyAdminsCanRefundItem", &P::OnlyAdminsCanRefundItem, true),
        BoolKey<P>(kMain, "ShowRemoveItem", &P::ShowRemoveItem, true),
        BoolKey<P>(kMain, "OnlyAdminsCanRemoveItem", &P::OnlyAdminsCanRemoveItem, true),
        BoolKey<P>(kMain, "RemoveAllItemsOnePress", &P::RemoveAllItemsOnePress, false),
        BoolKey<P>(kMain, "CanRemoveNotifiedItems", &P::CanRemoveNotifiedItems, true),
        BoolKey<P>(kMain, "ShowRemoveModifier", &P::ShowRemoveModifier, true),
        BoolKey<P>(kMain, "OnlyAdminsCanRemoveModifier", &P::OnlyAdminsCanRemoveModifier, true),
        // Program
        BoolKey<P>(kMain, "ShowFlaggedOrders", &P::ShowFlaggedOrders, false),
        BoolKey<P>(kMain, "UseTables", &P::UseTables, true),
        BoolKey<P>(kMain, "UseWebServer", &P::UseWebServer, false),
        BoolKey<P>(kMain, "ShowHelpButtons", &P::ShowHelpButtons, true),
        // Order window: item buttons and invoices
        IntKey<P>(kMain, "WindowAfterCloseOrder", &P::WindowAfterCloseOrder, 0),
        BoolKey<P>(kMain, "UseSalesLocations", &P::UseSalesLocations, false),
        BoolKey<P>(kMain, "ShowItemBtnsLeft", &P::ShowItemBtnsLeft, false),
        BoolKey<P>(kMain, "ShowItemsCats", &P::ShowItemsCats, true),
        BoolKey<P>(kMain, "ShowItemsCatsLeft", &P::ShowItemsCatsLeft, false),
        BoolKey<P>(kMain, "ShowChooseItemQty", &P::ShowChooseItemQty, false),
        BoolKey<P>(kMain, "ClearItemQty", &P::ClearItemQty, false),
        TextKey<P>(kMain, "InvoiceCustomSummary", &P::InvoiceCustomSummary),
        BoolKey<P>(kMain, "UseInvoiceTemplate", &P::UseInvoiceTemplate, false),
        BoolKey<P>(kMain, "AutoPrintInvoice", &P::AutoPrintInvoice, false),
        // Order numbers and totals
        BoolKey<P>(kMain, "AutoResetOrderNo", &P::AutoResetOrderNo, false),
        IntKey<P>(kMain, "OrderNoResetPeriod", &P::OrderNoResetPeriod, 0),
        TextKey<P>(kMain, "OrderNoFormat", &P::OrderNoFormat, "0"),
        FloatKey<P>(kMain, "TotalRoundAmount", &P::TotalRoundAmount, 0),
        IntKey<P>(kMain, "TotalRoundMethod", &P::TotalRoundMethod, 0),
        // Items and inventory
        BoolKey<P>(kMain, "AutoSearchItem", &P::AutoSearchItem, false),
        BoolKey<P>(kMain, "SearchItemName", &P::SearchItemName, false),
        BoolKey<P>(kMain, "AutoSelectTable", &P::AutoSelectTable, true),
        BoolKey<P>(kMain, "UseInventoryModule", &P::UseInventoryModule, true),
        IntKey<P>(kMain, "InvMethod", &P::InvMethod, 0),
        TextKey<P>(kMain, "InvQtyFormat", &P::InvQtyFormat, "0.000"),
        BoolKey<P>(kMain, "AllowSellWithZeroQty", &P::AllowSellWithZeroQty, true),
        BoolKey<P>(kMain, "SpreadDiscount", &P::SpreadDiscount, true),
        BoolKey<P>(kMain, "UnlimitedPropagation", &P::UnlimitedPropagation, false),
        // E-mail
        TextKey<P>(kMain, "EmailFromName", &P::EmailFromName, "<propertyname>"),
        TextKey<P>(kMain, "EmailFromAddress", &P::EmailFromAddress),
        TextKey<P>(kMain, "SMTPServer", &P::SMTPServer),
        TextKey<P>(kMain, "EmailUserName", &P::EmailUserName),
        TextKey<P>(kMain, "EmailPassword", &P::EmailPassword),
        BoolKey<P>(kMain, "EmailDoAuth", &P::EmailDoAuth, false),
        // Barcode reader
        BoolKey<P>(kMain, "UseBarcodeReader", &P::UseBarcodeReader, false),
        TextKey<P>(kMain, "BarcodeReaderLDN", &P::BarcodeReaderLDN),
        BoolKey<P>(kMain, "LoginEmplBarcodeCard", &P::LoginEmplBarcodeCard, false),
        BoolKey<P>(kMain, "UseBarcodeReaderForClientCards", &P::UseBarcodeReaderForClientCards,
                   false),
        BoolKey<P>(kMain, "PriceInBarcode", &P::PriceInBarcode, false),
        IntKey<P>(kMain, "BarcodeDigitsAfterDecimal", &P::BarcodeDigitsAfterDecimal, 4),
        BoolKey<P>(kMain, "BarcodeQtyOne", &P::BarcodeQtyOne, false),
        BoolKey<P>(kMain, "Is18DigitsBarcode", &P::Is18DigitsBarcode, false),
        BoolKey<P>(kMain, "ProcVarLenBarcodes", &P::ProcVarLenBarcodes, false),
        // Card reader
        BoolKey<P>(kMain, "UseMSR", &P::UseMSR, false),
        TextKey<P>(kMain, "MSRLDN", &P::MSRLDN),
        BoolKey<P>(kMain, "LoginEmplSwipeCard", &P::LoginEmplSwipeCard, false),
        BoolKey<P>(kMain, "UseMSRForClientCards", &P::UseMSRForClientCards, false),
        // Caller ID
        BoolKey<P>(kMain, "UseCallerID", &P::UseCallerID, false),
        TextKey<P>(kMain, "CallerIDComPort", &P::CallerIDComPort, "COM1"),
        IntKey<P>(kMain, "CallerIDComSpeed", &P::CallerIDComSpeed, 9600),
        TextKey<P>(kMain, "CallerIDDevice", &P::CallerIDDevice, "modem"),
        TextKey<P>(kMain, "CallerIDInitCmd", &P::CallerIDInitCmd, "AT#CID=1"),
        TextKey<P>(kMain, "ScannerDevice", &P::ScannerDevice),
        // Till, end of day and reports
        IntKey<P>(kMain, "TillLocation", &P::TillLocation, 0),
        BoolKey<P>(kMain, "TillStartServer", &P::TillStartServer, false),
        BoolKey<P>(kMain, "ShowListOfOrders", &P::ShowListOfOrders, false),
        BoolKey<P>(kMain, "XZOutShowOrderTypesForPayMeth", &P::XZOutShowOrderTypesForPayMeth,
                   false),
        BoolKey<P>(kMain, "XZOutShowDepositsForPayMeth", &P::XZOutShowDepositsForPayMeth, false),
        IntKey<P>(kMain, "ZOutPrintMode", &P::ZOutPrintMode, 0),
        // Login, bills and order buttons
        BoolKey<P>(kMain, "LoginByPasswordOnly", &P::LoginByPasswordOnly, false),
        BoolKey<P>(kMain, "PrintBillsForCashOrders", &P::PrintBillsForCashOrders, false),
        BoolKey<P>(kMain, "AskForPrintBill", &P::AskForPrintBill, false),
        BoolKey<P>(kMain, "GroupSameItems", &P::GroupSameItems, true),
        BoolKey<P>(kMain, "ShowOrderTypeButton", &P::ShowOrderTypeButton, true),
        BoolKey<P>(kMain, "ShowClientTypeButton", &P::ShowClientTypeButton, false),
        BoolKey<P>(kMain, "ShowTaxFreeButton", &P::ShowTaxFreeButton, true),
        BoolKey<P>(kMain, "ShowPrintBillButton", &P::ShowPrintBillButton, true),
        BoolKey<P>(kMain, "ShowPrintInvoiceButton", &P::ShowPrintInvoiceButton, true),
        BoolKey<P>(kMain, "ShowDocProduced", &P::ShowDocProduced, true),
        // Clients and payment
        TextKey<P>(kMain, "ClientTypeOrderNoFormat", &P::ClientTypeOrderNoFormat, "0"),
        BoolKey<P>(kMain, "UseClientAccounts", &P::UseClientAccounts, true),
        IntKey<P>(kMain, "DefaultCAccountLimit", &P::DefaultCAccountLimit, 0),
        BoolKey<P>(kMain, "ClearAmountPaid", &P::ClearAmountPaid, false),
        BoolKey<P>(kMain, "ClearAmountPaidCash", &P::ClearAmountPaidCash, false),
        BoolKey<P>(kMain, "AlwaysMultiPayments", &P::AlwaysMultiPayments, false),
        BoolKey<P>(kMain, "AutoChooseDefPmntMethod", &P::AutoChooseDefPmntMethod, true),
        BoolKey<P>(kMain, "ShowMoreButton", &P::ShowMoreButton, true),
        BoolKey<P>(kMain, "ShowBackupDataOption", &P::ShowBackupDataOption, true),
        BoolKey<P>(kMain, "ShowUploadSalesDataOption", &P::ShowUploadSalesDataOption, false),
        // Card gateways
        BoolKey<P>(kMain, "ProcessCreditCards", &P::ProcessCreditCards, false),
        IntKey<P>(kMain, "CCGateway", &P::CCGateway, 0),
        BoolKey<P>(kMain, "ReadCardsByMSR", &P::ReadCardsByMSR, true),
        BoolKey<P>(kMain, "CCAllowManualEntry", &P::CCAllowManualEntry, true),
        BoolKey<P>(kMain, "CCAcceptOffline", &P::CCAcceptOffline, false),
        TextKey<P>(kMain, "CCAPILoginID", &P::CCAPILoginID),
        TextKey<P>(kMain, "CCTransKey", &P::CCTransKey),
        TextKey<P>(kMain, "CCMarketType", &P::CCMarketType, "2"),
        BoolKey<P>(kMain, "CCIsTestMode", &P::CCIsTestMode, true),
        TextKey<P>(kMain, "CCPOSTtoURL", &P::CCPOSTtoURL, kCCPOSTtoURLDefault),
        TextKey<P>(kMain, "CCMerchantID", &P::CCMerchantID),
        TextKey<P>(kMain, "CCTerminalID", &P::CCTerminalID),
        TextKey<P>(kMain, "CCHostList", &P::CCHostList),
        TextKey<P>(kMain, "CCClientServerPassword", &P::CCClientServerPassword),
        TextKey<P>(kMain, "CCPadType", &P::CCPadType, "None"),
        TextKey<P>(kMain, "CCSecureDevice", &P::CCSecureDevice, "PDC2"),
        IntKey<P>(kMain, "CCCOMPort", &P::CCCOMPort, 0),
        // Business day and item custom fields
        IntKey<P>(kMain, "MidnightMinutes", &P::MidnightMinutes, 0),
        TextKey<P>(kMain, "ItemCField1Name", &P::ItemCField1Name),
        TextKey<P>(kMain, "ItemCField2Name", &P::ItemCField2Name),
        TextKey<P>(kMain, "ItemCField3Name", &P::ItemCField3Name),
        TextKey<P>(kMain, "ItemCField4Name", &P::ItemCField4Name),
        TextKey<P>(kMain, "ItemCField5Name", &P::ItemCField5Name),
        TextKey<P>(kMain, "ItemCField6Name", &P::ItemCField6Name),
        TextKey<P>(kMain, "ItemCField7Name", &P::ItemCField7Name),
        TextKey<P>(kMain, "ItemCField8Name", &P::ItemCField8Name),
        TextKey<P>(kMain, "ItemCField9Name", &P::ItemCField9Name),
        // Gift cards, turnover discounts and loyalty
        BoolKey<P>(kMain, "UseGiftCards", &P::UseGiftCards, true),
        BoolKey<P>(kMain, "SetClientDiscountOnTurnover", &P::SetClientDiscountOnTurnover, false),
        TextKey<P>(kMain, "TurnoverDiscount", &P::TurnoverDiscount),
        BoolKey<P>(kMain, "UseLoyaltyPointsProgram", &P::UseLoyaltyPointsProgram, false),
        IntKey<P>(kMain, "CurrToPointsRate", &P::CurrToPointsRate, 10),
        // Accounting export
        IntKey<P>(kMain, "AccExportType", &P::AccExportType, 0),
        TextKey<P>(kMain, "AccountTax", &P::AccountTax),
        TextKey<P>(kMain, "AccountTax2", &P::AccountTax2),
        TextKey<P>(kMain, "AccountTax3", &P::AccountTax3),
        TextKey<P>(kMain, "AccountTax4", &P::AccountTax4),
        TextKey<P>(kMain, "AccountServiceCharge", &P::AccountServiceCharge),
        TextKey<P>(kMain, "AccountSales", &P::AccountSales),
        TextKey<P>(kMain, "AccountInvAsset", &P::AccountInvAsset),
        TextKey<P>(kMain, "AccountCOGS", &P::AccountCOGS),
        TextKey<P>(kMain, "AccountAR", &P::AccountAR),
        TextKey<P>(kMain, "AccountAP", &P::AccountAP),
        TextKey<P>(kMain, "TaxVendorName", &P::TaxVendorName),
        TextKey<P>(kMain, "Tax2VendorName", &P::Tax2VendorName),
        TextKey<P>(kMain, "Tax3VendorName", &P::Tax3VendorName),
        TextKey<P>(kMain, "Tax4VendorName", &P::Tax4VendorName),
    };
    // The array converts to std::span with its full element count. No size is written by hand, so
    // adding or removing a row needs no other change here.
    return keys;
}

// Members start value-initialised (false, 0, empty, nullopt), which differs from many table
// defaults; for example, the ShowItemCodeField row gives true.
TPrefs::TPrefs() {
    // Without this step a fresh object would keep its {} values. CallerIDComSpeed would be 0
    // instead of the row's 9600, and BarcodeDigitsAfterDecimal would be 0 instead of 4.
    ApplyDefaults(*this, Keys());
}

// Works on this object in place. The rows decide which members change, and how a key absent from
// the store is handled is left to LoadKeys.
void TPrefs::Load(const SettingsStore& store) {
    // Passes *this so that each row's member pointer resolves against this object.
    LoadKeys(store, *this, Keys());
}

// Only the store is filled here. SaveConfigFile is the call that takes a store and writes it to
// the settings file.
void TPrefs::Save(SettingsStore& store) const {
    // Save, Load and the constructor use the same table, so they stay in step when a row is added
    // or removed.
    SaveKeys(store, *this, Keys());
}
