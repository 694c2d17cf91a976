/*
 * Runs the till's cash commands: entering begin cash, reconciling one till's closed payments into
 * a drawer record, and End of Day, which joins every drawer into a site record. Each command first
 * checks and asks with the worker, then writes in one transaction that takes the end-of-day lock
 * and checks its preconditions again, throwing ERefused to undo everything and show the reason. A
 * till is either a worker or a workstation, chosen by settings; TTillRef carries which one and its
 * column. Windows and after-steps are optional hooks, and missing windows end a command without
 * writing.
 */
#include "payments/cash_sessions.h"

#include <QSet>
#include <algorithm>
#include <stdexcept>

#include "core/log.h"
#include "core/messages.h"
#include "core/money.h"
#include "data/db_transaction.h"
#include "payments/take_payment.h"

namespace {

// PARAM value of the DBINFO row whose row lock serializes begin cash, reconciliation and End of
// Day.
const char* const kLockParam = "ENDOFDAYLOCK";

// A precondition found false inside the transaction: everything is undone and the worker told.
struct ERefused : std::runtime_error {
    explicit ERefused(const QString& m) : std::runtime_error(m.toStdString()), message(m) {}
    QString message;
};

QString OpenOrdersMessage() {
    return LookupMessage(
        582, QStringLiteral("There are some open orders.\nPlease close open orders before "
                            "reconciliation."));
}

QString ChangedMessage() {
    return QStringLiteral(
        "The payments of this till changed while they were being counted.\nPlease reconcile "
        "the cash drawer again.");
}

// One closed payment as read before the counting windows, so the same set is both counted and
// marked reconciled.
struct TFixedPayment {
    int orderPmntId = 0;
    int orderId = 0;
    int paidForId = 0;
    int payOptionId = 0;
    double net = 0;
};

}  // namespace

// --- the calculator ---

TMediaCount::TMediaCount(QList<double> denominations, int decimals)
    : values_(std::move(denominations)), counts_(values_.size(), 0), decimals_(decimals) {}

// Text that is not a whole number counts as zero: "abc" or "" give 0, " 12 " gives 12.
void TMediaCount::SetCountText(int row, const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    counts_[row] = ok ? n : 0;
}

double TMediaCount::RowTotal(int row) const {
    // Denomination value times its count for that row.
    return R(values_[row] * counts_[row], decimals_);
}

double TMediaCount::Total() const {
    double sum = 0;
    for (int i = 0; i < Rows(); ++i) sum += RowTotal(i);
    return R(sum, decimals_);
}

double TMediaTotals::Expected(int decimals) const {
    // The amount the drawer should hold: begin 100 plus realNet 250.50 expects 350.50.
    return R(begin + realNet, decimals);
}

// --- the commands ---

TTillRef TCashSessions::Till(const TCashSettings& s, const TCashWorker& w) const {
    TTillRef t;
    // tillLocation decides whether payments and counts are kept per worker or per workstation, and
    // id follows it.
    t.byWorker = s.tillLocation == kTillIsWorker;
    t.id = t.byWorker ? w.where.workerId : w.where.workstationId;
    return t;
}

bool TCashSessions::Allowed(const TCashWorker& w, const QString& what) {
    // Workers without the counting right get a message naming the refused action.
    if (w.MayCount()) return true;
    prompts_.ShowError(QStringLiteral("You have no right to %1.").arg(what));
    return false;
}

void TCashSessions::TakeEndOfDayLock(TFbConnection& co) {
    // The lock row is made once; two workstations making it at once find it made.
    {
        // The lock row is created once if missing, before any lock is taken on it.
        TQuery q(co, "select count(*) from DBINFO where PARAM=:param");
        q.Param("param", QString::fromLatin1(kLockParam)).Open();
        if (q.Field(0).AsInteger() == 0) {
            try {
                InTransaction(co, [&] {
                    co.Execute("insert into DBINFO (PARAM, VAL) values (:param, '')",
                               {{"param", QString::fromLatin1(kLockParam)}});
                });
            } catch (const EDatabaseError& e) {
                // A concurrent workstation that inserted the row first causes a duplicate key or
                // lock conflict, which only means the row now exists; any other database error
                // propagates.
                if (!IsDuplicateKey(e) && !IsLockConflict(e)) throw;
            }
        }
    }
    // Held until the caller's transaction ends: a second reconciliation or End of Day waits
    // here and then runs again from the start, seeing what this one wrote.
    TQuery lock(co, "select VAL from DBINFO where PARAM=:param with lock");
    lock.Param("param", QString::fromLatin1(kLockParam)).Open();
}

int TCashSessions::CashMethod() {
    // The lowest payoptionid of cash media type; 0 means no cash method, and callers treat 0 as
    // "no cash".
    TQuery q(co_,
             "select first 1 payoptionid from PayOption where mediatype=:cash "
             "order by payoptionid");
    q.Param("cash", kMediaCash).Open();
    return q.IsEmpty() ? 0 : q.Field(0).AsInteger();
}

// The till's row of a method that no reconciliation took yet (the begin cash of a session).
int TCashSessions::OpenRow(const TTillRef& till, int payOptionId) {
    // A null zdrawerid marks a count not yet reconciled; the newest such row is returned, or 0
    // when there is none.
    TQuery q(co_, QStringLiteral("select first 1 zmediacountid from ZMediaCount where %1=:till "
                                 "and payoptionid=:payoptionid and zdrawerid is null "
                                 "order by zmediacountid desc")
                      .arg(till.Field()));
    q.Param("till", till.id).Param("payoptionid", payOptionId).Open();
    return q.IsEmpty() ? 0 : q.Field(0).AsInteger();
}

int TCashSessions::OpenPaymentsOf(const TTillRef& till) {
    // Open payments are those of unfinished orders; reconciliation is refused while any exist.
    TQuery q(co_, QStringLiteral("select count(*) from OrderPmnt where status=:status and %1=:till")
                      .arg(till.Field()));
    q.Param("status", kPmntOpen).Param("till", till.id).Open();
    return q.Field(0).AsInteger();
}

bool TCashSessions::BeginCashEntered() {
    const TCashWorker w = worker_();
    const int cash = CashMethod();
    // Begin cash counts as entered when the till has a cash row not yet taken by a drawer.
    return cash != 0 && OpenRow(Till(settings_(), w), cash) != 0;
}

bool TCashSessions::HasPaymentsToReconcile() {
    const TTillRef till = Till(settings_(), worker_());
    // Only closed payments are waiting for reconciliation; open ones are not counted here.
    TQuery q(co_, QStringLiteral("select first 1 orderpmntid from OrderPmnt where status=:status "
                                 "and %1=:till")
                      .arg(till.Field()));
    q.Param("status", kPmntClosed).Param("till", till.id).Open();
    return !q.IsEmpty();
}

bool TCashSessions::EnterBeginCash() {
    const TCashSettings s = settings_();
    const TCashWorker w = worker_();
    if (!Allowed(w, QStringLiteral("enter begin cash"))) return false;
    const TTillRef till = Till(s, w);
    const int cash = CashMethod();
    if (cash == 0) {
        prompts_.ShowError(
            LookupMessage(706, QStringLiteral("Cash media is not defined as a payment method.")));
        return false;
    }
    const QString entered = LookupMessage(
        707, QStringLiteral("Cash count was already entered. Try to reconcile cash drawer."));
    // Checked before asking for an amount so the worker is not asked twice; checked again under
    // the lock below.
    if (OpenRow(till, cash) != 0) {
        prompts_.ShowError(entered);
        return false;
    }
    std::optional<double> prefill;
    // A workstation till offers the cash left in its last reconciled drawer; a worker till gets no
    // prefill.
    if (!till.byWorker) {
        TQuery q(co_,
                 "select first 1 zleave from ZMediaCount where workstationid=:workstationid "
                 "and payoptionid=:payoptionid and zdrawerid is not null "
                 "order by zmediacountid desc");
        q.Param("workstationid", w.where.workstationId).Param("payoptionid", cash).Open();
        if (!q.IsEmpty()) prefill = q.Field(0).AsFloat();
    }
    // Without the entry window, or when the worker cancels it, nothing is stored but true is still
    // returned.
    if (!windows_.enterCash) return true;
    const std::optional<double> amount = windows_.enterCash(prefill);
    if (!amount) return true;
    const double begin = R(*amount, s.decimals);
    try {
        InTransaction(co_, [&] {
            TakeEndOfDayLock(co_);
            // Another workstation may have entered begin cash for the same till while the window
            // was open.
            if (OpenRow(till, cash) != 0) throw ERefused(entered);
            co_.Execute(
                "insert into ZMediaCount (workstationid,workerid,payoptionid,zbegin) values "
                "(:workstationid,:workerid,:payoptionid,:zbegin)",
                {{"workstationid", w.where.workstationId},
                 {"workerid", w.where.workerId},
                 {"payoptionid", cash},
                 {"zbegin", begin}});
        });
    } catch (const ERefused& e) {
        prompts_.ShowError(e.message);
        return false;
    }
    return true;
}

bool TCashSessions::AcceptCount(const TMediaTotals& form) {
    // Only an exact match with the expected total passes silently: a count of 349.50 against
    // 350.50 asks the worker whether to go on.
    if (R(form.count, decimals_) == form.Expected(decimals_)) return true;
    return prompts_.AskYesNo(LookupMessage(
        482, QStringLiteral("Your count does not match to real count.\nDo you wish to continue?")));
}

int TCashSessions::ReconcileDrawer() {
    const TCashSettings s = settings_();
    const TCashWorker w = worker_();
    // Kept in the member so AcceptCount, called from the counting window, uses this run's
    // decimals.
    decimals_ = s.decimals;
    if (!Allowed(w, QStringLiteral("reconcile the cash drawer"))) return 0;
    const TTillRef till = Till(s, w);
    // Reconciling with open payments would leave their orders half counted, so it is refused up
    // front and again under the lock.
    if (OpenPaymentsOf(till) > 0) {
        prompts_.ShowError(OpenOrdersMessage());
        return 0;
    }

    // The payments this reconciliation is about, fixed now.
    QList<TFixedPayment> payments;
    {
        // Ordered by id so payments are marked in the same order on every run.
        TQuery q(co_, QStringLiteral("select orderpmntid, orderid, paidforid, payoptionid, net "
                                     "from OrderPmnt where status=:status and %1=:till "
                                     "order by orderpmntid")
                          .arg(till.Field()));
        q.Param("status", kPmntClosed).Param("till", till.id).Open();
        for (q.First(); !q.Eof(); q.Next())
            payments.append({q.Field(0).AsInteger(), q.Field(1).AsInteger(), q.Field(2).AsInteger(),
                             q.Field(3).AsInteger(), q.Field(4).AsFloat()});
    }
    if (payments.isEmpty()) {
        prompts_.ShowError(LookupMessage(478, QStringLiteral("Nothing to reconcile.")));
        return 0;
    }

    // The counted methods among them, and cash when begin cash was entered.
    QList<TMediaTotals> forms;
    {
        QSet<int> used;
        for (const TFixedPayment& p : payments) used.insert(p.payOptionId);
        const int cash = CashMethod();
        const bool beginCash = cash != 0 && OpenRow(till, cash) != 0;
        TQuery q(co_,
                 "select payoptionid, name, mediatype, countmedia from PayOption "
                 "order by payoptionid");
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const int id = q.Field(0).AsInteger();
            const bool counted = q.Field(3).AsString() == u"1";
            // A method gets a form when it is marked counted (countmedia "1") and was used, or
            // when it is cash with begin cash entered, even without cash payments.
            if (!((counted && used.contains(id)) || (id == cash && beginCash))) continue;
            TMediaTotals f;
            f.payOptionId = id;
            f.name = q.Field(1).AsString();
            f.mediaType = q.Field(2).AsInteger();
            f.isCash = f.mediaType == kMediaCash;
            for (const TFixedPayment& p : payments)
                if (p.payOptionId == id) f.realNet += p.net;
            f.realNet = R(f.realNet, s.decimals);
            forms.append(f);
        }
    }
    for (TMediaTotals& f : forms) {
        // A form with an open row takes its begin from that row, which the drawer later takes
        // over; begin then cannot be edited.
        f.openRowId = OpenRow(till, f.payOptionId);
        if (f.openRowId != 0) {
            TQuery q(co_, "select zbegin from ZMediaCount where zmediacountid=:id");
            q.Param("id", f.openRowId).Open();
            f.begin = q.Field(0).AsFloat();
            f.beginEditable = false;
        }
        // Non-cash methods have no begin or leave amounts; only cash on a workstation till keeps a
        // leave amount, prefilled with begin.
        if (!f.isCash) {
            f.begin = 0;
            f.beginEditable = false;
            f.leaveEditable = false;
        } else if (till.byWorker) {
            f.leaveEditable = false;
        } else {
            f.leave = f.begin;
        }
        const auto accept = [this](const TMediaTotals& form) { return AcceptCount(form); };
        // A missing window or a cancel on any form stops the whole run before anything is written.
        if (!windows_.mediaTotals || !windows_.mediaTotals(f, accept)) {
            prompts_.ShowError(
                LookupMessage(479, QStringLiteral("Reconciliation has been canceled.")));
            return 0;
        }
        f.begin = R(f.begin, s.decimals);
        f.count = R(f.count, s.decimals);
        // Leave is stored only for cash on a workstation till; it is 0 for every other form.
        f.leave = f.isCash && !till.byWorker ? R(f.leave, s.decimals) : 0;
    }

    if (!prompts_.AskYesNo(LookupMessage(
            480, QStringLiteral("System will now reconcile.\nDo you wish to continue?")))) {
        // Nothing was stored: the begin cash stays for the next count.
        prompts_.ShowMessage(
            LookupMessage(481, QStringLiteral("Media counts have been canceled.")));
        return 0;
    }

    const QDateTime now = clock_.Now();
    int zdrawerId = 0;
    try {
        // Everything below is one transaction: any ERefused or database error undoes the drawer,
        // its counts and all status changes together.
        zdrawerId = InTransaction(co_, [&]() -> int {
            TakeEndOfDayLock(co_);
            // Payments may have been reopened since the first check, while the windows were open.
            if (OpenPaymentsOf(till) > 0) throw ERefused(OpenOrdersMessage());

            TQuery ins(co_,
                       "insert into ZDrawer (workstationid,workerid,sdate) values "
                       "(:workstationid,:workerid,:sdate) returning zdrawerid");
            ins.Param("workstationid", w.where.workstationId)
                .Param("workerid", w.where.workerId)
                .Param("sdate", now)
                .ExecSQL();
            const int id = ins.Field(0).AsInteger();

            for (const TMediaTotals& f : forms) {
                QVariantMap v{{"zbegin", f.begin},
                              {"zcount", f.count},
                              {"zleave", f.leave},
                              {"notes", f.notes},
                              {"zdrawerid", id}};
                // The update succeeds only if the row is still without a drawer; any other count
                // means another reconciliation took it, and the whole transaction is refused.
                if (f.openRowId != 0) {
                    v.insert("zmediacountid", f.openRowId);
                    // A row another reconciliation took meanwhile is not counted twice.
                    if (co_.Execute("update ZMediaCount set zbegin=:zbegin, zcount=:zcount, "
                                    "zleave=:zleave, notes=:notes, zdrawerid=:zdrawerid where "
                                    "zmediacountid=:zmediacountid and zdrawerid is null",
                                    v) != 1)
                        throw ERefused(ChangedMessage());
                } else {
                    // Methods with no begin row get a new count row tied straight to the drawer.
                    v.insert("workstationid", w.where.workstationId);
                    v.insert("workerid", w.where.workerId);
                    v.insert("payoptionid", f.payOptionId);
                    co_.Execute(
                        "insert into ZMediaCount (workstationid,workerid,payoptionid,zbegin,"
                        "zcount,zleave,notes,zdrawerid) values (:workstationid,:workerid,"
                        ":payoptionid,:zbegin,:zcount,:zleave,:notes,:zdrawerid)",
                        v);
                }
            }

            TQuery pay(co_,
                       "update OrderPmnt set status=:newstatus, zdrawerid=:zdrawerid "
                       "where orderpmntid=:orderpmntid and status=:oldstatus");
            QList<int> orders;
            QSet<int> seen;
            // Each fixed payment must still be closed; a changed status means the set counted is
            // no longer the set on file.
            for (const TFixedPayment& p : payments) {
                pay.Param("newstatus", kPmntReconciled)
                    .Param("zdrawerid", id)
                    .Param("orderpmntid", p.orderPmntId)
                    .Param("oldstatus", kPmntClosed);
                // A payment reopened with its order since the count began: count again.
                if (pay.ExecSQL() != 1) throw ERefused(ChangedMessage());
                // Deposit payments are reconciled but do not close any order; seen keeps each
                // order once in orders.
                if (p.paidForId != kPaidForDeposit && !seen.contains(p.orderId)) {
                    seen.insert(p.orderId);
                    orders.append(p.orderId);
                }
            }
            // An order is reconciled once none of its payments, at any till, is left to count.
            // Its drawer is this one, which counted its last payment: the drawer's Z-out reports
            // the order there and nowhere else.
            TQuery ord(co_,
                       "update SOrder set status=:reconciled, zdrawerid=:zdrawerid where "
                       "orderid=:orderid and status=:closed and not exists (select 1 from "
                       "OrderPmnt p where p.orderid=:orderid and (p.status=:open or "
                       "p.status=:closed) and p.paidforid is distinct from :deposit)");
            // Example: an order paid at two tills stays closed when the first till reconciles,
            // since the other payment is still closed; when the second till reconciles, the order
            // is reconciled into that drawer. The "is distinct from" test treats a null paidforid
            // as not a deposit.
            for (const int orderId : orders) {
                ord.Param("reconciled", kPmntReconciled)
                    .Param("zdrawerid", id)
                    .Param("orderid", orderId)
                    .Param("open", kPmntOpen)
                    .Param("closed", kPmntClosed)
                    .Param("deposit", kPaidForDeposit)
                    .ExecSQL();
            }
            return id;
        });
    } catch (const ERefused& e) {
        prompts_.ShowError(e.message);
        return 0;
    }
    qCInfo(lcPayments) << "till" << till.Field() << till.id << "reconciled into drawer" << zdrawerId
                       << "with" << payments.size() << "payments";

    // After-steps run only once the transaction has committed and the drawer id is known.
    if (after_.refreshOrders) after_.refreshOrders();
    if (after_.printDrawerZOut) after_.printDrawerZOut(zdrawerId);
    prompts_.ShowMessage(LookupMessage(472, QStringLiteral("Done!")));
    return zdrawerId;
}

int TCashSessions::EndOfDay() {
    const TCashSettings s = settings_();
    const TCashWorker w = worker_();
    if (!Allowed(w, QStringLiteral("close the day"))) return 0;

    // Every payment of every till reconciled; the message names the orders of the first ten
    // payments that are not.
    const auto notReconciled = [this]() -> QString {
        // Looked for first without the orders: the usual answer is none.
        TQuery any(co_,
                   "select first 1 1 from OrderPmnt where status=:openstatus or "
                   "status=:closedstatus");
        any.Param("openstatus", kPmntOpen).Param("closedstatus", kPmntClosed).Open();
        if (any.IsEmpty()) return {};
        // The list has one number per matching payment, so an order with two such payments can
        // appear twice among the ten.
        TQuery q(co_,
                 "select first 10 SOrder.orderno from OrderPmnt inner join SOrder on "
                 "OrderPmnt.orderid=SOrder.orderid where OrderPmnt.status=:openstatus or "
                 "OrderPmnt.status=:closedstatus order by SOrder.orderno");
        q.Param("openstatus", kPmntOpen).Param("closedstatus", kPmntClosed).Open();
        QStringList numbers;
        for (q.First(); !q.Eof(); q.Next()) numbers << q.Field(0).AsString();
        return LookupMessage(471, QStringLiteral("There are some open or closed orders.\nPlease "
                                                 "close and reconcile orders before End of Day.")) +
               QStringLiteral("\nSee orders with numbers: ") + numbers.join(QStringLiteral(", "));
    };
    if (const QString m = notReconciled(); !m.isEmpty()) {
        prompts_.ShowError(m);
        return 0;
    }

    TEndOfDayChoice choice;
    choice.showBackup = s.showBackupDataOption;
    choice.showUpload = s.showUploadSalesDataOption;
    // A missing window or a cancel ends here with nothing written.
    if (!windows_.endOfDay || !windows_.endOfDay(choice)) return 0;
    // When the backup option is hidden the backup is always made.
    if (!choice.showBackup) choice.backup = true;

    const QDateTime now = clock_.Now();
    int zsiteId = 0;
    try {
        zsiteId = InTransaction(co_, [&]() -> int {
            TakeEndOfDayLock(co_);
            // Checked again under the lock, since a till may have taken payments while the window
            // was open.
            if (const QString m = notReconciled(); !m.isEmpty()) throw ERefused(m);
            TQuery ins(co_,
                       "insert into ZSite (workerid,sdate) values (:workerid,:sdate) "
                       "returning zsiteid");
            ins.Param("workerid", w.where.workerId).Param("sdate", now).ExecSQL();
            const int id = ins.Field(0).AsInteger();
            // Every drawer not yet in a day joins this one.
            co_.Execute("update ZDrawer set zsiteid=:zsiteid where zsiteid is null",
                        {{"zsiteid", id}});
            // A begin cash not reconciled yet belongs to the next day's drawer.
            co_.Execute(
                "update ZMediaCount set zsiteid=:zsiteid where zsiteid is null and "
                "zdrawerid is not null",
                {{"zsiteid", id}});
            // Every reconciled payment carries its drawer: the day's payments are found
            // through the drawers' index instead of a walk over every payment ever taken.
            // They are stamped in one pass, newest first. Payment rows are small and packed
            // tight, so a stamped row often no longer fits its page and part of it moves to a
            // page with room; going upwards that is the next page of the day, whose rows then
            // move on in turn, and the engine writes each page of that chain to disk on its
            // own (over ten thousand forced writes for a busy day instead of a few hundred).
            QList<int> drawerIds;
            TQuery drawers(co_, "select zdrawerid from ZDrawer where zsiteid=:zsiteid");
            drawers.Param("zsiteid", id).Open();
            for (drawers.First(); !drawers.Eof(); drawers.Next())
                drawerIds.append(drawers.Field(0).AsInteger());
            // Drawer ids go as named parameters d0, d1 and so on, at most 100 in each statement:
            // 250 drawers make three updates of 100, 100 and 50.
            constexpr qsizetype kDrawersAStatement = 100;
            for (qsizetype from = 0; from < drawerIds.size(); from += kDrawersAStatement) {
                QVariantMap v{
                    {"newstatus", kPmntZClosed}, {"zsiteid", id}, {"oldstatus", kPmntReconciled}};
                QStringList names;
                for (qsizetype i = from; i < std::min(from + kDrawersAStatement, drawerIds.size());
                     ++i) {
                    const QString name = QStringLiteral("d%1").arg(i - from);
                    names << QLatin1Char(':') + name;
                    v.insert(name, drawerIds[i]);
                }
                co_.Execute(QStringLiteral("update OrderPmnt set status=:newstatus, "
                                           "zsiteid=:zsiteid where zdrawerid in (%1) and "
                                           "status=:oldstatus order by orderpmntid desc")
                                .arg(names.join(QLatin1Char(','))),
                            v);
            }
            // Every reconciled order of every till closes with the day, whichever drawer
            // reconciled it.
            co_.Execute(
                "update SOrder set status=:newstatus, zsiteid=:zsiteid where "
                "status=:oldstatus",
                {{"newstatus", kPmntZClosed}, {"zsiteid", id}, {"oldstatus", kPmntReconciled}});
            return id;
        });
    } catch (const ERefused& e) {
        prompts_.ShowError(e.message);
        return 0;
    }
    qCInfo(lcPayments) << "end of day: site record" << zsiteId;

    // Printing, backup and upload run after commit, each only when chosen and when its hook is
    // present.
    if (after_.refreshOrders) after_.refreshOrders();
    if (choice.zout && after_.printSiteZOut) after_.printSiteZOut(zsiteId);
    if (choice.backup && after_.backup) after_.backup();
    if (choice.upload && dailyUpload_) dailyUpload_(zsiteId);
    prompts_.ShowMessage(LookupMessage(472, QStringLiteral("Done!")));
    return zsiteId;
}
