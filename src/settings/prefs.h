#pragma once

#include <optional>
#include <span>

#include <QString>

#include "settings/font_setting.h"
#include "settings/setting_keys.h"
#include "settings/settings_store.h"

// The preferences: every key that the Preferences window edits, all in section "Main". Members
// are named after their keys. A new object holds the defaults (the values a load from an empty
// store gives); Load and Save read and write exactly the keys of Keys(), in its order.
//
// Colours are stored colour values (see font_setting.h); a font that is nullopt means the system's
// default font.
struct TPrefs {
    TPrefs();

    void Load(const SettingsStore& store);
    void Save(SettingsStore& store) const;

    // The key table: section, key, type and default of every member.
    static std::span<const TSettingKey<TPrefs>> Keys();

    // Client accounts are in use.
    bool ClientAccountsInUse() const { return UseClientAccounts; }
    // Length of a full weighed-item barcode (18 or 13) and of its value part at the end
    // (11 or 6).
    int BarcodeLength() const { return Is18DigitsBarcode ? 18 : 13; }
    int BarcodeValueLength() const { return Is18DigitsBarcode ? 11 : 6; }

    // Colours and fonts of the orders list and the order window
    int OrdersOpenSelFillColor{};
    int OrdersOpenNormalFillColor{};
    int OrdersClosedSelFillColor{};
    int OrdersClosedNormalFillColor{};
    int OrderFlaggedItemsColor{};
    std::optional<TFontSpec> OrdersOpenSelFont{};
    std::optional<TFontSpec> OrdersOpenNormalFont{};
    std::optional<TFontSpec> OrdersClosedSelFont{};
    std::optional<TFontSpec> OrdersClosedNormalFont{};
    std::optional<TFontSpec> OrderOrderedItemsFont{};
    std::optional<TFontSpec> OrderTotalSummaryFont{};
    std::optional<TFontSpec> OrderGrandTotalFont{};
    std::optional<TFontSpec> OrderFlaggedItemsFont{};

    // Order window: fields and buttons
    bool ShowItemCodeField{};
    bool ShowDiscountField{};
    bool ShowChooseDiscount{};
    bool CanTypeDiscount{};
    bool AllowCurrencyDiscounts{};
    bool ShowChitNumber{};
    bool ShowDailyTotals{};
    bool ShowChooseWaitress{};
    bool AwaysNewOrder{};
    bool ShowOpenCashDrawer{};
    bool OnlyAdminsOpenCashDrawer{};
    bool ShowNoteItem{};
    bool OnlyAdminsCanNoteItem{};
    bool ShowChangePrice{};
    bool OnlyAdminsCanChangePrice{};
    bool ShowChangeQty{};
    bool CPAllowNegativePrices{};
    bool ShowRefundItem{};
    bool OnlyAdminsCanRefundItem{};
    bool ShowRemoveItem{};
    bool OnlyAdminsCanRemoveItem{};
    bool RemoveAllItemsOnePress{};
    bool CanRemoveNotifiedItems{};
    bool ShowRemoveModifier{};
    bool OnlyAdminsCanRemoveModifier{};

    // Program
    bool ShowFlaggedOrders{};
    bool UseTables{};
    bool UseWebServer{};
    bool ShowHelpButtons{};

    // Order window: item buttons and invoices
    int WindowAfterCloseOrder{};
    bool UseSalesLocations{};
    bool ShowItemBtnsLeft{};
    bool ShowItemsCats{};
    bool ShowItemsCatsLeft{};
    bool ShowChooseItemQty{};
    bool ClearItemQty{};
    QString InvoiceCustomSummary{};
    bool UseInvoiceTemplate{};
    bool AutoPrintInvoice{};

    // Order numbers and totals
    bool AutoResetOrderNo{};
    int OrderNoResetPeriod{};
    QString OrderNoFormat{};
    double TotalRoundAmount{};
    int TotalRoundMethod{};

    // Items and inventory
    bool AutoSearchItem{};
    bool SearchItemName{};
    bool AutoSelectTable{};
    bool UseInventoryModule{};
    int InvMethod{};
    QString InvQtyFormat{};
    bool AllowSellWithZeroQty{};
    bool SpreadDiscount{};
    bool UnlimitedPropagation{};

    // E-mail
    QString EmailFromName{};
    QString EmailFromAddress{};
    QString SMTPServer{};
    QString EmailUserName{};
    QString EmailPassword{};
    bool EmailDoAuth{};

    // Barcode reader
    bool UseBarcodeReader{};
    QString BarcodeReaderLDN{};
    bool LoginEmplBarcodeCard{};
    bool UseBarcodeReaderForClientCards{};
    bool PriceInBarcode{};
    int BarcodeDigitsAfterDecimal{};
    bool BarcodeQtyOne{};
    bool Is18DigitsBarcode{};
    bool ProcVarLenBarcodes{};

    // Card reader
    bool UseMSR{};
    QString MSRLDN{};
    bool LoginEmplSwipeCard{};
    bool UseMSRForClientCards{};

    // Caller ID
    bool UseCallerID{};
    QString CallerIDComPort{};
    int CallerIDComSpeed{};
    QString CallerIDDevice{};
    QString CallerIDInitCmd{};
    // Scanner of the clients window's Scan (its name in the scanner library; empty: the first).
    QString ScannerDevice{};

    // Till, end of day and reports
    int TillLocation{};
    bool TillStartServer{};
    bool ShowListOfOrders{};
    bool XZOutShowOrderTypesForPayMeth{};
    bool XZOutShowDepositsForPayMeth{};
    int ZOutPrintMode{};

    // Login, bills and order buttons
    bool LoginByPasswordOnly{};
    bool PrintBillsForCashOrders{};
    bool AskForPrintBill{};
    bool GroupSameItems{};
    bool ShowOrderTypeButton{};
    bool ShowClientTypeButton{};
    bool ShowTaxFreeButton{};
    bool ShowPrintBillButton{};
    bool ShowPrintInvoiceButton{};
    bool ShowDocProduced{};

    // Clients and payment
    QString ClientTypeOrderNoFormat{};
    bool UseClientAccounts{};
    int DefaultCAccountLimit{};
    bool ClearAmountPaid{};
    bool ClearAmountPaidCash{};
    bool AlwaysMultiPayments{};
    bool AutoChooseDefPmntMethod{};
    bool ShowMoreButton{};
    bool ShowBackupDataOption{};
    bool ShowUploadSalesDataOption{};

    // Card gateways
    bool ProcessCreditCards{};
    int CCGateway{};
    bool ReadCardsByMSR{};
    bool CCAllowManualEntry{};
    bool CCAcceptOffline{};
    QString CCAPILoginID{};
    QString CCTransKey{};
    QString CCMarketType{};
    bool CCIsTestMode{};
    QString CCPOSTtoURL{};
    QString CCMerchantID{};
    QString CCTerminalID{};
    QString CCHostList{};
    QString CCClientServerPassword{};
    QString CCPadType{};
    QString CCSecureDevice{};
    int CCCOMPort{};

    // Business day and item custom fields
    int MidnightMinutes{};
    QString ItemCField1Name{};
    QString ItemCField2Name{};
    QString ItemCField3Name{};
    QString ItemCField4Name{};
    QString ItemCField5Name{};
    QString ItemCField6Name{};
    QString ItemCField7Name{};
    QString ItemCField8Name{};
    QString ItemCField9Name{};

    // Gift cards, turnover discounts and loyalty
    bool UseGiftCards{};
    bool SetClientDiscountOnTurnover{};
    QString TurnoverDiscount{};
    bool UseLoyaltyPointsProgram{};
    int CurrToPointsRate{};

    // Accounting export
    int AccExportType{};
    QString AccountTax{};
    QString AccountTax2{};
    QString AccountTax3{};
    QString AccountTax4{};
    QString AccountServiceCharge{};
    QString AccountSales{};
    QString AccountInvAsset{};
    QString AccountCOGS{};
    QString AccountAR{};
    QString AccountAP{};
    QString TaxVendorName{};
    QString Tax2VendorName{};
    QString Tax3VendorName{};
    QString Tax4VendorName{};
};

// The default address of the first card gateway's XML transactions.
extern const char* const kCCPOSTtoURLDefault;
