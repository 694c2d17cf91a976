// The payment workflow against a demo store: methods offered, the rules of adding and deleting
// payments, and confirming.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <map>
#include <thread>

#include "data/schema.h"
#include "payments/take_payment.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/suite_database.h"
#include "support/temp_database.h"

namespace {

// Gift cards kept in memory; Spend fails when told to, as when another workstation spent the
// card in the meantime.
class TFakeGiftCards : public IGiftCardPayments {
public:
    // std::map keeps codes sorted, so ids follow the order of the codes: with G1 and G2, G1 is 1
    // and G2 is 2. Adding a code that sorts earlier shifts the ids of every card after it.
    std::map<QString, double> Balances;  // by code; a card's key is its place in the map, from 1
    // While set, every Spend fails and leaves all balances unchanged.
    bool FailSpend = false;
    // A code is found only while its balance is above 0, so a card spent to exactly 0 disappears
    // from lookup.
    std::optional<TCard> Find(const QString& code) override {
        auto it = Balances.find(code);
        if (it == Balances.end() || it->second <= 0) return std::nullopt;
        const int id = static_cast<int>(std::distance(Balances.begin(), it)) + 1;
        return TCard{id, code, QDateTime(QDate(2026, 1, 5), QTime(10, 0)), 20, it->second};
    }
    // Spending the whole balance is allowed; only an amount above it, or FailSpend, is refused.
    bool Spend(int id, double amount) override {
        double& balance = BalanceOf(id);
        if (FailSpend || balance < amount) return false;
        balance -= amount;
        return true;
    }
    // A refund is added to the balance with no upper bound.
    void Refund(int id, double amount) override { BalanceOf(id) += amount; }

private:
    // Walks id - 1 steps from the first entry, the reverse of the numbering in Find.
    double& BalanceOf(int id) {
        auto it = Balances.begin();
        std::advance(it, id - 1);
        return it->second;
    }
};

class TakePaymentTest : public TSuiteDatabase<TTempDatabase::Store::Demo> {
protected:
    // Each test starts with no payments, loyalty points or account moves, and with a new client at
    // 90 against a limit of 100: a further 10 fits, while 15 overdraws.
    void SetUp() override {
        for (const char* table : {"OrderPmnt", "loyaltypoint", "ClientAccount"})
            C().Execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        TQuery q(C(),
                 "insert into Client (fname, lname, accountbalance, accountlimit) values "
                 "('Test', 'Client', 90, 100) returning clientid");
        q.ExecSQL();
        client_ = q.Field(0).AsInteger();
    }
    // Removes only the client this test created.
    void TearDown() override {
        C().Execute("delete from Client where clientid=:c", {{"c", client_}});
    }

    // Every window made here shares the fixture's clock, prompts, session and fake cards, so
    // prompt history and card balances carry over between windows in one test.
    std::unique_ptr<TTakePayment> Make(const TPaymentSettings& s = {}) {
        return std::make_unique<TTakePayment>(C(), clock_, prompts_, s, session_, &cards_);
    }
    // Worker 7 on workstation 3; stored payment rows are checked against these numbers.
    const TWorkerSession session_{7, 3};
    // FAIL() leaves only this helper, and the test goes on with whichever method was already
    // selected.
    void Select(TTakePayment& p, int mediaType) {
        for (int i = 0; i < p.Methods().size(); ++i)
            if (p.Methods()[i].MediaType == mediaType) return p.SelectMethod(i);
        FAIL() << "no method of media type " << mediaType;
    }
    double Balance() {
        TQuery q(C(), "select accountbalance from Client where clientid=:c");
        q.Param("c", client_).Open();
        return q.FieldByName("accountbalance").AsFloat();
    }
    // Adds up the client's account moves, so tests can check that deleting a payment also removes
    // its move.
    double MovesTotal() {
        TQuery q(C(), "select sum(amount) as s from ClientAccount where clientid=:c");
        q.Param("c", client_).Open();
        return q.FieldByName("s").AsFloat();
    }
    // Each call adds a separate points row; PointsTotal sums every row of the client.
    void AddPoints(int points) {
        C().Execute("insert into loyaltypoint (clientid, orderid, points) values (:c, 0, :p)",
                    {{"c", client_}, {"p", points}});
    }
    int PointsTotal() {
        TQuery q(C(), "select sum(points) as s from loyaltypoint where clientid=:c");
        q.Param("c", client_).Open();
        return q.FieldByName("s").AsInteger();
    }

    TFakeClock clock_;
    TScriptedPrompts prompts_;
    TFakeGiftCards cards_;
    int client_ = 0;
};

// Lists the media types in the order offered, so a case can compare them as one comma-joined
// string.
QStringList MediaTypes(const TTakePayment& p) {
    QStringList out;
    for (const TPayMethod& m : p.Methods()) out << QString::number(m.MediaType);
    return out;
}

TEST_F(TakePaymentTest, MethodsOfferedFollowClientDepositAndSettings) {
    struct Case {
        bool client, deposit, accounts, points, giftCards;
        QString types;
    };
    // Each row gives the client and deposit flags, the three settings and the expected list.
    // Against the second row, turning accounts and points off removes 3 and 5, and a deposit with
    // gift cards off removes 3 and 4.
    const Case cases[] = {
        {false, false, true, true, true, "1,2,4,0"},
        {true, false, true, true, true, "1,2,3,4,5,0"},
        {true, false, false, false, true, "1,2,4,0"},
        {true, true, true, true, false, "1,2,5,0"},
    };
    for (const Case& c : cases) {
        TPaymentSettings s;
        s.UseClientAccounts = c.accounts;
        s.UseLoyaltyPointsProgram = c.points;
        s.UseGiftCards = c.giftCards;
        auto p = Make(s);
        p->Open(500, c.client ? client_ : 0, c.deposit, 10);
        EXPECT_EQ(MediaTypes(*p).join(","), c.types)
            << c.client << c.deposit << c.accounts << c.points << c.giftCards;
    }
}

// "Open Cash Drawer" is offered by ShowOpenCashDrawer, to administrators only with
// OnlyAdminsOpenCashDrawer.
TEST_F(TakePaymentTest, OpenDrawerFollowsItsPreferences) {
    struct Case {
        bool show, onlyAdmins, admin, shown;
    };
    // The button is shown only when ShowOpenCashDrawer is on and either OnlyAdminsOpenCashDrawer
    // is off or the worker is an administrator.
    const Case cases[] = {{true, false, false, true},
                          {false, false, true, false},
                          {true, true, false, false},
                          {true, true, true, true}};
    for (const Case& c : cases) {
        TPaymentSettings s;
        s.ShowOpenCashDrawer = c.show;
        s.OnlyAdminsOpenCashDrawer = c.onlyAdmins;
        s.WorkerIsAdmin = c.admin;
        EXPECT_EQ(Make(s)->OpenDrawerShown(), c.shown) << c.show << c.onlyAdmins << c.admin;
    }
}

TEST_F(TakePaymentTest, OpeningChoosesCashAndFillsThePaidField) {
    auto p = Make();
    // With default settings the window picks cash and fills the paid field with the full due of
    // 15.98. The rows stay hidden until ShowMore.
    p->Open(500, 0, false, 15.98);
    ASSERT_NE(p->Method(), nullptr);
    EXPECT_EQ(p->Method()->MediaType, kMediaCash);
    EXPECT_TRUE(p->ChangeShown());
    EXPECT_FALSE(p->RowsShown());
    EXPECT_TRUE(p->MoreShown());
    EXPECT_EQ(p->PaidFieldText(), "15.98");
    p->ShowMore();
    EXPECT_TRUE(p->RowsShown());

    // Without the automatic choice no method is selected, and ClearAmountPaid leaves the field
    // empty.
    TPaymentSettings manual;
    manual.AutoChooseDefPmntMethod = false;
    manual.ClearAmountPaid = true;
    auto q = Make(manual);
    q->Open(500, 0, false, 15.98);
    EXPECT_EQ(q->Method(), nullptr);
    EXPECT_EQ(q->PaidFieldText(), "");

    // ClearAmountPaidCash empties the field only while cash is selected. Moving to check fills it
    // with 15.98 again and hides the change.
    TPaymentSettings clearCash;
    clearCash.ClearAmountPaid = true;
    clearCash.ClearAmountPaidCash = true;
    auto r = Make(clearCash);
    r->Open(500, 0, false, 15.98);
    EXPECT_EQ(r->PaidFieldText(), "");  // cash is selected
    Select(*r, kMediaCheck);
    EXPECT_EQ(r->PaidFieldText(), "15.98");
    EXPECT_FALSE(r->ChangeShown());

    auto d = Make();
    // A deposit has a due of 0, so the due panel and change are hidden and the paid field is
    // empty.
    d->Open(900, client_, true, 0);
    EXPECT_FALSE(d->DuePanelShown());
    EXPECT_FALSE(d->ChangeShown());
    EXPECT_EQ(d->PaidFieldText(), "");
}

TEST_F(TakePaymentTest, PaymentRules) {
    // A step selects the given media type, adds a payment of paid and expects result.
    struct Step {
        int mediaType;
        double paid;
        TTakePayment::TAddResult result;
    };
    // change and net are checked on the last row only when a row was added. message is the last
    // text shown; QList::value returns an empty string for index -1, so "" means no message was
    // shown.
    struct Case {
        const char* name;
        double due;
        QList<Step> steps;
        double change, net;  // of the last row
        double remaining;
        bool confirmed;
        QString message;  // the last message shown
    };
    using A = TTakePayment::TAddResult;
    // Worked cases: 20 against 15.98 gives 4.02 change. 10 then 10 leaves 5.98 for the second
    // row's net, with 4.02 change. 20 is above the due for the first type and is refused before
    // 15.98 goes through. 15.97 leaves 0.01, so Confirm fails.
    const QList<Case> cases = {
        {"cash gives change", 15.98, {{1, 20.00, A::Added}}, 4.02, 15.98, 0, true, ""},
        {"check then cash",
         15.98,
         {{2, 10.00, A::Added}, {1, 10.00, A::Added}},
         4.02,
         5.98,
         0,
         true,
         ""},
        {"card above due",
         15.98,
         {{0, 20.00, A::AboveDue}, {0, 15.98, A::Added}},
         0,
         15.98,
         0,
         true,
         "Amount paid cannot be greater than amount due for this payment method."},
        {"one cent short",
         15.98,
         {{1, 15.97, A::Added}},
         0,
         15.97,
         0.01,
         false,
         "Cannot close order: amount paid does not match to amount due."},
        {"due already zero",
         5,
         {{1, 5, A::Added}, {1, 1, A::DueIsZero}},
         0,
         5,
         0,
         true,
         "Cannot add a payment because remaining amount due is already zero."},
        {"zero adds nothing",
         5,
         {{1, 0, A::ZeroAmount}},
         0,
         0,
         5,
         false,
         "Cannot close order: amount paid does not match to amount due."},
        {"refund", -5, {{1, -5, A::Added}}, 0, -5, 0, true, ""},
    };
    // Each case opens its own order number, 601 upward, so no two cases share an order.
    int order = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the prompt history so that the last message checked belongs to this case.
        prompts_.Reset();
        auto p = Make();
        p->Open(++order, 0, false, c.due);
        for (const Step& s : c.steps) {
            Select(*p, s.mediaType);
            EXPECT_EQ(p->AddPayment(s.paid), s.result);
        }
        if (!p->Rows().isEmpty()) {
            EXPECT_DOUBLE_EQ(p->Rows().last().Change, c.change);
            EXPECT_DOUBLE_EQ(p->Rows().last().Net, c.net);
        }
        EXPECT_DOUBLE_EQ(p->RemainingDue(), c.remaining);
        // Confirm is given an empty paid field, so its outcome rests on the rows already added.
        EXPECT_EQ(p->Confirm(""), c.confirmed);
        EXPECT_EQ(prompts_.Messages().value(prompts_.Messages().size() - 1), c.message);
    }
}

TEST_F(TakePaymentTest, RefundUsesCashWithNegativeAmounts) {
    TPaymentSettings s;
    s.AutoChooseDefPmntMethod = false;
    s.AlwaysMultiPayments = true;
    auto p = Make(s);
    // A negative due forces cash, with the method list disabled and the paid field at "0", even
    // with the automatic choice off and multiple payments forced on.
    p->Open(700, 0, false, -5);
    ASSERT_NE(p->Method(), nullptr);
    EXPECT_EQ(p->Method()->MediaType, kMediaCash);
    EXPECT_FALSE(p->MethodsEnabled());
    EXPECT_FALSE(p->RowsShown());
    EXPECT_EQ(p->PaidFieldText(), "0");
    // Selecting another entry leaves the method at cash while refunding.
    p->SelectMethod(1);
    EXPECT_EQ(p->Method()->MediaType, kMediaCash);
    // Negative text parses as it stands, so a refund amount can be typed in.
    EXPECT_DOUBLE_EQ(ParsePaidText("-5", u'.'), -5);
}

TEST_F(TakePaymentTest, NoMethodSelectedIsRefusedAsInformation) {
    TPaymentSettings s;
    s.AutoChooseDefPmntMethod = false;
    auto p = Make(s);
    p->Open(701, 0, false, 10);
    // With no method chosen nothing is stored, and the window asks one informational question.
    EXPECT_EQ(p->AddPayment(10), TTakePayment::TAddResult::NoMethod);
    ASSERT_EQ(prompts_.Questions().size(), 1);
    EXPECT_EQ(prompts_.Questions()[0].text, "Select payment method.");
    EXPECT_EQ(prompts_.Questions()[0].kind, TMsgDlgType::Information);
    EXPECT_TRUE(p->Rows().isEmpty());
}

TEST_F(TakePaymentTest, SinglePaymentIsAddedByOK) {
    auto p = Make();
    p->Open(702, 0, false, 15.98);
    // Confirm with "20" adds the single cash row itself, giving 4.02 change.
    EXPECT_TRUE(p->Confirm("20"));
    ASSERT_EQ(p->Rows().size(), 1);
    EXPECT_DOUBLE_EQ(p->Rows()[0].Change, 4.02);
    // The stored row takes worker and workstation from the session (7 and 3), its edate from the
    // fake clock, and is paid for the order.
    TQuery q(C(), "select * from OrderPmnt where orderid=702");
    q.Open();
    EXPECT_EQ(q.FieldByName("workerid").AsInteger(), 7);
    EXPECT_EQ(q.FieldByName("workstationid").AsInteger(), 3);
    EXPECT_EQ(q.FieldByName("status").AsInteger(), 0);
    EXPECT_EQ(q.FieldByName("paidforid").AsInteger(), kPaidForOrder);
    EXPECT_EQ(q.FieldByName("edate").AsDateTime(), clock_.Now());
}

TEST_F(TakePaymentTest, NoPaymentForAnOrderClosedSinceTheWindowOpened) {
    TQuery order(C(), "insert into SOrder (orderno, status) values (77, 0) returning orderid");
    order.ExecSQL();
    const int orderId = order.Field(0).AsInteger();
    auto p = Make();
    p->Open(orderId, 0, false, 15.98);
    // Another workstation takes the payment and closes the order.
    C().Execute("update SOrder set status=1 where orderid=:o", {{"o", orderId}});
    // The window still holds the due it opened with, yet AddPayment reads the order's status again
    // and refuses.
    EXPECT_EQ(p->AddPayment(20), TTakePayment::TAddResult::OrderClosed);
    // Confirm runs into the same check, so neither call writes a row.
    EXPECT_FALSE(p->Confirm("20"));
    EXPECT_TRUE(p->Rows().isEmpty());
    TQuery q(C(), "select count(*) from OrderPmnt where orderid=:o");
    q.Param("o", orderId).Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 0);
    ASSERT_FALSE(prompts_.Questions().isEmpty());
    EXPECT_EQ(prompts_.Questions().last().text,
              "This order has already been closed on another workstation.");
    EXPECT_EQ(prompts_.Questions().last().kind, TMsgDlgType::Information);
}

// Two payment windows on one order, as on two workstations: the one opened first counts the
// payments taken by the other when it adds its own.
TEST_F(TakePaymentTest, AWindowOpenedBeforeAnotherPaidCountsThatPayment) {
    TQuery order(C(), "insert into SOrder (orderno, status) values (78, 0) returning orderid");
    order.ExecSQL();
    const int orderId = order.Field(0).AsInteger();
    // stale opens before any payment exists, so its copy still shows the full 15.98 due.
    auto stale = Make();
    stale->Open(orderId, 0, false, 15.98);
    auto other = Make();
    other->Open(orderId, 0, false, 15.98);
    Select(*other, kMediaCheck);
    ASSERT_EQ(other->AddPayment(10), TTakePayment::TAddResult::Added);

    Select(*stale, kMediaCheck);
    // other has paid 10, leaving 5.98. stale's 10 by check is measured against that 5.98 and
    // refused as above the due.
    EXPECT_EQ(stale->AddPayment(10), TTakePayment::TAddResult::AboveDue);
    Select(*other, kMediaCash);
    ASSERT_EQ(other->AddPayment(5.98), TTakePayment::TAddResult::Added);
    Select(*stale, kMediaCash);
    // With 15.98 paid in full through other, stale refuses even cash, which would otherwise give
    // change.
    EXPECT_EQ(stale->AddPayment(20), TTakePayment::TAddResult::DueIsZero);
    EXPECT_TRUE(
        prompts_.WasAsked("Cannot add a payment because remaining amount due is already zero."));
    EXPECT_EQ(stale->Rows().size(), 2);  // it shows what was paid meanwhile
    EXPECT_DOUBLE_EQ(stale->RemainingDue(), 0);
    TQuery q(C(), "select count(*), sum(net) from OrderPmnt where orderid=:o");
    q.Param("o", orderId).Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 2);
    EXPECT_DOUBLE_EQ(q.Field(1).AsFloat(), 15.98);
}

TEST_F(TakePaymentTest, APaymentOfAnOrderClosedElsewhereIsNotDeleted) {
    TQuery order(C(),
                 "insert into SOrder (orderno, status, clientid) values (79, 0, :c) "
                 "returning orderid");
    order.Param("c", client_).ExecSQL();
    const int orderId = order.Field(0).AsInteger();
    auto p = Make();
    p->Open(orderId, client_, false, 20);
    Select(*p, kMediaAccount);
    // Charging 10 to the account raises the client's balance from 90 to 100 and writes one move of
    // 10.
    ASSERT_EQ(p->AddPayment(10), TTakePayment::TAddResult::Added);
    ASSERT_DOUBLE_EQ(Balance(), 100);
    C().Execute("update SOrder set status=1 where orderid=:o", {{"o", orderId}});

    // Once the order is closed elsewhere, the deletion is refused, so neither the row nor the
    // account move is undone.
    EXPECT_FALSE(p->DeletePayment(p->Rows()[0].OrderPmntId));
    EXPECT_EQ(prompts_.Questions().last().text,
              "This order has already been closed on another workstation.");
    EXPECT_EQ(p->Rows().size(), 1);
    EXPECT_DOUBLE_EQ(Balance(), 100);
    EXPECT_DOUBLE_EQ(MovesTotal(), 10);
}

TEST_F(TakePaymentTest, WithTillStartServerTheOrdersWorkerTakesThePayment) {
    TQuery order(C(),
                 "insert into SOrder (orderno, status, workerid) values (2, 0, 42) "
                 "returning orderid");
    order.ExecSQL();
    const int orderId = order.Field(0).AsInteger();
    TPaymentSettings s;
    // With TillStartServer the row takes the worker stored on the order, 42, instead of the
    // session's 7.
    s.TillStartServer = true;
    auto p = Make(s);
    p->Open(orderId, 0, false, 3);
    EXPECT_EQ(p->AddPayment(3), TTakePayment::TAddResult::Added);
    auto d = Make(s);
    d->Open(950, client_, true, 0);
    EXPECT_EQ(d->AddPayment(3), TTakePayment::TAddResult::Added);
    // Reads the worker of an order's payment row; each order here has exactly one.
    auto workerOf = [](int id) {
        TQuery q(C(), "select workerid from OrderPmnt where orderid=:o");
        q.Param("o", id).Open();
        return q.FieldByName("workerid").AsInteger();
    };
    EXPECT_EQ(workerOf(orderId), 42);
    EXPECT_EQ(workerOf(950), 7);  // deposits: the logged-in worker
}

TEST_F(TakePaymentTest, AccountPaymentWithinTheLimitAndItsReversal) {
    auto p = Make();
    p->Open(703, client_, false, 30);
    Select(*p, kMediaAccount);
    // 90 + 15 = 105 is above the limit of 100, so nothing is stored and the balance stays 90.
    EXPECT_EQ(p->AddPayment(15), TTakePayment::TAddResult::Overdraws);
    EXPECT_TRUE(prompts_.WasAsked("This payment overdraws client's account limit."));
    EXPECT_TRUE(p->Rows().isEmpty());
    EXPECT_DOUBLE_EQ(Balance(), 90);
    // 90 + 10 = 100 reaches the limit exactly and is accepted.
    EXPECT_EQ(p->AddPayment(10), TTakePayment::TAddResult::Added);
    EXPECT_DOUBLE_EQ(Balance(), 100);
    EXPECT_DOUBLE_EQ(MovesTotal(), 10);

    // Deleting the row takes the charge back off the balance and removes its account move.
    ASSERT_TRUE(p->DeletePayment(p->Rows()[0].OrderPmntId));
    EXPECT_TRUE(p->Rows().isEmpty());
    EXPECT_DOUBLE_EQ(Balance(), 90);
    EXPECT_DOUBLE_EQ(MovesTotal(), 0);
}

TEST_F(TakePaymentTest, LoyaltyPointsPayWholePoints) {
    AddPoints(7);
    TPaymentSettings s;
    s.UseLoyaltyPointsProgram = true;
    auto p = Make(s);
    p->Open(704, client_, false, 20);
    Select(*p, kMediaLoyaltyPoints);
    // 7 points do not cover 7.60, so the payment is refused.
    EXPECT_EQ(p->AddPayment(7.60), TTakePayment::TAddResult::NotEnoughPoints);
    EXPECT_TRUE(
        prompts_.WasAsked("Amount paid is greater than total loyalty points for this client."));
    AddPoints(1);
    // With 8 points, 7.60 is accepted: the total drops to 1 and 12.40 of the 20 remains due.
    EXPECT_EQ(p->AddPayment(7.60), TTakePayment::TAddResult::Added);
    EXPECT_EQ(PointsTotal(), 1);
    EXPECT_DOUBLE_EQ(p->RemainingDue(), 12.40);
    // Deleting the row restores the total to 8.
    ASSERT_TRUE(p->DeletePayment(p->Rows()[0].OrderPmntId));
    EXPECT_EQ(PointsTotal(), 8);

    // Two equal payments: deleting one gives back its own points only.
    EXPECT_EQ(p->AddPayment(3), TTakePayment::TAddResult::Added);
    // Two payments of 3 take 8 down to 2; deleting the first row gives back its 3, making 5.
    EXPECT_EQ(p->AddPayment(3), TTakePayment::TAddResult::Added);
    EXPECT_EQ(PointsTotal(), 2);
    ASSERT_TRUE(p->DeletePayment(p->Rows()[0].OrderPmntId));
    EXPECT_EQ(PointsTotal(), 5);
}

TEST_F(TakePaymentTest, GiftCardPayments) {
    // In this map G1 has id 1 and G2 has id 2.
    cards_.Balances = {{"G1", 5.00}, {"G2", 3.00}};
    auto p = Make();
    p->Open(705, 0, false, 12);
    Select(*p, kMediaGiftCard);

    // The code and amount come from the prompts. The 12 passed as paid is not what is charged: 5
    // is taken and 7 stays due.
    prompts_.AnswerText("G1");
    prompts_.AnswerNumber(5.00);
    EXPECT_EQ(p->AddPayment(12), TTakePayment::TAddResult::Added);
    EXPECT_DOUBLE_EQ(cards_.Balances["G1"], 0);
    EXPECT_EQ(p->Rows()[0].MediaNumber, "G1");
    EXPECT_DOUBLE_EQ(p->RemainingDue(), 7);

    prompts_.AnswerText("G1");  // used up: no longer found
    // A code that finds no card ends the add as Cancelled.
    EXPECT_EQ(p->AddPayment(7), TTakePayment::TAddResult::Cancelled);

    prompts_.AnswerText("G2");
    prompts_.AnswerNumber(4.00);
    // 4 is above G2's balance of 3.
    EXPECT_EQ(p->AddPayment(7), TTakePayment::TAddResult::AboveBalance);
    EXPECT_TRUE(prompts_.WasAsked("Amount paid exceeds current balance."));

    prompts_.AnswerText("G2");
    prompts_.AnswerNumber(8.00);
    // 8 is above both the due of 7 and the balance of 3, and it is the due that is reported.
    EXPECT_EQ(p->AddPayment(7), TTakePayment::TAddResult::AboveDue);

    cards_.FailSpend = true;  // spent elsewhere meanwhile
    prompts_.AnswerText("G2");
    prompts_.AnswerNumber(3.00);
    // 3 passes every check, but the failed Spend is reported as AboveBalance, and no row is added.
    EXPECT_EQ(p->AddPayment(7), TTakePayment::TAddResult::AboveBalance);
    EXPECT_DOUBLE_EQ(cards_.Balances["G2"], 3.00);
    EXPECT_EQ(p->Rows().size(), 1);

    // Deleting the G1 row refunds its 5 to G1.
    ASSERT_TRUE(p->DeletePayment(p->Rows()[0].OrderPmntId));
    EXPECT_DOUBLE_EQ(cards_.Balances["G1"], 5.00);
}

TEST_F(TakePaymentTest, DepositLowersTheBalanceAndConfirmsAnyAmount) {
    auto p = Make();
    p->Open(901, client_, true, 0);
    // A deposit does not offer the client's account as a way to pay.
    for (const TPayMethod& m : p->Methods()) EXPECT_NE(m.MediaType, kMediaAccount);
    Select(*p, kMediaCash);
    // Depositing 50 lowers the balance from 90 to 40 and gives no change.
    EXPECT_EQ(p->AddPayment(50), TTakePayment::TAddResult::Added);
    EXPECT_DOUBLE_EQ(p->Rows()[0].Change, 0);
    EXPECT_EQ(p->Rows()[0].PaidForId, kPaidForDeposit);
    EXPECT_DOUBLE_EQ(Balance(), 40);
    // Confirm succeeds with an empty field whatever amount was deposited.
    EXPECT_TRUE(p->Confirm(""));
    ASSERT_TRUE(p->DeletePayment(p->Rows()[0].OrderPmntId));
    EXPECT_DOUBLE_EQ(Balance(), 90);
    EXPECT_DOUBLE_EQ(MovesTotal(), 0);
}

TEST_F(TakePaymentTest, ProcessedCardRowsStayAndTipsRowsShowWithManualTips) {
    // The first row carries an auth code, so the window keeps it. The second has a different
    // paidforid and is loaded only with ManualTips.
    C().Execute(
        "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, change, authcode) "
        "values (706, 0, 6, 5, 5, 0, 'A1')");
    C().Execute(
        "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, change) "
        "values (706, 1, 1, 2, 2, 0)");
    TPaymentSettings s;
    s.ManualTips = true;
    auto p = Make(s);
    p->Open(706, 0, false, 10);
    ASSERT_EQ(p->Rows().size(), 2);
    EXPECT_TRUE(p->RowsShown());
    EXPECT_DOUBLE_EQ(p->NetTotal(), 5);  // tips do not pay the order
    // The row with an auth code cannot be deleted, and both rows stay.
    EXPECT_FALSE(p->DeletePayment(p->Rows()[0].OrderPmntId));
    EXPECT_EQ(p->Rows().size(), 2);

    auto q = Make();
    q->Open(706, 0, false, 10);
    // Without ManualTips only one of the two rows is loaded.
    EXPECT_EQ(q->Rows().size(), 1);
}

TEST_F(TakePaymentTest, DisplayFiguresAfterEachPayment) {
    QList<TPaymentDisplay> shown;
    auto p = Make();
    // The handler runs once per added payment, with that row's figures and the running totals.
    p->SetPaymentAddedHandler([&](const TPaymentDisplay& d) { shown.append(d); });
    p->Open(707, 0, false, 15.98);
    Select(*p, kMediaCheck);
    p->AddPayment(10);
    Select(*p, kMediaCash);
    p->AddPayment(10);
    ASSERT_EQ(shown.size(), 2);
    // Second payment: 10 in cash against the 5.98 left gives 4.02 change, for totals of 20 paid,
    // 4.02 change and 15.98 net.
    EXPECT_DOUBLE_EQ(shown[1].Paid, 10);
    EXPECT_DOUBLE_EQ(shown[1].Change, 4.02);
    EXPECT_DOUBLE_EQ(shown[1].Net, 5.98);
    EXPECT_DOUBLE_EQ(shown[1].TotalPaid, 20);
    EXPECT_DOUBLE_EQ(shown[1].TotalChange, 4.02);
    EXPECT_DOUBLE_EQ(shown[1].TotalNet, 15.98);
}

TEST_F(TakePaymentTest, AmountDueIsTheOrdersTotal) {
    TQuery item(C(),
                "insert into Item (name, price, applytax, applytax2, applytax3, applytax4, "
                "nontaxable, nondisc, status, issaleitem) values ('Pen', 7.99, '0', '0', '0', "
                "'0', '1', '0', 0, '1') returning itemid");
    item.ExecSQL();
    TQuery order(C(),
                 "insert into SOrder (orderno, status, tableid, persons, istaxfree, disctypeid, "
                 "disc_perc, discount) values (1, 0, 0, 1, '0', 0, 0, 0) returning orderid");
    order.ExecSQL();
    const int orderId = order.Field(0).AsInteger();
    C().Execute(
        "insert into MenuItem (orderid, itemid, qty, price, status) values (:o, :i, 2, "
        "7.99, 0)",
        {{"o", orderId}, {"i", item.Field(0).AsInteger()}});
    // With tax and tips off, the due is just the lines: 2 × 7.99 = 15.98.
    TTotalsSettings settings;
    settings.Taxes.CalcTax = false;
    settings.Taxes.CalcTips = false;
    EXPECT_DOUBLE_EQ(OrderAmountDue(C(), orderId, 0, settings), 15.98);
    // An order id with no order behind it gives a due of 0.
    EXPECT_DOUBLE_EQ(OrderAmountDue(C(), orderId + 1000, 0, settings), 0);
}

// Runs step on a thread while another workstation's transaction holds what it needs: the step
// must wait until holder commits. Returns what the step returned (-2 for a database error).
template <class Step>
int AfterTheOtherCommits(std::unique_ptr<TFbTransaction>& holder, Step step) {
    // -1 means the step has not returned yet. It is atomic because the step's thread writes it
    // while this thread reads it.
    std::atomic<int> result = -1;
    std::thread t([&] {
        try {
            result = step();
        } catch (const EDatabaseError& e) {
            ADD_FAILURE() << e.Message().toStdString();
            result = -2;
        }
    });
    // After 400 ms the step must still be blocked; a step that had already finished did not wait
    // for holder's transaction.
    QThread::msleep(400);
    EXPECT_EQ(result, -1) << "the step must wait for the other workstation";
    // The commit lets the waiting step go on, and join makes result final before it is returned.
    holder->Commit();
    t.join();
    return result;
}

// On the server: a payment written while another workstation's close of the same order is under
// way waits for it, and then finds the order closed.
TEST(TakePaymentServer, PaymentDuringACloseElsewhereWaitsAndIsRefused) {
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
    TTempDatabase db(*server);
    // Builds the store schema on the empty server database.
    BuildStoreDatabase(db.Connection(), {false, "admin-pw-1"});
    auto other = db.OpenAnother();
    TQuery order(db.Connection(),
                 "insert into SOrder (orderno, status) values (1, 0) returning orderid");
    order.ExecSQL();
    const int orderId = order.Field(0).AsInteger();
    TFakeClock clock;
    TScriptedPrompts prompts;
    const TWorkerSession session{1, 1};
    TTakePayment p(db.Connection(), clock, prompts, {}, session);
    p.Open(orderId, 0, false, 15.98);

    // The other connection closes the order inside a transaction that stays open, holding the
    // order's row.
    auto close = std::make_unique<TFbTransaction>(*other);
    other->Execute("update SOrder set status=1 where orderid=:o", {{"o", orderId}});
    // AddPayment waits for that commit, then finds the order closed and returns OrderClosed
    // without writing a row.
    const int result =
        AfterTheOtherCommits(close, [&] { return static_cast<int>(p.AddPayment(20)); });
    EXPECT_EQ(result, static_cast<int>(TTakePayment::TAddResult::OrderClosed));
    TQuery q(db.Connection(), "select count(*) from OrderPmnt where orderid=:o");
    q.Param("o", orderId).Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 0);
}

// On the server: a window that opened before another workstation paid the order waits for that
// payment and then finds nothing left to pay.
TEST(TakePaymentServer, AnOrderIsNeverPaidTwice) {
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
    TTempDatabase db(*server);
    BuildStoreDatabase(db.Connection(), {false, "admin-pw-1"});
    auto other = db.OpenAnother();
    TQuery order(db.Connection(),
                 "insert into SOrder (orderno, status) values (1, 0) returning orderid");
    order.ExecSQL();
    const int orderId = order.Field(0).AsInteger();
    TFakeClock clock;
    TScriptedPrompts prompts, otherPrompts;
    const TWorkerSession session{1, 1}, otherSession{1, 2};
    TTakePayment here(db.Connection(), clock, prompts, {}, session);
    // Two windows on two connections, on workstations 1 and 2, both opened before any payment.
    TTakePayment there(*other, clock, otherPrompts, {}, otherSession);
    here.Open(orderId, 0, false, 15.98);
    there.Open(orderId, 0, false, 15.98);

    // The other workstation's payment is written and not yet committed.
    auto paying = std::make_unique<TFbTransaction>(*other);
    // there's payment of 15.98 is written inside the other connection's open transaction.
    ASSERT_EQ(there.AddPayment(15.98), TTakePayment::TAddResult::Added);
    // here waits until that commits, then counts the row and finds nothing due.
    const int result =
        AfterTheOtherCommits(paying, [&] { return static_cast<int>(here.AddPayment(15.98)); });
    EXPECT_EQ(result, static_cast<int>(TTakePayment::TAddResult::DueIsZero));
    TQuery q(db.Connection(), "select count(*) from OrderPmnt where orderid=:o");
    q.Param("o", orderId).Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 1);
}

// On the server: two workstations spending the same points one after the other; the second
// waits for the first and then counts without what it spent.
TEST(TakePaymentServer, PointsAreSpentOnce) {
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
    TTempDatabase db(*server);
    BuildStoreDatabase(db.Connection(), {false, "admin-pw-1"});
    auto other = db.OpenAnother();
    TQuery c(db.Connection(), "insert into Client (fname) values ('Pts') returning clientid");
    c.ExecSQL();
    const int client = c.Field(0).AsInteger();
    // The client starts with 8 points.
    db.Connection().Execute(
        "insert into loyaltypoint (clientid, orderid, points) values (:c, 0, 8)", {{"c", client}});
    TFakeClock clock;
    TClientAccounts here(db.Connection(), clock), there(*other, clock);

    auto spending = std::make_unique<TFbTransaction>(*other);
    // The other connection spends 6 in its open transaction, leaving 2 once committed.
    ASSERT_TRUE(there.SpendLoyaltyPoints(client, 1, 6));
    // After waiting, here sees only 2 points and refuses its 6.
    const int result = AfterTheOtherCommits(
        spending, [&] { return here.SpendLoyaltyPoints(client, 2, 6) ? 1 : 0; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(here.ClientLoyaltyPoints(client), 2);
}

// On the server: two workstations charging 10.00 each to a client at 90.00 of a 100.00 limit.
// The first is held after its limit check, before its charge, while the second tries: the
// second waits for the first and is then refused, so only one charge is made.
TEST(TakePaymentServer, TheAccountLimitHoldsAgainstTwoWorkstations) {
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
    TTempDatabase db(*server);
    BuildStoreDatabase(db.Connection(), {false, "admin-pw-1"});
    auto other = db.OpenAnother();
    auto gate = db.OpenAnother();
    TFbConnection& co = db.Connection();
    TQuery c(co,
             "insert into Client (fname, accountbalance, accountlimit) values ('Acc', 90, 100) "
             "returning clientid");
    c.ExecSQL();
    const int client = c.Field(0).AsInteger();
    const auto newOrder = [&] {
        TQuery o(co, "insert into SOrder (orderno, status) values (1, 0) returning orderid");
        o.ExecSQL();
        return o.Field(0).AsInteger();
    };
    // Workstation 1's payment row waits for the gate's row while another transaction holds it.
    co.Execute("insert into DbInfo (param, val) values ('testgate', '')");
    co.ExecuteDirect(
        "create trigger t_test_gate for OrderPmnt before insert as begin if (new.workstationid "
        "= 1) then update DbInfo set val = val where param = 'testgate'; end");
    // The gate's transaction updates the row and keeps it locked until Rollback.
    auto holding = std::make_unique<TFbTransaction>(*gate);
    gate->Execute("update DbInfo set val = 'held' where param = 'testgate'");

    TFakeClock clock;
    TScriptedPrompts prompts, otherPrompts;
    const TWorkerSession session{1, 1}, otherSession{1, 2};
    TTakePayment here(co, clock, prompts, {}, session);
    TTakePayment there(*other, clock, otherPrompts, {}, otherSession);
    // Each window gets a new order due 10, but both charge the same client at 90 of 100.
    here.Open(newOrder(), client, false, 10);
    there.Open(newOrder(), client, false, 10);
    // Selects the account method in each window.
    for (TTakePayment* p : {&here, &there})
        for (int i = 0; i < p->Methods().size(); ++i)
            if (p->Methods()[i].MediaType == kMediaAccount) p->SelectMethod(i);

    std::atomic<int> first = -1, second = -1;
    // here starts first and is stopped at its row insert by the gate.
    std::thread a([&] { first = static_cast<int>(here.AddPayment(10)); });
    QThread::msleep(300);
    // there starts 300 ms later, while here is still held.
    std::thread b([&] { second = static_cast<int>(there.AddPayment(10)); });
    QThread::msleep(300);
    // The rollback releases the gate, and here completes to 100. there, having waited, then finds
    // that 100 + 10 is above the limit.
    holding->Rollback();
    a.join();
    b.join();
    EXPECT_EQ(first, static_cast<int>(TTakePayment::TAddResult::Added));
    EXPECT_EQ(second, static_cast<int>(TTakePayment::TAddResult::Overdraws));
    TQuery balance(co, "select accountbalance from Client where clientid=:c");
    balance.Param("c", client).Open();
    // Only one charge was made: 90 + 10.
    EXPECT_DOUBLE_EQ(balance.Field(0).AsFloat(), 100);
}

TEST(PaidText, Parsing) {
    // The decimal separator is passed in, so "12,50" parses when ',' is given.
    EXPECT_DOUBLE_EQ(ParsePaidText("12.50", u'.'), 12.5);
    EXPECT_DOUBLE_EQ(ParsePaidText("12,50", u','), 12.5);
    EXPECT_DOUBLE_EQ(ParsePaidText("-3", u'.'), -3);
    // Empty text, non-numeric text and "inf" all read as 0.
    EXPECT_DOUBLE_EQ(ParsePaidText("", u'.'), 0);
    EXPECT_DOUBLE_EQ(ParsePaidText("abc", u'.'), 0);
    EXPECT_DOUBLE_EQ(ParsePaidText("inf", u'.'), 0);
}

}  // namespace
