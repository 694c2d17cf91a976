/*
 * Database layer for orders and their lines. It numbers and inserts orders, and adds items either
 * in one transaction or step by step with questions at the counter. It also changes, removes and
 * moves quantities and modifiers, copies, closes, reopens and deletes orders, and looks items up
 * by code or barcode, by price schedule, and for bills. Every write that can cross another
 * workstation first reads the SOrder row "with lock" and checks that the order is still open.
 * Questions are asked outside any transaction, and the write that follows locks and checks again.
 * Open and Exec count statements and commits into stats_, and racing transactions are retried
 * through RacingOptions.
 */
#include "orders/order_store.h"

#include <QRegularExpression>

#include <QVariant>
#include <cmath>

#include "core/messages.h"
#include "core/money.h"
#include "core/trace.h"
#include "data/db_transaction.h"
#include "data/fb_errors.h"

namespace {

// The losing side of two workstations taking the same lock: a row held or changed by another
// transaction, or a duplicate key of an order numbered at the same moment.
bool IsConflict(const EDatabaseError& e) {
    // Both kinds are worth retrying: after the other transaction commits, the same body can
    // succeed, for example by reading the next order number.
    return IsLockConflict(e) || IsDuplicateKey(e);
}

// How often a numbering or closing transaction that lost a lock to another workstation is
// tried again. With twenty tills opening orders at the same moment, twenty tries still let one
// sale in about six hundred lose every time and show the cashier the conflict
// (bench/store_load_bench); a lost try costs a few milliseconds.
constexpr int kLockTries = 60;

// The whole body is run again on a conflict, up to kLockTries times, so a body given these options
// must be safe to repeat from its start. stats is captured by reference and must outlive the
// transaction.
TTxOptions RacingOptions(TOrderStoreStats& stats) {
    TTxOptions opts;
    opts.tries = kLockTries;
    opts.retryOn = IsConflict;
    opts.onCommit = [&stats] { ++stats.commits; };
    return opts;
}

// The numbering lock: one row of DbInfo, written inside the transaction that inserts an order,
// so that a second workstation numbering at the same moment waits for the first to commit.
const char* const kOrderNoLockSql =
    "UPDATE OR INSERT INTO DbInfo (param, val) VALUES ('ordernolock', '') MATCHING (param)";

// Only ASCII 0-9 count, and an empty text is not a number.
bool IsAllDigits(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Tolerance for comparing stored double quantities. Differences at or below it count as equal, so
// 2.9999999999 removed from 3 empties the line.
constexpr double kQtyEpsilon = 1e-9;

// 0 means "none" in the callers, and it is written as SQL null rather than a key of 0.
QVariant NullIfZero(int id) {
    return id ? QVariant(id) : QVariant();
}

}  // namespace

// Reads the last BarcodeValueLength characters as a number scaled by the configured decimals. For
// example, with length 5 and 2 decimals, a code ending in 01234 gives 1234 / 100 = 12.34. A code
// shorter than the length, or one whose tail has a non-digit, gives 0. A length of 0 also gives 0,
// because the empty tail is not all digits. Negative decimals count as 0.
double BarcodeValue(const QString& code, const TPrefs& prefs) {
    const int k = prefs.BarcodeValueLength();
    if (code.size() < k) return 0;
    const QString digits = code.right(k);
    if (!IsAllDigits(digits)) return 0;
    return digits.toDouble() / std::pow(10.0, std::max(0, prefs.BarcodeDigitsAfterDecimal));
}

TOrderStore::TOrderStore(TFbConnection& co, IPrompts& prompts, const IClock& clock,
                         const TPrefs& prefs, TOrderSession& session)
    : co_(co), prompts_(prompts), clock_(clock), prefs_(prefs), session_(session) {}

void TOrderStore::Open(TQuery& q) {
    ++stats_.statements;
    q.Open();
}

// A statement run outside a transaction is counted as a commit of its own. The return value is
// ExecSQL's, which callers use as the number of rows changed.
int TOrderStore::Exec(TQuery& q) {
    ++stats_.statements;
    if (!co_.InTransaction()) ++stats_.commits;
    return q.ExecSQL();
}

// The shared helper, counting the commits of the transactions it starts for the benchmark.
// A body may tell the customer display what it adds (moving a line), so a lost race reaches
// the caller rather than running it twice; the operations that race by nature (numbering,
// copying, closing) use RacingOptions.
template <typename F>
auto TOrderStore::InTransaction(F&& body) -> decltype(body()) {
    // One try only: a lost race reaches the caller, so bodies that do more than write rows, such
    // as firing display events, are not repeated.
    TTxOptions opts;
    opts.tries = 1;
    opts.onCommit = [this] { ++stats_.commits; };
    return ::InTransaction(co_, std::forward<F>(body), opts);
}

QString TOrderStore::MoneyText(double value) const {
    return FormatMoney(value, currency_);
}

// The filter adds a :saleslocid parameter, so every caller that uses it must bind saleslocid
// whenever UseSalesLocations is on.
QString TOrderStore::SalesLocFilter() const {
    return prefs_.UseSalesLocations
               ? QStringLiteral(
                     " and itemid in (select distinct itemid from ITEMSALESLOC where "
                     "saleslocid=:saleslocid) ")
               : QString();
}

namespace {

// ItemRow reads these columns by name, and both ReadItemOnOrder and FindItemByBarcode splice the
// list into their own statements. The list and ItemRow must stay in step.
const char* const kItemColumns =
    "i.name, i.price, i.modcatid, i.choosehostess, i.askforprice, i.usepricesched, "
    "i.serialized, i.hasexpdate, i.isstockitem, i.itemtype, i.nondisc, i.nontaxable, "
    "i.applytax, i.applytax2, i.applytax3, i.applytax4";

// A line of the order to add the item's count to: its first one, not sent to the kitchen yet
// when only new lines count. Ordered by an expression so that the engine walks the order's lines
// (the index on orderid), not the whole primary key.
// item: the item's key in the statement (a parameter, or a column of the query around it);
// price: the price of the count added, likewise. Only a line of that very price counts, and
// never a refund line: a sale and a refund of one item stay lines of their own.
QString SameLineSQL(bool onlyNewLines, QLatin1StringView item = QLatin1StringView(":itemid"),
                    QLatin1StringView price = QLatin1StringView(":price")) {
    // For example, SameLineSQL(true) with the default arguments becomes "... m.itemid=:itemid and
    // m.price=:price and m.refundorderid is null and m.status=0 order by m.menuitemid + 0".
    return QStringLiteral(
               "select first 1 m.menuitemid from MenuItem m where m.orderid=:orderid "
               "and m.itemid=%1 and m.price=%2 and m.refundorderid is null%3 order by "
               "m.menuitemid + 0")
        .arg(item, price, onlyNewLines ? QStringLiteral(" and m.status=0") : QString());
}

}  // namespace

TOrderStore::TItemRow TOrderStore::ReadItem(int itemId) {
    TQuery q(co_, QStringLiteral("select %1 from Item i where i.itemid=:itemid")
                      .arg(QLatin1String(kItemColumns)));
    q.Param("itemid", itemId);
    Open(q);
    return ItemRow(q);
}

// Reads the order's status, the item's columns and, when GroupSameItems is on, the line to add to,
// all in one round trip. rdb$database supplies the single row that both left joins hang on.
TItemOnOrder TOrderStore::ReadItemOnOrder(int orderId, int itemId) {
    // One row whether or not the order and the item exist. The two texts are made once: this
    // runs on every scan.
    auto text = [](bool sameLine) {
        return QStringLiteral(
                   "select o.status as orderstatus, i.itemid, %1%2 from rdb$database "
                   "left join SOrder o on o.orderid=:orderid "
                   "left join Item i on i.itemid=:itemid")
            .arg(QLatin1String(kItemColumns),
                 sameLine ? QStringLiteral(", (%1) as sameline")
                                .arg(SameLineSQL(true, QLatin1StringView(":itemid"),
                                                 QLatin1StringView("i.price")))
                          : QString());
    };
    // Built once per process. Which of the two is used is still decided on each call from
    // GroupSameItems.
    static const QString plainSQL = text(false);
    static const QString sameLineSQL = text(true);
    TQuery q(co_, prefs_.GroupSameItems ? sameLineSQL : plainSQL);
    q.Param("orderid", orderId).Param("itemid", itemId);
    Open(q);
    TItemOnOrder r;
    r.orderId = orderId;
    r.itemId = itemId;
    // orderClosed is true only for a nonzero status.
    r.orderClosed = q.FieldByName("orderstatus").AsInteger() != 0;
    // An unknown item keeps the default TItemRow, whose found flag stays false, and AddItemAtOnce
    // reports UnknownItem from it.
    if (q.FieldByName("itemid").IsNull()) return r;
    r.item = ItemRow(q);
    // A sameline of 0 means the lookup found no line to add to. AddItemLine then inserts a new
    // line without searching again.
    if (prefs_.GroupSameItems) r.sameLine = q.FieldByName("sameline").AsInteger();
    return r;
}

TOrderStore::TItemRow TOrderStore::ItemRow(const TQuery& q) {
    TItemRow r;
    // An empty result leaves found false, and the caller treats the item as unknown.
    if (q.IsEmpty()) return r;
    r.found = true;
    r.name = q.FieldByName("name").AsString();
    r.price = q.FieldByName("price").AsFloat();
    r.modCatId = q.FieldByName("modcatid").AsInteger();
    r.chooseHostess = q.FieldByName("choosehostess").AsString() == "1";
    r.askForPrice = q.FieldByName("askforprice").AsString() == "1";
    r.usePriceSched = q.FieldByName("usepricesched").AsString() == "1";
    r.serialized = q.FieldByName("serialized").AsString() == "1";
    r.hasExpDate = q.FieldByName("hasexpdate").AsString() == "1";
    r.isStockItem = q.FieldByName("isstockitem").AsString() == "1";
    r.itemType = q.FieldByName("itemtype").AsInteger();
    // As the totals read them.
    auto one = [&](const char* column) {
        // This lambda trims before comparing, so a value of "1 " counts as set. The flags above
        // compare the text untrimmed.
        return q.FieldByName(QLatin1String(column)).AsString().trimmed() == u"1";
    };
    r.nonDisc = one("nondisc");
    r.nonTaxable = one("nontaxable");
    r.applyTax = {one("applytax"), one("applytax2"), one("applytax3"), one("applytax4")};
    return r;
}

// --- numbering and creation -------------------------------------------------------------------

int TOrderStore::NextOrderNo(int orderType) {
    // Takes the newest order of this type by key, not by number, so a number typed in through the
    // override continues the sequence.
    TQuery q(co_,
             "select first 1 orderno, sdate from SOrder where ordertype=:ordertype order by "
             "orderid desc");
    q.Param("ordertype", orderType);
    Open(q);
    // The first order of a type is number 1.
    if (q.IsEmpty()) return 1;
    // With AutoResetOrderNo the numbers start again at 1 each day.
    if (prefs_.AutoResetOrderNo && q.FieldByName("sdate").AsDateTime().date() < clock_.Now().date())
        return 1;
    return q.FieldByName("orderno").AsInteger() + 1;
}

// Takes the numbering lock (inside the current transaction) and returns the number.
int TOrderStore::ReserveOrderNo(int orderType) {
    // Writing the DbInfo row makes a second transaction that numbers at the same moment wait, or
    // fail with a conflict that RacingOptions retries. This must run inside the transaction that
    // inserts the order, or the lock is released before the insert.
    TQuery lock(co_, kOrderNoLockSql);
    Exec(lock);
    return NextOrderNo(orderType);
}

int TOrderStore::MakeNewOrder(int orderType, int tableId, int clientId) {
    TraceCheckpoint("mno");
    // The display is told before anything is written, with no values, and it is used without a
    // null check, so it must be set.
    display_->FireDisplayEvent("OnNewOrder", {});

    // Stays null unless the client exists and has a nonzero discount, so a new order without a
    // client, or with a client who has no discount, stores a null discount percentage.
    QVariant discPerc;
    if (clientId) {
        TQuery c(co_, "select disc_perc from client where clientid=:clientid");
        c.Param("clientid", clientId);
        Open(c);
        if (!c.IsEmpty() && c.FieldByName("disc_perc").AsFloat() != 0)
            discPerc = c.FieldByName("disc_perc").AsFloat();
    }

    // The number is reserved and the order inserted in one transaction, and the whole transaction
    // is retried when another workstation took the lock or the same number.
    const int orderId = ::InTransaction(
        co_,
        [&] {
            const int newest = ReserveOrderNo(orderType);
            // A preset number wins over the computed one. The lock is still taken, so numbering by
            // other workstations stays serialised.
            const int orderNo = nextOrderNoOverride_ > 0 ? nextOrderNoOverride_ : newest;
            // A new order starts open with one person and one part, with no end time and not
            // tax-free. Its start time, worker and workstation come from the clock and the
            // session.
            TQuery ins(co_,
                       "INSERT INTO SOrder (orderno, ordertype, tableid, persons, sdate, edate, "
                       "status, workerid, workstationid, partscount, istaxfree, clientid, "
                       "disc_perc) VALUES (:orderno, :ordertype, :tableid, 1, :sdate, NULL, 0, "
                       ":workerid, :workstationid, 1, '0', :clientid, :disc_perc) "
                       "RETURNING orderid");
            ins.Param("orderno", orderNo)
                .Param("ordertype", orderType)
                .Param("tableid", tableId)
                .Param("sdate", clock_.Now())
                .Param("workerid", session_.workerId)
                .Param("workstationid", session_.workstationId)
                .Param("clientid", NullIfZero(clientId))
                .Param("disc_perc", discPerc);
            Exec(ins);
            return ins.FieldByName("orderid").AsInteger();
        },
        RacingOptions(stats_));
    // The override is cleared only after a successful insert. If the transaction throws, it stays
    // for the next order.
    nextOrderNoOverride_ = 0;
    return orderId;
}

// --- the order's state ------------------------------------------------------------------------

bool TOrderStore::IsClosedElsewhere(int orderId) {
    // A plain read without a lock, good only for deciding whether to ask a question. A missing
    // order reads as not closed, and writes check again under LockOpenOrder.
    TQuery q(co_, "select status from SOrder where orderid=:orderid");
    q.Param("orderid", orderId);
    Open(q);
    return !q.IsEmpty() && q.FieldByName("status").AsInteger() != 0;
}

void TOrderStore::ShowClosedElsewhere() {
    prompts_.ShowMessageDialog(
        LookupMessage(639, "This order has already been closed on another workstation."),
        TMsgDlgType::Information, TMsgDlgButtons::OK);
}

// Locks the order's row until the transaction ends. A missing order counts as open and returns
// true, so a write on it goes ahead.
bool TOrderStore::LockOpenOrder(int orderId) {
    TQuery st(co_, "select status from SOrder where orderid=:orderid with lock");
    st.Param("orderid", orderId);
    Open(st);
    return st.IsEmpty() || st.FieldByName("status").AsInteger() == osOpen;
}

// A missing line counts as open and locks nothing. Otherwise the row of the line's order is
// locked.
bool TOrderStore::LockOpenOrderOfLine(int menuItemId) {
    TQuery line(co_, "select orderid from MenuItem where menuitemid=:menuitemid");
    line.Param("menuitemid", menuItemId);
    Open(line);
    return line.IsEmpty() || LockOpenOrder(line.Field(0).AsInteger());
}

// False, without running change, when the order is no longer open. change may run more than once
// when a try loses a lock race, so it must only write rows.
bool TOrderStore::ChangeOpenOrder(int orderId, const std::function<void()>& change) {
    return ::InTransaction(
        co_,
        [&] {
            if (!LockOpenOrder(orderId)) return false;
            change();
            return true;
        },
        RacingOptions(stats_));
}

// --- items ------------------------------------------------------------------------------------

std::optional<QString> TOrderStore::AskSerialNo(int itemId) {
    // Asks until the worker cancels (nullopt) or gives a serial that the ledger has in stock. An
    // empty answer asks again. Without a ledger, any non-empty serial is taken.
    for (;;) {
        auto text = prompts_.AskText("Enter Serial Number", "Serial number:");
        if (!text) return std::nullopt;
        const QString serial = text->trimmed();
        if (serial.isEmpty()) continue;
        if (!ledger_ || ledger_->SerialInStock(itemId, 8, serial)) return serial;
        prompts_.ShowError(LookupMessage(659, "Item with this serial number not found."));
    }
}

std::optional<QDateTime> TOrderStore::AskExpDate(int itemId) {
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The question starts at today's midnight, in the same format the answer is parsed with.
    const QString initial = QDateTime(clock_.Now().date(), QTime(0, 0)).toString(format);
    for (;;) {
        auto text = prompts_.AskText("Enter Expiration Date", "Expiration date:", initial);
        if (!text) return std::nullopt;
        QDateTime when = QDateTime::fromString(text->trimmed(), format);
        // An answer in the full format or a plain ISO date is accepted. Anything else asks again,
        // and only a cancel ends the loop without a date.
        if (!when.isValid()) when = QDateTime(QDate::fromString(text->trimmed(), Qt::ISODate), {});
        if (!when.isValid()) continue;
        if (!ledger_ || ledger_->ExpDateInStock(itemId, 8, when)) return when;
        prompts_.ShowError(LookupMessage(883, "Item with this expiration date not found."));
    }
}

void TOrderStore::AskClockIn() {
    if (hooks_.askClockIn) hooks_.askClockIn();
}

// True when adding the item needs a question at the counter: a serial or expiry date with the
// inventory module, a gift card when its window is hooked, modifiers, a hostess, or a typed price.
// Such items are added step by step.
bool TOrderStore::AsksWhenAdded(const TItemRow& item) const {
    if (prefs_.UseInventoryModule && (item.serialized || item.hasExpDate)) return true;
    if (prefs_.UseGiftCards && item.itemType == 1 && hooks_.chooseGiftCardForOrder) return true;
    return item.modCatId != 0 || item.chooseHostess || item.askForPrice;
}

// The quick path: reads, checks and writes the line in one transaction. nullopt means the item
// asks something, and nothing was written.
std::optional<TAddItemResult> TOrderStore::AddItemAtOnce(int orderId, int itemId, double price,
                                                         double qty,
                                                         const std::optional<TItemOnOrder>& given) {
    auto body = [&]() -> std::optional<TAddItemResult> {
        // A read that came along with the lookup is used only when it is for this very order and
        // item. Otherwise it is read again here.
        const TItemOnOrder read = given && given->orderId == orderId && given->itemId == itemId
                                      ? *given
                                      : ReadItemOnOrder(orderId, itemId);
        if (read.orderClosed) return TAddItemResult{TAddItemOutcome::ClosedElsewhere, 0};
        const TItemRow& item = read.item;
        if (!item.found) return TAddItemResult{TAddItemOutcome::UnknownItem, 0};
        if (AsksWhenAdded(item)) return std::nullopt;
        // Zero stock is refused only with the inventory module on, without AllowSellWithZeroQty,
        // and with a ledger set.
        if (prefs_.UseInventoryModule && !prefs_.AllowSellWithZeroQty && ledger_ &&
            !ledger_->CanRemoveQty(itemId, 0))
            return TAddItemResult{TAddItemOutcome::ZeroStock, 0};
        TLineChange change;
        const int line =
            AddItemLine(orderId, itemId, item, true, price, {}, {}, qty, read.sameLine, &change);
        // When AddItemLine recorded the change (a new line, or a merge whose new quantity was
        // returned), the totals update from it alone. Otherwise the whole line is recalculated.
        if (totals_ && change.menuItemId == line)
            totals_->RecalculateChangedLine(orderId, change);
        else if (totals_)
            totals_->RecalculateLine(orderId, line);
        return TAddItemResult{TAddItemOutcome::Added, line};
    };
    // Inside the caller's transaction (the scan's, which also found the item) it is part of
    // that one change.
    if (co_.InTransaction()) return body();
    // Outside a transaction, the body runs in its own transaction with a single try.
    return InTransaction(body);
}

// The outcome is shown at the counter. A closed order also sets orderId to 0 so the caller drops
// it. UnknownItem and the other outcomes are returned without a message.
TAddItemResult TOrderStore::ReportAdded(int& orderId, const TAddItemResult& r) {
    switch (r.outcome) {
        case TAddItemOutcome::Added:
            lastAddedLine_ = r.menuItemId;
            break;
        case TAddItemOutcome::ClosedElsewhere:
            ShowClosedElsewhere();
            orderId = 0;
            break;
        case TAddItemOutcome::ZeroStock:
            prompts_.ShowError(LookupMessage(
                800, "Cannot add item to order because on hand quantity of item is zero"));
            break;
        default:
            break;
    }
    return r;
}

TAddItemResult TOrderStore::AddItemToOrder(int& orderId, int itemId, double price, double qty) {
    TraceCheckpoint("aito");
    // With no order yet, a new sales order is numbered and inserted first, and it stays whatever
    // the add's outcome turns out to be.
    if (orderId <= 0) orderId = MakeNewOrder(otSalesOrder);
    AskClockIn();
    if (const auto quick = AddItemAtOnce(orderId, itemId, price, qty))
        return ReportAdded(orderId, *quick);

    // Step by step: the item asks something at the counter (a serial number, modifiers, its
    // price, a gift card), and no transaction stays open while a question is on screen.
    if (IsClosedElsewhere(orderId)) {
        ShowClosedElsewhere();
        orderId = 0;
        return {TAddItemOutcome::ClosedElsewhere, 0};
    }
    const TItemRow item = ReadItem(itemId);
    if (!item.found) return {TAddItemOutcome::UnknownItem, 0};
    QString serialNo;
    QDateTime expDate;
    if (prefs_.UseInventoryModule) {
        if (!prefs_.AllowSellWithZeroQty && ledger_ && !ledger_->CanRemoveQty(itemId, 0)) {
            prompts_.ShowError(LookupMessage(
                800, "Cannot add item to order because on hand quantity of item is zero"));
            return {TAddItemOutcome::ZeroStock, 0};
        }
        if (item.serialized) {
            auto serial = AskSerialNo(itemId);
            if (!serial) return {TAddItemOutcome::Cancelled, 0};
            serialNo = *serial;
            // A serialized item is always added as a single unit, whatever quantity was asked.
            qty = 1;
        } else if (item.hasExpDate) {
            auto date = AskExpDate(itemId);
            if (!date) return {TAddItemOutcome::Cancelled, 0};
            expDate = *date;
        }
    }

    // The questions above took their time: the line is written only while the order is still
    // open, under its row lock, and so is every answer asked after it.
    int line = 0;
    // The line is written only if the order is still open under its row lock. This AddItemLine
    // passes no found line, so grouping searches the order itself.
    const bool open = InTransaction([&] {
        if (!LockOpenOrder(orderId)) return false;
        line = AddItemLine(orderId, itemId, item, true, price, expDate, serialNo, qty);
        return true;
    });
    if (!open) {
        ShowClosedElsewhere();
        orderId = 0;
        return {TAddItemOutcome::ClosedElsewhere, 0};
    }
    // Recorded before the gift-card window opens, because that window links the card to this line.
    lastAddedLine_ = line;
    // The gift-card window links the card it sells to LastAddedLine(), so it opens once the
    // line exists.
    if (prefs_.UseGiftCards && item.itemType == 1 && hooks_.chooseGiftCardForOrder)
        hooks_.chooseGiftCardForOrder(orderId);
    bool closed = false;
    if (line > 0) {
        // Each follow-up question writes its answer through its own locked transaction. false or
        // ClosedElsewhere means the order was closed while the question was on screen, and the
        // later questions are skipped.
        if (item.modCatId) closed = !ChooseModifiers(line, item.modCatId);
        if (!closed && item.chooseHostess)
            closed = AssignHostess(line) == TAskedChange::ClosedElsewhere;
        if (!closed && item.askForPrice)
            closed = AskLinePrice(line) == TAskedChange::ClosedElsewhere;
    }
    if (closed) {
        orderId = 0;
        // The line was written and is still returned, but orderId is cleared so the caller drops
        // the order.
        return {TAddItemOutcome::ClosedElsewhere, line};
    }
    // After questions that may have added modifiers or changed the price, the whole order is
    // recalculated rather than one line.
    if (totals_) totals_->Recalculate(orderId);
    return {TAddItemOutcome::Added, line};
}

int TOrderStore::AddItemLine(int orderId, int itemId, bool onlyNewLines, double price,
                             const QDateTime& expDate, const QString& serialNo, double qty) {
    // Reads the item first, then adds it as the full overload does.
    return AddItemLine(orderId, itemId, ReadItem(itemId), onlyNewLines, price, expDate, serialNo,
                       qty);
}

int TOrderStore::FindSameLine(int orderId, int itemId, bool onlyNewLines, double price) {
    TQuery find(co_, SameLineSQL(onlyNewLines));
    find.Param("orderid", orderId).Param("itemid", itemId).Param("price", price);
    Open(find);
    // 0 when the order has no line that qualifies.
    return find.IsEmpty() ? 0 : find.Field(0).AsInteger();
}

int TOrderStore::AddItemLine(int orderId, int itemId, const TItemRow& item, bool onlyNewLines,
                             double price, const QDateTime& expDate, const QString& serialNo,
                             double qty, std::optional<int> sameLine, TLineChange* change) {
    if (!item.found) return -1;

    // Only a plain item can add its count to an existing line. An item with modifiers, a hostess,
    // an asked or scheduled price, a serial, an expiry date, or item type 1 always gets a new
    // line.
    const bool mergeable = prefs_.GroupSameItems && item.modCatId == 0 && !item.chooseHostess &&
                           !item.askForPrice && !item.usePriceSched && !item.serialized &&
                           !item.hasExpDate && item.itemType != 1;
    if (mergeable) {
        // A line the lookup found has the item's own price.
        const double addPrice = price != 0 ? price : item.price;
        const int line = sameLine && addPrice == item.price
                             ? *sameLine
                             : FindSameLine(orderId, itemId, onlyNewLines, addPrice);
        if (line != 0) {
            // One statement, so that two workstations adding to one line both count.
            TQuery up(co_,
                      "UPDATE MenuItem SET qty = qty + :qty WHERE menuitemid = :menuitemid "
                      "RETURNING qty");
            up.Param("qty", qty).Param("menuitemid", line);
            // change is filled only when exactly one row was updated and the new total came back.
            // Otherwise the caller sees an unchanged change and recalculates the whole line.
            if (Exec(up) == 1 && change && !up.Field(0).IsNull()) {
                change->menuItemId = line;
                change->qty = up.Field(0).AsFloat();
            }
            return line;
        }
    }

    double linePrice = price;
    // A price of 0 means the price in force: the scheduled price when the item uses schedules,
    // otherwise its list price.
    if (linePrice == 0)
        linePrice =
            item.usePriceSched ? LookupScheduledPrice(itemId, false, item.price) : item.price;
    TQuery ins(co_,
               "INSERT INTO MenuItem (menuitemid, orderid, itemid, qty, price, status, serialn, "
               "expdate, addtime) VALUES (:menuitemid, :orderid, :itemid, :qty, :price, 0, "
               ":serialn, :expdate, :addtime) RETURNING menuitemid");
    // The key comes from this store's block of keys rather than from the insert, so the line's key
    // is known without another read.
    ins.Param("menuitemid", NextLineId())
        .Param("orderid", orderId)
        .Param("itemid", itemId)
        .Param("qty", qty)
        .Param("price", linePrice)
        .Param("serialn", serialNo.isEmpty() ? QVariant() : QVariant(serialNo))
        .Param("expdate", expDate.isValid() ? QVariant(expDate) : QVariant())
        .Param("addtime", clock_.Now());
    Exec(ins);
    const int line = ins.FieldByName("menuitemid").AsInteger();
    // Describes the new row as the totals take it, so the totals can add it without reading the
    // line back.
    if (change) {
        change->menuItemId = line;
        change->qty = qty;
        TTotalsLine& added = change->added.emplace();
        added.MenuItemId = line;
        added.Price = linePrice;
        added.Qty = qty;
        added.NonDisc = item.nonDisc;
        added.NonTaxable = item.nonTaxable;
        added.ApplyTax = item.applyTax;
    }
    // Only a newly inserted line tells the customer display. A count added to an existing line
    // returns earlier and fires no event.
    FireAddItemEvent(orderId, itemId, item, linePrice);
    return line;
}

int TOrderStore::NextLineId() {
    constexpr int kBlock = 20;
    // Keys are handed out from blocks of 20. For example, with the generator at 100, gen_id
    // returns 120 and this store hands out 101 to 120 before asking again. Keys left unused when
    // the store goes away are skipped.
    if (nextLineId_ == 0 || nextLineId_ > lastLineId_) {
        // The generator is outside transactions: a block taken in one that is rolled back stays
        // taken, and no key is handed out twice.
        TQuery q(co_,
                 QStringLiteral("select gen_id(GEN_MENUITEMID, %1) from rdb$database").arg(kBlock));
        Open(q);
        lastLineId_ = q.Field(0).AsInteger();
        nextLineId_ = lastLineId_ - kBlock + 1;
    }
    return nextLineId_++;
}

void TOrderStore::FireAddItemEvent(int orderId, int itemId, const TItemRow& item, double price) {
    // Nothing is read for the event when the display shows no events.
    if (!display_->ShowsEvents()) return;
    TDisplayValues values{{"<itemprice>", MoneyText(price)}, {"<itemname>", item.name}};
    // On-hand quantity and cost are summed over the stock changes at the session's stock location.
    // With no rows, the sums are null and neither value is added.
    if (prefs_.UseInventoryModule && item.isStockItem) {
        TQuery q(co_,
                 "select sum(qty) as onhqty, sum(cost*qty) as onhcost from InvChange "
                 "where itemid=:itemid and stocklocid=:stocklocid");
        q.Param("itemid", itemId).Param("stocklocid", session_.stockLocId);
        Open(q);
        if (!q.IsEmpty() && !q.FieldByName("onhqty").IsNull()) {
            values.append({"<itemonhqty>",
                           FormatNumber(q.FieldByName("onhqty").AsFloat(), prefs_.InvQtyFormat)});
            values.append({"<itemonhcost>", MoneyText(q.FieldByName("onhcost").AsFloat())});
        }
    }
    values.append({QLatin1String(kDisplayOrderId), QString::number(orderId)});
    display_->FireDisplayEvent("OnAddItemToOrder", values);
}

// Sets the quantity outright, without a lock. ChangeLineQty calls it under ChangeOpenOrder's lock.
void TOrderStore::SetLineQty(int menuItemId, double qty) {
    TQuery q(co_, "UPDATE MenuItem SET qty = :qty WHERE menuitemid = :menuitemid");
    q.Param("qty", qty).Param("menuitemid", menuItemId);
    Exec(q);
}

TQtyChange TOrderStore::ChangeLineQty(int orderId, int menuItemId, double qty) {
    // Zero, negative and NaN quantities are all refused here, because !(qty > 0) is true for each
    // of them.
    if (!(qty > 0)) return TQtyChange::NotPositive;
    TQuery q(co_,
             "select qty, status from MenuItem where menuitemid=:menuitemid and "
             "orderid=:orderid");
    q.Param("menuitemid", menuItemId).Param("orderid", orderId);
    Open(q);
    if (q.IsEmpty()) return TQtyChange::NotFound;
    const double current = q.FieldByName("qty").AsFloat();
    // For example, asking for 2 on a line of 2.0000000001 reports Unchanged and writes nothing.
    if (std::fabs(qty - current) <= kQtyEpsilon) return TQtyChange::Unchanged;
    // Lowering a line already sent takes back what the kitchen was told to make, as
    // removing it would.
    if (qty < current && !prefs_.CanRemoveNotifiedItems &&
        q.FieldByName("status").AsInteger() != lsNew)
        return TQtyChange::SentLine;
    // The first read was unlocked. The write happens only while the order is still open, and is
    // retried on a lost lock.
    const bool open = ChangeOpenOrder(orderId, [&] {
        SetLineQty(menuItemId, qty);
        if (totals_) totals_->RecalculateLine(orderId, menuItemId);
    });
    return open ? TQtyChange::Changed : TQtyChange::ClosedElsewhere;
}

// Lowers a line by qty, or deletes it when nothing would remain. For example, removing 1 from 3
// leaves 2, while removing 1 from 1 (or 5 from 3) deletes the line. False means the order is no
// longer open, the line is not on this order, or a line already sent may not be lowered.
bool TOrderStore::RemoveLineQty(int orderId, int menuItemId, bool allowSentLines, double qty) {
    // The line is read under the order's row lock, which every change of the order's lines
    // waits for (their triggers mark the order's row), and its count is lowered in SQL: an
    // addition another workstation made at the same moment is counted, not written over.
    return ::InTransaction(
        co_,
        [&] {
            if (!LockOpenOrder(orderId)) return false;
            TQuery q(co_,
                     "select m.qty, m.status, i.itemtype from MenuItem m left join Item i on "
                     "i.itemid=m.itemid where m.menuitemid=:menuitemid and m.orderid=:orderid");
            q.Param("menuitemid", menuItemId).Param("orderid", orderId);
            Open(q);
            if (q.IsEmpty()) return false;
            // allowSentLines skips the sent-line rule, as moving a part of a line between orders
            // needs.
            if (!allowSentLines && !prefs_.CanRemoveNotifiedItems &&
                q.FieldByName("status").AsInteger() != lsNew)
                return false;
            if (q.FieldByName("qty").AsFloat() - qty > kQtyEpsilon) {
                TQuery up(co_,
                          "UPDATE MenuItem SET qty = qty - :qty WHERE menuitemid = :menuitemid");
                up.Param("qty", qty).Param("menuitemid", menuItemId);
                Exec(up);
                if (totals_) totals_->RecalculateLine(orderId, menuItemId);
                return true;
            }
            // Read before the line is deleted, so a gift card sold on it can be freed afterwards.
            const bool giftCard = q.FieldByName("itemtype").AsInteger() == 1;
            // The line's modifiers go with it; nothing else refers to them.
            TQuery mods(co_, "DELETE FROM MenuMod WHERE menuitemid = :menuitemid");
            mods.Param("menuitemid", menuItemId);
            Exec(mods);
            TQuery del(co_, "DELETE FROM MenuItem WHERE menuitemid = :menuitemid");
            del.Param("menuitemid", menuItemId);
            Exec(del);
            if (prefs_.UseGiftCards && giftCard) {
                TQuery card(co_,
                            "update giftcard set sdate=null, soitemid=null where "
                            "soitemid=:soitemid");
                card.Param("soitemid", menuItemId);
                Exec(card);
            }
            if (totals_) totals_->RecalculateLine(orderId, menuItemId);
            return true;
        },
        RacingOptions(stats_));
}

void TOrderStore::MoveLineToOrder(int fromOrderId, int menuItemId, int toOrderId, double qty) {
    // Keys of 0 or below name no line, and the function does nothing.
    if (menuItemId <= 0) return;
    TQuery q(co_, "select qty from MenuItem where menuitemid=:menuitemid and orderid=:orderid");
    q.Param("menuitemid", menuItemId).Param("orderid", fromOrderId);
    Open(q);
    if (q.IsEmpty()) return;
    const double lineQty = q.FieldByName("qty").AsFloat();

    InTransaction([&] {
        // Only part of the line moves: that part goes to a twin line on the other order or to a
        // copy of this line, and the source is lowered by the same amount. Moving the whole
        // quantity just changes the line's order.
        if (std::abs(qty - lineQty) > kQtyEpsilon) {
            // The part moved is the same line: price, status, refund link, unit and worker go
            // with it (a refund line split in two still refunds the line it refunded). It joins
            // a line of the other order only when that one is its twin.
            int twin = 0;
            // A twin must match item, price, status, refund links and hostess. Neither line may
            // have a serial, an expiry date or modifiers, so joining the two loses nothing.
            if (prefs_.GroupSameItems) {
                TQuery t(co_,
                         "select first 1 t.menuitemid from MenuItem s join MenuItem t on "
                         "t.orderid=:orderid and t.itemid=s.itemid and t.price=s.price and "
                         "t.status is not distinct from s.status and t.refundorderid is not "
                         "distinct from s.refundorderid and t.refundmenuitemid is not distinct "
                         "from s.refundmenuitemid and t.hostessid is not distinct from "
                         "s.hostessid where s.menuitemid=:menuitemid and s.serialn is null and "
                         "s.expdate is null and t.serialn is null and t.expdate is null and not "
                         "exists (select 1 from MenuMod mm where mm.menuitemid=s.menuitemid or "
                         "mm.menuitemid=t.menuitemid) order by t.menuitemid + 0");
                t.Param("orderid", toOrderId).Param("menuitemid", menuItemId);
                Open(t);
                if (!t.IsEmpty()) twin = t.Field(0).AsInteger();
            }
            if (twin != 0) {
                TQuery up(co_, "update MenuItem set qty=qty+:qty where menuitemid=:menuitemid");
                up.Param("qty", qty).Param("menuitemid", twin);
                Exec(up);
            } else {
                // The copy takes a fresh key and every column except order and quantity, and then
                // the source line's modifiers are copied onto it.
                const int newLine = NextLineId();
                TQuery ins(co_,
                           "insert into MenuItem (menuitemid, orderid, itemid, qty, price, status, "
                           "addtime, rcvdtime, fnshtime, cookerid, hostessid, notes, serialn, "
                           "expdate, comrate, refundorderid, refundmenuitemid, refundreason) "
                           "select :newline, :orderid, itemid, :qty, price, status, addtime, "
                           "rcvdtime, fnshtime, cookerid, hostessid, notes, serialn, expdate, "
                           "comrate, refundorderid, refundmenuitemid, refundreason from MenuItem "
                           "where menuitemid=:menuitemid");
                ins.Param("newline", newLine)
                    .Param("orderid", toOrderId)
                    .Param("qty", qty)
                    .Param("menuitemid", menuItemId);
                Exec(ins);
                TQuery mods(co_,
                            "insert into MenuMod (menuitemid, modifierid, qty, price) select "
                            ":newline, modifierid, qty, price from MenuMod where "
                            "menuitemid=:menuitemid order by menumodid + 0");
                mods.Param("newline", newLine).Param("menuitemid", menuItemId);
                Exec(mods);
            }
            // Sent lines are allowed here, because the status moved along with the part and the
            // kitchen was not told anything new.
            RemoveLineQty(fromOrderId, menuItemId, true, qty);
        } else {
            // The whole line keeps its key, so its modifiers, which point to that key, follow it
            // without being touched.
            TQuery mv(co_, "update MenuItem set orderid=:orderid where menuitemid=:menuitemid");
            mv.Param("orderid", toOrderId).Param("menuitemid", menuItemId);
            Exec(mv);
        }
        return 0;
    });
}

TAskedChange TOrderStore::AssignHostess(int menuItemId) {
    TQuery w(co_,
             "select workerid, fname, lname from Worker where ishostess='1' order by fname, lname");
    Open(w);
    // With no hostess workers there is nothing to choose, and the line is left as it is.
    if (w.IsEmpty()) return TAskedChange::Cancelled;
    QStringList names;
    for (w.First(); !w.Eof(); w.Next())
        names << (w.FieldByName("fname").AsString() + " " + w.FieldByName("lname").AsString())
                     .trimmed();
    auto choice = prompts_.AskChoice("Choose Worker", "Worker:", names, 0);
    // Cancelling, or an index outside the rows read, leaves the line unchanged. The index counts
    // rows in the same first-name, last-name order as the names shown.
    if (!choice || *choice < 0 || *choice >= w.RecordCount()) return TAskedChange::Cancelled;
    w.MoveTo(*choice);
    const int workerId = w.FieldByName("workerid").AsInteger();
    return WriteAfterAsking(menuItemId, [&] {
        TQuery up(co_, "update MenuItem set hostessid=:hostessid where menuitemid=:menuitemid");
        up.Param("hostessid", workerId).Param("menuitemid", menuItemId);
        Exec(up);
    });
}

// Turns the typed text into a price, or nullopt when it is not a number.
std::optional<double> TOrderStore::ParseAskedPrice(const QString& typed, double listPrice) const {
    const QString text = typed.trimmed();
    // A code scanned or typed into the field carries a value, as a barcode with a price does:
    // the value times the item's list price, cut to the currency's decimals.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{13,}$"));
    if (digits.match(text).hasMatch()) {
        const double scale = std::pow(10.0, FormatDecimals(currency_.CurrencyFormat));
        // For example, a value of 0.333 on a list price of 10.00 with 2 decimals gives
        // trunc(333.0000001) / 100 = 3.33. The small addend keeps a product such as 332.99999999
        // from dropping a cent.
        return std::trunc(BarcodeValue(text, prefs_) * listPrice * scale + 1e-7) / scale;
    }
    QString number = text;
    // The currency's decimal separator is accepted in place of '.', so "4,50" reads as 4.5 when
    // the separator is a comma.
    number.replace(currency_.DecimalSeparator, u'.');
    bool ok = false;
    const double value = number.toDouble(&ok);
    // Text that is not a number, and infinities, are refused, so the caller shows an error
    // instead.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

TAskedChange TOrderStore::AskLinePrice(int menuItemId) {
    TQuery q(co_,
             "select mi.price, i.price as listprice from MenuItem mi join Item i on i.itemid = "
             "mi.itemid where mi.menuitemid=:menuitemid");
    q.Param("menuitemid", menuItemId);
    Open(q);
    if (q.IsEmpty()) return TAskedChange::Cancelled;
    const double now = q.FieldByName("price").AsFloat();
    // The current price is offered to edit, and a price of 0 shows an empty field.
    const QString shown =
        now == 0 ? QString() : QString::number(now, 'f', FormatDecimals(currency_.CurrencyFormat));
    const auto typed = prompts_.AskText("Change Price", "Price:", shown, false);
    if (!typed) return TAskedChange::Cancelled;
    const auto price = ParseAskedPrice(*typed, q.FieldByName("listprice").AsFloat());
    if (!price) {
        prompts_.ShowError(QStringLiteral("\"%1\" is not a price.").arg(typed->trimmed()));
        return TAskedChange::Cancelled;
    }
    // Negative prices need CPAllowNegativePrices. Without it, the line keeps its price.
    if (*price < 0 && !prefs_.CPAllowNegativePrices) {
        prompts_.ShowError(QStringLiteral("A price cannot be negative."));
        return TAskedChange::Cancelled;
    }
    return WriteAfterAsking(menuItemId, [&] {
        TQuery up(co_, "update MenuItem set price=:price where menuitemid=:menuitemid");
        up.Param("price", *price).Param("menuitemid", menuItemId);
        Exec(up);
    });
}

// Runs write under the lock of the line's order. The write is skipped and message 639 is shown
// when the order is no longer open, and a lost lock race is retried.
TAskedChange TOrderStore::WriteAfterAsking(int menuItemId, const std::function<void()>& write) {
    // While the question was on screen another workstation may have closed the order.
    const bool open = ::InTransaction(
        co_,
        [&] {
            if (!LockOpenOrderOfLine(menuItemId)) return false;
            write();
            return true;
        },
        RacingOptions(stats_));
    if (open) return TAskedChange::Done;
    ShowClosedElsewhere();
    return TAskedChange::ClosedElsewhere;
}

// --- modifiers --------------------------------------------------------------------------------

int TOrderStore::AddModifier(int menuItemId, int modifierId, int qty, double price) {
    // Writes without a lock. Callers that hold the order's lock, such as AddModifierToLine, call
    // it inside their transaction.
    TQuery q(co_,
             "INSERT INTO MenuMod (menuitemid, modifierid, price, qty) VALUES (:menuitemid, "
             ":modifierid, :price, :qty) RETURNING menumodid");
    q.Param("menuitemid", menuItemId)
        .Param("modifierid", modifierId)
        .Param("price", price)
        .Param("qty", qty);
    Exec(q);
    return q.FieldByName("menumodid").AsInteger();
}

void TOrderStore::SetModifierQty(int menuModId, int qty) {
    TQuery q(co_, "UPDATE MenuMod set qty=:qty where menumodid=:menumodid");
    q.Param("qty", qty).Param("menumodid", menuModId);
    Exec(q);
}

bool TOrderStore::RemoveOneModifier(int menuModId) {
    TQuery q(co_, "select qty from MenuMod where menumodid=:menumodid");
    q.Param("menumodid", menuModId);
    Open(q);
    if (q.IsEmpty()) return false;
    // For example, qty 3 becomes 2, while qty 1 (or 0 or less) deletes the row.
    TQuery up(co_, q.FieldByName("qty").AsInteger() < 2
                       ? "delete from MenuMod where menumodid=:menumodid"
                       : "update MenuMod set qty=qty-1 where menumodid=:menumodid");
    up.Param("menumodid", menuModId);
    Exec(up);
    return true;
}

bool TOrderStore::TakeOneModifierFromLine(int menuItemId, int modifierId) {
    return ::InTransaction(
        co_,
        [&] {
            if (!LockOpenOrderOfLine(menuItemId)) return false;
            TQuery q(co_,
                     "select first 1 menumodid from MenuMod where menuitemid = :menuitemid and "
                     "modifierid = :modifierid order by qty desc, menumodid");
            q.Param("menuitemid", menuItemId).Param("modifierid", modifierId);
            Open(q);
            // A line without this modifier changes nothing and still returns true. False comes
            // only from an order that is no longer open.
            if (!q.IsEmpty()) RemoveOneModifier(q.FieldByName("menumodid").AsInteger());
            return true;
        },
        RacingOptions(stats_));
}

int TOrderStore::AddModifierToLine(int menuItemId, int modifierId) {
    // Read once, before the transaction: a retried try uses the same price. An existing row keeps
    // the price it was added at and only gains a unit.
    const double price = ModifierNowPrice(modifierId);
    int id = 0;
    ::InTransaction(
        co_,
        [&] {
            // Cleared on every try, so a key from a rolled-back try is never returned. 0 means the
            // order was no longer open.
            id = 0;
            if (!LockOpenOrderOfLine(menuItemId)) return;
            TQuery q(co_,
                     "select first 1 menumodid from MenuMod where menuitemid=:menuitemid and "
                     "modifierid=:modifierid order by menumodid + 0");
            q.Param("menuitemid", menuItemId).Param("modifierid", modifierId);
            Open(q);
            if (q.IsEmpty()) {
                id = AddModifier(menuItemId, modifierId, 1, price);
                return;
            }
            id = q.FieldByName("menumodid").AsInteger();
            TQuery up(co_, "update MenuMod set qty=qty+1 where menumodid=:menumodid");
            up.Param("menumodid", id);
            Exec(up);
        },
        RacingOptions(stats_));
    return id;
}

bool TOrderStore::ChooseModifiers(int menuItemId, int modCatId) {
    // The hooked modifier window does its own writing. Its false means the order was closed
    // meanwhile.
    if (hooks_.chooseModifiers) {
        if (hooks_.chooseModifiers(menuItemId, modCatId)) return true;
        ShowClosedElsewhere();
        return false;
    }
    TQuery m(co_,
             "select modifierid, name from Modifier where modcatid=:modcatid order by modifierid");
    m.Param("modcatid", modCatId);
    Open(m);
    // A category without modifiers asks nothing, and the line stays as it is.
    if (m.IsEmpty()) return true;
    QStringList names;
    QList<int> ids;
    for (m.First(); !m.Eof(); m.Next()) {
        const int id = m.FieldByName("modifierid").AsInteger();
        ids << id;
        names << QStringLiteral("%1  %2").arg(m.FieldByName("name").AsString(),
                                              MoneyText(ModifierNowPrice(id)));
    }
    for (;;) {
        auto choice = prompts_.AskChoice("Modifiers", "Add a modifier:", names, 0);
        // Each pick adds one unit in its own locked transaction. The list is asked again until it
        // is cancelled or an index outside the list comes back.
        if (!choice || *choice < 0 || *choice >= ids.size()) return true;
        if (AddModifierToLine(menuItemId, ids[*choice]) == 0) {
            ShowClosedElsewhere();
            return false;
        }
    }
}

// --- whole orders -----------------------------------------------------------------------------

int TOrderStore::CopyOrder(int orderId) {
    // Copies an order into a new sales order with a freshly reserved number, and returns the new
    // key.
    TraceCheckpoint("co");
    return ::InTransaction(
        co_,
        [&] {
            // The copy is always numbered as a sales order. ordertype is not in the insert's
            // column list, so the copy does not take the source's type.
            const int orderNo = ReserveOrderNo(otSalesOrder);
            TQuery head(co_,
                        "insert into SOrder (orderno, tableid, persons, sdate, status, "
                        "workerid, subtotal, tax, tax_perc, tips, tips_perc, total, discount, "
                        "disc_perc, address, tax2, tax_perc2, tax3, tax_perc3, tax4, "
                        "tax_perc4, partscount, orderdiscid, disctypeid, clientid, waitressid, "
                        "chit, workstationid, istaxfree) select :orderno, tableid, persons, "
                        "sdate, status, workerid, subtotal, tax, tax_perc, tips, tips_perc, "
                        "total, discount, disc_perc, address, tax2, tax_perc2, tax3, "
                        "tax_perc3, tax4, tax_perc4, partscount, orderdiscid, disctypeid, "
                        "clientid, waitressid, chit, workstationid, '0' from SOrder where "
                        "orderid=:orderid returning orderid");
            head.Param("orderno", orderNo).Param("orderid", orderId);
            Exec(head);
            // A missing source inserts no row, and this abandons the transaction with an error.
            if (head.IsEmpty()) throw EDatabaseError("The order to copy does not exist.");
            const int newId = head.FieldByName("orderid").AsInteger();

            TQuery lines(co_,
                         "select menuitemid, itemid, qty, status, price, hostessid, rcvdtime, "
                         "fnshtime, cookerid from MenuItem where orderid=:orderid order by "
                         "menuitemid");
            lines.Param("orderid", orderId);
            Open(lines);
            // Copied lines take their keys from the insert rather than from NextLineId.
            TQuery ins(co_,
                       "insert into MenuItem (orderid, itemid, qty, status, price, hostessid, "
                       "rcvdtime, fnshtime, cookerid) values (:orderid, :itemid, :qty, "
                       ":status, :price, :hostessid, :rcvdtime, :fnshtime, :cookerid) "
                       "returning menuitemid");
            TQuery mods(co_,
                        "insert into MenuMod (menuitemid, modifierid, qty, price) select "
                        ":newline, modifierid, qty, price from MenuMod where "
                        "menuitemid=:menuitemid order by menumodid + 0");
            for (lines.First(); !lines.Eof(); lines.Next()) {
                ins.Param("orderid", newId);
                // Each column is bound as read, nulls included.
                for (const char* f : {"itemid", "qty", "status", "price", "hostessid", "rcvdtime",
                                      "fnshtime", "cookerid"})
                    ins.Param(f, lines.FieldByName(f).Value());
                Exec(ins);
                mods.Param("newline", ins.FieldByName("menuitemid").AsInteger())
                    .Param("menuitemid", lines.FieldByName("menuitemid").AsInteger());
                Exec(mods);
            }
            return newId;
        },
        RacingOptions(stats_));
}

TCloseResult TOrderStore::ComparePaidWithTotal(int orderId) {
    // The payment window fixed the amount due when it opened; another workstation may have
    // changed the order since. The figures are computed again here, under the row lock, so
    // that the order is closed with the total its payments were compared with.
    if (totals_) totals_->Recalculate(orderId);
    // Recalculated first, inside the close's transaction, so that the figures compared are the
    // ones the order will close with.
    TQuery q(co_,
             "select o.total, (select sum(p.net) from OrderPmnt p where p.orderid=o.orderid and "
             "p.paidforid=0) as paid from SOrder o where o.orderid=:orderid");
    q.Param("orderid", orderId);
    Open(q);
    TCloseResult r{TCloseOutcome::Done, {}};
    if (q.IsEmpty()) return r;
    r.total = q.FieldByName("total").AsFloat();
    r.paid = q.FieldByName("paid").AsFloat();
    // For example, a total of 20.00 against 19.50 paid leaves 0.50 after currency rounding, so the
    // order is not closed and the message shows both figures. A missing order counts as Done.
    if (currency_.Round(r.total - r.paid) == 0) return r;
    r.outcome = TCloseOutcome::NotPaid;
    r.error = QStringLiteral(
                  "This order was changed on another workstation: its total is now %1 and the "
                  "payments taken come to %2. Please take payment of the difference.")
                  .arg(MoneyText(r.total), MoneyText(r.paid));
    return r;
}

// close true closes the order and false reopens it. checkPaid compares the payments with a freshly
// computed total before closing. Every failure comes back as an outcome rather than an exception.
TCloseResult TOrderStore::CloseOrder(int orderId, bool close, bool checkPaid) {
    TraceCheckpoint(close ? "cloc" : "cloo");
    try {
        return ::InTransaction(
            co_,
            [&]() -> TCloseResult {
                // Re-read the order's state under a row lock: a second workstation closing the
                // same order waits here and then finds it closed.
                TQuery st(co_,
                          "select status, clientid from SOrder where orderid=:orderid with lock");
                st.Param("orderid", orderId);
                Open(st);
                if (st.IsEmpty()) return {TCloseOutcome::NotFound, {}};
                const int status = st.FieldByName("status").AsInteger();
                // A second close of the same order waits on this lock and then finds a nonzero
                // status.
                if (close && status != osOpen) return {TCloseOutcome::ClosedElsewhere, {}};
                // Reopening after a reconciliation or a Z report would let its payments be
                // counted a second time, also when only some of them were counted yet.
                if (!close &&
                    (status == osReconciled || status == osZClosed || PaymentsCounted(orderId)))
                    return {TCloseOutcome::Counted, {}};
                const int clientId = st.FieldByName("clientid").AsInteger();
                if (close && checkPaid) {
                    TCloseResult paid = ComparePaidWithTotal(orderId);
                    if (!paid.Ok()) return paid;
                }

                TQuery head(co_,
                            "UPDATE SOrder SET status = :status, edate = :edate, "
                            "workstationid = :workstationid WHERE orderid = :orderid");
                // Reopening clears the end time and sets the order back to open, and in both
                // directions the workstation becomes this one.
                head.Param("status", close ? osClosed : osOpen)
                    .Param("edate", close ? QVariant(clock_.Now()) : QVariant())
                    .Param("workstationid", session_.workstationId)
                    .Param("orderid", orderId);
                Exec(head);
                TQuery lines(co_, "UPDATE MenuItem SET status=:status WHERE orderid =:orderid");
                // Every line of the order takes the paid status on close, or the reopened status
                // on reopen, whatever status it had before.
                lines.Param("status", close ? lsPaid : lsReopened).Param("orderid", orderId);
                Exec(lines);
                if (close) {
                    // The gift cards chosen for the order's lines are sold now that it is paid.
                    TQuery cards(co_,
                                 "update giftcard set sdate=:now where sdate is null and soitemid "
                                 "in (select menuitemid from MenuItem where orderid=:orderid)");
                    cards.Param("now", clock_.Now()).Param("orderid", orderId);
                    Exec(cards);
                }
                TQuery pay(co_,
                           "UPDATE OrderPmnt SET status=:status WHERE orderid =:orderid and "
                           "(paidforid=0 or paidforid=1)");
                // Only the order's own payments, those with paidforid 0 or 1, are marked counted
                // on close or uncounted on reopen.
                pay.Param("status", close ? 1 : 0).Param("orderid", orderId);
                Exec(pay);
                // The loyalty and turnover hooks run inside the close's transaction, before the
                // commit, and run again if a lost lock race repeats the body.
                if (close && clientId) {
                    if (prefs_.UseLoyaltyPointsProgram && hooks_.recordLoyaltyPoints)
                        hooks_.recordLoyaltyPoints(orderId, clientId);
                    if (prefs_.SetClientDiscountOnTurnover && hooks_.setClientDiscountOnTurnover)
                        hooks_.setClientDiscountOnTurnover(clientId);
                }
                return {TCloseOutcome::Done, {}};
            },
            RacingOptions(stats_));
    } catch (const EDatabaseError& e) {
        // Database errors are caught first for their own message, and any other standard exception
        // is reported by its text.
        return {TCloseOutcome::Failed, e.Message()};
    } catch (const std::exception& e) {
        return {TCloseOutcome::Failed, QString::fromUtf8(e.what())};
    }
}

// Deletes without checking the order's status. DeleteOneOrder and TransferOrder decide whether a
// delete may happen.
void TOrderStore::DeleteOrder(int orderId, bool restoreStock) {
    TraceCheckpoint("do");
    InTransaction([&] {
        if (ledger_ && restoreStock) {
            // A failed stock reversal is passed over, as before, but leaves nothing half done.
            co_.ExecuteDirect("SAVEPOINT unpost_order");
            try {
                ledger_->UnpostOrderFromStock(orderId);
            } catch (const std::exception&) {
                co_.ExecuteDirect("ROLLBACK TO SAVEPOINT unpost_order");
            }
            co_.ExecuteDirect("RELEASE SAVEPOINT unpost_order");
        }
        // Modifiers go first, because they refer to the lines. Only payments with paidforid 0 or 1
        // are deleted.
        for (const char* sql :
             {"delete from menumod where menuitemid in (select menuitemid from menuitem where "
              "orderid=:orderid)",
              "delete from menuitem where orderid=:orderid",
              "delete from SOrder where orderid=:orderid",
              "delete from OrderPmnt where orderid=:orderid and (OrderPmnt.paidforid=0 or "
              "OrderPmnt.paidforid=1)"}) {
            TQuery q(co_, sql);
            q.Param("orderid", orderId);
            Exec(q);
        }
        // The order's charges to client accounts are undone, for every client charged.
        TQuery sums(co_,
                    "select sum(amount) as sum_amount, clientid from ClientAccount where "
                    "moveorderid=:moveorderid and movetypeid=0 group by clientid");
        sums.Param("moveorderid", orderId);
        Open(sums);
        for (sums.First(); !sums.Eof(); sums.Next()) {
            TQuery bal(co_,
                       "update Client set accountbalance = coalesce(accountbalance, 0) - :amount "
                       "where clientid=:clientid");
            bal.Param("amount", sums.FieldByName("sum_amount").AsFloat())
                .Param("clientid", sums.FieldByName("clientid").Value());
            Exec(bal);
        }
        TQuery del(co_,
                   "delete from ClientAccount where moveorderid=:moveorderid and movetypeid=0");
        del.Param("moveorderid", orderId);
        Exec(del);
        return 0;
    });
}

// A text for the two refusals the worker can act on, and empty for every other outcome.
QString DeleteRefusedText(TCloseOutcome outcome) {
    switch (outcome) {
        case TCloseOutcome::Counted:
            return QStringLiteral(
                "This order's payments have already been counted in a reconciliation or a Z "
                "report. It cannot be deleted.");
        case TCloseOutcome::CardPaid:
            return QStringLiteral(
                "This order has a card payment that was processed. It cannot be deleted; refund "
                "it instead.");
        default:
            return {};
    }
}

TCloseOutcome TOrderStore::DeleteOpenOrder(int orderId) {
    return DeleteOneOrder(orderId, true);
}

// A payment counts as counted when its status says reconciled or Z-closed, or when it already
// carries a Z drawer or site.
bool TOrderStore::PaymentsCounted(int orderId) {
    TQuery q(co_,
             "select first 1 1 from OrderPmnt where orderid=:orderid and (paidforid=0 or "
             "paidforid=1) and (status=:reconciled or status=:zclosed or zdrawerid is not null "
             "or zsiteid is not null)");
    q.Param("orderid", orderId).Param("reconciled", osReconciled).Param("zclosed", osZClosed);
    Open(q);
    return !q.IsEmpty();
}

TCloseOutcome TOrderStore::DeleteOneOrder(int orderId, bool onlyOpen) {
    // The screen that asks may be stale: another workstation may have closed the order and
    // taken its payment meanwhile. The status is re-read under the row lock that a close on
    // another workstation also takes, so the two cannot cross.
    return ::InTransaction(
        co_,
        [&]() -> TCloseOutcome {
            TQuery st(co_, "select status from SOrder where orderid=:orderid with lock");
            st.Param("orderid", orderId);
            Open(st);
            if (st.IsEmpty()) return TCloseOutcome::NotFound;
            const int status = st.FieldByName("status").AsInteger();
            // With onlyOpen, a closed order is refused as ClosedElsewhere. Without it, a closed
            // order may be deleted, but never a reconciled or Z-closed one.
            if (onlyOpen && status != osOpen) return TCloseOutcome::ClosedElsewhere;
            // What a drawer count or a Z report took stays as it was printed.
            if ((status != osOpen && status != osClosed) || PaymentsCounted(orderId))
                return TCloseOutcome::Counted;
            // A processed card payment (an authorisation, or a gateway's transaction on a card
            // method) is money taken from a card: only a refund gives it back.
            TQuery card(co_,
                        "select first 1 1 from OrderPmnt p left join PayOption o on "
                        "o.payoptionid=p.payoptionid where p.orderid=:orderid and "
                        "(p.paidforid=0 or p.paidforid=1) and (coalesce(p.authcode, '')<>'' or "
                        "(coalesce(o.mediatype, 0) not between 1 and 5 and "
                        "coalesce(p.transid, '')<>''))");
            card.Param("orderid", orderId);
            Open(card);
            if (!card.IsEmpty()) return TCloseOutcome::CardPaid;
            // Payments are reversed before the rows are deleted, inside the same locked
            // transaction.
            if (hooks_.reverseOrderPayments) hooks_.reverseOrderPayments(orderId);
            // Gift cards sold on the order's lines become unsold and unlinked, before the lines
            // that link them are deleted.
            TQuery cards(co_,
                         "update giftcard set sdate=null, soitemid=null where soitemid in "
                         "(select menuitemid from MenuItem where orderid=:orderid)");
            cards.Param("orderid", orderId);
            Exec(cards);
            DeleteOrder(orderId);
            return TCloseOutcome::Done;
        },
        RacingOptions(stats_));
}

// --- lookups ----------------------------------------------------------------------------------

TBarcodeItem TOrderStore::FindItemByBarcode(const QString& code, int orderId) {
    TBarcodeItem r;
    // Barcodes are at most 50 characters; a longer text is no barcode of ours.
    if (code.isEmpty() || code.size() > 50) return r;
    const int k = prefs_.BarcodeValueLength();
    // For example, with a value length of 5, a 13-character code is also tried by its first 8
    // characters. A code no longer than the value length has no short form.
    const QString shortCode = code.size() > k ? code.left(code.size() - k) : QString();

    // With an order, the columns ReadItemOnOrder reads come along: a scan reads the item and
    // the order in one statement.
    const bool withOrder = orderId > 0;
    QString onOrder;
    if (withOrder) {
        onOrder = QStringLiteral(
                      ", %1, (select o.status from SOrder o where o.orderid=:orderid) "
                      "as orderstatus")
                      .arg(QLatin1String(kItemColumns));
        if (prefs_.GroupSameItems)
            onOrder += QStringLiteral(", (%1) as sameline")
                           .arg(SameLineSQL(true, QLatin1StringView("i.itemid"),
                                            QLatin1StringView("i.price")));
    }
    // "status+0": nearly every item has status 0, and letting the engine combine the status
    // index with the barcode's would mark every row of a big catalogue for each scan.
    TQuery q(co_, "select itemid, barcode, price" + onOrder +
                      " from item i where (barcode=:barcode or "
                      "barcode=:shortbarcode) and status+0=0 and issaleitem='1'" +
                      SalesLocFilter() +
                      " order by case when barcode=:barcode then 0 else 1 end, itemid");
    // A null short code matches no barcode, so only the full code is looked up.
    q.Param("barcode", code).Param("shortbarcode", shortCode.isEmpty() ? QVariant() : shortCode);
    if (withOrder) q.Param("orderid", orderId);
    if (prefs_.UseSalesLocations) q.Param("saleslocid", session_.salesLocId);
    Open(q);
    if (q.IsEmpty()) return r;
    if (withOrder) {
        TItemOnOrder& read = r.onOrder.emplace();
        read.orderId = orderId;
        read.itemId = q.FieldByName("itemid").AsInteger();
        read.item = ItemRow(q);
        read.orderClosed = q.FieldByName("orderstatus").AsInteger() != 0;
        if (prefs_.GroupSameItems) read.sameLine = q.FieldByName("sameline").AsInteger();
    }

    const double itemPrice = q.FieldByName("price").AsFloat();
    r.itemId = q.FieldByName("itemid").AsInteger();
    // -1 marks that no quantity came with the code. It stays so for a full-code match.
    r.qty = -1;
    // Only a match on the short code carries a value in its trailing digits.
    if (!shortCode.isEmpty() && q.FieldByName("barcode").AsString() == shortCode) {
        if (prefs_.Is18DigitsBarcode) {
            // item part, then 6 digits of quantity (3 decimals) and 5 digits of amount (3
            // decimals)
            const QString qtyText = code.mid(7, 6), amountText = code.mid(13, 5);
            // For example, quantity digits 001500 and amount digits 04500 give qty 1.5, amount
            // 4.5, price 3.0. A quantity of 0 leaves the price at 0. A code that is not 18
            // characters long, or has non-digits in these places, returns the result with found
            // still false.
            if (code.size() != 18 || !IsAllDigits(qtyText) || !IsAllDigits(amountText)) return r;
            r.qty = qtyText.toDouble() / 1000;
            const double amount = amountText.toDouble() / 1000;
            if (r.qty != 0) r.price = amount / r.qty;
        } else {
            if (!IsAllDigits(code.right(k))) return r;
            const double value = BarcodeValue(code, prefs_);
            // Without PriceInBarcode, the value is the quantity. With BarcodeQtyOne, it is the
            // price of a single unit.
            if (!prefs_.PriceInBarcode) {
                r.qty = value;
            } else if (prefs_.BarcodeQtyOne) {
                r.price = value;
                r.qty = 1;
            } else {
                // For example, an amount of 7.50 on a list price of 2.50 gives qty 3 at 2.50. With
                // a list price of 0, it gives qty 1 at 7.50.
                const double amount = std::trunc(value * 1000 + 1e-7) / 1000;
                if (itemPrice != 0) {
                    // The scale priced the amount at the list price: the line keeps it, so
                    // that quantity times price gives the amount printed on the label.
                    r.qty = amount / itemPrice;
                    r.price = itemPrice;
                } else {
                    r.qty = 1;
                    r.price = amount;
                }
            }
        }
    }
    r.found = true;
    return r;
}

TBarcodeItem TOrderStore::FindItemByVarLenBarcode(const QString& code) {
    TBarcodeItem r;
    // Only with ProcVarLenBarcodes on, and only for codes of 6 to 50 characters that are all
    // digits. The whole code must match a barcode exactly, and a match gives one unit.
    if (!prefs_.ProcVarLenBarcodes || code.size() <= 5 || code.size() > 50 || !IsAllDigits(code))
        return r;
    TQuery q(co_,
             "select itemid from item where barcode=:barcode and status+0=0 and "
             "issaleitem='1'" +
                 SalesLocFilter() + " order by itemid");
    q.Param("barcode", code);
    if (prefs_.UseSalesLocations) q.Param("saleslocid", session_.salesLocId);
    Open(q);
    if (q.IsEmpty()) return r;
    r.found = true;
    r.itemId = q.FieldByName("itemid").AsInteger();
    r.qty = 1;
    return r;
}

QList<int> TOrderStore::FindItemsByCode(const QString& text) {
    QList<int> ids;
    // An empty text, or one over 100 characters, finds nothing.
    if (text.isEmpty() || text.size() > 100) return ids;
    QString sql = "select itemid from item where (code=:code or barcode=:code";
    if (prefs_.SearchItemName) sql += " or lower(name) like :pattern escape '\\'";
    sql += ") and status+0=0 and issaleitem='1'" + SalesLocFilter() + " order by itemid";
    TQuery q(co_, sql);
    // A text over 50 characters cannot be a code or barcode, so the code parameter is null and
    // only the name search can match.
    q.Param("code", text.size() <= 50 ? QVariant(text) : QVariant());
    if (prefs_.SearchItemName) q.Param("pattern", LikeContains(text));
    if (prefs_.UseSalesLocations) q.Param("saleslocid", session_.salesLocId);
    Open(q);
    // Every match is returned, in item-key order, and the caller decides what several matches
    // mean.
    for (q.First(); !q.Eof(); q.Next()) ids << q.Field(0).AsInteger();
    return ids;
}

int TOrderStore::FindLineByCode(int orderId, const QString& text) {
    // Returns the first line on the order of an item whose code or barcode equals the text,
    // whatever the line's status, or 0 when there is none.
    if (text.isEmpty() || text.size() > 50) return 0;
    TQuery q(co_,
             "select first 1 menuitem.menuitemid from item, menuitem where "
             "item.itemid=menuitem.itemid and (item.code=:code or item.barcode=:code) and "
             "menuitem.orderid=:orderid order by menuitem.menuitemid + 0");
    q.Param("code", text).Param("orderid", orderId);
    Open(q);
    return q.IsEmpty() ? 0 : q.Field(0).AsInteger();
}

void TOrderStore::OpenBillItemsQuery(TQuery& bill, TQuery& mods, int orderId, bool isBill,
                                     bool onlyNewLines, bool byCategory, int nprinterId) {
    QString sql =
        "SELECT Item.itemid AS itemid, Item.name AS name, Item.vatid,  Item.applytax, "
        "Item.applytax2, Item.applytax3, Item.applytax4, Item.nontaxable,  Item.altname, "
        "Item.serialized, Item.note, Item.cfield1, Item.cfield2, Item.cfield3, Item.cfield4, "
        "Item.cfield5, Item.cfield6, Item.cfield7, Item.cfield8, Item.cfield9, Item.recipe, "
        "MenuItem.serialn, MenuItem.price, MenuItem.qty, MenuItem.menuitemid, "
        "MenuItem.refundreason, MenuItem.notes, MenuItem.addtime, SOrder.subtotal, SOrder.tax, "
        "SOrder.tips, SOrder.clienttypeno,  SOrder.total, SOrder.tax_perc, SOrder.tips_perc, "
        "SOrder.orderid,  Item.itemcatid AS itemcatid,ItemCat.name AS catname, SOrder.discount, "
        "SOrder.disc_perc, Item.modcatid, SOrder.tax2, SOrder.tax_perc2, SOrder.partscount, "
        "Item.largeicon, OrderTag.name as ordertagname  FROM ((SOrder INNER JOIN (MenuItem "
        "INNER JOIN Item ON MenuItem.itemid = Item.itemid) ON SOrder.orderid = "
        "MenuItem.orderid)  INNER JOIN ItemCat ON Item.itemcatid = ItemCat.itemcatid) ";
    // For a notification, only lines whose item category prints on this printer are joined in, and
    // with onlyNewLines only lines not yet sent.
    if (!isBill) sql += " INNER JOIN NPrinter ON NPrinter.nprinterid = ItemCat.nprinterid";
    // Inner joins drop lines whose item or category row is missing. The tag is left-joined, so an
    // order without a tag still lists its lines.
    sql += " LEFT JOIN OrderTag on SOrder.ordertagid=OrderTag.ordertagid ";
    sql += " WHERE (SOrder.orderid=:orderid)";
    if (!isBill) {
        sql += " and (NPrinter.nprinterid = :nprinterid)";
        if (onlyNewLines) sql += " and (MenuItem.status = 0)";
    }
    sql += " ORDER BY";
    // byCategory groups the lines by category, and within each category they keep the order they
    // were added in.
    if (byCategory) sql += " Item.itemcatid,";
    sql += " MenuItem.menuitemid";
    bill.SetSQL(sql);
    bill.Param("orderid", orderId);
    if (!isBill) bill.Param("nprinterid", nprinterId);
    Open(bill);

    // The modifiers of every line of the order are read, whichever printer is asked for. They are
    // sorted by line, so the caller matches them to bill rows by menuitemid.
    mods.SetSQL(
        "select MenuMod.*, Modifier.name, Modifier.itemid, Modifier.barcode from MenuMod "
        "inner join MenuItem on MenuItem.menuitemid = MenuMod.menuitemid left join Modifier on "
        "Modifier.modifierid = MenuMod.modifierid where MenuItem.orderid = :orderid order by "
        "MenuMod.menuitemid, MenuMod.menumodid");
    mods.Param("orderid", orderId);
    Open(mods);
}

double TOrderStore::LookupScheduledPrice(int id, bool isModifier, double defaultPrice) {
    static const char* const kDayFlags[] = {"dmonday", "dtuesday",  "dwednesday", "dthursday",
                                            "dfriday", "dsaturday", "dsunday"};
    const QDateTime now = clock_.Now();
    // Qt counts Monday as 1, so for example a Wednesday picks index 2, "dwednesday".
    const QString dayFlag = kDayFlags[now.date().dayOfWeek() - 1];
    // A schedule applies when its date range is open or holds today, and its time range is open or
    // holds now. Dated schedules come before undated ones, timed before untimed, then the newest
    // key.
    const QString sql =
        QStringLiteral(
            "select first 1 price from %1 where %2=:itemid and %3='1' and "
            "(((fromdate is null) and (todate is null)) or (:nowdate between fromdate and "
            "todate)) and (((fromtime is null) and (totime is null)) or (:nowtime between "
            "cast(fromtime as time) and cast(totime as time))) order by case when fromdate is "
            "null then 1 else 0 end, case when fromtime is null then 1 else 0 end, %4 desc")
            .arg(isModifier ? "ModPriceSched" : "PriceSchedule",
                 isModifier ? "modifierid" : "itemid", dayFlag,
                 isModifier ? "modpriceschedid" : "pricescheduleid");
    TQuery q(co_, sql);
    q.Param("itemid", id)
        .Param("nowdate", QDateTime(now.date(), QTime(0, 0)))
        .Param("nowtime", now.time());
    Open(q);
    // With no schedule in force, the item's or modifier's own price is used.
    if (q.IsEmpty()) return defaultPrice;
    return q.FieldByName("price").AsFloat();
}

double TOrderStore::ItemNowPrice(int itemId) {
    const TItemRow item = ReadItem(itemId);
    // The price in force: the scheduled price for an item that uses schedules, otherwise its list
    // price.
    return item.usePriceSched ? LookupScheduledPrice(itemId, false, item.price) : item.price;
}

double TOrderStore::ModifierNowPrice(int modifierId) {
    TQuery q(co_, "select price, usepricesched from Modifier where modifierid=:modifierid");
    q.Param("modifierid", modifierId);
    Open(q);
    // An unknown modifier costs 0.
    if (q.IsEmpty()) return 0;
    const double price = q.FieldByName("price").AsFloat();
    return q.FieldByName("usepricesched").AsString() == "1"
               ? LookupScheduledPrice(modifierId, true, price)
               : price;
}
