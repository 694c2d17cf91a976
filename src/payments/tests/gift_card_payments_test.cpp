/*
 * Checks TStoredGiftCards against a temporary database, first alone and then as the gift card
 * source of TTakePayment. Helpers insert cards and orders with plain SQL and read balances back.
 * Each test then compares the stored balance before and after a spend, a payment, its deletion, or
 * an insert that fails.
 */
#include <gtest/gtest.h>

#include "data/fb_errors.h"
#include "payments/gift_card_payments.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

namespace {

// Inserts a card with an amount of 20 and the given balance. Only a sold card gets an sdate; an
// unsold one keeps it null. Returns the new id from the returning clause.
int NewCard(TFbConnection& co, const QString& code, double balance, bool sold) {
    TQuery q(co,
             "insert into GiftCard (code, amount, balance, cdate, sdate) values (:code, 20, "
             ":balance, current_timestamp, :sdate) returning giftcardid");
    q.Param("code", code)
        .Param("balance", balance)
        .Param("sdate", sold ? QVariant(QDateTime(QDate(2026, 1, 5), QTime(9, 0))) : QVariant())
        .ExecSQL();
    return q.Field(0).AsInteger();
}

double BalanceOf(TFbConnection& co, int cardId) {
    TQuery q(co, "select balance from GiftCard where giftcardid=:id");
    q.Param("id", cardId).Open();
    return q.Field(0).AsFloat();
}

// Each call inserts another order with the same order number and returns its generated id.
int NewOrder(TFbConnection& co) {
    TQuery q(co, "insert into SOrder (orderno, status) values (31, 0) returning orderid");
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

// FAIL() returns only from this helper, so the calling test goes on without a gift card method
// selected, with the fatal failure still recorded.
void SelectGiftCard(TTakePayment& p) {
    for (int i = 0; i < p.Methods().size(); ++i)
        if (p.Methods()[i].MediaType == kMediaGiftCard) return p.SelectMethod(i);
    FAIL() << "no gift card method";
}

}  // namespace

TEST(StoredGiftCards, SpendNeverGoesBelowTheBalanceAndRefundGivesBack) {
    TTempDatabase db(TTempDatabase::Store::Plain);
    const int id = NewCard(db.Connection(), "GC-77", 20, true);
    TFakeClock clock;
    TStoredGiftCards cards(db.Connection(), clock);
    const auto card = cards.Find(QStringLiteral("GC-77"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Id, id);
    EXPECT_DOUBLE_EQ(card->Balance, 20);
    // 20 - 15 leaves 5, so spending 6 is refused and leaves the balance alone, while exactly 5
    // succeeds and brings it to 0.
    EXPECT_TRUE(cards.Spend(id, 15));
    EXPECT_FALSE(cards.Spend(id, 6));  // only 5 left
    EXPECT_TRUE(cards.Spend(id, 5));
    EXPECT_FALSE(cards.Find(QStringLiteral("GC-77")));  // used up
    // A refund on a used-up card makes it findable again, with the refunded 5 as its balance.
    cards.Refund(id, 5);
    ASSERT_TRUE(cards.Find(QStringLiteral("GC-77")));
    EXPECT_DOUBLE_EQ(cards.Find(QStringLiteral("GC-77"))->Balance, 5);
    // An id with no card behind it is refused.
    EXPECT_FALSE(cards.Spend(id + 1000, 1));
}

// Codes repeat: the card found when paying is the one debited, and credited again when the
// payment is deleted, whatever other cards share its code.
TEST(StoredGiftCards, APaymentKeepsToTheCardItFound) {
    TTempDatabase db(TTempDatabase::Store::Demo);
    TFbConnection& co = db.Connection();
    // The unsold card is inserted first and holds more, so a lookup that took the first or the
    // largest match would debit the wrong card.
    const int unsold = NewCard(co, "DUP", 20, false);
    const int sold = NewCard(co, "DUP", 10, true);
    TFakeClock clock;
    TScriptedPrompts prompts;
    TStoredGiftCards cards(co, clock);
    const TWorkerSession session{1, 1};
    TTakePayment p(co, clock, prompts, {}, session, &cards);
    p.Open(NewOrder(co), 0, false, 8);
    SelectGiftCard(p);
    prompts.AnswerText("DUP");
    prompts.AnswerNumber(8);
    // The card code and the amount come from the scripted prompts; paying 8 takes the sold card
    // from 10 to 2 and leaves the unsold one at 20.
    ASSERT_EQ(p.AddPayment(8), TTakePayment::TAddResult::Added);
    EXPECT_DOUBLE_EQ(BalanceOf(co, sold), 2);
    EXPECT_DOUBLE_EQ(BalanceOf(co, unsold), 20);
    // Deleting the row credits the 8 back to the same sold card, restoring 10.
    ASSERT_TRUE(p.DeletePayment(p.Rows()[0].OrderPmntId));
    EXPECT_DOUBLE_EQ(BalanceOf(co, sold), 10);
    EXPECT_DOUBLE_EQ(BalanceOf(co, unsold), 20);
}

// The debit belongs to the payment's transaction: a row that cannot be stored leaves the card
// as it was, with nothing to undo afterwards.
TEST(StoredGiftCards, TheDebitFallsWithItsPaymentRow) {
    TTempDatabase db(TTempDatabase::Store::Demo);
    TFbConnection& co = db.Connection();
    // The exception and trigger make every insert into OrderPmnt raise, so the payment row can
    // never be stored.
    co.Execute("create exception e_no_payment 'payments are refused'");
    co.Execute(
        "create trigger t_no_payment for OrderPmnt before insert as begin "
        "exception e_no_payment; end");
    const int card = NewCard(co, "ONE", 10, true);
    TFakeClock clock;
    TScriptedPrompts prompts;
    TStoredGiftCards cards(co, clock);
    const TWorkerSession session{1, 1};
    TTakePayment p(co, clock, prompts, {}, session, &cards);
    p.Open(NewOrder(co), 0, false, 8);
    SelectGiftCard(p);
    prompts.AnswerText("ONE");
    prompts.AnswerNumber(8);
    EXPECT_THROW(p.AddPayment(8), EDatabaseError);
    // After the throw the card still holds 10, so the debit did not outlive the failed insert.
    EXPECT_DOUBLE_EQ(BalanceOf(co, card), 10);
}
