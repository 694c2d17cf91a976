#pragma once

// The order window's workflow: one order (or quote) at a time, its lines and totals, the item
// catalogue by category, the item code field and the commands on lines and on the order.
// Every change is stored at once through the order store; the window (ui/order_window) only
// shows this object's state and forwards what the person at the counter does.

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "clients/client_pricing.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "data/fb_database.h"
#include "orders/order_choosers.h"
#include "orders/order_store.h"
#include "orders/order_totals.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"

// The payment window (taking payment for an order). False when it was cancelled.
class IPaymentTaker {
public:
    virtual ~IPaymentTaker() = default;
    virtual bool TakePayment(int orderId, int clientId, bool isDeposit) = 0;
};

// What the logged-in worker may do here (from the session and its role).
struct TOrderEntryRights {
    bool isAdmin = false;
    bool isCashier = true;
    bool canDeleteOrders = false;
    bool canSplit = false;
    bool canChooseCommission = false;
    bool canReopen = false;
    bool canPrintClosedBills = false;
    bool canSeeDiscountField = false;
};

// Steps that belong to other windows and devices, each optional. A missing print hook counts
// as printing that succeeded without printing anything.
struct TOrderEntryHooks {
    std::function<bool(int orderId)> printBill;
    // The Print Bill command (its questions, the drawer, closing after the bill); without it
    // the command prints through printBill.
    std::function<void(int orderId)> printBillCommand;
    std::function<void(int orderId)> printInvoice;
    // Print Notifications for the order (the new lines to the kitchen printers).
    std::function<void(int orderId)> printNotifications;
    // The clients window in choosing mode: sets the order's client (and its discount).
    std::function<void(int orderId)> chooseClient;
    // The "Discount" dialog (typed, or leading to the predefined list) and the predefined list
    // alone: the new discount, nullopt when cancelled.
    std::function<std::optional<TOrderDiscount>(const TOrderDiscount&)> askDiscount;
    std::function<std::optional<TOrderDiscount>(const TOrderDiscount&)> chooseDiscount;
    // The item search dialog on a text; 0 when cancelled.
    std::function<int(const QString& text)> chooseItem;
    std::function<void(int orderId, int menuItemId)> refundItem;
    std::function<void(int orderId, int menuItemId)> chooseCommission;
    std::function<void(int orderId)> moreActions;
    // A client type that earns commission was set: credit every line (asks for the worker).
    std::function<void(int orderId)> creditClientTypeCommission;
    // With a fiscal printer: registers the order's sale on it, then runs close, so that the
    // order is closed only once its receipt is registered. A device failure, or a
    // registration in doubt (check the fiscal printer), comes back as Failed with the reason;
    // the order then stays open.
    std::function<TCloseResult(int orderId, const std::function<TCloseResult()>& close)>
        closeWithFiscalReceipt;
};

// A category of the current level of the tree.
struct TCategoryRow {
    int itemCatId = 0;
    QString name;
    bool hasChildren = false;
    bool operator==(const TCategoryRow&) const = default;
};

// An item of the selected category, with the price in force now.
struct TCatalogueItem {
    int itemId = 0;
    QString name;
    QString code;
    QString note;
    double nowPrice = 0;
    bool operator==(const TCatalogueItem&) const = default;
};

// A row of the order list: a line, or one of its modifiers (indented name, menuModId set).
struct TOrderLineRow {
    int menuItemId = 0;
    int menuModId = 0;
    int itemId = 0;
    QString name;
    double qty = 0;
    double price = 0;
    double amount = 0;
    int status = 0;
    bool IsModifier() const { return menuModId != 0; }
};

enum class TEntryCommand {
    AddToOrder,
    RemoveItem,
    RemoveModifier,
    ChangeQty,
    ChangePrice,
    RefundItem,
    ChooseCommission,
    Client,
    OrderType,
    ClientType,
    TaxFree,
    Discount,
    DeleteOrder,
    CreateOrder,
    OpenOrder,
    CloseOrder,
    PrintBill,
    PrintInvoice,
    Split,
    MoreActions,
    BackToTop
};

class TOrderEntry {
public:
    TOrderEntry(TFbConnection& co, TOrderStore& store, IPrompts& prompts, const IClock& clock,
                TPrefs& prefs, TMainSettings& main, const TTotalsSettings& totals,
                TOrderEntryRights rights);

    void SetPaymentTaker(IPaymentTaker* taker) { payment_ = taker; }
    void SetHooks(TOrderEntryHooks hooks) { hooks_ = std::move(hooks); }
    TOrderEntryHooks& Hooks() { return hooks_; }
    IPrompts& Prompts() { return prompts_; }
    void SetLedger(IStockLedger* ledger) { ledger_ = ledger; }
    void SetFiscalPrinter(bool configured) { fiscalPrinter_ = configured; }
    void SetDisplay(ICustomerDisplay* display) { display_ = display; }
    // Called after every load and change (the window repaints).
    void SetOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
    // Also called after every load and change, for the owner's commands (the main window's
    // Split, Transfer and Print Bill follow the order shown).
    void SetOnStateChanged(std::function<void()> onState) { onState_ = std::move(onState); }

    // --- entry points ---
    void OpenOrderWindow(int kind, int clientId = 0);
    void ShowOrder(int orderId, int kind, int tableId = 0);
    // The window works on another table from now on and shows its newest open order (after
    // the order was transferred there).
    void ShowTable(int tableId);
    // True while an open sales order (not a quote) is shown: the main window's Split, Transfer
    // and Print Notifications work on it.
    bool HasOpenSalesOrder() const {
        return visible_ && orderId_ != 0 && open_ && kind_ == otSalesOrder;
    }
    // Loads the order the window holds (or the newest open one of its table), or clears.
    void GetOrder();
    void ClearAll();
    // Hiding the window or switching order: stores the header and totals, forgets the order.
    void Leave();
    // Stores header and totals of the open order shown (UpdateAll).
    void UpdateAll();

    // --- state ---
    int OrderId() const { return orderId_; }
    int Kind() const { return kind_; }
    bool IsOpen() const { return open_; }
    bool Visible() const { return visible_; }
    int TableId() const { return tableId_; }
    int ClientId() const { return clientId_; }
    int OrderNo() const { return orderNo_; }
    QString Title() const { return title_; }
    QDateTime StartTime() const { return startTime_; }
    const TOrderTotals& Totals() const { return totals_; }
    QList<TTotalPanelRow> TotalRows() const;
    const QList<TOrderLineRow>& Lines() const { return lines_; }
    // The line the last change of this workflow added or changed (0: none), and a count that
    // grows with each such change: the window puts its cursor on that line, so that a line
    // command after a scan acts on the line just scanned.
    int ChangedLine() const { return changedLine_; }
    int ChangeCount() const { return changeCount_; }
    const TOrderDiscount& Discount() const { return discount_; }
    QString DiscountText() const;
    std::optional<int> OrderTypeId() const { return orderTypeId_; }
    std::optional<int> ClientTypeId() const { return clientTypeId_; }
    int ClientTypeNo() const { return clientTypeNo_; }
    bool IsTaxFree() const { return taxFree_; }
    bool RemoveMode() const { return removeMode_; }
    bool CommandShown(TEntryCommand command) const;
    bool DiscountFieldShown() const;
    // Captions that follow the kind: "Add to Order"/"Add to Quote" and the like.
    QString AddCaption() const;
    QString KindCaption() const;
    QString PrintInvoiceCaption() const;

    // --- categories and items ---
    // The catalogue is read a page at a time: a category of a hundred thousand items costs no
    // more to open, page through or leave than one of thirty. The window sets the page sizes
    // to the tiles that fit its room.
    QList<TCategoryRow> Categories() const { return categories_; }  // the page shown
    int SelectedCategory() const { return selectedCat_; }
    int Level() const { return level_; }  // 0: the top
    // Selects a category; one with children opens its level.
    void ChooseCategory(int itemCatId);
    void BackToTop();
    QList<TCatalogueItem> Items() const { return items_; }  // the page shown
    void ReloadCatalogue();
    // New page sizes (at least 1): the pages shown are read again from their first row. True
    // when a size changed (the window shows the pages again; no change is reported).
    bool SetPageSizes(int categories, int items);
    int CategoryPageSize() const { return catPageSize_; }
    int ItemPageSize() const { return itemPageSize_; }
    bool HasPrevCategoryPage() const { return catPageStarts_.size() > 1; }
    bool HasNextCategoryPage() const { return nextCatStart_.has_value(); }
    void PrevCategoryPage();
    void NextCategoryPage();
    bool HasPrevItemPage() const { return itemPages_.size() > 1; }
    bool HasNextItemPage() const { return nextItemStart_.has_value(); }
    void PrevItemPage();
    void NextItemPage();
    // The position (from 1) of the first item of the page shown in its category.
    int FirstItemPosition() const { return itemPages_.last().position; }

    // --- adding items ---
    // Enter or a digit key in the item list: one at the price in force.
    void ItemListEnter(int itemId);
    // Double click, touch, "Add to Order" with a selected item, dragging: the asked quantity.
    void ItemChosen(int itemId);
    // "Add to Order" without an item list: the item search dialog picks the item.
    void AddToOrderCommand();
    // The code field. Both return true when the field is to be emptied.
    bool CodeTextChanged(const QString& text);
    bool CodeEnter(const QString& text);
    // The program's settings the window shows by (the tile sizes).
    const TMainSettings& Main() const { return main_; }
    // AutoSearchItem: the items whose name holds the text typed so far (two characters or more,
    // not a number), for the code field to offer while typing; empty otherwise.
    QList<TChoice> CodeSuggestions(const QString& text);
    // One of them chosen: added as touching its tile adds it.
    void SuggestionChosen(int itemId);
    // A code from the scanner device (UseBarcodeReader), taken while the window is shown.
    void Scanned(const QString& code);
    // A key on the order list: '-' switches to remove mode, '1'..'9' adds or removes.
    void OrderListKey(int row, QChar key);

    // --- line commands (row of Lines()) ---
    void RemoveItem(int row);
    void RemoveModifier(int row);
    void ChangeQty(int row);
    void ChangePrice(int row);
    void RefundItem(int row);
    void ChooseCommission(int row);

    // --- order commands ---
    void ChooseClient();
    void ChooseOrderType();
    void ChooseClientType();
    void TaxFree();
    void ChooseDiscount();
    void DeleteOrder();
    void SetAddressAndTag(const QString& address, std::optional<int> orderTagId);
    QString Address() const { return address_; }
    std::optional<int> OrderTagId() const { return orderTagId_; }
    // The order tags by name (key, name), for the tag field; read when the window opens.
    const QList<QPair<int, QString>>& OrderTags() const { return tags_; }
    void CreateOrder();
    void OpenOrder();
    // Close Order with payment. True when the order was closed.
    bool CloseOrder();
    void PrintBill();
    void PrintInvoice();
    void MoreActions();

    // The asked quantity ("Choose Item's Quantity" when ShowChooseItemQty is on); cancelling
    // the question gives 1, or nullopt with AskQtyOrCancel.
    double AskQty();
    std::optional<double> AskQtyOrCancel();

private:
    void Changed();
    // The order's lines and totals read again in one read-only transaction. changedLine: the
    // one line a change of this workflow just committed; when it was the only change since
    // the lines were read, only that line is read again.
    void Refresh(int changedLine = 0);
    void ReadOrder();
    void ReadLines(int changedLine);
    // The order's lines as shown (all of them, or the one line and its modifiers).
    QList<TOrderLineRow> LoadLines(int onlyLine = 0);
    int SelectTable();
    bool AddItem(int itemId, double price, double qty);
    // What a code or barcode found: the item, the price it carries (0: the price in force) and
    // the quantity (0 or less: the quantity is asked, or the item is chosen, first); read: what
    // adding it reads, when the lookup read it along.
    struct TFoundItem {
        int itemId = 0;
        double price = 0;
        double qty = 0;
        std::optional<TItemOnOrder> read;
    };
    // A scan or a typed code as one change: lookup finds the item inside the transaction that
    // adds its line and stores the totals; then its outcome is shown and the order read again.
    // False when the add goes step by step (no order yet, a question first, or nothing found):
    // nothing was written, and what lookup found (it always runs once) is for the caller.
    bool AddAtOnce(const std::function<std::optional<TFoundItem>()>& lookup);
    // What follows an add: the order read again (from its start when fresh, or when it was
    // closed elsewhere). True when the line was added.
    bool Added(const TAddItemResult& r, bool fresh);
    void AddBarcode(const QString& code);
    bool RemoveQty(int menuItemId, double qty);
    bool CheckClosedElsewhere();
    // Runs change on the order shown while it is open (TOrderStore::ChangeOpenOrder); when it
    // was closed on another workstation, says so and drops it (false).
    bool ChangeOpenOrder(const std::function<void()>& change);
    // Close Order from taking payment on; again from there when the order's total changed
    // meanwhile.
    bool PayAndClose();
    // Posts a closed order's stock; a failure is logged and shown, and can be tried again.
    void PostClosedOrderToStock(int orderId);
    bool HasLines() const { return open_ && !lines_.isEmpty(); }
    bool AdminRule(bool show, bool onlyAdmins) const;
    const TOrderLineRow* Row(int row) const;
    QString SalesLocFilter() const;
    void BindSalesLoc(TQuery& q) const;
    void LoadItems();
    void LoadTags();

    TFbConnection& co_;
    TOrderStore& store_;
    IPrompts& prompts_;
    const IClock& clock_;
    TPrefs& prefs_;
    TMainSettings& main_;
    const TTotalsSettings& totalsSettings_;
    TOrderEntryRights rights_;
    IPaymentTaker* payment_ = nullptr;
    IStockLedger* ledger_ = nullptr;
    ICustomerDisplay* display_ = nullptr;
    TOrderEntryHooks hooks_;
    bool fiscalPrinter_ = false;
    std::function<void()> onChanged_;
    std::function<void()> onState_;

    int orderId_ = 0;
    int kind_ = otSalesOrder;
    bool open_ = true;
    bool visible_ = false;
    int tableId_ = 0;
    int clientId_ = 0;
    int orderNo_ = 0;
    QString title_;
    QDateTime startTime_;
    TOrderDiscount discount_;
    std::optional<int> orderTypeId_, clientTypeId_, orderTagId_;
    QString address_;
    int clientTypeNo_ = 0;
    bool taxFree_ = false;
    bool removeMode_ = false;
    TOrderTotals totals_;
    QList<TOrderLineRow> lines_;
    int changedLine_ = 0;
    int changeCount_ = 0;
    // The lines as the totals take them, and the transaction that had changed the order's lines
    // last when they were read (none: read them all next time).
    QList<TTotalsLine> totalsLines_;
    std::optional<qint64> linesTx_;

    // Where a page of items starts in the category's order: the sort column's value (null
    // sorts first) and the item key after it. An empty optional: the category's first row.
    struct TItemKey {
        bool isNull = true;
        QString value;
        int itemId = 0;
    };
    void LoadCategories();
    QList<TCatalogueItem> ReadItems(const std::optional<TItemKey>& from, int count,
                                    std::optional<TItemKey>* next);

    QList<TCategoryRow> categories_;
    QList<TCatalogueItem> items_;
    int catPageSize_ = 24, itemPageSize_ = 48;
    // Every page shown since the first one (the last is the page shown), and the first key of
    // the page after it when there is one. A page of items: its first key (none: the
    // category's first row) and the position of its first item in the category (from 1).
    QList<int> catPageStarts_{0};
    std::optional<int> nextCatStart_;
    struct TItemPage {
        std::optional<TItemKey> start;
        int position = 1;
    };
    QList<TItemPage> itemPages_{TItemPage{}};
    std::optional<TItemKey> nextItemStart_;
    QList<QPair<int, QString>> tags_;
    int level_ = 0;
    int parentCat_ = 0;
    int selectedCat_ = 0;
};
