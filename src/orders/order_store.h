#pragma once

// The order store: every operation that creates, numbers, fills, copies, closes and deletes
// sales orders and quotes. Nothing here keeps an order in memory between calls; the order
// window holds the key of the order it shows and passes it in.
//
// Statements run on the workstation's one connection. Single statements auto-commit; the
// changes that must not be left half done (creating an order with its number, copying an
// order, closing/reopening, deleting) run through InTransaction (data/db_transaction.h): in a
// transaction of their own, or under a savepoint of the caller's when one is open.
//
// New keys come from the insert (RETURNING). Order numbers are "the newest order of the kind
// + 1" (or the override); two workstations creating orders at the same moment are kept apart
// by a lock row in DbInfo ('ordernolock') taken inside the insert's transaction.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "core/clock.h"
#include "core/prompts.h"
#include "core/worker_session.h"
#include "data/fb_database.h"
#include "orders/order_totals.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"

// Who works at this workstation and where it sells from: the program's one session.
using TOrderSession = TWorkerSession;

// Order kinds and code values of orders and lines.
enum TOrderType { otQuote = 0, otSalesOrder = 1 };
// SOrder.status: reconciled and z-closed orders have had their payments counted.
enum TOrderStatus { osOpen = 0, osClosed = 1, osReconciled = 2, osZClosed = 3 };
enum TLineStatus { lsNew = 0, lsReopened = 2, lsRefund = 4, lsPaid = 8 };

// Placeholder values of a customer-display event: ("<itemname>", "Milk"), ...
using TDisplayValues = QList<QPair<QString, QString>>;
// The order an event belongs to, as a value under this name (no placeholder, never shown): the
// display reads that order's total while the order window does not know the order yet.
inline constexpr const char* kDisplayOrderId = "orderid";

// The customer display ("pole"). Events are named ("OnNewOrder", "OnAddItemToOrder").
class ICustomerDisplay {
public:
    virtual ~ICustomerDisplay() = default;
    virtual void FireDisplayEvent(const QString& eventCode, const TDisplayValues& values) = 0;
    // False when no event can show anything (no pole, no flagged-items panel): a scan then
    // spares itself reading the figures only an event would show.
    virtual bool ShowsEvents() const { return true; }
};

// A display that shows nothing (a workstation without a pole, and until the devices exist).
class TNoCustomerDisplay : public ICustomerDisplay {
public:
    void FireDisplayEvent(const QString&, const TDisplayValues&) override {}
    bool ShowsEvents() const override { return false; }
};

// A line as the change that wrote it left it: whole when the change added it, only its new
// count when the change added to a line the order had.
struct TLineChange {
    int menuItemId = 0;
    double qty = 0;
    std::optional<TTotalsLine> added;  // a new line, as the totals read it
};

// Recomputes and stores an order's totals after its lines changed.
class IOrderTotalsUpdater {
public:
    virtual ~IOrderTotalsUpdater() = default;
    virtual void Recalculate(int orderId) = 0;
    // After a change of one line (added, its count or price changed, or removed) and nothing
    // else of the order.
    virtual void RecalculateLine(int orderId, int menuItemId) {
        (void)menuItemId;
        Recalculate(orderId);
    }
    // The same, told how the change left the line.
    virtual void RecalculateChangedLine(int orderId, const TLineChange& change) {
        RecalculateLine(orderId, change.menuItemId);
    }
};

// The calls into the inventory ledger. Change type 8 is a sale. The stock reversal of
// DeleteOrder is called while DeleteOrder's transaction is open: an implementation works
// inside the caller's transaction when one is active.
class IStockLedger {
public:
    virtual ~IStockLedger() = default;
    // True when the valued quantity on hand at the current stock location is above qty.
    virtual bool CanRemoveQty(int itemId, double qty) = 0;
    virtual void PostOrderToStock(int orderId) = 0;
    virtual void UnpostOrderFromStock(int orderId) = 0;
    virtual bool SerialInStock(int itemId, int changeType, const QString& serialN) = 0;
    virtual bool ExpDateInStock(int itemId, int changeType, const QDateTime& expDate) = 0;
};

// Further steps that belong to other parts of the program, each optional.
struct TOrderStoreHooks {
    // Asks the worker to clock in when not clocked in (before an item is added).
    std::function<void()> askClockIn;
    // Opens the gift-card window in its "choose for order" mode; the card is linked later to
    // LastAddedLine().
    std::function<void(int orderId)> chooseGiftCardForOrder;
    // The modifier chooser window for a line just added (the prompts' list without it); false
    // when the order turned out closed on another workstation meanwhile.
    std::function<bool(int menuItemId, int modCatId)> chooseModifiers;
    // Closing an order with a client: loyalty points and the turnover discount. They run
    // inside CloseOrder's transaction; an error they raise undoes the close.
    std::function<void(int orderId, int clientId)> recordLoyaltyPoints;
    std::function<void(int clientId)> setClientDiscountOnTurnover;
    // Deleting one order (DeleteOneOrder): gives back what its payments took, as deleting each
    // payment does (gift card balances, spent points), before the rows go. It runs inside the
    // delete's transaction; the charges to client accounts are undone by DeleteOrder itself.
    std::function<void(int orderId)> reverseOrderPayments;
};

// What AddItemToOrder did.
enum class TAddItemOutcome {
    Added,
    ClosedElsewhere,  // the order was closed on another workstation; the window drops it
    ZeroStock,        // message 800 was shown
    Cancelled,        // a serial-number or expiration-date question was cancelled
    UnknownItem       // no item with that key: nothing was added
};

struct TAddItemResult {
    TAddItemOutcome outcome = TAddItemOutcome::Added;
    int menuItemId = 0;
};

// What CloseOrder did. Only Done means the order's state changed.
enum class TCloseOutcome {
    Done,
    ClosedElsewhere,  // closing an order that is no longer open (message 639)
    NotFound,
    Counted,   // reopening or deleting an order with a payment a drawer count or a Z report took
    Failed,    // a database error; nothing was changed (see error)
    CardPaid,  // deleting an order that holds a card payment the gateway processed
    // Closing after payment: the order's total, computed afresh, is not what its payments come
    // to (it was changed on another workstation while the payment was taken). Nothing was
    // changed; total and paid say what was found, error says it to the cashier.
    NotPaid
};

struct TCloseResult {
    TCloseOutcome outcome = TCloseOutcome::Failed;
    QString error;
    double total = 0;  // with NotPaid
    double paid = 0;
    bool Ok() const { return outcome == TCloseOutcome::Done; }
};

// What a change asked at the counter came to.
enum class TAskedChange {
    Done,
    Cancelled,
    ClosedElsewhere  // the order was closed meanwhile: nothing written, message 639 shown
};

// Why an order was not deleted (Counted, CardPaid); empty for the other outcomes.
QString DeleteRefusedText(TCloseOutcome outcome);

// What Change Qty did with a line.
enum class TQtyChange {
    Changed,
    Unchanged,    // the line already has that quantity
    NotPositive,  // 0 or less: taking items back is a refund, with its own rights
    SentLine,     // lowering a line no longer new without CanRemoveNotifiedItems
    NotFound,
    ClosedElsewhere  // the order was closed meanwhile: nothing written
};

// The columns of an item that adding it to an order reads.
struct TOrderItemRow {
    bool found = false;
    QString name;
    double price = 0;
    int modCatId = 0;
    bool chooseHostess = false, askForPrice = false, usePriceSched = false;
    bool serialized = false, hasExpDate = false, isStockItem = false;
    int itemType = 0;
    // What the order's totals read of the item's line.
    bool nonDisc = false, nonTaxable = false;
    std::array<bool, 4> applyTax{};
};

// An item read in one statement with what adding it to an order needs of that order: whether
// it was closed elsewhere and, with GroupSameItems, its first line of the item that was not
// sent yet (0: none; nullopt: not looked up).
struct TItemOnOrder {
    int orderId = 0;
    int itemId = 0;
    TOrderItemRow item;
    bool orderClosed = false;
    std::optional<int> sameLine;
};

// A barcode's item with the quantity and price it carries. qty -1: the code carries no
// quantity (the caller uses its own); price 0: it carries no price, and the price in force
// (its schedule, when the item has one) applies. onOrder: when the lookup was given an order,
// what AddItemAtOnce reads, read by the lookup's own statement.
struct TBarcodeItem {
    bool found = false;
    int itemId = 0;
    double qty = -1;
    double price = 0;
    std::optional<TItemOnOrder> onOrder;
};

// The value carried in the last k digits of a weighed/priced barcode (13/6 codes), decoded
// as FindItemByBarcode does: scaled by BarcodeDigitsAfterDecimal.
double BarcodeValue(const QString& code, const TPrefs& prefs);

// Counters of the statements the store ran and the commits they cost (for the benchmark).
struct TOrderStoreStats {
    int statements = 0;
    int commits = 0;
};

class TOrderStore {
public:
    // The session is read at every call (never copied): a change of location or worker is
    // seen by the next statement.
    TOrderStore(TFbConnection& co, IPrompts& prompts, const IClock& clock, const TPrefs& prefs,
                TOrderSession& session);

    void SetDisplay(ICustomerDisplay* display) { display_ = display; }
    void SetTotals(IOrderTotalsUpdater* totals) { totals_ = totals; }
    IOrderTotalsUpdater* Totals() const { return totals_; }
    void SetLedger(IStockLedger* ledger) { ledger_ = ledger; }
    void SetHooks(TOrderStoreHooks hooks) { hooks_ = std::move(hooks); }
    void SetCurrency(const TCurrencySettings& currency) { currency_ = currency; }

    const TOrderSession& Session() const { return session_; }
    TOrderSession& Session() { return session_; }

    // --- numbering and creation ---

    // The number a new order of the kind would get now: the newest order's number + 1, 1 when
    // there is none, or (AutoResetOrderNo) when the newest was made on an earlier day.
    int NextOrderNo(int orderType);
    // The "Order number change" command: the next order created takes this number.
    void SetNextOrderNoOverride(int orderNo) { nextOrderNoOverride_ = orderNo; }
    int NextOrderNoOverride() const { return nextOrderNoOverride_; }
    // Inserts an open order for this worker and workstation; clientId 0 means none. Returns
    // its orderid.
    int MakeNewOrder(int orderType, int tableId = 0, int clientId = 0);

    // --- the order's state ---

    // True when the order's row says it is no longer open (status not 0). A row that no
    // longer exists is not "closed elsewhere".
    bool IsClosedElsewhere(int orderId);
    // Shows "This order has already been closed on another workstation." (message 639).
    void ShowClosedElsewhere();
    // Runs change in one transaction that holds the order's row lock, only while the order is
    // open: a close on another workstation waits for the change or has happened, and then
    // nothing is run (false). An order that no longer exists counts as open.
    bool ChangeOpenOrder(int orderId, const std::function<void()>& change);

    // --- items ---

    // The full "add to order" command. orderId 0: a new sales order is made first and
    // orderId set to it; when the order turns out closed elsewhere, orderId becomes 0.
    // price 0: the price in force; qty as given (a serialized item always 1).
    TAddItemResult AddItemToOrder(int& orderId, int itemId, double price, double qty);
    // The common add as one change: the order's state and the item are read, the line is
    // written and the order's totals stored, in the caller's transaction or one of its own,
    // without a question at the counter (messages are left to ReportAdded). nullopt when the
    // item asks something when added (AddItemToOrder then goes step by step); nothing was
    // written then. The clock-in question (AskClockIn) comes before it. read: the item and the
    // order as a lookup in the same transaction read them (FindItemByBarcode given the order);
    // they are read here when it is absent or for another order or item.
    std::optional<TAddItemResult> AddItemAtOnce(int orderId, int itemId, double price, double qty,
                                                const std::optional<TItemOnOrder>& read = {});
    // After AddItemAtOnce committed: shows what the outcome says (message 639 or 800) and keeps
    // the line as LastAddedLine(); orderId becomes 0 when the order was closed elsewhere.
    TAddItemResult ReportAdded(int& orderId, const TAddItemResult& r);
    // The worker who has not clocked in yet is asked before the first item.
    void AskClockIn();
    // Insert-or-merge without questions. price 0: the price in force; an invalid expDate and
    // an empty serialNo mean none. Returns the line's key.
    int AddItemLine(int orderId, int itemId, bool onlyNewLines, double price,
                    const QDateTime& expDate, const QString& serialNo, double qty);
    void SetLineQty(int menuItemId, double qty);
    // Change Qty on a line of the order, within the rules of TQtyChange; the order's totals are
    // stored with the change.
    TQtyChange ChangeLineQty(int orderId, int menuItemId, double qty);
    // Lowers a line by qty, or deletes it (with its modifiers) when nothing would be left, and
    // stores the order's totals with the change. Returns false when the line is not on the
    // order or was left alone (a line no longer new, without allowSentLines or
    // CanRemoveNotifiedItems).
    bool RemoveLineQty(int orderId, int menuItemId, bool allowSentLines, double qty);
    // Moves a whole line, or qty of it, to another order. A part moved keeps what makes the
    // line what it is (price, status, refund link, serial number, modifiers).
    void MoveLineToOrder(int fromOrderId, int menuItemId, int toOrderId, double qty);
    // Asks for a worker and credits the line to that worker.
    TAskedChange AssignHostess(int menuItemId);
    // Asks the line's price ("Change Price") and stores it.
    TAskedChange AskLinePrice(int menuItemId);
    // The price typed into the Change Price field: a number (in the currency's decimal
    // separator or a point), or a code of more than 12 digits carrying a value, which times the
    // item's list price is the price. nullopt when it is neither.
    std::optional<double> ParseAskedPrice(const QString& typed, double listPrice) const;
    // The key of the line most recently inserted by AddItemToOrder.
    int LastAddedLine() const { return lastAddedLine_; }

    // --- modifiers ---

    int AddModifier(int menuItemId, int modifierId, int qty, double price);
    void SetModifierQty(int menuModId, int qty);
    bool RemoveOneModifier(int menuModId);
    // The modifier chooser's Delete: one less of a modifier on the line (from the row holding
    // the most of it; a row of one goes), while the order is open. False when the order was
    // closed meanwhile (nothing written).
    bool TakeOneModifierFromLine(int menuItemId, int modifierId);
    // The modifier chooser's Add: one more of a modifier already on the line, else the
    // modifier at its price in force. Returns the MenuMod key; 0 when the line's order was
    // closed meanwhile (nothing written).
    int AddModifierToLine(int menuItemId, int modifierId);
    // The modifier chooser: offers the category's modifiers until the worker cancels. False
    // when the order was closed meanwhile (message 639 shown).
    bool ChooseModifiers(int menuItemId, int modCatId);

    // --- whole orders ---

    // A quote (or any order) copied into a new sales order with its lines and modifiers.
    int CopyOrder(int orderId);
    // Closes (close = true) or reopens an order, all in one transaction. Closing refuses an
    // order that is no longer open and sells the gift cards chosen for its lines; reopening
    // refuses one with any payment reconciled or z-closed (Counted), also while its order is
    // only partly reconciled. checkPaid (closing after payment): under the order's row lock its
    // totals are computed and stored afresh and compared with its payments; a difference
    // refuses the close (NotPaid).
    TCloseResult CloseOrder(int orderId, bool close, bool checkPaid = false);
    // Deletes an order with its lines, modifiers, payments and account charges, and reverses
    // its stock movements (unless restoreStock is false: the orders of a closed period keep
    // theirs), in one transaction. Database errors reach the caller; then nothing was deleted.
    void DeleteOrder(int orderId, bool restoreStock = true);
    // Delete Order on the order window: the order is deleted only while it is still open
    // (ClosedElsewhere otherwise, nothing deleted), as DeleteOneOrder does.
    TCloseOutcome DeleteOpenOrder(int orderId);
    // Deletes one order at the worker's request: an open order, or (unless onlyOpen) a closed
    // one whose payments no drawer count took yet (Counted otherwise). Its payments are given
    // back as deleting each of them does (reverseOrderPayments and the account charges), the
    // gift cards its lines sell or were chosen for are let go, and the rest is DeleteOrder. A
    // card payment the gateway processed cannot be taken back by deleting it: CardPaid, nothing
    // deleted. Runs in one transaction under the order's row lock.
    TCloseOutcome DeleteOneOrder(int orderId, bool onlyOpen);

    // --- lookups ---

    // With an order (orderId > 0), the same statement also reads what adding the item to that
    // order needs (TBarcodeItem::onOrder), for AddItemAtOnce in the same transaction.
    TBarcodeItem FindItemByBarcode(const QString& code, int orderId = 0);
    // A variable-length numeric code (ProcVarLenBarcodes): the item with exactly that
    // barcode, its price, quantity 1.
    TBarcodeItem FindItemByVarLenBarcode(const QString& code);
    // The item code field: items whose code or barcode is the text, or (with SearchItemName
    // on) whose name contains it, active and for sale. The text is matched as typed: "%" and
    // "_" in it are plain characters.
    QList<int> FindItemsByCode(const QString& text);
    // Its remove mode: the first line of the order whose item has that code or barcode; 0 when
    // none.
    int FindLineByCode(int orderId, const QString& text);
    // The bill line query of an order, lines in the order added (by category first with
    // byCategory). A notification (isBill false) takes only the lines whose category is routed
    // to printer nprinterId, and with onlyNewLines only new ones. mods receives the modifier
    // rows of all the order's lines (MenuMod columns with Modifier.name, .itemid, .barcode),
    // by line and menumodid: the rows of a line are those with its menuitemid.
    void OpenBillItemsQuery(TQuery& bill, TQuery& mods, int orderId, bool isBill = true,
                            bool onlyNewLines = false, bool byCategory = false, int nprinterId = 0);
    // The scheduled price in force now, or defaultPrice. When several schedules match, the
    // narrowest wins: one with a date range before one without, then one with a time
    // range before one without, then the newest (highest key).
    double LookupScheduledPrice(int id, bool isModifier, double defaultPrice);
    // The price in force of an item or a modifier (its schedule when usepricesched is '1').
    double ItemNowPrice(int itemId);
    double ModifierNowPrice(int modifierId);

    TOrderStoreStats& Stats() { return stats_; }

private:
    using TItemRow = TOrderItemRow;
    TItemRow ReadItem(int itemId);
    static TItemRow ItemRow(const TQuery& q);  // from the columns ReadItem reads
    TItemOnOrder ReadItemOnOrder(int orderId, int itemId);
    // A payment of the order (or of its tips) was taken by a drawer count or a Z report.
    bool PaymentsCounted(int orderId);
    // The item asks something at the counter when it is added.
    bool AsksWhenAdded(const TItemRow& item) const;
    // sameLine: the order's line of the item to add to, when the caller has looked it up
    // (0: none), as FindSameLine answers. change, when given: how the line was left (its
    // menuItemId stays 0 when that is not known).
    int AddItemLine(int orderId, int itemId, const TItemRow& item, bool onlyNewLines, double price,
                    const QDateTime& expDate, const QString& serialNo, double qty,
                    std::optional<int> sameLine = std::nullopt, TLineChange* change = nullptr);
    // The order's first line of the item at that price that is no refund (not sent yet, with
    // onlyNewLines), 0 for none.
    int FindSameLine(int orderId, int itemId, bool onlyNewLines, double price);
    void Open(TQuery& q);
    int Exec(TQuery& q);
    // Inside a transaction: locks the order's row until it ends; false when the order is no
    // longer open (a missing row counts as open). LockOpenOrderOfLine: the order of a line.
    bool LockOpenOrder(int orderId);
    bool LockOpenOrderOfLine(int menuItemId);
    // The write of an answer asked about a line, made only while its order is open (message
    // 639 otherwise).
    TAskedChange WriteAfterAsking(int menuItemId, const std::function<void()>& write);
    // Inside CloseOrder's transaction: NotPaid when the payments do not cover the order's
    // total computed afresh, else Done.
    TCloseResult ComparePaidWithTotal(int orderId);
    int ReserveOrderNo(int orderType);
    // The key of a new line, from a block of keys this store reserved on the line generator: a
    // scan then leaves the generator's page alone (one forced page write less per commit),
    // except once a block. Keys stay unique across workstations; a till's lines keep the order
    // they were added in.
    int NextLineId();
    std::optional<QString> AskSerialNo(int itemId);
    std::optional<QDateTime> AskExpDate(int itemId);
    void FireAddItemEvent(int orderId, int itemId, const TItemRow& item, double price);
    QString SalesLocFilter() const;
    QString MoneyText(double value) const;
    template <typename F>
    auto InTransaction(F&& body) -> decltype(body());

    TFbConnection& co_;
    IPrompts& prompts_;
    const IClock& clock_;
    const TPrefs& prefs_;
    TOrderSession& session_;
    TCurrencySettings currency_;
    TNoCustomerDisplay noDisplay_;
    ICustomerDisplay* display_ = &noDisplay_;
    IOrderTotalsUpdater* totals_ = nullptr;
    IStockLedger* ledger_ = nullptr;
    TOrderStoreHooks hooks_;
    int nextOrderNoOverride_ = 0;
    int lastAddedLine_ = 0;
    int nextLineId_ = 0;
    int lastLineId_ = -1;  // the last key of the block reserved
    TOrderStoreStats stats_;
};
