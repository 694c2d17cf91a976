#pragma once

#include "data/row_rules.h"  // AccountMoveName

#include <functional>
#include <optional>

#include <QString>

#include "core/clock.h"
#include "core/prompts.h"
#include "data/fb_database.h"

// A client's money held by the store: loyalty points, the client account (moves and balance)
// and deposits into it.
//
// The balance changes only through AdjustAccountBalance, an additive update in SQL, so that two
// workstations charging the same client both count. Statements that form one change run in one
// transaction (joining the caller's when one is active on the connection).

// Account move types (ClientAccount.movetypeid).
inline constexpr int kMoveSalesOrder = 0;  // an account payment of an order
inline constexpr int kMoveDeposit = 1;     // a deposit (negative amount) or a withdrawal

// OrderPmnt.paidforid of deposit payments.
inline constexpr int kPaidForDeposit = 2;

// First name, a blank, last name, then " (" company ")" when there is a company.
QString PersonDisplayName(const QString& fname, const QString& lname, const QString& company);

struct TClientAccount {
    double Balance = 0;  // what the client owes
    double Limit = 0;    // the highest balance allowed

    // An account payment of amount would take the balance above the limit ("This payment
    // overdraws client's account limit."). Read with ReadAccount's lock, the balance stays as
    // read until the charge is made in the same transaction.
    bool WouldOverdraw(double amount) const { return Balance + amount > Limit; }
};

// The payment window in deposit mode (it comes with the payments subsystem). Each payment it
// takes is recorded with RecordDepositPayment. Returns the net total paid when the person
// confirms, nullopt when the window is cancelled.
class IDepositPayment {
public:
    virtual ~IDepositPayment() = default;
    virtual std::optional<double> TakeDepositPayment(int depositId, int clientId) = 0;
};

class TClientAccounts {
public:
    TClientAccounts(TFbConnection& connection, const IClock& clock)
        : co_(connection), clock_(clock) {}

    // Called whenever a balance or a deposit changed, so that client lists refresh.
    void SetClientsChangedHandler(std::function<void()> handler) {
        clientsChanged_ = std::move(handler);
    }

    // Loyalty points: the sum of the client's rows (spent points are negative rows).
    int ClientLoyaltyPoints(int clientId);
    void AddLoyaltyPoints(int clientId, int orderId, int points);
    // Removes one row of these points (the newest), however many equal rows there are.
    void RemoveLoyaltyPoints(int clientId, int orderId, int points);
    // A "Loyalty Points" payment of amount: refused (false) unless the client holds at least
    // amount points; records -trunc(amount) points for the order. The count and the record
    // are made under the client's row lock, inside the caller's transaction when there is one.
    bool SpendLoyaltyPoints(int clientId, int orderId, double amount);
    // Deleting that payment (its net amount) removes the row again.
    void UnspendLoyaltyPoints(int clientId, int orderId, double net);

    // A move with its balance change, in one transaction.
    void RecordAccountMove(int clientId, int moveType, int moveOrderId, int stayId, double amount);
    // accountbalance = accountbalance + delta, in SQL (a NULL balance counts as 0).
    void AdjustAccountBalance(int clientId, double delta);
    // lock (inside a transaction): the client's row stays locked until it ends, so that a
    // second workstation charging the same client waits and then reads the balance this
    // transaction leaves.
    std::optional<TClientAccount> ReadAccount(int clientId, bool lock = false);
    // "Choose for Order" in the clients window: the order gets the client and, when the
    // client's disc_perc is not NULL, that percent (the order's discount type stays).
    void ChooseClientForOrder(int orderId, int clientId);
    // With a client's deletion: his loyalty points, account moves and stored files.
    void DeleteClientHistory(int clientId);
    // Undoes the moves of an order (type 0) or a deposit (type 1): the sum of the moves is
    // taken off the balance of the first client found, and every move is deleted.
    void ReverseAccountMoves(int moveOrderId, int moveType);

    // Deposits.
    enum class TDepositOutcome { Confirmed, Cancelled, Failed };
    // "Deposit into Account": creates the deposit taken by workerId, lets the payment window
    // take it, then confirms it (amount and payment rows status 1) or cancels it. A database
    // error is shown through the prompts and leaves no deposit behind.
    TDepositOutcome TakeDeposit(int clientId, int workerId, IDepositPayment& payment,
                                IPrompts& prompts, int* depositId = nullptr);
    // Deletes the deposit, its payment rows and its account moves (undoing their balance).
    void CancelDeposit(int depositId);
    // A payment of a deposit as the payment window records it: the OrderPmnt row (paidforid 2,
    // orderid the deposit) and an account move of type 1 lowering the balance by the net amount.
    // Returns the payment's key.
    int RecordDepositPayment(int depositId, int clientId, int payOptionId, double paid, double net,
                             int workerId, int workstationId);

    enum class TDeleteDepositOutcome { Deleted, NotADeposit, Declined };
    // "Delete Deposit" on an account move: the move must be a deposit move; asks "Are you sure
    // you want to delete deposit?" (901) and cancels its deposit on Yes.
    TDeleteDepositOutcome DeleteDepositOfMove(int clientAccountId, IPrompts& prompts);

private:
    void Changed() {
        if (clientsChanged_) clientsChanged_();
    }
    void AdjustBalanceStatement(int clientId, double delta);
    void ReverseStatements(int moveOrderId, int moveType);

    TFbConnection& co_;
    const IClock& clock_;
    std::function<void()> clientsChanged_;
};
