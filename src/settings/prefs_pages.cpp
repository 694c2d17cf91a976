/*
 * Describes the Preferences window as data: an ordered list of titled pages with their setting
 * keys, the keys left off every page, captions, fixed choice lists, font character sets and which
 * keys hide their input. Each table is a function-local static, built on the first call and
 * returned by reference, so every caller shares one copy for the rest of the run. A caption comes
 * from an override table or, failing that, from splitting the key at its capitals. TAutostart
 * writes or removes a desktop autostart file, and ApplyPreferences commits the window's working
 * copies only after that step succeeds.
 */
#include "settings/prefs_pages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Reads each C string as Latin-1 and keeps the given order; duplicates are kept too, so a key
// listed twice would show twice on its page.
QStringList Keys(std::initializer_list<const char*> keys) {
    QStringList out;
    for (const char* k : keys) out << QString::fromLatin1(k);
    return out;
}

// Builds prefix + number + suffix for every integer from from to to inclusive, and gives an empty
// list when from is greater than to. Numbered("ItemCField", "Name", 1, 9) yields the nine keys
// ItemCField1Name to ItemCField9Name.
QStringList Numbered(const char* prefix, const char* suffix, int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::fromLatin1(prefix) + QString::number(i) + QString::fromLatin1(suffix);
    return out;
}
}  // namespace

// Pages come in the order the window shows them, and keys in display order within each page. A key
// is matched by its exact spelling against the preference or Main setting it edits and against the
// caption table, so spellings such as AwaysNewOrder must stay as they are.
const std::vector<TPrefsPage>& PrefsPages() {
    static const std::vector<TPrefsPage> pages = {
        {QStringLiteral("Order"), Keys({"AwaysNewOrder",
                                        "WindowAfterCloseOrder",
                                        "GroupSameItems",
                                        "AskForCloseOrder",
                                        "AskForPrintBillAfterCloseOrder",
                                        "CloseOrderAfterPrint",
                                        "PrintBillBeforeCloseOrder",
                                        "PrintBillAfterCloseOrder",
                                        "PrintInvoiceAfterCloseOrder",
                                        "AskForPrintBill",
                                        "PrintBillsForCashOrders",
                                        "LogOffAfterCloseOrder",
                                        "LogOffAfterPrintNotifs",
                                        "OnlyAdminsCanCloseOrder",
                                        "AutoResetOrderNo",
                                        "OrderNoResetPeriod",
                                        "OrderNoFormat",
                                        "TotalRoundAmount",
                                        "TotalRoundMethod",
                                        "UseIndividualTips",
                                        "ApplyWaitressTipsRate",
                                        "UseSalesLocations",
                                        "UseWebServer"})},
        {QStringLiteral("Order Buttons"), Keys({"ShowItemCodeField",
                                                "ShowDiscountField",
                                                "ShowChooseDiscount",
                                                "CanTypeDiscount",
                                                "AllowCurrencyDiscounts",
                                                "ShowOpenCashDrawer",
                                                "OnlyAdminsOpenCashDrawer",
                                                "ShowChangePrice",
                                                "OnlyAdminsCanChangePrice",
                                                "CPAllowNegativePrices",
                                                "ShowChangeQty",
                                                "ShowRefundItem",
                                                "OnlyAdminsCanRefundItem",
                                                "ShowRemoveItem",
                                                "OnlyAdminsCanRemoveItem",
                                                "RemoveAllItemsOnePress",
                                                "CanRemoveNotifiedItems",
                                                "ShowRemoveModifier",
                                                "OnlyAdminsCanRemoveModifier",
                                                "ShowOrderTypeButton",
                                                "ShowClientTypeButton",
                                                "ShowTaxFreeButton",
                                                "ShowPrintBillButton",
                                                "ShowPrintInvoiceButton",
                                                "ShowMoreButton",
                                                "ShowHelpButtons"})},
        {QStringLiteral("Order Details"),
         Keys({"ShowDailyTotals", "ShowDocProduced", "InvoiceCustomSummary", "UseInvoiceTemplate",
               "AutoPrintInvoice", "OrderFlaggedItemsColor"})},
        {QStringLiteral("Item Buttons"),
         Keys({"ShowItemBtnsLeft", "ShowItemsCats", "ShowItemsCatsLeft", "ShowChooseItemQty",
               "ClearItemQty", "AutoSearchItem", "SearchItemName", "SortItemsByName",
               "OrderItemsViewsType", "OrderItemCatsViewsType", "ItemIconWidth",
               "ItemIconHeight"})},
        {QStringLiteral("Orders"),
         Keys({"ShowDeleteOrder", "OnlyAdminsCanDeleteOrder", "ShowRefundOrder", "ShowClosedOrders",
               "WorkerCanSeeOwnOrders", "AdminsCanSeeAllOrders", "OrdersOpenSelFillColor",
               "OrdersOpenNormalFillColor", "OrdersClosedSelFillColor",
               "OrdersClosedNormalFillColor"})},
        {QStringLiteral("Clients"),
         Keys({"UseClientAccounts", "DefaultCAccountLimit", "ClientTypeOrderNoFormat",
               "SetClientDiscountOnTurnover", "TurnoverDiscount"})},
        {QStringLiteral("Payment"), Keys({"Takepayment", "ClearAmountPaid", "ClearAmountPaidCash",
                                          "AlwaysMultiPayments", "AutoChooseDefPmntMethod"})},
        {QStringLiteral("Fonts"),
         Keys({"OrdersOpenSelFont", "OrdersOpenNormalFont", "OrdersClosedSelFont",
               "OrdersClosedNormalFont", "OrderOrderedItemsFont", "OrderTotalSummaryFont",
               "OrderGrandTotalFont", "OrderFlaggedItemsFont"})},
        {QStringLiteral("Shifts"),
         Keys({"AutoClockIn", "AutoClockInOnLogon", "AutoClockOutOnLogoff",
               "OnlyAdminCanSeeAllShifts", "LoginByPasswordOnly"})},
        {QStringLiteral("End of Day"),
         Keys({"MidnightMinutes", "TillStartServer", "ShowBackupDataOption",
               "ShowUploadSalesDataOption", "FTPSite", "FTPPort", "FTPUserName", "FTPUserPassword",
               "FTPRemoteFolder", "FTPFileName"})},
        {QStringLiteral("Items"), Keys({"ShowPropertyName", "ShowPropertyLogo"})},
        {QStringLiteral("Advanced"),
         Keys({"ShowChart", "ShowMoreForNonAdmins", "HideMainMenu", "UseTouchScreen"})},
        {QStringLiteral("Inventory"),
         Keys({"UseInventoryModule", "InvMethod", "InvQtyFormat", "AllowSellWithZeroQty",
               "SpreadDiscount", "UnlimitedPropagation"})},
        {QStringLiteral("E-mail"), Keys({"EmailFromName", "EmailFromAddress", "SMTPServer",
                                         "EmailDoAuth", "EmailUserName", "EmailPassword"})},
        {QStringLiteral("Hardware"),
         Keys({"UseBarcodeReader", "BarcodeReaderLDN", "LoginEmplBarcodeCard",
               "UseBarcodeReaderForClientCards", "PriceInBarcode", "BarcodeDigitsAfterDecimal",
               "BarcodeQtyOne", "Is18DigitsBarcode", "ProcVarLenBarcodes", "UseMSR", "MSRLDN",
               "LoginEmplSwipeCard", "UseMSRForClientCards", "UseCallerID", "CallerIDComPort",
               "CallerIDComSpeed", "CallerIDDevice", "CallerIDInitCmd", "ScannerDevice"})},
        {QStringLiteral("Credit Cards"),
         Keys({"ProcessCreditCards", "CCGateway", "ReadCardsByMSR", "CCAllowManualEntry",
               "CCAcceptOffline", "CCAPILoginID", "CCTransKey", "CCMarketType", "CCIsTestMode",
               "CCPOSTtoURL"})},
        {QStringLiteral("Second Gateway"),
         Keys({"CCMerchantID", "CCTerminalID", "CCHostList", "CCClientServerPassword", "CCPadType",
               "CCSecureDevice", "CCCOMPort"})},
        {QStringLiteral("Reports"),
         Keys({"XZOutShowOrderTypesForPayMeth", "XZOutShowDepositsForPayMeth", "ZOutPrintMode"})},
        {QStringLiteral("Item Custom Fields"), Numbered("ItemCField", "Name", 1, 9)},
        {QStringLiteral("Gift Cards"), Keys({"UseGiftCards"})},
        {QStringLiteral("Loyalty"), Keys({"UseLoyaltyPointsProgram", "CurrToPointsRate"})},
        {QStringLiteral("Accounting"),
         Keys({"AccExportType", "AccountSales", "AccountTax", "AccountTax2", "AccountTax3",
               "AccountTax4", "AccountServiceCharge", "AccountInvAsset", "AccountCOGS", "AccountAR",
               "AccountAP", "TaxVendorName", "Tax2VendorName", "Tax3VendorName",
               "Tax4VendorName"})},
    };
    // C++ runs the static's initialisation only once, even with concurrent first calls, and the
    // reference stays valid until exit.
    return pages;
}

// These keys are on no page. Some, such as PrintNotifsAfterPrintBill, are still members of
// TMainSettings with their own defaults.
const QStringList& PrefsKeysNotOffered() {
    static const QStringList keys =
        Keys({"UseTables", "AutoSelectTable", "ShowChooseWaitress", "ShowChitNumber",
              "ShowFlaggedOrders", "PrintNotifsAfterPrintBill", "PrintNotifsBeforeCloseOrder",
              "ShowNoteItem", "OnlyAdminsCanNoteItem", "TillLocation", "ShowListOfOrders"});
    return keys;
}

// Compares the key exactly and case-sensitively. For a key stored as an integer, the position in
// the list is the stored value. OrderItemCatsViewsType defaults to 2 in TMainSettings, so its list
// opens on "List", while OrderItemsViewsType defaults to 0, "Icons".
QStringList PrefsKeyChoices(const QString& key) {
    if (key == u"WindowAfterCloseOrder")
        return {QStringLiteral("Order"), QStringLiteral("Orders"), QStringLiteral("Clients")};
    if (key == u"OrderNoResetPeriod")
        return {QStringLiteral("Year"), QStringLiteral("Month"), QStringLiteral("Week"),
                QStringLiteral("Day")};
    // Both view-type keys share one list, so the same stored index means the same view for items
    // and for categories.
    if (key == u"OrderItemsViewsType" || key == u"OrderItemCatsViewsType")
        return {QStringLiteral("Icons"), QStringLiteral("Small icons"), QStringLiteral("List"),
                QStringLiteral("Details")};
    if (key == u"TotalRoundMethod") return {QStringLiteral("Nearest"), QStringLiteral("Down")};
    if (key == u"InvMethod")
        return {QStringLiteral("Weighted Average"), QStringLiteral("FIFO"), QStringLiteral("LIFO")};
    if (key == u"CCGateway")
        return {QStringLiteral("Authorize.Net"), QStringLiteral("Datacap NETePay")};
    if (key == u"ZOutPrintMode")
        return {QStringLiteral("Ask"), QStringLiteral("Yes"), QStringLiteral("No")};
    if (key == u"AccExportType")
        return {QStringLiteral("None"), QStringLiteral("Zorvik Accounting"),
                QStringLiteral("QuickBooks")};
    if (key == u"CallerIDDevice") return {QStringLiteral("modem"), QStringLiteral("whozzcalling")};
    return {};
}

// Pairs are kept in ascending order of the stored number; the caption is only for display.
const QList<QPair<int, QString>>& FontCharsets() {
    static const QList<QPair<int, QString>> charsets = {
        {0, QStringLiteral("Western (ANSI)")},
        {1, QStringLiteral("Default")},
        {2, QStringLiteral("Symbol")},
        {77, QStringLiteral("Macintosh")},
        {128, QStringLiteral("Japanese (Shift-JIS)")},
        {129, QStringLiteral("Korean (Hangul)")},
        {130, QStringLiteral("Korean (Johab)")},
        {134, QStringLiteral("Chinese simplified (GB2312)")},
        {136, QStringLiteral("Chinese traditional (Big5)")},
        {161, QStringLiteral("Greek")},
        {162, QStringLiteral("Turkish")},
        {163, QStringLiteral("Vietnamese")},
        {177, QStringLiteral("Hebrew")},
        {178, QStringLiteral("Arabic")},
        {186, QStringLiteral("Baltic")},
        {204, QStringLiteral("Cyrillic")},
        {222, QStringLiteral("Thai")},
        {238, QStringLiteral("Central European")},
        {255, QStringLiteral("OEM")},
    };
    return charsets;
}

// Exact, case-sensitive match against five keys, so a key differing only in case is not hidden.
bool PrefsKeyIsSecret(const QString& key) {
    return key == u"EmailPassword" || key == u"FTPUserPassword" || key == u"CCAPILoginID" ||
           key == u"CCTransKey" || key == u"CCClientServerPassword";
}

// An override wins; any other key gets a caption built from its own letters, so a new key needs an
// entry only when splitting reads badly, as with MSRLDN, which has no lower-case letters and stays
// in one piece.
QString PrefsKeyCaption(const QString& key) {
    static const QHash<QString, QString> special = {
        {QStringLiteral("AwaysNewOrder"),
         QStringLiteral("\"New Order\" always creates a new order")},
        {QStringLiteral("CPAllowNegativePrices"), QStringLiteral("Changed price may be negative")},
        {QStringLiteral("MSRLDN"), QStringLiteral("Card reader device name")},
        {QStringLiteral("BarcodeReaderLDN"), QStringLiteral("Barcode scanner device name")},
        {QStringLiteral("Is18DigitsBarcode"), QStringLiteral("18-digit barcodes")},
        {QStringLiteral("ProcVarLenBarcodes"), QStringLiteral("Process variable-length barcodes")},
        {QStringLiteral("UseMSR"), QStringLiteral("Use card reader")},
        {QStringLiteral("UseMSRForClientCards"),
         QStringLiteral("Use card reader for client cards")},
        {QStringLiteral("SMTPServer"), QStringLiteral("SMTP server")},
        {QStringLiteral("CCAPILoginID"), QStringLiteral("Gateway API login ID")},
        {QStringLiteral("CCPOSTtoURL"), QStringLiteral("Gateway transaction address")},
        {QStringLiteral("CCCOMPort"), QStringLiteral("Card pad serial port (0 for USB)")},
        {QStringLiteral("MidnightMinutes"),
         QStringLiteral("Minutes after midnight when the business day changes")},
        {QStringLiteral("FTPSite"), QStringLiteral("FTP site")},
        {QStringLiteral("FTPPort"), QStringLiteral("FTP port")},
        {QStringLiteral("FTPUserName"), QStringLiteral("FTP user name")},
        {QStringLiteral("FTPUserPassword"), QStringLiteral("FTP password")},
        {QStringLiteral("FTPRemoteFolder"), QStringLiteral("FTP remote folder")},
        {QStringLiteral("FTPFileName"), QStringLiteral("FTP file name")},
        {QStringLiteral("XZOutShowOrderTypesForPayMeth"),
         QStringLiteral("X/Z-out: order types per payment method")},
        {QStringLiteral("XZOutShowDepositsForPayMeth"),
         QStringLiteral("X/Z-out: deposits per payment method")},
        {QStringLiteral("ZOutPrintMode"), QStringLiteral("Print the Z-out on the bill printer")},
        {QStringLiteral("CurrToPointsRate"), QStringLiteral("Currency per loyalty point")},
        {QStringLiteral("AccExportType"), QStringLiteral("Accounting export")},
        {QStringLiteral("OrderNoResetPeriod"), QStringLiteral("Order numbers restart every")},
        {QStringLiteral("OrderItemsViewsType"), QStringLiteral("Item buttons view")},
        {QStringLiteral("OrderItemCatsViewsType"), QStringLiteral("Category buttons view")},
        {QStringLiteral("ItemIconWidth"), QStringLiteral("Item picture width (pixels)")},
        {QStringLiteral("ItemIconHeight"), QStringLiteral("Item picture height (pixels)")},
        {QStringLiteral("UseTouchScreen"),
         QStringLiteral("Touch screen (on-screen keyboard for edit fields)")},
        {QStringLiteral("Takepayment"), QStringLiteral("Show the payment window when closing")},
    };
    // One lookup both tests for an override and returns it.
    if (const auto it = special.constFind(key); it != special.constEnd()) return *it;
    // Split the key at its capitals: "ShowItemCodeField" -> "Show item code field".
    QString out;
    for (int i = 0; i < key.size(); ++i) {
        const QChar c = key[i];
        // A capital starts a word after a lower-case letter or a digit, or as the last capital of
        // a run when a lower-case letter follows. The first character never does, so no leading
        // space appears.
        const bool boundary = i > 0 && c.isUpper() &&
                              (key[i - 1].isLower() || key[i - 1].isDigit() ||
                               (i + 1 < key.size() && key[i + 1].isLower()));
        if (boundary) out += u' ';
        // Only a capital that begins a lower-case word is lowered; other capitals stay, which
        // keeps runs such as ID intact. Digits never start a word: ItemCField1Name becomes "Item C
        // field1 name".
        out += (i > 0 && boundary && i + 1 < key.size() && key[i + 1].isLower()) ? c.toLower() : c;
    }
    return out;
}

// A non-empty folder is used exactly as given, with no separator added or removed.
TAutostart::TAutostart(QString folder) : folder_(std::move(folder)) {
    if (folder_.isEmpty())
        folder_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  QStringLiteral("/autostart");
}

// The file name is fixed, so one folder holds at most one entry for the program.
QString TAutostart::FilePath() const {
    return folder_ + QStringLiteral("/tillora.desktop");
}

// Only existence counts; the content is never read, so an empty or hand-edited file still reports
// enabled.
bool TAutostart::IsEnabled() const {
    return QFileInfo::exists(FilePath());
}

// The folder is made first, even when disabling, so an unusable folder makes both directions
// return false. Once the folder exists, the result is true whether or not the file could be
// removed or written.
bool TAutostart::Set(bool enabled, const QString& executablePath) const {
    if (!QDir().mkpath(folder_)) return false;
    if (!enabled) {
        QFile::remove(FilePath());  // errors while removing are ignored
        return true;
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry as it was.
    QSaveFile f(FilePath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QString exec = executablePath;
        // Backslashes are doubled before quotes are escaped; the other order would double the
        // backslash added in front of each quote. The path a\b"c becomes a\\b\"c inside the quoted
        // Exec value.
        exec.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        const QString text = QStringLiteral(
                                 "[Desktop Entry]\nType=Application\nName=Tillora\n"
                                 "Exec=\"%1\"\nX-GNOME-Autostart-enabled=true\n")
                                 .arg(exec);
        f.write(text.toUtf8());
        f.commit();  // errors while writing are ignored
    }
    return true;
}

// Assignment replaces every member, including keys the window does not show, so the working copies
// must start as copies of the values in use. values.autostart alone decides whether the entry ends
// up present.
bool ApplyPreferences(const TPrefsEditorValues& values, const TAutostart& autostart,
                      const QString& executablePath, TPrefs& prefs, TMainSettings& main) {
    if (!autostart.Set(values.autostart, executablePath)) return false;
    prefs = values.prefs;
    main = values.main;
    return true;
}
