/*
 * Runs the order window: keeps the shown order's header, lines, totals and catalogue pages, reads
 * them from the database and hands each change of an order to TOrderStore, then reads the order
 * again and calls Changed so the window redraws. With no order id, the order shown is the newest
 * open one of the kind at the table (only the worker's own when the settings say so). After a line
 * change only that line is read again while the order's lines changed by one row since the kept
 * mark (linesTx_), otherwise every line. UpdateAll computes and stores the totals from every line
 * before leaving, printing, paying and closing. The commands check CommandShown first, and most
 * check whether the order was closed elsewhere; dialogs and printing go through hooks_.
 */
#include "orders/order_entry.h"

#include "core/log.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/money.h"
#include "data/db_transaction.h"
#include "data/row_rules.h"

namespace {

bool AllDigits(const QString& s) {
    // An empty text is not a number; isDigit takes any Unicode decimal digit.
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (!c.isDigit()) return false;
    return true;
}

std::optional<int> OptInt(const TField& f) {
    if (f.IsNull()) return std::nullopt;
    return f.AsInteger();
}

}  // namespace

TOrderEntry::TOrderEntry(TFbConnection& co, TOrderStore& store, IPrompts& prompts,
                         const IClock& clock, TPrefs& prefs, TMainSettings& main,
                         const TTotalsSettings& totals, TOrderEntryRights rights)
    : co_(co),
      store_(store),
      prompts_(prompts),
      clock_(clock),
      prefs_(prefs),
      main_(main),
      totalsSettings_(totals),
      rights_(rights) {
    // The table is chosen before ClearAll, which leaves tableId_ as it is.
    tableId_ = SelectTable();
    ClearAll();
}

int TOrderEntry::SelectTable() {
    // Without AutoSelectTable the window starts with no table (0); with it, the table with the
    // lowest code, or 0 when RTable has no rows.
    if (!prefs_.AutoSelectTable) return 0;
    TQuery q(co_, "select first 1 tableid from RTable order by code");
    q.Open();
    return q.IsEmpty() ? 0 : q.Field(0).AsInteger();
}

void TOrderEntry::Changed() {
    // Each callback is called only when set, the content first and the state after.
    if (onChanged_) onChanged_();
    if (onState_) onState_();
}

// --- entry points ---

void TOrderEntry::OpenOrderWindow(int kind, int clientId) {
    // Leave stores the totals of the order shown before.
    if (visible_ && orderId_ != 0) Leave();
    visible_ = true;
    kind_ = kind;
    tableId_ = SelectTable();
    orderId_ = 0;
    // A quote, the AwaysNewOrder preference or a given client make a new order at once; otherwise
    // orderId_ stays 0 and GetOrder shows the table's open order, if any.
    if (kind == otQuote || prefs_.AwaysNewOrder || clientId != 0)
        orderId_ = store_.MakeNewOrder(kind, tableId_, clientId);
    LoadTags();
    GetOrder();
    ReloadCatalogue();
    Changed();  // the catalogue too
}

void TOrderEntry::ShowOrder(int orderId, int kind, int tableId) {
    // Leave runs only when another order replaces the shown one; showing the same order again
    // stores nothing.
    if (visible_ && orderId_ != 0 && orderId_ != orderId) Leave();
    visible_ = true;
    kind_ = kind;
    tableId_ = tableId;
    orderId_ = orderId;
    LoadTags();
    GetOrder();
    ReloadCatalogue();
    Changed();  // the catalogue too
}

void TOrderEntry::ShowTable(int tableId) {
    // Unlike the other entry points this neither reloads tags and catalogue nor leaves the shown
    // order.
    visible_ = true;
    tableId_ = tableId;
    orderId_ = 0;
    GetOrder();
}

void TOrderEntry::GetOrder() {
    // The order's row, its lines and its totals as of one moment; the window hears of it after.
    InReadTransaction(co_, [this] { ReadOrder(); });
    // Changed runs after the read transaction has ended.
    Changed();
}

void TOrderEntry::ReadOrder() {
    QString sql = QStringLiteral(
        "SELECT SOrder.orderid, SOrder.orderno, SOrder.ordertype, SOrder.sdate, SOrder.status, "
        "SOrder.tableid, SOrder.orderdiscid, SOrder.disctypeid, SOrder.disc_perc, "
        "SOrder.discount, SOrder.clientid, SOrder.ordertypeid, SOrder.clienttypeid, "
        "SOrder.clienttypeno, SOrder.istaxfree, SOrder.address, SOrder.ordertagid FROM SOrder ");
    const bool byKey = orderId_ != 0;
    // Only the worker's own orders are looked up when WorkerCanSeeOwnOrders is on, unless the
    // worker is an admin and AdminsCanSeeAllOrders is on.
    const bool ownOnly =
        main_.WorkerCanSeeOwnOrders && (!rights_.isAdmin || !main_.AdminsCanSeeAllOrders);
    if (byKey) {
        sql += QStringLiteral("WHERE SOrder.orderid=:orderid");
    } else {
        // coalesce lets orders without a table match tableId_ 0.
        sql += QStringLiteral(
            "WHERE SOrder.ordertype=:kind and SOrder.status=0 and "
            "coalesce(SOrder.tableid, 0)=:tableid");
        if (ownOnly) sql += QStringLiteral(" and SOrder.workerid=:workerid");
        // Newest first, and only the first row is read, so a table with several open orders shows
        // the newest.
        sql += QStringLiteral(" ORDER BY SOrder.sdate desc, SOrder.orderid desc");
    }
    TQuery q(co_, sql);
    if (byKey) {
        q.Param("orderid", orderId_);
    } else {
        q.Param("kind", kind_).Param("tableid", tableId_);
        if (ownOnly) q.Param("workerid", store_.Session().workerId);
    }
    q.Open();
    // Nothing found: the window shows a new, empty order; ClearAll also empties the lines, so
    // ReadLines is not needed.
    if (q.IsEmpty()) {
        orderId_ = 0;
        ClearAll();
        return;
    }
    orderId_ = q.FieldByName("orderid").AsInteger();
    orderNo_ = q.FieldByName("orderno").AsInteger();
    // A NULL order type is read as a sales order.
    kind_ =
        q.FieldByName("ordertype").IsNull() ? otSalesOrder : q.FieldByName("ordertype").AsInteger();
    startTime_ = q.FieldByName("sdate").AsDateTime();
    const int status = q.FieldByName("status").AsInteger();
    open_ = status == 0;
    tableId_ = q.FieldByName("tableid").AsInteger();
    discount_.DiscTypeId = q.FieldByName("disctypeid").AsInteger();
    // The row holds a percent and discount_ a fraction: 10 becomes 0.1.
    discount_.Rate = q.FieldByName("disc_perc").AsFloat() / 100;
    discount_.Amount = q.FieldByName("discount").AsFloat();
    discount_.OrderDiscId = OptInt(q.FieldByName("orderdiscid"));
    clientId_ = q.FieldByName("clientid").AsInteger();
    orderTypeId_ = OptInt(q.FieldByName("ordertypeid"));
    clientTypeId_ = OptInt(q.FieldByName("clienttypeid"));
    clientTypeNo_ = q.FieldByName("clienttypeno").AsInteger();
    taxFree_ = q.FieldByName("istaxfree").AsString() == QLatin1String("1");
    address_ = q.FieldByName("address").AsString();
    orderTagId_ = OptInt(q.FieldByName("ordertagid"));
    title_ = QString::number(orderNo_) + u' ' + StatusName(status);
    removeMode_ = false;
    // 0 as the changed line makes ReadLines read every line.
    ReadLines(0);
}

void TOrderEntry::ClearAll() {
    // A new order's start time is the clock's current time.
    startTime_ = clock_.Now();
    discount_ = TOrderDiscount();
    clientId_ = 0;
    orderNo_ = 0;
    orderTypeId_.reset();
    clientTypeId_.reset();
    clientTypeNo_ = 0;
    taxFree_ = false;
    address_.clear();
    orderTagId_.reset();
    open_ = true;
    removeMode_ = false;
    lines_.clear();
    totalsLines_.clear();
    linesTx_.reset();
    totals_ = TOrderTotals();
    title_ = LookupMessage(226, QStringLiteral("new"));
}

void TOrderEntry::Refresh(int changedLine) {
    // Runs ReadLines in a read transaction of its own; ReadOrder and AddAtOnce call ReadLines
    // directly because they already run inside one.
    InReadTransaction(co_, [&] { ReadLines(changedLine); });
}

void TOrderEntry::ReadLines(int changedLine) {
    // changedLine_ and changeCount_ are set only for a nonzero line; the count rises on each
    // change, even of the same line.
    if (changedLine != 0) {
        changedLine_ = changedLine;
        ++changeCount_;
    }
    // Cleared first, so an order that cannot be loaded shows zero totals.
    totals_ = TOrderTotals();
    // The changed line's figures are read with the order's row.
    auto loaded = orderId_ == 0 ? std::nullopt
                                : LoadTotalsOrder(co_, orderId_, store_.Session().workerId,
                                                  totalsSettings_, changedLine);
    // No order, or no row: the lines and the mark are dropped, so the next change reads every
    // line.
    if (!loaded) {
        lines_.clear();
        totalsLines_.clear();
        linesTx_.reset();
        return;
    }
    // The order's row is read before its lines: a change committed in between is then newer
    // than the mark kept, and the next change reads every line.
    const bool onlyThatLine = changedLine != 0 && linesTx_ && loaded->OneRowChangedSince(*linesTx_);
    if (onlyThatLine) {
        // The line's rows (the line and its modifiers) replace those shown, in menuitemid order.
        lines_.removeIf([&](const TOrderLineRow& r) { return r.menuItemId == changedLine; });
        const auto at = std::find_if(lines_.begin(), lines_.end(), [&](const TOrderLineRow& r) {
            return r.menuItemId > changedLine;
        });
        const QList<TOrderLineRow> rows = LoadLines(changedLine);
        const qsizetype pos = at - lines_.begin();
        for (qsizetype i = 0; i < rows.size(); ++i) lines_.insert(pos + i, rows[i]);
        // The line's totals row, read with the order's row, replaces or places the one kept for
        // that line.
        PlaceTotalsLine(changedLine, loaded->Line, totalsLines_);
    } else {
        lines_ = LoadLines();
        totalsLines_ = LoadTotalsLines(co_, orderId_);
    }
    // The mark moves on after either path, so the next change compares against this reading.
    linesTx_ = loaded->LinesTx;
    loaded->Input.Lines = totalsLines_;
    // The discount comes from discount_, not the row just read, so a discount chosen in the window
    // counts before it is stored.
    loaded->Input.Order.DiscTypeId = discount_.DiscTypeId;
    loaded->Input.Order.DiscRate = discount_.Rate;
    loaded->Input.Order.DiscAmount = discount_.Amount;
    totals_ = CalcTotal(loaded->Input, totalsSettings_);
}

QList<TOrderLineRow> TOrderEntry::LoadLines(int onlyLine) {
    // 0 reads every line of the order; a line id narrows both queries to that line.
    const QString which =
        onlyLine != 0 ? QStringLiteral(" and m.menuitemid=:menuitemid") : QString();
    // Whether a line has modifiers comes with it: most have none, and then they are not read.
    TQuery lines(co_, QStringLiteral("select m.menuitemid, m.itemid, i.name, m.qty, m.price, "
                                     "m.status, exists(select 1 from MenuMod mm where "
                                     "mm.menuitemid=m.menuitemid) from MenuItem m left join "
                                     "Item i on i.itemid=m.itemid where m.orderid=:orderid%1 "
                                     "order by m.menuitemid + 0")
                          .arg(which));
    lines.Param("orderid", orderId_);
    if (onlyLine != 0) lines.Param("menuitemid", onlyLine);
    lines.Open();
    QList<TOrderLineRow> rows;
    // With no lines the modifier query is never opened.
    if (lines.IsEmpty()) return rows;
    TQuery mods(co_, QStringLiteral("select mm.menumodid, mm.menuitemid, d.name, mm.qty, mm.price "
                                    "from MenuItem m join MenuMod mm on mm.menuitemid=m.menuitemid "
                                    "+ 0 left join Modifier d on d.modifierid=mm.modifierid "
                                    "where m.orderid=:orderid%1 order by mm.menumodid + 0")
                         .arg(which));
    mods.Param("orderid", orderId_);
    if (onlyLine != 0) mods.Param("menuitemid", onlyLine);
    for (; !lines.Eof(); lines.Next()) {
        TOrderLineRow r;
        r.menuItemId = lines.Field(0).AsInteger();
        r.itemId = lines.Field(1).AsInteger();
        r.name = lines.Field(2).AsString();
        r.qty = lines.Field(3).AsFloat();
        r.price = lines.Field(4).AsFloat();
        // The amount is computed here, not read: 2 × 3.50 gives 7.00.
        r.amount = r.qty * r.price;
        r.status = lines.Field(5).AsInteger();
        rows.append(r);
        if (!lines.Field(6).AsBoolean()) continue;
        // The modifier rows are read once; each later line with modifiers rewinds with First and
        // scans all of them, keeping only its own.
        if (!mods.Active()) mods.Open();  // read at the first line that has some
        for (mods.First(); !mods.Eof(); mods.Next()) {
            if (mods.Field(1).AsInteger() != r.menuItemId) continue;
            // A modifier row starts as a copy of its line, so it keeps the line's menuItemId,
            // itemId and status, and gets its own id, indented name, quantity and price.
            TOrderLineRow m = r;
            m.menuModId = mods.Field(0).AsInteger();
            m.name = QStringLiteral("    ") + mods.Field(2).AsString();
            m.qty = mods.Field(3).AsFloat();
            m.price = mods.Field(4).AsFloat();
            m.amount = m.qty * m.price;
            rows.append(m);
        }
    }
    return rows;
}

void TOrderEntry::UpdateAll() {
    // Only an open order that is shown has its totals stored.
    if (orderId_ == 0 || !open_) return;
    // Reads every line afresh, unlike ReadLines, and ignores the kept lines.
    auto loaded = LoadTotalsInput(co_, orderId_, store_.Session().workerId, totalsSettings_);
    if (!loaded) return;
    loaded->Input.Order.DiscTypeId = discount_.DiscTypeId;
    loaded->Input.Order.DiscRate = discount_.Rate;
    loaded->Input.Order.DiscAmount = discount_.Amount;
    loaded->Header.OrderDiscId = discount_.OrderDiscId;
    totals_ = CalcTotal(loaded->Input, totalsSettings_);
    // A currency discount above the order's discountable amount gives that amount: the order
    // keeps what it was given, as its row does.
    if (discount_.DiscTypeId == 1) discount_.Amount = totals_.Discount;
    // The store's result is not looked at here.
    UpdateOrder(co_, loaded->Header, totals_, totalsSettings_.Taxes);
}

void TOrderEntry::Leave() {
    // An order closed on another workstation keeps its stored figures; the window is hidden and
    // cleared either way.
    if (orderId_ != 0 && !store_.IsClosedElsewhere(orderId_)) UpdateAll();
    visible_ = false;
    orderId_ = 0;
    ClearAll();
}

bool TOrderEntry::CheckClosedElsewhere() {
    // Returns true after showing the message and moving the window to the table's open order;
    // false leaves everything as it is.
    if (orderId_ == 0 || !store_.IsClosedElsewhere(orderId_)) return false;
    store_.ShowClosedElsewhere();
    orderId_ = 0;
    GetOrder();
    return true;
}

bool TOrderEntry::ChangeOpenOrder(const std::function<void()>& change) {
    // The store runs change only while the order is still open; when it refuses, the window tells
    // the worker and shows the table's open order, while with no order shown it just returns
    // false.
    if (orderId_ != 0 && store_.ChangeOpenOrder(orderId_, change)) return true;
    if (orderId_ == 0) return false;
    store_.ShowClosedElsewhere();
    orderId_ = 0;
    GetOrder();
    return false;
}

// --- state ---

QList<TTotalPanelRow> TOrderEntry::TotalRows() const {
    return TotalPanelRows(totals_, totalsSettings_.Taxes);
}

QString TOrderEntry::DiscountText() const {
    // Type 1 shows the amount in the currency; every other type shows the rate times 100 followed
    // by " %".
    if (discount_.DiscTypeId == 1) return FormatMoney(discount_.Amount, totalsSettings_.Currency);
    return QString::number(R(discount_.Rate * 100, 2)) + QStringLiteral(" %");
}

bool TOrderEntry::AdminRule(bool show, bool onlyAdmins) const {
    // A command admins alone may run is shown to admins only; show false hides it from everyone.
    return show && (!onlyAdmins || rights_.isAdmin);
}

bool TOrderEntry::DiscountFieldShown() const {
    return prefs_.ShowDiscountField && rights_.canSeeDiscountField;
}

bool TOrderEntry::CommandShown(TEntryCommand command) const {
    const bool sales = kind_ == otSalesOrder;
    const bool lines = HasLines();
    // PrintBill and PrintInvoice need only some rows read; the other line commands go by HasLines.
    const bool anyLines = !lines_.isEmpty();
    switch (command) {
        case TEntryCommand::AddToOrder:
            return open_;
        case TEntryCommand::RemoveItem:
            return lines && AdminRule(prefs_.ShowRemoveItem, prefs_.OnlyAdminsCanRemoveItem);
        case TEntryCommand::RemoveModifier:
            return lines &&
                   AdminRule(prefs_.ShowRemoveModifier, prefs_.OnlyAdminsCanRemoveModifier);
        case TEntryCommand::ChangeQty:
            return lines && prefs_.ShowChangeQty;
        case TEntryCommand::ChangePrice:
            return lines && AdminRule(prefs_.ShowChangePrice, prefs_.OnlyAdminsCanChangePrice);
        case TEntryCommand::RefundItem:
            // Shown once the refund dialog is there to run it.
            return lines && sales && hooks_.refundItem &&
                   AdminRule(prefs_.ShowRefundItem, prefs_.OnlyAdminsCanRefundItem);
        case TEntryCommand::ChooseCommission:
            return lines && sales && rights_.canChooseCommission;
        case TEntryCommand::Client:
            return open_;
        case TEntryCommand::OrderType:
            return open_ && sales && prefs_.ShowOrderTypeButton;
        case TEntryCommand::ClientType:
            return open_ && sales && prefs_.ShowClientTypeButton;
        case TEntryCommand::TaxFree:
            return lines && prefs_.ShowTaxFreeButton;
        case TEntryCommand::Discount:
            return open_;
        case TEntryCommand::DeleteOrder:
            return lines && main_.ShowDeleteOrder &&
                   (main_.OnlyAdminsCanDeleteOrder ? rights_.isAdmin : rights_.canDeleteOrders);
        case TEntryCommand::CreateOrder:
            return lines && !sales;
        case TEntryCommand::OpenOrder:
            // Only a closed sales order, for a cashier with the right to reopen.
            return orderId_ != 0 && !open_ && sales && rights_.isCashier && rights_.canReopen;
        case TEntryCommand::CloseOrder:
            return lines && sales && rights_.isCashier &&
                   (!main_.OnlyAdminsCanCloseOrder || rights_.isAdmin);
        case TEntryCommand::PrintBill:
            // On a fiscal printer the close registers the receipt: a closed order reprints it.
            return anyLines && sales && prefs_.ShowPrintBillButton &&
                   (open_ ? !fiscalPrinter_ : rights_.canPrintClosedBills);
        case TEntryCommand::PrintInvoice:
            return anyLines && prefs_.ShowPrintInvoiceButton && hooks_.printInvoice;
        case TEntryCommand::Split:
            return lines && sales && rights_.canSplit;
        case TEntryCommand::MoreActions:
            return lines && sales;
        case TEntryCommand::BackToTop:
            return level_ > 0;
    }
    return false;
}

QString TOrderEntry::AddCaption() const {
    return kind_ == otQuote ? LookupMessage(887, QStringLiteral("Add to Quote"))
                            : LookupMessage(78, QStringLiteral("Add to Order"));
}

QString TOrderEntry::KindCaption() const {
    return kind_ == otQuote ? LookupMessage(888, QStringLiteral("Quote:"))
                            : LookupMessage(69, QStringLiteral("Order:"));
}

QString TOrderEntry::PrintInvoiceCaption() const {
    return kind_ == otQuote ? LookupMessage(886, QStringLiteral("Print Quote"))
                            : LookupMessage(820, QStringLiteral("Print Invoice"));
}

// --- categories and items ---

QString TOrderEntry::SalesLocFilter() const {
    // Goes with BindSalesLoc: both follow UseSalesLocations, so :saleslocid is bound exactly when
    // the filter names it.
    return prefs_.UseSalesLocations
               ? QStringLiteral(
                     " and itemid in (select distinct itemid from ITEMSALESLOC where "
                     "saleslocid=:saleslocid) ")
               : QString();
}

void TOrderEntry::BindSalesLoc(TQuery& q) const {
    if (prefs_.UseSalesLocations) q.Param("saleslocid", store_.Session().salesLocId);
}

void TOrderEntry::LoadTags() {
    tags_.clear();
    TQuery tags(co_, "select ordertagid, name from OrderTag order by name, ordertagid");
    tags.Open();
    for (; !tags.Eof(); tags.Next())
        tags_.append({tags.Field(0).AsInteger(), tags.Field(1).AsString()});
}

void TOrderEntry::ReloadCatalogue() {
    // Back to the first page of categories and items; with ShowItemsCats off the lists stay empty.
    categories_.clear();
    items_.clear();
    selectedCat_ = 0;
    catPageStarts_ = {0};
    nextCatStart_.reset();
    itemPages_ = {TItemPage{}};
    nextItemStart_.reset();
    if (!prefs_.ShowItemsCats) return;
    LoadCategories();
    // The first category shown is selected and its first item page read.
    selectedCat_ = categories_.isEmpty() ? 0 : categories_.first().itemCatId;
    LoadItems();
}

void TOrderEntry::LoadCategories() {
    categories_.clear();
    nextCatStart_.reset();
    // Keyed by number: a page starts after the last category of the one before it.
    QString sql = QStringLiteral(
        "select first (:n) r.itemcatid, r.name, (select count(*) from ItemCat c where "
        "c.parenticid=r.itemcatid) as haschilds from ItemCat r where r.itemcatid >= :start and "
        "r.parenticid ");
    sql += level_ == 0 ? QStringLiteral("is null") : QStringLiteral("= :parent");
    sql += QStringLiteral(" order by r.itemcatid");
    TQuery q(co_, sql);
    // One row more than a page is asked for; its id, not shown, starts the next page. With a page
    // of 12 and 13 rows, 12 are shown and the 13th starts the next page.
    q.Param("n", catPageSize_ + 1).Param("start", catPageStarts_.last());
    if (level_ != 0) q.Param("parent", parentCat_);
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const int id = q.FieldByName("itemcatid").AsInteger();
        // catPageStarts_ keeps every page's first id, so PrevCategoryPage can step back.
        if (categories_.size() == catPageSize_) {
            nextCatStart_ = id;
            break;
        }
        categories_.append(
            {id, q.FieldByName("name").AsString(), q.FieldByName("haschilds").AsInteger() > 0});
    }
}

QList<TCatalogueItem> TOrderEntry::ReadItems(const std::optional<TItemKey>& from, int count,
                                             std::optional<TItemKey>* next) {
    // Items are read in the order of the index (itemcatid, sort column, itemid), from a key on:
    // each page walks only its own rows of the index. The status is compared as an expression
    // (status+0), and the key as itemid+0, so that the engine walks that index instead of
    // gathering all the category's rows through the others. Rows whose sort column is empty
    // (null) come first, by key: the engine finds those through the column's own index (it
    // cannot look up a null in the second column of the other), the category compared as an
    // expression for the same reason. The others follow from the lowest text on.
    const QString column = main_.SortItemsByName ? QStringLiteral("name") : QStringLiteral("code");
    // A NULL code or name sorts before every text; the two reads below cover the NULL keys first
    // and the texts after.
    const QString select = QStringLiteral(
        "SELECT first (:n) itemid, name, price, note, code, usepricesched FROM Item WHERE ");
    const QString filter =
        QStringLiteral(" and status+0=0 and issaleitem='1' ") + SalesLocFilter() + u' ';
    const QString base =
        select + QStringLiteral("itemcatid=:itemcatid") + filter + QStringLiteral(" and ");
    const QString order = QStringLiteral(" ORDER BY itemcatid, %1, itemid").arg(column);
    QList<TCatalogueItem> out;
    next->reset();
    auto read = [&](const QString& sql, const std::function<void(TQuery&)>& bind) {
        TQuery q(co_, sql);
        // :n tops up to the same page: with a page of 20 and 5 rows with an empty key already
        // read, the second read asks for 16.
        q.Param("n", count + 1 - int(out.size())).Param("itemcatid", selectedCat_);
        BindSalesLoc(q);
        bind(q);
        q.Open();
        for (; !q.Eof(); q.Next()) {
            const TField key = q.FieldByName(column);
            // The row after a full page gives the next page's key, with whether it was empty, so
            // that page starts in the right part.
            if (out.size() == count) {
                *next = TItemKey{key.IsNull(), key.AsString(), q.FieldByName("itemid").AsInteger()};
                return;
            }
            TCatalogueItem r;
            r.itemId = q.FieldByName("itemid").AsInteger();
            r.name = q.FieldByName("name").AsString();
            r.code = q.FieldByName("code").AsString();
            r.note = q.FieldByName("note").AsString();
            // Items on a price schedule get the store's current price instead of their own column.
            r.nowPrice = q.FieldByName("usepricesched").AsString() == QLatin1String("1")
                             ? store_.ItemNowPrice(r.itemId)
                             : q.FieldByName("price").AsFloat();
            out.append(r);
        }
    };
    // No key is the first page; an empty key continues among the items whose sort column is empty,
    // from its itemid.
    if (!from || from->isNull) {
        const int fromId = from ? from->itemId : 0;
        read(select + QStringLiteral("itemcatid+0=:itemcatid") + filter +
                 QStringLiteral(" and %1 is null and itemid+0 >= :fromid ORDER BY itemid+0")
                     .arg(column),
             [fromId](TQuery& q) { q.Param("fromid", fromId); });
        // A page filled by rows with an empty key reads no text rows.
        if (next->has_value()) return out;
        // ascii_char(1) is below every stored text (a blank or a tab included).
        read(base + QStringLiteral("%1 >= ascii_char(1)").arg(column) + order, [](TQuery&) {});
    } else {
        const TItemKey k = *from;
        // The page starts at the key: the same text with an itemid from the key's on, then higher
        // texts. From ("Cola", 17) come the Cola items with itemid 17 and up, then names after
        // Cola.
        read(base +
                 QStringLiteral("%1 >= :fromkey and (%1 > :fromkey or itemid+0 >= :fromid)")
                     .arg(column) +
                 order,
             [&k](TQuery& q) { q.Param("fromkey", k.value).Param("fromid", k.itemId); });
    }
    return out;
}

void TOrderEntry::LoadItems() {
    items_.clear();
    nextItemStart_.reset();
    // With no category the item list stays empty.
    if (selectedCat_ == 0) return;
    // Reads from the start of the last page on the stack, so a reload keeps the current page.
    items_ = ReadItems(itemPages_.last().start, itemPageSize_, &nextItemStart_);
}

bool TOrderEntry::SetPageSizes(int categories, int items) {
    // Each size is at least 1.
    categories = std::max(1, categories);
    items = std::max(1, items);
    // Returns false only when nothing changed; true even when the catalogue is hidden or the
    // window not shown and nothing is reloaded.
    if (categories == catPageSize_ && items == itemPageSize_) return false;
    const bool catsChanged = categories != catPageSize_;
    catPageSize_ = categories;
    itemPageSize_ = items;
    if (!prefs_.ShowItemsCats || !visible_) return true;
    // Categories are read again only when their page size changed; items are read from the current
    // page's start either way.
    if (catsChanged) LoadCategories();
    LoadItems();
    return true;
}

void TOrderEntry::PrevCategoryPage() {
    // The first page has nothing before it.
    if (catPageStarts_.size() < 2) return;
    catPageStarts_.removeLast();
    LoadCategories();
    Changed();
}

void TOrderEntry::NextCategoryPage() {
    if (!nextCatStart_) return;
    catPageStarts_.append(*nextCatStart_);
    LoadCategories();
    Changed();
}

void TOrderEntry::PrevItemPage() {
    if (itemPages_.size() < 2) return;
    itemPages_.removeLast();
    LoadItems();
    Changed();
}

void TOrderEntry::NextItemPage() {
    if (!nextItemStart_) return;
    // The new page keeps its start key and its position: a page at 0 showing 20 items makes the
    // next one start at 20.
    itemPages_.append({nextItemStart_, itemPages_.last().position + int(items_.size())});
    LoadItems();
    Changed();
}

void TOrderEntry::ChooseCategory(int itemCatId) {
    // An id not on the current page changes nothing and calls no Changed.
    for (const TCategoryRow& c : categories_) {
        if (c.itemCatId != itemCatId) continue;
        // A category with children goes one level down and shows its first page; a leaf becomes
        // the selected category, its items from the first page.
        if (c.hasChildren) {
            ++level_;
            parentCat_ = itemCatId;
            ReloadCatalogue();
        } else {
            selectedCat_ = itemCatId;
            itemPages_ = {TItemPage{}};
            LoadItems();
        }
        Changed();
        return;
    }
}

void TOrderEntry::BackToTop() {
    level_ = 0;
    parentCat_ = 0;
    ReloadCatalogue();
    Changed();
}

// --- adding items ---

double TOrderEntry::AskQty() {
    // A cancelled question counts as 1 here.
    return AskQtyOrCancel().value_or(1);
}

std::optional<double> TOrderEntry::AskQtyOrCancel() {
    // Without ShowChooseItemQty nothing is asked and the quantity is 1.
    if (!prefs_.ShowChooseItemQty) return 1;
    auto text = prompts_.AskText(QStringLiteral("Choose Item's Quantity"),
                                 QStringLiteral("Choose Item's Quantity"),
                                 prefs_.ClearItemQty ? QString() : QStringLiteral("1"));
    if (!text) return std::nullopt;
    auto n = ParseTypedNumber(text->trimmed());
    // Text that is not a number gives 1; a typed 0 stays 0, which AddItem then refuses.
    return n ? *n : 1;
}

bool TOrderEntry::AddAtOnce(const std::function<std::optional<TFoundItem>()>& lookup) {
    // With no order yet, lookup runs only to fill what the caller captures, and false sends the
    // caller to AddItem, which makes the order.
    if (orderId_ == 0) {
        lookup();  // the order is made with the first line, step by step
        return false;
    }
    store_.AskClockIn();
    TTxOptions once;
    once.tries = 1;  // the customer display hears of the line: never twice
    // The lines to show are read in the scan's own transaction, before its commit: a reading
    // transaction of their own would cost each scan two more forced page writes.
    bool readIn = false;
    std::optional<TAddItemResult> added;
    try {
        added = InTransaction(
            co_,
            [&]() -> std::optional<TAddItemResult> {
                const std::optional<TFoundItem> found = lookup();
                // No item, or a quantity still to be asked (-1) or not positive, adds nothing in
                // the transaction; the caller then adds step by step.
                if (!found || found->qty <= 0) return std::nullopt;
                auto r = store_.AddItemAtOnce(orderId_, found->itemId, found->price, found->qty,
                                              found->read);
                // Only a line that was added is read inside the transaction.
                if (r && r->outcome == TAddItemOutcome::Added) {
                    ReadLines(r->menuItemId);
                    readIn = true;
                }
                return r;
            },
            once);
    } catch (...) {
        // What was read may show a line that was never committed: the order is read afresh.
        if (readIn) {
            // The mark is dropped so that Refresh reads every line.
            linesTx_.reset();
            // A failed refresh is passed over so the original exception is the one rethrown.
            try {
                Refresh();
            } catch (const EDatabaseError&) {
            }
            Changed();
        }
        throw;
    }
    if (!added) return false;
    int orderId = orderId_;
    // Reported after the commit, so the report happens only for a line that was stored.
    const TAddItemResult r = store_.ReportAdded(orderId, *added);
    if (readIn) {  // added, and read already
        Changed();
        return true;
    }
    // Any outcome other than an added line that was already read is shown as AddItem shows it.
    Added(r, false);
    return true;
}

bool TOrderEntry::Added(const TAddItemResult& r, bool fresh) {
    // Returns true only for an added line; an order closed elsewhere gives way to the table's open
    // order.
    if (r.outcome == TAddItemOutcome::ClosedElsewhere) {
        orderId_ = 0;
        GetOrder();
        return false;
    }
    if (fresh) {
        // A new order is read whole, header included; otherwise only the lines, and only the added
        // one when it was added.
        GetOrder();
    } else {
        Refresh(r.outcome == TAddItemOutcome::Added ? r.menuItemId : 0);
        Changed();
    }
    return r.outcome == TAddItemOutcome::Added;
}

bool TOrderEntry::AddItem(int itemId, double price, double qty) {
    // A count of 0 or less ("0*1001", a dialog answer of 0) adds nothing.
    if (!open_ || itemId == 0 || qty <= 0) return false;
    const bool fresh = orderId_ == 0;
    int orderId = orderId_;
    // The order is made only with its first line.
    if (fresh) orderId = store_.MakeNewOrder(kind_, tableId_);
    const TAddItemResult r = store_.AddItemToOrder(orderId, itemId, price, qty);
    // orderId_ takes the order's id before Added reads it.
    orderId_ = orderId;
    return Added(r, fresh);
}

void TOrderEntry::ItemListEnter(int itemId) {
    // One of the item, without asking the quantity.
    AddItem(itemId, 0, 1);
}

void TOrderEntry::ItemChosen(int itemId) {
    if (!open_ || itemId == 0) return;
    // Cancelling the quantity question still adds one.
    AddItem(itemId, 0, AskQty());
}

void TOrderEntry::AddToOrderCommand() {
    if (!open_ || !hooks_.chooseItem) return;
    const int itemId = hooks_.chooseItem(QString());
    if (itemId != 0) AddItem(itemId, 0, AskQty());
}

QList<TChoice> TOrderEntry::CodeSuggestions(const QString& raw) {
    QString text = raw.trimmed();
    // A count typed before the name ("2*cof") counts for nothing here: the suggestion adds one.
    if (const qsizetype star = text.indexOf(u'*'); star >= 0) text = text.mid(star + 1).trimmed();
    // Nothing is suggested for fewer than two characters, for digits only (left to codes and
    // barcodes) or for a leading "-" (a removal); "2*cof" searches for "cof", at most 12 names.
    if (!prefs_.AutoSearchItem || !open_ || text.size() < 2 || AllDigits(text) ||
        text.startsWith(u'-'))
        return {};
    return FindItemsByName(
        co_, text,
        prefs_.UseSalesLocations ? std::optional<int>(store_.Session().salesLocId) : std::nullopt,
        12);
}

void TOrderEntry::SuggestionChosen(int itemId) {
    ItemChosen(itemId);
}

bool TOrderEntry::CodeTextChanged(const QString& raw) {
    const QString text = raw.trimmed();
    if (!open_ || !AllDigits(text)) return false;
    // A string of digits of barcode length is added as soon as it is typed; true tells the caller
    // the text was used.
    if (text.size() == prefs_.BarcodeLength()) {
        AddBarcode(text);
        return true;
    }
    // Variable-length barcodes are looked up only above five digits, and added one at a time at
    // the barcode's price.
    if (prefs_.ProcVarLenBarcodes && text.size() > 5) {
        const TBarcodeItem b = store_.FindItemByVarLenBarcode(text);
        if (!b.found) return false;
        AddItem(b.itemId, b.price, 1);
        return true;
    }
    return false;
}

void TOrderEntry::Scanned(const QString& code) {
    if (visible_ && prefs_.UseBarcodeReader) AddBarcode(code);
}

void TOrderEntry::AddBarcode(const QString& code) {
    if (!open_) return;
    TBarcodeItem b;
    const bool added = AddAtOnce([&]() -> std::optional<TFoundItem> {
        b = store_.FindItemByBarcode(code.trimmed(), orderId_);
        if (!b.found) return std::nullopt;
        // A barcode without its own quantity gives -1 when the quantity is to be asked, which
        // AddAtOnce does not add, so the step-by-step path below asks.
        const double qty = b.qty >= 0 ? b.qty : (prefs_.ShowChooseItemQty ? -1 : 1);
        return TFoundItem{b.itemId, b.price, qty, b.onOrder};
    });
    // Done when added in one transaction or when the code matched nothing; b was filled by the
    // lookup either way.
    if (added || !b.found) return;
    AddItem(b.itemId, b.price, b.qty >= 0 ? b.qty : AskQty());
}

bool TOrderEntry::CodeEnter(const QString& raw) {
    QString text = raw.trimmed();
    if (text.isEmpty() || !open_) return false;
    // A leading "-" removes, a leading "+" is dropped; "-2*1001" removes 2 from the line with code
    // 1001.
    bool remove = false;
    if (text.startsWith(u'-')) {
        remove = true;
        text = text.mid(1);
    } else if (text.startsWith(u'+')) {
        text = text.mid(1);
    }
    std::optional<int> count;
    const qsizetype star = text.indexOf(u'*');
    if (star >= 0) {
        bool ok = false;
        const int n = text.left(star).trimmed().toInt(&ok);
        // A count that is not a number ("x*1001") counts as 1.
        count = ok ? n : 1;
        text = text.mid(star + 1).trimmed();
    }
    if (text.isEmpty()) return false;
    if (remove) {
        const int line = store_.FindLineByCode(orderId_, text);
        // A code with no line in the order removes nothing and returns false.
        if (line == 0) return false;
        RemoveQty(line, count.value_or(1));
        return true;
    }
    QList<int> found;
    const bool added = AddAtOnce([&]() -> std::optional<TFoundItem> {
        // With several items for the code and a chooser, the lookup returns quantity -1 so nothing
        // is added at once and the chooser asks below.
        found = store_.FindItemsByCode(text);
        if (found.isEmpty()) return std::nullopt;
        // Several items with that code: the chooser asks which one first.
        if (found.size() > 1 && prefs_.SearchItemName && hooks_.chooseItem)
            return TFoundItem{found.first(), 0, -1, {}};
        const double qty = count ? double(*count) : (prefs_.ShowChooseItemQty ? -1 : 1);
        return TFoundItem{found.first(), 0, qty, {}};
    });
    if (added) return true;
    if (found.isEmpty()) return false;
    int itemId = found.first();
    if (found.size() > 1 && prefs_.SearchItemName && hooks_.chooseItem) {
        itemId = hooks_.chooseItem(text);
        if (itemId == 0) return false;
    }
    // A quantity asked for a code is rounded to a whole count: 2.4 becomes 2.
    const double qty = count ? double(*count) : std::round(AskQty());
    AddItem(itemId, 0, qty);
    return true;
}

void TOrderEntry::OrderListKey(int row, QChar key) {
    // "-" arms removal for the next digit key; other keys than 1 to 9 leave it armed.
    if (key == u'-') {
        removeMode_ = true;
        Changed();
        return;
    }
    if (key < u'1' || key > u'9') return;
    const TOrderLineRow* r = Row(row);
    if (!r) return;
    const int digit = key.digitValue();
    if (removeMode_) {
        removeMode_ = false;
        RemoveQty(r->menuItemId, digit);
    } else {
        // The digit adds that many of the row's item, as a line of its own or to its line as the
        // store decides.
        AddItem(r->itemId, 0, digit);
    }
}

// --- line commands ---

const TOrderLineRow* TOrderEntry::Row(int row) const {
    // The pointer is into lines_ and holds only until the lines are read again.
    if (row < 0 || row >= lines_.size()) return nullptr;
    return &lines_[row];
}

bool TOrderEntry::RemoveQty(int menuItemId, double qty) {
    // Refused when the remove command is hidden, the window is not shown or the quantity is not
    // positive.
    if (!CommandShown(TEntryCommand::RemoveItem) || !visible_ || qty <= 0) return false;
    if (CheckClosedElsewhere()) return false;
    const bool done = store_.RemoveLineQty(orderId_, menuItemId, false, qty);
    // A failed removal is checked once more, as the order may have been closed in between.
    if (!done && CheckClosedElsewhere()) return false;
    // A done removal reads only that line; a refused one reads every line.
    Refresh(done ? menuItemId : 0);
    Changed();
    return done;
}

void TOrderEntry::RemoveItem(int row) {
    const TOrderLineRow* r = Row(row);
    if (!r) return;
    double lineQty = r->qty;
    // On a modifier row the quantity is that of its line, since the removal acts on the line.
    if (r->IsModifier())
        for (const TOrderLineRow& l : lines_)
            if (l.menuItemId == r->menuItemId && !l.IsModifier()) lineQty = l.qty;
    // RemoveAllItemsOnePress takes the whole line; otherwise one at a time.
    RemoveQty(r->menuItemId, prefs_.RemoveAllItemsOnePress ? lineQty : 1);
}

void TOrderEntry::RemoveModifier(int row) {
    const TOrderLineRow* r = Row(row);
    if (!r || !r->IsModifier() || !CommandShown(TEntryCommand::RemoveModifier)) return;
    if (CheckClosedElsewhere()) return;
    store_.RemoveOneModifier(r->menuModId);
    Refresh();
    Changed();
}

void TOrderEntry::ChangeQty(int row) {
    const TOrderLineRow* r = Row(row);
    if (!r || !CommandShown(TEntryCommand::ChangeQty)) return;
    const int line = r->menuItemId;
    // Cancelling the question changes nothing.
    const std::optional<double> qty = AskQtyOrCancel();
    if (!qty) return;
    if (CheckClosedElsewhere()) return;
    // The store decides the outcome; only a changed quantity reads just that line afterwards.
    const TQtyChange change = store_.ChangeLineQty(orderId_, line, *qty);
    switch (change) {
        case TQtyChange::ClosedElsewhere:
            store_.ShowClosedElsewhere();
            orderId_ = 0;
            GetOrder();
            return;
        case TQtyChange::NotPositive:
            prompts_.ShowMessage(QStringLiteral(
                "The quantity must be more than 0. Items are taken back with Refund Item."));
            break;
        case TQtyChange::SentLine:
            prompts_.ShowMessage(
                QStringLiteral("This item was already sent to the notification printers. Its "
                               "quantity cannot be lowered."));
            break;
        default:
            break;
    }
    Refresh(change == TQtyChange::Changed ? line : 0);
    Changed();
}

void TOrderEntry::ChangePrice(int row) {
    const TOrderLineRow* r = Row(row);
    if (!r || !CommandShown(TEntryCommand::ChangePrice)) return;
    if (CheckClosedElsewhere()) return;
    if (store_.AskLinePrice(r->menuItemId) == TAskedChange::ClosedElsewhere) {
        orderId_ = 0;  // message 639 was shown
        GetOrder();
        return;
    }
    Refresh();
    Changed();
}

void TOrderEntry::RefundItem(int row) {
    const TOrderLineRow* r = Row(row);
    // Refund and commission lines run only when the command is shown and the dialog hook is set;
    // every line is read again after.
    if (!r || !CommandShown(TEntryCommand::RefundItem) || !hooks_.refundItem) return;
    hooks_.refundItem(orderId_, r->menuItemId);
    Refresh();
    Changed();
}

void TOrderEntry::ChooseCommission(int row) {
    const TOrderLineRow* r = Row(row);
    if (!r || !CommandShown(TEntryCommand::ChooseCommission) || !hooks_.chooseCommission) return;
    hooks_.chooseCommission(orderId_, r->menuItemId);
    Refresh();
    Changed();
}

// --- order commands ---

void TOrderEntry::ChooseClient() {
    // Needs an open order that is shown and a client dialog; the whole order is read again, as the
    // client can change its discount.
    if (orderId_ == 0 || !open_ || !hooks_.chooseClient) return;
    if (CheckClosedElsewhere()) return;
    hooks_.chooseClient(orderId_);
    GetOrder();
}

void TOrderEntry::ChooseOrderType() {
    // The current type is preselected; an empty OrderType list ends without asking.
    if (orderId_ == 0 || !open_) return;
    TQuery q(co_, "select ordertypeid, name from OrderType order by ordertypeid");
    q.Open();
    QStringList names;
    QList<int> keys;
    int current = 0;
    for (; !q.Eof(); q.Next()) {
        keys << q.FieldByName("ordertypeid").AsInteger();
        names << q.FieldByName("name").AsString();
        // current is the position of the order's type, or 0 when it has none or it is not listed.
        if (orderTypeId_ && *orderTypeId_ == keys.last()) current = int(keys.size()) - 1;
    }
    if (keys.isEmpty()) return;
    auto choice = prompts_.AskChoice(QStringLiteral("Order Type"), QStringLiteral("Order Type"),
                                     names, current);
    if (!choice || *choice < 0 || *choice >= keys.size()) return;
    if (!ChangeOpenOrder([&] {
            TQuery u(co_, "update SOrder set ordertypeid=:ordertypeid where orderid=:orderid");
            u.Param("ordertypeid", keys[*choice]).Param("orderid", orderId_).ExecSQL();
        }))
        return;
    GetOrder();
}

void TOrderEntry::ChooseClientType() {
    if (orderId_ == 0 || !open_) return;
    TQuery q(co_, "select clienttypeid, name, calccom from ClientType order by clienttypeid");
    q.Open();
    QStringList names;
    QList<int> keys;
    QList<bool> calccom;
    int current = 0;
    for (; !q.Eof(); q.Next()) {
        keys << q.FieldByName("clienttypeid").AsInteger();
        names << q.FieldByName("name").AsString();
        calccom << (q.FieldByName("calccom").AsString() == QLatin1String("1"));
        if (clientTypeId_ && *clientTypeId_ == keys.last()) current = int(keys.size()) - 1;
    }
    if (keys.isEmpty()) return;
    auto choice = prompts_.AskChoice(QStringLiteral("Client Type"), QStringLiteral("Client Type"),
                                     names, current);
    if (!choice || *choice < 0 || *choice >= keys.size()) return;
    const int typeId = keys[*choice];
    if (!ChangeOpenOrder([&] {
            TQuery m(co_, "select max(clienttypeno) from SOrder where clienttypeid=:clienttypeid");
            m.Param("clienttypeid", typeId).Open();
            // The order's number within the type is the highest so far plus one, 1 for the type's
            // first order: after 7 comes 8. It is found inside the same change as the update.
            const int no = m.IsEmpty() || m.Field(0).IsNull() ? 1 : m.Field(0).AsInteger() + 1;
            TQuery u(co_,
                     "update SOrder set clienttypeid=:clienttypeid, clienttypeno=:clienttypeno  "
                     "where orderid=:orderid");
            u.Param("clienttypeid", typeId)
                .Param("clienttypeno", no)
                .Param("orderid", orderId_)
                .ExecSQL();
        }))
        return;
    // The commission is credited only for a type marked calccom and only after the change was
    // stored.
    if (calccom[*choice] && hooks_.creditClientTypeCommission)
        hooks_.creditClientTypeCommission(orderId_);
    GetOrder();
}

void TOrderEntry::TaxFree() {
    if (!CommandShown(TEntryCommand::TaxFree)) return;
    // "No" stores '0', so the same command also takes tax free away.
    const bool yes = prompts_.ShowMessageDialog(
                         QStringLiteral("Do you want to make this order tax free?"),
                         TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo) == TModalResult::Yes;
    if (!ChangeOpenOrder([&] {
            TQuery u(co_, "update SOrder set istaxfree=:istaxfree   where orderid=:orderid");
            u.Param("istaxfree", yes ? "1" : "0").Param("orderid", orderId_).ExecSQL();
        }))
        return;
    GetOrder();
}

void TOrderEntry::ChooseDiscount() {
    if (!open_) return;
    std::optional<TOrderDiscount> d;
    // A typed discount takes precedence; the chooser is used only when typing is off, and a
    // cancelled dialog (nullopt) changes nothing.
    if (prefs_.CanTypeDiscount) {
        if (hooks_.askDiscount) d = hooks_.askDiscount(discount_);
    } else if (prefs_.ShowChooseDiscount) {
        if (hooks_.chooseDiscount) d = hooks_.chooseDiscount(discount_);
    }
    if (!d) return;
    if (CheckClosedElsewhere()) return;
    discount_ = *d;
    // With an order, the new discount goes into the stored totals at once.
    if (orderId_ != 0) UpdateAll();
    Refresh();
    Changed();
}

void TOrderEntry::DeleteOrder() {
    if (!CommandShown(TEntryCommand::DeleteOrder)) return;
    if (!prompts_.AskYesNo(
            LookupMessage(79, QStringLiteral("Are you sure you want to delete this order?"))))
        return;
    const TCloseOutcome deleted = store_.DeleteOpenOrder(orderId_);
    if (deleted == TCloseOutcome::ClosedElsewhere) {
        store_.ShowClosedElsewhere();
        orderId_ = 0;
        GetOrder();
        return;
    }
    // An order paid by card or with counted payments is not deleted; the worker sees why.
    if (deleted == TCloseOutcome::CardPaid || deleted == TCloseOutcome::Counted) {
        prompts_.ShowError(DeleteRefusedText(deleted));
        return;
    }
    // The deleted order is replaced by a new empty one at the same table.
    orderId_ = store_.MakeNewOrder(kind_, tableId_);
    GetOrder();
}

void TOrderEntry::SetAddressAndTag(const QString& address, std::optional<int> orderTagId) {
    if (orderId_ == 0 || !open_) return;
    // The address is cut to 250 characters; the window's fields change only once the store has
    // taken the change.
    const QString kept = address.left(250);
    if (!ChangeOpenOrder([&] {
            TQuery u(co_,
                     "update SOrder set address=:address, ordertagid=:ordertagid where "
                     "orderid=:orderid");
            u.Param("address", kept)
                .Param("ordertagid", orderTagId ? QVariant(*orderTagId) : QVariant())
                .Param("orderid", orderId_)
                .ExecSQL();
        }))
        return;
    address_ = kept;
    orderTagId_ = orderTagId;
}

void TOrderEntry::CreateOrder() {
    if (!CommandShown(TEntryCommand::CreateOrder)) return;
    // The totals are stored before the copy, so the copy starts from the current figures.
    UpdateAll();
    const int newId = store_.CopyOrder(orderId_);
    // The copy is shown as a sales order at the same table.
    ShowOrder(newId, otSalesOrder, tableId_);
}

void TOrderEntry::OpenOrder() {
    if (!CommandShown(TEntryCommand::OpenOrder)) return;
    // false reopens the order; counted payments keep it closed, and the order is read again either
    // way.
    if (store_.CloseOrder(orderId_, false).outcome == TCloseOutcome::Counted)
        prompts_.ShowMessage(
            QStringLiteral("This order's payments have already been counted in a reconciliation "
                           "or a Z report. It cannot be opened again."));
    GetOrder();
}

bool TOrderEntry::CloseOrder() {
    if (!CommandShown(TEntryCommand::CloseOrder)) return false;
    if (CheckClosedElsewhere()) return false;
    // A missing order type or client type is asked first; either may find the order closed
    // elsewhere and clear orderId_.
    if (prefs_.ShowOrderTypeButton && !orderTypeId_) ChooseOrderType();
    if (prefs_.ShowClientTypeButton && !clientTypeId_) ChooseClientType();
    if (orderId_ == 0) return false;
    if (main_.PrintNotifsBeforeCloseOrder && hooks_.printNotifications) {
        UpdateAll();
        hooks_.printNotifications(orderId_);
    }
    // A bill before the close is printed only without a fiscal printer.
    if (main_.PrintBillBeforeCloseOrder && !fiscalPrinter_ && hooks_.printBill)
        hooks_.printBill(orderId_);
    return PayAndClose();
}

bool TOrderEntry::PayAndClose() {
    // With payment taken here, the totals are stored and the customer display shows the total
    // before the payment window opens; a cancelled payment leaves the order open.
    if (main_.Takepayment) {
        UpdateAll();
        if (display_)
            display_->FireDisplayEvent(QStringLiteral("OnShowPaymentWindow"),
                                       {{QStringLiteral("<total>"),
                                         FormatMoney(totals_.Total, totalsSettings_.Currency)}});
        // The payment window records the payments; closing the order stays with this workflow.
        if (!payment_ || !payment_->TakePayment(orderId_, clientId_, false)) return false;
        GetOrder();
        if (orderId_ == 0) return false;
        if (display_) display_->FireDisplayEvent(QStringLiteral("OnClosePaymentWindow"), {});
    }
    UpdateAll();
    if (main_.AskForPrintBillAfterCloseOrder && !fiscalPrinter_) {
        // The answer becomes the PrintBillAfterCloseOrder setting, and the question stops once the
        // box stays checked.
        bool dontAskAgain = true;
        const bool yes =
            prompts_.ShowMessageDialogWithCheck(
                LookupMessage(
                    287, QStringLiteral(
                             "You just took payment in full and ready to close order. Would you "
                             "like to print bill now?\r\n\r\nYou can always change this option in "
                             "main menu - Configuration – Preferences - Order.\r\n\r\nPlease press "
                             "Yes to print bill or No in opposite case.")),
                TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo,
                QStringLiteral("Dont show me this message again"),
                dontAskAgain) == TModalResult::Yes;
        main_.PrintBillAfterCloseOrder = yes;
        if (dontAskAgain) main_.AskForPrintBillAfterCloseOrder = false;
    }
    // On a fiscal printer the receipt is the bill, registered with the close itself.
    const bool fiscal = fiscalPrinter_ && hooks_.closeWithFiscalReceipt;
    bool printed = true;
    // A bill that fails to print (false) keeps the order open.
    if (!fiscal && (main_.PrintBillAfterCloseOrder || fiscalPrinter_) && hooks_.printBill)
        printed = hooks_.printBill(orderId_);
    if (main_.PrintInvoiceAfterCloseOrder && hooks_.printInvoice) hooks_.printInvoice(orderId_);
    bool closed = false;
    if (printed) {
        const int orderId = orderId_;
        // After payment the close compares the payments with the order's total as it stands.
        const bool checkPaid = main_.Takepayment;
        const TCloseResult r = fiscal ? hooks_.closeWithFiscalReceipt(
                                            orderId,
                                            [this, orderId, checkPaid] {
                                                return store_.CloseOrder(orderId, true, checkPaid);
                                            })
                                      : store_.CloseOrder(orderId_, true, checkPaid);
        closed = r.Ok();
        // Not enough paid: the order is read again and, while it is the same open order, the
        // payment step runs again with the new amount due.
        if (r.outcome == TCloseOutcome::NotPaid) {
            // Back to the payment window, with the amount due the order has now.
            prompts_.ShowMessage(r.error);
            GetOrder();
            if (orderId_ != orderId || !open_) return false;
            return PayAndClose();
        }
        if (r.outcome == TCloseOutcome::ClosedElsewhere) store_.ShowClosedElsewhere();
        if (r.outcome == TCloseOutcome::Failed) {
            // The payments are taken and stored; only the close was undone. The cashier keeps
            // the order on screen and closes it again once the cause is mended.
            qCWarning(lcOrders) << "order" << orderId_ << "could not be closed:" << r.error;
            prompts_.ShowError(
                QStringLiteral("The order could not be closed:\n%1\n\nIt stays open with its "
                               "payments. Close it again when the cause is mended.")
                    .arg(r.error));
            GetOrder();
            return false;
        }
        // Stock is posted only after the close succeeded and only with a ledger, outside the
        // close's own transaction.
        if (closed && ledger_) PostClosedOrderToStock(orderId_);
    }
    // With automatic tables the window moves on to the table's next open order.
    if (tableId_ != 0 && prefs_.AutoSelectTable) orderId_ = 0;
    GetOrder();
    return closed;
}

void TOrderEntry::PostClosedOrderToStock(int orderId) {
    // The sale stands whatever happens to its stock: the posting is one transaction of its own,
    // so a failed one leaves nothing half posted and can simply be run again.
    for (;;) {
        // Each try posts the whole order; the loop ends on success or when the worker answers No.
        try {
            ledger_->PostOrderToStock(orderId);
            return;
        } catch (const std::exception& e) {
            // A database error gives its own message, any other exception its what() text.
            const auto* db = dynamic_cast<const EDatabaseError*>(&e);
            const QString reason = db ? db->Message() : QString::fromUtf8(e.what());
            qCWarning(lcOrders).noquote()
                << "order" << orderId << "closed, its stock not posted:" << reason;
            if (!prompts_.AskYesNo(
                    QStringLiteral("The order is closed, but its items could not be taken out of "
                                   "stock:\n\n%1\n\nTry again?")
                        .arg(reason)))
                return;
        }
    }
}

void TOrderEntry::PrintBill() {
    if (!CommandShown(TEntryCommand::PrintBill)) return;
    // printBillCommand is used when set, printBill otherwise; the totals are stored first either
    // way.
    if (hooks_.printBillCommand) {
        UpdateAll();
        hooks_.printBillCommand(orderId_);
    } else if (hooks_.printBill) {
        UpdateAll();
        hooks_.printBill(orderId_);
    }
}

void TOrderEntry::PrintInvoice() {
    if (CommandShown(TEntryCommand::PrintInvoice) && hooks_.printInvoice) {
        UpdateAll();
        hooks_.printInvoice(orderId_);
    }
}

void TOrderEntry::MoreActions() {
    if (CommandShown(TEntryCommand::MoreActions) && hooks_.moreActions) {
        UpdateAll();
        hooks_.moreActions(orderId_);
        // The order is read again, as the action may have changed it.
        GetOrder();
    }
}
