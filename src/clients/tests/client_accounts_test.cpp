// Client accounts, deposits, loyalty points and commissions on a store database.
#include <functional>

#include "clients/client_accounts.h"
#include "orders/commission.h"
#include "orders/tests/orders_test_db.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"

namespace {

// Delegates to take, so each test decides what the payment step records and returns: an amount or
// nothing for a cancel.
class TFakePayment : public IDepositPayment {
public:
    std::function<std::optional<double>(int, int)> take;
    std::optional<double> TakeDepositPayment(int depositId, int clientId) override {
        return take(depositId, clientId);
    }
};

// Returns the scripted answer and keeps the preselection it was offered, so tests can check which
// worker was proposed.
class TFakeWorkers : public IWorkerChooser {
public:
    std::optional<int> answer;
    std::optional<int> preselected;
    std::optional<int> ChooseWorker(const std::optional<int>& p) override {
        preselected = p;
        return answer;
    }
};

class ClientAccountsDb : public OrdersDb {
protected:
    TFakeClock clock;
    // Declared after clock because it is built from it; reversing the two members would hand it an
    // unconstructed clock.
    TClientAccounts accounts{C(), clock};
    TScriptedPrompts prompts;
    int changes = 0;
    void SetUp() override {
        OrdersDb::SetUp();
        // changes counts calls of the handler on this fixture's accounts object only.
        accounts.SetClientsChangedHandler([this] { ++changes; });
    }
    double Balance(int client) { return accounts.ReadAccount(client)->Balance; }
    int Count(const QString& sql, const QVariantMap& params) { return Value(sql, params).toInt(); }
};

TEST_F(ClientAccountsDb, BalanceUpdatesAddUpAcrossWorkstations) {
    const int client = AddClient(10);
    auto other = Db().OpenAnother();
    TClientAccounts there(*other, clock);
    accounts.AdjustAccountBalance(client, 20);
    // Both objects write the same row through different connections; 10 + 20 - 5 = 25 shows that
    // each adjustment is added to the stored value.
    there.AdjustAccountBalance(client, -5);  // from a stale reading it would lose the 20
    EXPECT_DOUBLE_EQ(there.ReadAccount(client)->Balance, 25);
    EXPECT_DOUBLE_EQ(Balance(client), 25);
    // One call, because only the local object has the handler set; the adjustment made through
    // "there" does not reach it.
    EXPECT_EQ(changes, 1);

    // A balance never set counts as 0.
    C().Execute("update Client set accountbalance = null where clientid = :c", {{"c", client}});
    accounts.AdjustAccountBalance(client, 7.5);
    EXPECT_DOUBLE_EQ(Balance(client), 7.5);
    // A client id with no row gives an empty result rather than an account.
    EXPECT_FALSE(accounts.ReadAccount(client + 1000));
}

TEST_F(ClientAccountsDb, ReversingAnOrdersMovesUndoesItsCharges) {
    const int client = AddClient(0);
    accounts.RecordAccountMove(client, kMoveSalesOrder, 71, 0, 20);
    accounts.RecordAccountMove(client, kMoveSalesOrder, 72, 0, 5);
    EXPECT_DOUBLE_EQ(Balance(client), 25);
    // Only the moves of order 71 are removed, and its 20 is taken off: 25 - 20 = 5.
    accounts.ReverseAccountMoves(71, kMoveSalesOrder);
    EXPECT_DOUBLE_EQ(Balance(client), 5);
    EXPECT_EQ(Count("select count(*) from ClientAccount where moveorderid = 71", {}), 0);
    EXPECT_EQ(Count("select count(*) from ClientAccount where moveorderid = 72", {}), 1);
    accounts.ReverseAccountMoves(99, kMoveSalesOrder);  // nothing recorded: nothing changes
    EXPECT_DOUBLE_EQ(Balance(client), 5);
}

TEST_F(ClientAccountsDb, AMoveAndItsBalanceChangeGoTogether) {
    const int client = AddClient(0);
    {
        // Rolling back the outer transaction removes both the move and the balance change, showing
        // that both are written inside it.
        TFbTransaction t(C());
        accounts.RecordAccountMove(client, kMoveSalesOrder, 5, 0, 20);
        t.Rollback();
    }
    EXPECT_DOUBLE_EQ(Balance(client), 0);
    EXPECT_EQ(Count("select count(*) from ClientAccount", {}), 0);
}

TEST_F(ClientAccountsDb, DepositPaidInCash) {
    const int client = AddClient(30);
    const int worker = AddWorker("dep");
    TFakePayment payment;
    payment.take = [&](int deposit, int c) -> std::optional<double> {
        // Records the payment as the payment step would, then reports the paid amount.
        accounts.RecordDepositPayment(deposit, c, 1, 50, 50, worker, 1);
        return 50;
    };
    int deposit = 0;
    EXPECT_EQ(accounts.TakeDeposit(client, worker, payment, prompts, &deposit),
              TClientAccounts::TDepositOutcome::Confirmed);
    // The deposit is stored as a move of -50, so the starting balance of 30 becomes -20.
    EXPECT_DOUBLE_EQ(Balance(client), -20);
    TQuery move(C(), "select amount, movetypeid, moveorderid from ClientAccount");
    move.Open();
    ASSERT_EQ(move.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(move.FieldByName("amount").AsFloat(), -50);
    EXPECT_EQ(move.FieldByName("moveorderid").AsInteger(), deposit);
    EXPECT_EQ(AccountMoveName(move.FieldByName("movetypeid").AsInteger(), -50),
              "Deposit into Account");
    const QVariantMap d{{"d", deposit}};
    EXPECT_DOUBLE_EQ(Value("select amount from CADeposit where cadepositid = :d", d).toDouble(),
                     50);
    EXPECT_EQ(Value("select workerid from CADeposit where cadepositid = :d", d).toInt(), worker);
    EXPECT_EQ(Value("select status from OrderPmnt where orderid = :d and paidforid = 2", d).toInt(),
              1);
    // Only greater than zero is required; the number of notifications a deposit sends is not fixed
    // here.
    EXPECT_GT(changes, 0);

    // "Delete Deposit" on its move: No keeps it, Yes removes everything it did.
    const int moveId = Value("select clientaccountid from ClientAccount").toInt();
    prompts.Answer(TModalResult::No);
    EXPECT_EQ(accounts.DeleteDepositOfMove(moveId, prompts),
              TClientAccounts::TDeleteDepositOutcome::Declined);
    EXPECT_EQ(prompts.Messages().last(), "Are you sure you want to delete deposit?");
    prompts.Answer(TModalResult::Yes);
    EXPECT_EQ(accounts.DeleteDepositOfMove(moveId, prompts),
              TClientAccounts::TDeleteDepositOutcome::Deleted);
    // Yes undoes the deposit: the balance returns to 30 and the deposit, payment and move rows are
    // all gone.
    EXPECT_DOUBLE_EQ(Balance(client), 30);
    EXPECT_EQ(Count("select count(*) from CADeposit", {}), 0);
    EXPECT_EQ(Count("select count(*) from OrderPmnt", {}), 0);
    EXPECT_EQ(Count("select count(*) from ClientAccount", {}), 0);
}

TEST_F(ClientAccountsDb, CancelledDepositLeavesNothing) {
    const int client = AddClient(30);
    TFakePayment payment;
    payment.take = [&](int deposit, int c) -> std::optional<double> {
        // Payment is recorded and the step still reports a cancel; everything it wrote must then
        // be undone without a question.
        accounts.RecordDepositPayment(deposit, c, 1, 20, 20, 1, 1);  // paid, then cancelled
        return std::nullopt;
    };
    EXPECT_EQ(accounts.TakeDeposit(client, 1, payment, prompts),
              TClientAccounts::TDepositOutcome::Cancelled);
    EXPECT_DOUBLE_EQ(Balance(client), 30);
    EXPECT_EQ(Count("select count(*) from CADeposit", {}), 0);
    EXPECT_EQ(Count("select count(*) from OrderPmnt", {}), 0);
    EXPECT_EQ(Count("select count(*) from ClientAccount", {}), 0);
    EXPECT_TRUE(prompts.Questions().isEmpty());
}

TEST_F(ClientAccountsDb, OnlyDepositMovesCanBeDeletedAsDeposits) {
    const int client = AddClient(0);
    accounts.RecordAccountMove(client, kMoveSalesOrder, 8, 0, 20);
    const int moveId = Value("select clientaccountid from ClientAccount").toInt();
    // A sales-order move is refused before any question is asked, and the balance keeps its 20.
    EXPECT_EQ(accounts.DeleteDepositOfMove(moveId, prompts),
              TClientAccounts::TDeleteDepositOutcome::NotADeposit);
    EXPECT_TRUE(prompts.Questions().isEmpty());
    EXPECT_DOUBLE_EQ(Balance(client), 20);
}

TEST_F(ClientAccountsDb, LoyaltyPoints) {
    const int client = AddClient();
    accounts.AddLoyaltyPoints(client, 1, 10);
    accounts.AddLoyaltyPoints(client, 2, -3);
    accounts.AddLoyaltyPoints(client + 1, 2, 50);
    // Only this client's rows count: 10 - 3 = 7, and the 50 of the other client is ignored.
    EXPECT_EQ(accounts.ClientLoyaltyPoints(client), 7);
    // Removing the -3 row with the same arguments brings the total back to 10.
    accounts.RemoveLoyaltyPoints(client, 2, -3);
    EXPECT_EQ(accounts.ClientLoyaltyPoints(client), 10);
    EXPECT_EQ(accounts.ClientLoyaltyPoints(client + 2), 0);
    // The row's date comes from the injected clock, not the system time.
    EXPECT_EQ(
        Value("select efdate from loyaltypoint where clientid = :c", {{"c", client}}).toDateTime(),
        clock.Now());
}

TEST_F(ClientAccountsDb, SpendingPointsNeedsEnoughOfThem) {
    const int client = AddClient();
    accounts.AddLoyaltyPoints(client, 1, 10);
    // Spending more than the 10 held is refused, while 7.9 is allowed and leaves a count of 3.
    EXPECT_FALSE(accounts.SpendLoyaltyPoints(client, 2, 10.5));
    EXPECT_TRUE(accounts.SpendLoyaltyPoints(client, 2, 7.9));
    EXPECT_EQ(accounts.ClientLoyaltyPoints(client), 3);
    accounts.UnspendLoyaltyPoints(client, 2, 7.9);
    EXPECT_EQ(accounts.ClientLoyaltyPoints(client), 10);
    // Two equal payments of one order: taking one back leaves the other spent.
    EXPECT_TRUE(accounts.SpendLoyaltyPoints(client, 2, 4));
    EXPECT_TRUE(accounts.SpendLoyaltyPoints(client, 2, 4));
    EXPECT_EQ(accounts.ClientLoyaltyPoints(client), 2);
    // Two spends of 4 from 10 leave 2; undoing one of them gives 6, not 10.
    accounts.UnspendLoyaltyPoints(client, 2, 4);
    EXPECT_EQ(accounts.ClientLoyaltyPoints(client), 6);
}

TEST_F(ClientAccountsDb, ClientChosenForAnOrderBringsHisPercent) {
    const int withPercent = AddClient(0, 12);
    const int without = AddClient(0);
    const int order = AddOrder();
    C().Execute("update SOrder set disc_perc = 4, disctypeid = 1 where orderid = :o",
                {{"o", order}});
    // A client without a percent leaves the order's 4 in place.
    accounts.ChooseClientForOrder(order, without);
    EXPECT_EQ(Value("select disc_perc from SOrder where orderid = :o", {{"o", order}}).toDouble(),
              4);
    accounts.ChooseClientForOrder(order, withPercent);
    EXPECT_EQ(Value("select clientid from SOrder where orderid = :o", {{"o", order}}).toInt(),
              withPercent);
    EXPECT_EQ(Value("select disc_perc from SOrder where orderid = :o", {{"o", order}}).toDouble(),
              12);
    // The discount type set before is kept when the client's 12 replaces the percent.
    EXPECT_EQ(Value("select disctypeid from SOrder where orderid = :o", {{"o", order}}).toInt(), 1);
}

TEST_F(ClientAccountsDb, AccountLimitAndClientHistory) {
    const int client = AddClient(90);  // limit 100
    // 90 + 10 reaches the limit of 100 without passing it; 10.01 more would pass it.
    EXPECT_FALSE(accounts.ReadAccount(client)->WouldOverdraw(10));
    EXPECT_TRUE(accounts.ReadAccount(client)->WouldOverdraw(10.01));
    const int other = AddClient();
    for (int c : {client, other}) {
        accounts.AddLoyaltyPoints(c, 1, 5);
        accounts.RecordAccountMove(c, kMoveSalesOrder, 1, 0, 3);
    }
    // Deletes points and moves of one client only; the other client's 5 points and one move stay.
    accounts.DeleteClientHistory(client);
    EXPECT_EQ(accounts.ClientLoyaltyPoints(client), 0);
    EXPECT_EQ(Count("select count(*) from ClientAccount where clientid = :c", {{"c", client}}), 0);
    EXPECT_EQ(accounts.ClientLoyaltyPoints(other), 5);
    EXPECT_EQ(Count("select count(*) from ClientAccount where clientid = :c", {{"c", other}}), 1);
}

TEST(Names, MovesAndPeople) {
    EXPECT_EQ(AccountMoveName(kMoveSalesOrder, 20), "Sales Order");
    // The same move type is named by the amount: -50 gave "Deposit into Account", while 0 gives
    // "Withdraw from Account".
    EXPECT_EQ(AccountMoveName(kMoveDeposit, 0), "Withdraw from Account");
    EXPECT_EQ(PersonDisplayName("Ann", "Lee", ""), "Ann Lee");
    // The company is added in parentheses only when it is not empty.
    EXPECT_EQ(PersonDisplayName("Ann", "Lee", "Acme"), "Ann Lee (Acme)");
}

class CommissionDb : public OrdersDb {
protected:
    TCurrencySettings money;
    TScriptedPrompts prompts;
    TFakeWorkers workers;
    QVariantList Line(int menuitem) {
        TQuery q(C(), "select hostessid, comrate, comamount from MenuItem where menuitemid = :m");
        q.Param("m", menuitem).Open();
        return q.Rows().value(0);
    }
};

TEST_F(CommissionDb, OneLinePerUnitOfTheListPrice) {
    // 10% of the list price 12.35 is 1.235, stored as 1.24.
    EXPECT_DOUBLE_EQ(CommissionAmount(10, 12.35, money), 1.24);
    const int item = AddItem("Shirt", 12.35);
    const int order = AddOrder();
    const int line = AddLine(order, item, 3, 11);  // quantity and line price do not count
    const int worker = AddWorker("sales");
    workers.answer = worker;
    prompts.AnswerNumber(10);
    EXPECT_EQ(ChooseCommission(C(), money, line, prompts, workers), TCommissionOutcome::Saved);
    // The first commission of an item proposes no worker.
    EXPECT_EQ(workers.preselected, std::nullopt);
    EXPECT_EQ(Line(line)[0].toInt(), worker);
    EXPECT_DOUBLE_EQ(Line(line)[1].toDouble(), 10);
    EXPECT_DOUBLE_EQ(Line(line)[2].toDouble(), 1.24);

    // The next line of the same item proposes the worker's last rate; the line shows its worker.
    const int next = AddLine(order, item, 1, 12.35);
    // The rate is proposed per item and worker; a worker with no earlier line on the item gets
    // none.
    EXPECT_EQ(ProposedCommissionRate(C(), item, worker), 10);
    EXPECT_EQ(ProposedCommissionRate(C(), item, worker + 1), std::nullopt);
    const auto shown = LoadLineCommission(C(), line);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->WorkerName, "W sales");
    EXPECT_EQ(shown->Rate, 10);

    workers.answer.reset();
    // Declining the worker choice leaves the line's worker empty.
    EXPECT_EQ(ChooseCommission(C(), money, next, prompts, workers), TCommissionOutcome::Cancelled);
    EXPECT_TRUE(Line(next)[0].isNull());
    // An id with no line gives NoLine.
    EXPECT_EQ(ChooseCommission(C(), money, 999999, prompts, workers), TCommissionOutcome::NoLine);
}

TEST_F(CommissionDb, ClientTypeCreditsLinesOfItemsWithARate) {
    const int rated = AddItem("Shirt", 12.35, "1", "0", 10);
    const int plain = AddItem("Bag", 3);
    const int order = AddOrder();
    const int a = AddLine(order, rated, 2, 20);
    const int b = AddLine(order, plain, 1, 3);
    workers.answer.reset();
    // Without a worker the call returns nothing and no line is changed.
    EXPECT_EQ(CreditClientTypeCommission(C(), money, order, workers), std::nullopt);
    EXPECT_TRUE(Line(a)[0].isNull());

    workers.answer = AddWorker("ct");
    // Returns the count of credited lines, 1 here, because only the item created with a rate
    // qualifies.
    EXPECT_EQ(CreditClientTypeCommission(C(), money, order, workers), 1);
    EXPECT_EQ(Line(a)[0].toInt(), *workers.answer);
    // 10% of the line price 20 gives 2.00, while the first test used the list price.
    EXPECT_DOUBLE_EQ(Line(a)[2].toDouble(), 2.00);  // the line's price, per unit
    EXPECT_TRUE(Line(b)[0].isNull());
}

}  // namespace
