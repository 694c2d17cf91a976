/*
 * Lists sales orders or quotes and carries out the list window's actions on them. The filter's
 * status checkboxes and closing period are kept partly in the settings store and partly in the
 * main settings, through LoadOrdersFilter and SaveOrdersFilter. BuildOrdersListQuery turns a
 * filter, worker restriction, search text and sort column into one SQL statement with named
 * parameters. TOrdersList pages through that statement and keeps the loaded rows in rows_, with
 * fetched_ and more_ recording how far the reading got. Delete, refund, transfer and delete-period
 * go through the order store or database helpers and reload the list when they change orders.
 */
#include "orders/orders_list.h"

#include "data/db_transaction.h"

#include <QStringList>

#include "core/messages.h"
#include "data/row_rules.h"
#include "orders/order_choosers.h"

namespace {

// Settings section for the open, reconciled and z-closed checkboxes; the closed checkbox and the
// period are kept in TMainSettings instead.
const QString kSection = QStringLiteral("Orders");

// Longer than every column the search looks at (names, logins, codes, tags).
constexpr int kMaxSearch = 100;

// A client with a first name gets a trailing space before the last name; the last name is not
// coalesced, so a null last name yields a null full name.
const QString kClientName = QStringLiteral("coalesce(Client.fname || ' ','') || Client.lname");
// A worker with a first name but no last name gives "fname ", which is why ReadRows trims the
// cashier and waiter names.
const QString kWorkerName =
    QStringLiteral("coalesce(Worker.fname || ' ','') || coalesce(Worker.lname,'')");
// The same expression over the Worker table joined a second time under the alias Waitress, for the
// order's waiter.
const QString kWaiterName =
    QStringLiteral("coalesce(Waitress.fname || ' ','') || coalesce(Waitress.lname,'')");

// The closing moments of a period as a half-open range [from, to) of the workstation's days, so
// that the engine reads the period through the index on the closing date. No upper end for the
// last two days (an order closed on a later day, by a clock set wrong, is shown as before).
struct TOrdersRange {
    // A default-constructed, invalid to means the range has no upper end; BuildOrdersListQuery
    // then omits the upper comparison.
    QDateTime from, to;
};
// nullopt means no date condition at all. Every bound falls at midnight, so each range covers
// whole days.
std::optional<TOrdersRange> PeriodRange(TOrdersPeriod period, const QDate& today) {
    const auto at = [](const QDate& d) { return QDateTime(d, QTime(0, 0)); };
    const QDate month(today.year(), today.month(), 1);
    // First month of today's quarter: month 8 gives (8 - 1) / 3 = 2, 2 * 3 + 1 = 7.
    const QDate quarter(today.year(), (today.month() - 1) / 3 * 3 + 1, 1);
    // Qt numbers Monday as day 1, so a Wednesday (3) steps back 1 - 3 = -2 days to Monday.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    switch (period) {
        case TOrdersPeriod::AllDates:
            return std::nullopt;
        case TOrdersPeriod::Today:
            return TOrdersRange{at(today), at(today.addDays(1))};
        case TOrdersPeriod::Last2Days:
            // Starts at midnight two days before today, with no upper end, so orders closed later
            // than today still show.
            return TOrdersRange{at(today.addDays(-2)), {}};
        case TOrdersPeriod::Week:
            return TOrdersRange{at(monday), at(monday.addDays(7))};
        case TOrdersPeriod::Quarter:
            return TOrdersRange{at(quarter), at(quarter.addMonths(3))};
        case TOrdersPeriod::Month:
            return TOrdersRange{at(month), at(month.addMonths(1))};
        case TOrdersPeriod::Year:
            return TOrdersRange{at(QDate(today.year(), 1, 1)), at(QDate(today.year() + 1, 1, 1))};
    }
    // Reached only for a value outside the enumerators, for example a cast from an unchecked
    // integer.
    return std::nullopt;
}

// The sort expression of a column of the grid; the order's key for anything else.
QString SortExpression(int column) {
    switch (column) {
        case ocOrderNo:
            return QStringLiteral("SOrder.orderno");
        case ocStartDate:
            return QStringLiteral("SOrder.sdate");
        case ocStatus:
            return QStringLiteral("SOrder.status");
        case ocTotal:
            return QStringLiteral("SOrder.total");
        case ocClient:
            return kClientName;
        case ocCashier:
            return kWorkerName;
        case ocWorkstation:
            return QStringLiteral("WorkStation.name");
        case ocTag:
            return QStringLiteral("OrderTag.name");
        default:
            return QStringLiteral("SOrder.orderid");
    }
}

// The status numbers 0..3, one for each ticked checkbox, in this order. Both the WHERE clause and
// the caption use this list.
QList<int> TickedStatuses(const TOrdersFilter& f) {
    QList<int> s;
    if (f.open) s << 0;
    if (f.closed) s << 1;
    if (f.reconciled) s << 2;
    if (f.zClosed) s << 3;
    return s;
}

QString PeriodText(TOrdersPeriod period) {
    switch (period) {
        case TOrdersPeriod::AllDates:
            return QStringLiteral("covering all dates");
        case TOrdersPeriod::Today:
            return QStringLiteral("from today");
        case TOrdersPeriod::Last2Days:
            return QStringLiteral("from the last 2 days");
        case TOrdersPeriod::Week:
            return QStringLiteral("from the current week");
        case TOrdersPeriod::Quarter:
            return QStringLiteral("from the current quarter");
        case TOrdersPeriod::Month:
            return QStringLiteral("from the current month");
        case TOrdersPeriod::Year:
            return QStringLiteral("from the current year");
    }
    return {};
}

// A stored value out of range, such as one from an older or edited settings file, falls back to
// all dates.
TOrdersPeriod PeriodOf(int stored) {
    return stored >= 0 && stored < kOrdersPeriodCount ? static_cast<TOrdersPeriod>(stored)
                                                      : TOrdersPeriod::AllDates;
}

}  // namespace

// The three checkboxes kept in the store default to ticked when their key is missing.
TOrdersFilter LoadOrdersFilter(const SettingsStore& store, const TMainSettings& main) {
    TOrdersFilter f;
    f.open = store.ReadBool(kSection, QStringLiteral("ShowOpenOrders"), true);
    f.closed = main.ShowClosedOrders;
    f.reconciled = store.ReadBool(kSection, QStringLiteral("ShowZCounterOrders"), true);
    f.zClosed = store.ReadBool(kSection, QStringLiteral("ShowZStoreOrders"), true);
    f.period = PeriodOf(main.OrderFilterPeriod);
    return f;
}

// Mirrors LoadOrdersFilter key for key, so a saved filter reads back unchanged.
void SaveOrdersFilter(SettingsStore& store, TMainSettings& main, const TOrdersFilter& filter) {
    store.WriteBool(kSection, QStringLiteral("ShowOpenOrders"), filter.open);
    store.WriteBool(kSection, QStringLiteral("ShowZCounterOrders"), filter.reconciled);
    store.WriteBool(kSection, QStringLiteral("ShowZStoreOrders"), filter.zClosed);
    main.ShowClosedOrders = filter.closed;
    main.OrderFilterPeriod = static_cast<int>(filter.period);
}

QString OrdersColumnCaption(int column) {
    switch (column) {
        case ocOrderNo:
            return QStringLiteral("Order Number");
        case ocStartDate:
            return QStringLiteral("Start Date");
        case ocStatus:
            return QStringLiteral("Status");
        case ocTotal:
            return QStringLiteral("Total");
        case ocClient:
            return QStringLiteral("Client");
        case ocCashier:
            return QStringLiteral("Cashier");
        case ocWorkstation:
            return QStringLiteral("Workstation");
        case ocTag:
            return QStringLiteral("Tag");
        default:
            return {};
    }
}

QString OrdersPeriodName(TOrdersPeriod period) {
    switch (period) {
        case TOrdersPeriod::AllDates:
            return QStringLiteral("All Dates");
        case TOrdersPeriod::Today:
            return QStringLiteral("Today");
        case TOrdersPeriod::Last2Days:
            return QStringLiteral("Last 2 Days");
        case TOrdersPeriod::Week:
            return QStringLiteral("This Week");
        case TOrdersPeriod::Quarter:
            return QStringLiteral("This Quarter");
        case TOrdersPeriod::Month:
            return QStringLiteral("This Month");
        case TOrdersPeriod::Year:
            return QStringLiteral("This Year");
    }
    return {};
}

// The statement has no paging; TOrdersList::ReadRows appends OFFSET/FETCH to it.
TOrdersListQuery BuildOrdersListQuery(const TOrdersQueryOptions& o) {
    TOrdersListQuery q;
    q.sql = QStringLiteral(
                "SELECT SOrder.orderid, SOrder.orderno, SOrder.tableid, SOrder.status, "
                "SOrder.total, SOrder.sdate, SOrder.persons, SOrder.chit, %1 AS ClientFullName, "
                "%2 AS WorkerFullName, %3 AS WaitressFullName, RTable.code, WorkStation.name, "
                "OrderTag.name as TagName FROM ((((SOrder LEFT JOIN Worker ON SOrder.workerid = "
                "Worker.workerid) LEFT JOIN Client ON SOrder.clientid = Client.clientid) LEFT "
                "JOIN Worker AS Waitress ON SOrder.waitressid = Waitress.workerid) LEFT JOIN "
                "RTable ON SOrder.tableid = RTable.tableid) LEFT JOIN WorkStation ON "
                "SOrder.workstationid = WorkStation.workstationid LEFT JOIN OrderTag ON "
                "SOrder.ordertagid = OrderTag.ordertagid ")
                .arg(kClientName, kWorkerName, kWaiterName);

    // With a period, the closing date's index alone finds the rows: a "+ 0" keeps the engine
    // from also reading the whole history of a status, a kind or a worker in their indexes, or
    // from walking the index of the sort column over every order ever made.
    const auto range = PeriodRange(o.filter.period, o.today);
    // Appended to the SOrder columns compared below and to the sort column, only when there is a
    // period.
    const QString noIndex = range ? QStringLiteral(" + 0") : QString();
    QStringList where;
    // Quotes are not filtered by status; OrdersFilterCaption likewise calls them "all".
    if (o.kind == otSalesOrder) {
        const QList<int> ticked = TickedStatuses(o.filter);
        // A WHERE term that is never true, so an empty tick list gives an empty list instead of
        // every status.
        if (ticked.isEmpty()) {
            where << QStringLiteral(" 1=0");  // nothing ticked, nothing shown
        } else {
            QStringList s;
            for (int status : ticked)
                s << QStringLiteral(" SOrder.status%1=%2").arg(noIndex).arg(status);
            where << u'(' + s.join(QStringLiteral(" or ")) + u')';
        }
    }
    where << QStringLiteral(" SOrder.ordertype%1=:ordertype").arg(noIndex);
    // The kind (sales order or quote) is compared with SOrder.ordertype. This term is always
    // present, so the WHERE clause below is never empty.
    q.params.insert(QStringLiteral("ordertype"), o.kind);
    // Set by TOrdersList::Query when the user may see only their own orders.
    if (o.onlyWorkerId) {
        where << QStringLiteral(" SOrder.workerid%1=:workerid").arg(noIndex);
        q.params.insert(QStringLiteral("workerid"), *o.onlyWorkerId);
    }
    // Orders with no closing date still open pass whatever the period. For Today the test is edate
    // from today's midnight up to but not including tomorrow's, or edate null.
    if (range) {
        QString closed = QStringLiteral("SOrder.edate >= :periodfrom");
        q.params.insert(QStringLiteral("periodfrom"), range->from);
        if (range->to.isValid()) {
            closed += QStringLiteral(" and SOrder.edate < :periodto");
            q.params.insert(QStringLiteral("periodto"), range->to);
        }
        where << QStringLiteral("((") + closed + QStringLiteral(") or SOrder.edate is null)");
    }
    // The parameters get a width of their own: left to the server, they would take the width
    // of the column compared and a longer text would fail instead of matching nothing. A text
    // longer than kMaxSearch matches no column either way, so it is cut there.
    const QString text = o.filter.search.trimmed().toLower().left(kMaxSearch);
    // A blank search, after trimming, adds no condition. Matching is case-insensitive because both
    // sides are lowered.
    if (!text.isEmpty()) {
        // The pattern is cast to twice kMaxSearch plus two, that is 202 characters, and uses
        // backslash as its escape character. The text is passed through LikeContains.
        const QString pattern =
            QStringLiteral("cast(:pattern as varchar(%1)) escape '\\'").arg(2 * kMaxSearch + 2);
        const QString exact = QStringLiteral("cast(:exact as varchar(%1))").arg(kMaxSearch);
        QStringList s;
        for (const char* column :
             {"Client.fname", "Client.lname", "Worker.login", "Worker.fname", "Worker.lname",
              "Waitress.login", "Waitress.fname", "Waitress.lname"})
            s << QStringLiteral("lower(%1) like ").arg(QLatin1String(column)) + pattern;
        // Table codes and order numbers must match whole; names, logins and tags match anywhere in
        // the text.
        s << QStringLiteral("lower(RTable.code) = ") + exact
          << QStringLiteral("lower(SOrder.orderno) = ") + exact
          << QStringLiteral("lower(OrderTag.name) like ") + pattern;
        where << QStringLiteral(" (") + s.join(QStringLiteral(" or ")) + u')';
        q.params.insert(QStringLiteral("pattern"), LikeContains(text));
        q.params.insert(QStringLiteral("exact"), text);
    }
    // Terms are joined with "and"; each begins with a space or a parenthesis, so "WHERE" needs no
    // space of its own.
    q.sql += QStringLiteral("WHERE") + where.join(QStringLiteral(" and "));

    const QString sort = SortExpression(o.sortColumn);
    const QString direction = o.descending ? QStringLiteral(" desc") : QStringLiteral(" asc");
    // Only an SOrder column gets "+ 0"; the name expressions and joined columns are not index
    // lookups on SOrder anyway.
    q.sql += QStringLiteral(" ORDER BY ") + sort +
             (sort.startsWith(QLatin1String("SOrder.")) ? noIndex : QString()) + direction;
    // orderid breaks ties in the same direction, so OFFSET paging sees rows in one fixed order and
    // no row falls between pages.
    if (sort != QStringLiteral("SOrder.orderid"))  // the same order every time
        q.sql += QStringLiteral(", SOrder.orderid") + noIndex + direction;
    return q;
}

// Two ticked statuses give "A and B", three give "A, B and C", none gives "no", and all four keep
// "all". The text ends with the period, as in "all orders from today".
QString OrdersFilterCaption(int kind, const TOrdersFilter& filter) {
    QString statuses = QStringLiteral("all");
    if (kind == otSalesOrder) {
        const QList<int> ticked = TickedStatuses(filter);
        if (ticked.isEmpty()) {
            statuses = QStringLiteral("no");
        } else if (ticked.size() < 4) {
            QStringList names;
            for (int s : ticked) names << StatusName(s);
            const QString last = names.takeLast();
            statuses = names.isEmpty()
                           ? last
                           : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
        }
    }
    const QString what = kind == otQuote ? QStringLiteral("quotes") : QStringLiteral("orders");
    return statuses + u' ' + what + u' ' + PeriodText(filter.period);
}

// Keeps references to its collaborators, which must outlive the list.
TOrdersList::TOrdersList(TFbConnection& co, IPrompts& prompts, const IClock& clock,
                         const TPrefs& prefs, const TMainSettings& main,
                         const TCurrencySettings& currency, TOrderStore& store,
                         TOrdersListUser user)
    : co_(co),
      prompts_(prompts),
      clock_(clock),
      prefs_(prefs),
      main_(main),
      currency_(currency),
      store_(store),
      user_(user) {}

// Restricted to the user's own orders when the setting asks for it, unless the user is an admin
// and admins may see all orders.
TOrdersListQuery TOrdersList::Query() const {
    TOrdersQueryOptions o;
    o.kind = kind_;
    o.filter = filter_;
    if (main_.WorkerCanSeeOwnOrders && (!user_.isAdmin || !main_.AdminsCanSeeAllOrders))
        o.onlyWorkerId = user_.workerId;
    o.today = Today();
    o.sortColumn = sortColumn_;
    o.descending = descending_;
    return BuildOrdersListQuery(o);
}

// Reads one page of fetchSize_ rows starting after skip rows.
QList<TOrdersListRow> TOrdersList::ReadRows(int skip) {
    const TOrdersListQuery query = Query();
    TQuery q(co_,
             query.sql + QStringLiteral(" OFFSET :fetchskip ROWS FETCH NEXT :fetchtake ROWS ONLY"));
    for (auto it = query.params.constBegin(); it != query.params.constEnd(); ++it)
        q.SetParam(it.key(), it.value());
    q.Param(QStringLiteral("fetchskip"), skip).Param(QStringLiteral("fetchtake"), fetchSize_);
    q.Open();
    QList<TOrdersListRow> out;
    for (q.First(); !q.Eof(); q.Next()) {
        TOrdersListRow r;
        r.orderId = q.FieldByName("orderid").AsInteger();
        r.orderNo = q.FieldByName("orderno").AsInteger();
        r.status = q.FieldByName("status").AsInteger();
        r.statusName = StatusName(r.status);
        r.total = q.FieldByName("total").AsFloat();
        r.sdate = q.FieldByName("sdate").AsDateTime();
        r.client = q.FieldByName("ClientFullName").AsString();
        r.cashier = q.FieldByName("WorkerFullName").AsString().trimmed();
        r.waiter = q.FieldByName("WaitressFullName").AsString().trimmed();
        r.workstation = q.FieldByName("name").AsString();
        r.tag = q.FieldByName("TagName").AsString();
        r.tableId = q.FieldByName("tableid").AsInteger();
        r.tableCode = q.FieldByName("code").AsString();
        r.persons = q.FieldByName("persons").AsInteger();
        r.chit = q.FieldByName("chit").AsString();
        out.append(r);
    }
    // fetched_ is the offset of the next page. A full page sets more_, so a list whose size is an
    // exact multiple of fetchSize_ costs one extra, empty read.
    fetched_ = skip + int(out.size());
    more_ = out.size() == fetchSize_;
    return out;
}

// rows_ is cleared before reading, so a database error leaves an empty list and returns false
// after showing the error.
bool TOrdersList::Reload() {
    rows_.clear();
    fetched_ = 0;
    more_ = false;
    try {
        rows_ = ReadRows(0);
        // The last order selected is shown again when it is not far down the list.
        const int last = LastSelected();
        // Reads further pages until the last selected order is loaded or pages run out, stopping
        // at 20 pages so a distant order does not load the whole history.
        while (last != 0 && more_ && RowOf(last) < 0 && rows_.size() < 20 * fetchSize_)
            rows_ += ReadRows(fetched_);
    } catch (const EDatabaseError& e) {
        rows_.clear();
        more_ = false;
        prompts_.ShowError(e.Message());
        return false;
    }
    return true;
}

// Returns the next page without adding it to rows_. Rows already loaded are dropped, since orders
// added or changed between reads can shift the offset back over them.
QList<TOrdersListRow> TOrdersList::ReadMore() {
    if (!more_) return {};
    QList<TOrdersListRow> out;
    try {
        for (const TOrdersListRow& r : ReadRows(fetched_))
            if (RowOf(r.orderId) < 0) out.append(r);
    } catch (const EDatabaseError& e) {
        more_ = false;
        prompts_.ShowError(e.Message());
    }
    return out;
}

// 0 is never an order id, so it is reported as not loaded.
int TOrdersList::RowOf(int orderId) const {
    if (orderId == 0) return -1;
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].orderId == orderId) return i;
    return -1;
}

// Falls back to the first row when the last selected order is not loaded; -1 only for an empty
// list.
int TOrdersList::RowToSelect() const {
    if (rows_.isEmpty()) return -1;
    const int row = RowOf(LastSelected());
    return row >= 0 ? row : 0;
}

// Open orders are summed by start date and closed ones (status 1 only) by closing date, both
// within today. "status + 0" keeps the status index out, as in the list. An empty string is
// returned when the preference is off or the database fails.
QString TOrdersList::DailyTotalsText() {
    if (!prefs_.ShowDailyTotals) return {};
    auto sum = [this](const char* column, int status) {
        // Today's orders by the date's index alone.
        TQuery q(co_, QStringLiteral("select sum(total) as dailytotal from sorder where %1 >= "
                                     ":dayfrom and %1 < :dayto and status + 0 = %2")
                          .arg(QLatin1String(column))
                          .arg(status));
        // Today always yields both bounds, so dereferencing and using to is sound here.
        const auto today = PeriodRange(TOrdersPeriod::Today, Today());
        q.Param("dayfrom", today->from).Param("dayto", today->to);
        q.Open();
        return q.IsEmpty() ? 0.0 : q.Field(0).AsFloat();
    };
    try {
        const double open = sum("sdate", 0);
        const double closed = sum("edate", 1);
        return QStringLiteral("Total open: ") + FormatMoney(open, currency_) +
               QStringLiteral(", closed: ") + FormatMoney(closed, currency_);
    } catch (const EDatabaseError&) {
        return {};  // the list itself reports a database that cannot be read
    }
}

QString TOrdersList::ShowCaption() const {
    return kind_ == otQuote ? QStringLiteral("Show Quote") : QStringLiteral("Show Order");
}

QString TOrdersList::DeleteCaption() const {
    return kind_ == otQuote ? QStringLiteral("Delete Quote") : QStringLiteral("Delete Order");
}

// The delete action shows only when the setting enables it. Depending on OnlyAdminsCanDeleteOrder,
// the right needed is admin or delete permission.
bool TOrdersList::DeleteShown() const {
    return main_.ShowDeleteOrder &&
           (main_.OnlyAdminsCanDeleteOrder ? user_.isAdmin : user_.canDeleteOrders);
}

// Returns false when not allowed, declined, on a database error, or when the store refuses a
// counted or card-paid order.
bool TOrdersList::DeleteOrder(int orderId) {
    if (orderId == 0 || !DeleteShown()) return false;
    if (!prompts_.AskYesNo(
            LookupMessage(79, QStringLiteral("Are you sure you want to delete this order?"))))
        return false;
    // One order at a time: an open order, or a closed one no drawer has counted yet. Counted
    // orders stay as their Z-outs and the accounting export printed them.
    TCloseOutcome outcome = TCloseOutcome::Failed;
    try {
        outcome = store_.DeleteOneOrder(orderId, false);
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
        return false;
    }
    if (outcome == TCloseOutcome::Counted || outcome == TCloseOutcome::CardPaid) {
        prompts_.ShowError(DeleteRefusedText(outcome));
        return false;
    }
    // Clears the remembered selection so the following Reload does not page through the list
    // looking for the deleted order.
    if (LastSelected() == orderId) SetLastSelected(0);
    Reload();
    return true;
}

bool TOrdersList::RefundShown() const {
    return kind_ == otSalesOrder && main_.ShowRefundOrder && user_.canRefundOrders;
}

// Returns the id of the new refund order, or 0 on any refusal or error.
int TOrdersList::RefundOrder(int orderId) {
    if (orderId == 0 || !RefundShown()) return 0;
    TRefundResult r;
    try {
        r = RefundWholeOrder(co_, store_, orderId);
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
        return 0;
    }
    if (!r.Ok()) {
        prompts_.ShowError(RefundOutcomeText(r.outcome));
        return 0;
    }
    Reload();
    return r.refundOrderId;
}

bool TOrdersList::TransferShown() const {
    return kind_ == otSalesOrder && user_.canTransferToWorker;
}

// A cancelled choice, worker 0 or the user themselves does nothing and returns false. Otherwise
// the current user's open orders go to the chosen worker.
bool TOrdersList::TransferOrdersToWorker(IWorkerChooser& chooser) {
    if (!TransferShown()) return false;
    const std::optional<int> to = chooser.ChooseWorker(std::nullopt);
    if (!to || *to == 0 || *to == user_.workerId) return false;
    try {
        TransferOpenOrders(co_, user_.workerId, *to);
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
        return false;
    }
    prompts_.ShowMessage(LookupMessage(472, QStringLiteral("Done!")));
    Reload();
    return true;
}

// The same, with the chooser that asks the user through the prompts.
bool TOrdersList::TransferOrdersToWorker() {
    TPromptWorkerChooser chooser(co_, prompts_);
    return TransferOrdersToWorker(chooser);
}

bool TOrdersList::DeletePeriodShown() const {
    return kind_ == otSalesOrder && user_.canDeleteOrders;
}

// Returns -1 when nothing was attempted, else how many orders were deleted. After a database error
// it still returns the count reached; the orders deleted before the error stay deleted.
int TOrdersList::DeleteOrdersOfPeriod(const QDate& from, const QDate& to) {
    if (!DeletePeriodShown() || !from.isValid() || !to.isValid()) return -1;
    if (to < from) {
        prompts_.ShowError(
            LookupMessage(294, QStringLiteral("Specified period in Between condition is invalid")));
        return -1;
    }
    if (!prompts_.AskYesNo(LookupMessage(
            899, QStringLiteral("Are you sure you want to delete orders for specified period?\n"
                                "You cannot recover deleted orders later."))))
        return -1;
    QString error;
    // An unset backup callback counts as a failed backup, so nothing is deleted without one.
    if (!backup_ || !backup_(&error)) {
        prompts_.ShowError(QStringLiteral("No backup could be made; nothing was deleted. ") +
                           error);
        return -1;
    }
    int deleted = 0;
    try {
        for (int id : ZClosedOrdersOfPeriod(co_, from, to)) {
            // Checked again under the row's lock: only an order still z-closed goes.
            const bool gone = InTransaction(co_, [&] {
                TQuery q(co_, "select status from SOrder where orderid=:orderid with lock");
                q.Param("orderid", id).Open();
                // An order gone, or no longer z-closed since the listing, is skipped and not
                // counted.
                if (q.IsEmpty() || q.Field(0).AsInteger() != osZClosed) return false;
                store_.DeleteOrder(id, false);
                return true;
            });
            if (gone) ++deleted;
        }
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
        Reload();
        return deleted;
    }
    prompts_.ShowMessage(LookupMessage(472, QStringLiteral("Done!")));
    Reload();
    return deleted;
}
