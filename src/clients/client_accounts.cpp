/*
 * Keeps a client's loyalty points, account balance, account moves and deposits in the database
 * through the connection co_, and calls the changed handler after each public change. Balance
 * changes go through AdjustBalanceStatement, which adds a delta in SQL. A move and its balance
 * change are made together inside InTransaction, and ReverseStatements undoes both. A deposit runs
 * in steps: TakeDeposit inserts the CADeposit row, the payment window records payments with
 * RecordDepositPayment (status 0), and then the amount is set and the payments get status 1, or
 * CancelDeposit deletes the deposit, its payment rows and its moves and gives the balance back.
 */
#include "clients/client_accounts.h"

#include <cmath>

#include "core/messages.h"
#include "data/db_transaction.h"

// With an empty company the result is "fname lname". An empty lname still keeps the blank, so
// ("Ann", "", "") gives "Ann ".
QString PersonDisplayName(const QString& fname, const QString& lname, const QString& company) {
    QString name = fname + u' ' + lname;
    if (!company.isEmpty()) name += QStringLiteral(" (") + company + u')';
    return name;
}

// Spent points are stored as negative rows, so this sum is the points the client has left. It
// returns 0 when the query gives back no row.
int TClientAccounts::ClientLoyaltyPoints(int clientId) {
    TQuery q(co_, "select sum(points) as total from loyaltypoint where clientid=:clientid");
    q.Param("clientid", clientId).Open();
    return q.IsEmpty() ? 0 : q.FieldByName("total").AsInteger();
}

void TClientAccounts::AddLoyaltyPoints(int clientId, int orderId, int points) {
    // Both sdate and efdate take this one instant from the injected clock, so tests can fix the
    // time.
    const QDateTime now = clock_.Now();
    TQuery q(co_,
             "insert into loyaltypoint (clientid, orderid, points, sdate, efdate)  values "
             "(:clientid, :orderid, :points, :sdate, :efdate)");
    q.Param("clientid", clientId)
        .Param("orderid", orderId)
        .Param("points", points)
        .Param("sdate", now)
        .Param("efdate", now)
        .ExecSQL();
}

void TClientAccounts::RemoveLoyaltyPoints(int clientId, int orderId, int points) {
    // One row only: two equal payments of one order have two equal rows, and deleting one
    // payment gives back its own points, not those of the other.
    TQuery q(co_,
             "delete from loyaltypoint where clientid=:clientid and orderid=:orderid and "
             "points=:points order by loyaltypointid desc rows 1");
    q.Param("clientid", clientId).Param("orderid", orderId).Param("points", points).ExecSQL();
}

bool TClientAccounts::SpendLoyaltyPoints(int clientId, int orderId, double amount) {
    // The lock, the count and the negative row run in one transaction, so no other spend can come
    // between the check and the record.
    return InTransaction(co_, [&] {
        // The client's row lock makes a second workstation spending the same points wait here
        // and then count them without what this one spent.
        TQuery lock(co_, "select clientid from Client where clientid=:clientid with lock");
        lock.Param("clientid", clientId).Open();
        // The check compares against the full double amount, but the row records only its
        // truncated whole part. For example, an amount of 12.7 needs at least 13 points when 12
        // are held, since 12 < 12.7 refuses it, and it then records -12.
        if (ClientLoyaltyPoints(clientId) < amount) return false;
        AddLoyaltyPoints(clientId, orderId, -static_cast<int>(std::trunc(amount)));
        return true;
    });
}

void TClientAccounts::UnspendLoyaltyPoints(int clientId, int orderId, double net) {
    // This uses the same truncation as SpendLoyaltyPoints, so a payment of net 12.7 looks for the
    // row with -12 points. The amount passed here must truncate to what was spent, or no row
    // matches and nothing is deleted.
    RemoveLoyaltyPoints(clientId, orderId, -static_cast<int>(std::trunc(net)));
}

void TClientAccounts::ChooseClientForOrder(int orderId, int clientId) {
    // The order gets the client even when no Client row matches. In that case, or when disc_perc
    // is NULL, the order's own disc_perc stays as it was.
    InTransaction(co_, [&] {
        TQuery o(co_, "update SOrder set clientid=:clientid where orderid=:orderid");
        o.Param("clientid", clientId).Param("orderid", orderId).ExecSQL();
        TQuery c(co_, "select disc_perc from Client where clientid=:clientid");
        c.Param("clientid", clientId).Open();
        if (!c.IsEmpty() && !c.FieldByName("disc_perc").IsNull()) {
            TQuery d(co_, "update SOrder set disc_perc=:disc_perc where orderid=:orderid");
            d.Param("disc_perc", c.FieldByName("disc_perc").AsFloat())
                .Param("orderid", orderId)
                .ExecSQL();
        }
    });
}

void TClientAccounts::DeleteClientHistory(int clientId) {
    InTransaction(co_, [&] {
        // Table names cannot be bound as SQL parameters, so they are put into the text. They come
        // only from this fixed list.
        for (const char* table : {"loyaltypoint", "ClientAccount", "ClientFile"}) {
            TQuery q(co_, QStringLiteral("delete from %1 where clientid=:clientid")
                              .arg(QLatin1String(table)));
            q.Param("clientid", clientId).ExecSQL();
        }
    });
    // Changed runs after InTransaction returns, once all three deletes have been made.
    Changed();
}

void TClientAccounts::AdjustBalanceStatement(int clientId, double delta) {
    // The update is additive in SQL instead of a read followed by a write, so two concurrent
    // charges both count. coalesce makes a NULL balance act as 0: NULL plus 25 gives 25.
    TQuery q(co_,
             "update Client set accountbalance=coalesce(accountbalance, 0)+:accountbalance "
             "where clientid=:clientid");
    q.Param("accountbalance", delta).Param("clientid", clientId).ExecSQL();
}

// AdjustBalanceStatement does not notify, so it can be used inside larger transactions. This
// public wrapper adds the notification.
void TClientAccounts::AdjustAccountBalance(int clientId, double delta) {
    AdjustBalanceStatement(clientId, delta);
    Changed();
}

void TClientAccounts::RecordAccountMove(int clientId, int moveType, int moveOrderId, int stayId,
                                        double amount) {
    InTransaction(co_, [&] {
        TQuery q(co_,
                 "insert into ClientAccount (sdate, clientid, amount, movetypeid, "
                 "moveorderid,stayid) values (CURRENT_TIMESTAMP, :clientid, :amount, "
                 ":movetypeid, :moveorderid, :stayid)");
        q.Param("clientid", clientId)
            .Param("amount", amount)
            .Param("movetypeid", moveType)
            .Param("moveorderid", moveOrderId)
            .Param("stayid", stayId)
            .ExecSQL();
        // The move row and the balance update sit in the same transaction, so the sum of the moves
        // and the balance change together.
        AdjustBalanceStatement(clientId, amount);
    });
    Changed();
}

std::optional<TClientAccount> TClientAccounts::ReadAccount(int clientId, bool lock) {
    TQuery q(co_, QStringLiteral("select accountbalance, accountlimit from Client where "
                                 "clientid=:clientid") +
                      (lock ? QStringLiteral(" with lock") : QString()));
    q.Param("clientid", clientId).Open();
    if (q.IsEmpty()) return std::nullopt;
    return TClientAccount{q.FieldByName("accountbalance").AsFloat(),
                          q.FieldByName("accountlimit").AsFloat()};
}

void TClientAccounts::ReverseStatements(int moveOrderId, int moveType) {
    TQuery q(co_,
             "select sum(amount) as sum_amount, clientid  from ClientAccount  where "
             "moveorderid=:moveorderid and movetypeid=:movetypeid group by clientid");
    q.Param("moveorderid", moveOrderId).Param("movetypeid", moveType).Open();
    // The sum must be read before the delete below, because afterwards nothing would be left to
    // sum. For example, deposit moves of -50 and -30 give a sum of -80, and the balance is
    // adjusted by +80. Only the first group row, that is one client, is used.
    if (!q.IsEmpty())
        AdjustBalanceStatement(q.FieldByName("clientid").AsInteger(),
                               -q.FieldByName("sum_amount").AsFloat());
    TQuery d(co_,
             "delete from ClientAccount where moveorderid=:moveorderid and "
             "movetypeid=:movetypeid");
    d.Param("moveorderid", moveOrderId).Param("movetypeid", moveType).ExecSQL();
}

void TClientAccounts::ReverseAccountMoves(int moveOrderId, int moveType) {
    InTransaction(co_, [&] { ReverseStatements(moveOrderId, moveType); });
    Changed();
}

int TClientAccounts::RecordDepositPayment(int depositId, int clientId, int payOptionId, double paid,
                                          double net, int workerId, int workstationId) {
    int key = 0;
    InTransaction(co_, [&] {
        TQuery q(co_,
                 "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, change, "
                 "workerid, workstationid, edate, status) values (:orderid, :paidforid, "
                 ":payoptionid, :paid, :net, :change, :workerid, :workstationid, :edate, 0) "
                 "returning orderpmntid");
        q.Param("orderid", depositId)
            .Param("paidforid", kPaidForDeposit)
            .Param("payoptionid", payOptionId)
            .Param("paid", paid)
            .Param("net", net)
            .Param("change", paid - net)
            .Param("workerid", workerId)
            .Param("workstationid", workstationId)
            .Param("edate", clock_.Now())
            .ExecSQL();
        key = q.Field(0).AsInteger();
        // RecordAccountMove opens its own InTransaction inside this one, and it also calls
        // Changed.
        RecordAccountMove(clientId, kMoveDeposit, depositId, 0, -net);
    });
    return key;
}

void TClientAccounts::CancelDeposit(int depositId) {
    InTransaction(co_, [&] {
        TQuery d(co_, "delete from CADeposit where cadepositid=:cadepositid");
        d.Param("cadepositid", depositId).ExecSQL();
        // The paidforid filter keeps order payments out of the delete when an order's id is the
        // same number as this deposit's id, because OrderPmnt.orderid holds both kinds of key.
        TQuery p(co_, QStringLiteral("delete from OrderPmnt where orderid=:orderid and "
                                     "OrderPmnt.paidforid=%1")
                          .arg(kPaidForDeposit));
        p.Param("orderid", depositId).ExecSQL();
        ReverseStatements(depositId, kMoveDeposit);
    });
    Changed();
}

TClientAccounts::TDepositOutcome TClientAccounts::TakeDeposit(int clientId, int workerId,
                                                              IDepositPayment& payment,
                                                              IPrompts& prompts, int* depositId) {
    int key = 0;
    try {
        TQuery q(co_,
                 "insert into CADeposit (sdate,clientid,workerid) values "
                 "(CURRENT_TIMESTAMP,:clientid,:workerid) returning cadepositid");
        q.Param("clientid", clientId).Param("workerid", workerId).ExecSQL();
        // The deposit row is made before the window opens, so the window has a key to record its
        // payments against.
        key = q.Field(0).AsInteger();
        if (depositId) *depositId = key;

        const std::optional<double> paid = payment.TakeDepositPayment(key, clientId);
        if (!paid) {
            // The cancel path removes the payment rows the window may already have recorded.
            // CancelDeposit calls Changed itself.
            CancelDeposit(key);
            return TDepositOutcome::Cancelled;
        }
        InTransaction(co_, [&] {
            TQuery a(co_, "update CADeposit set amount=:amount where cadepositid=:cadepositid");
            a.Param("amount", *paid).Param("cadepositid", key).ExecSQL();
            TQuery s(co_, QStringLiteral("UPDATE OrderPmnt SET status=:status WHERE "
                                         "OrderPmnt.orderid =:orderid and OrderPmnt.paidforid=%1")
                              .arg(kPaidForDeposit));
            // Confirming switches this deposit's payment rows from status 0, as
            // RecordDepositPayment writes them, to status 1.
            s.Param("status", 1).Param("orderid", key).ExecSQL();
        });
    } catch (const EDatabaseError& e) {
        prompts.ShowError(e.Message());
        // When key is 0 the insert itself failed and there is nothing to cancel.
        if (key != 0) {
            try {
                CancelDeposit(key);
            } catch (const EDatabaseError&) {
                // The connection is gone; the half-taken deposit stays for an administrator.
            }
        }
        Changed();
        return TDepositOutcome::Failed;
    }
    Changed();
    return TDepositOutcome::Confirmed;
}

TClientAccounts::TDeleteDepositOutcome TClientAccounts::DeleteDepositOfMove(int clientAccountId,
                                                                            IPrompts& prompts) {
    TQuery q(co_,
             "select movetypeid, moveorderid from ClientAccount where "
             "clientaccountid=:clientaccountid");
    q.Param("clientaccountid", clientAccountId).Open();
    // The move type is checked before asking, so a move that is not a deposit never brings up the
    // prompt.
    if (q.IsEmpty() || q.FieldByName("movetypeid").AsInteger() != kMoveDeposit)
        return TDeleteDepositOutcome::NotADeposit;
    const int deposit = q.FieldByName("moveorderid").AsInteger();
    if (!prompts.AskYesNo(
            LookupMessage(901, QStringLiteral("Are you sure you want to delete deposit?"))))
        return TDeleteDepositOutcome::Declined;
    // This cancels the whole deposit, with all its moves and payment rows, not only the chosen
    // move.
    CancelDeposit(deposit);
    return TDeleteDepositOutcome::Deleted;
}
