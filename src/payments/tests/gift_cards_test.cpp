/*
 * Exercises the gift card functions against the demo store: lookup for payment, spending and
 * refunding, paying within both the due and the balance, and the rules for storing a card row. It
 * also covers the cards editor and its search, binding a card to an order line, and concurrent
 * spending on a test server. Each fixture test starts with the GiftCard table empty and inserts
 * its own cards through AddCard, so every code and id comes from that test. Balances are read back
 * from the database with GiftCardById rather than taken from copies returned earlier.
 */
#include "payments/gift_cards.h"

#include <gtest/gtest.h>

#include <QVariant>
#include <thread>

#include "data/fb_database.h"
#include "data/table_editor.h"
#include "orders/order_store.h"
#include "settings/prefs.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/suite_database.h"
#include "support/temp_database.h"

namespace {

class GiftCardsTest : public TSuiteDatabase<TTempDatabase::Store::Demo> {
protected:
    // Runs before each fixture test, so cards left by an earlier test never match a code.
    void SetUp() override { C().Execute(QStringLiteral("delete from GiftCard")); }

    // A card as the window stores it; sold when soldTo is not 0.
    static int AddCard(const QString& code, double amount, double balance, int soldTo = 0) {
        // soldTo goes into soitemid and also sets sdate to the current time. A nonzero value
        // therefore gives a card sold on that line; 0 leaves both null. Returns the new id.
        TQuery q(C(),
                 "insert into GiftCard (code, amount, balance, cdate, sdate, soitemid) values "
                 "(:code, :amount, :balance, current_timestamp, :sdate, :soitemid) "
                 "returning giftcardid");
        q.SetParam("code", code);
        q.SetParam("amount", amount);
        q.SetParam("balance", balance);
        q.SetParam("sdate", soldTo ? QVariant(QDateTime::currentDateTime()) : QVariant());
        q.SetParam("soitemid", soldTo ? QVariant(soldTo) : QVariant());
        q.ExecSQL();
        return q.Field(0).AsInteger();
    }

    // Handed to the editor, which stamps new cards with its Now(), so the test can compare cdate
    // exactly.
    TFakeClock clock_;
};

TEST_F(GiftCardsTest, OnlySoldUsableCardsAreFoundForPayment) {
    AddCard("UNSOLD", 50, 50);
    const int sold = AddCard("SOLD", 50, 30, 7);
    const int used = AddCard("USED", 50, 0, 8);
    // USED keeps its sdate but gets an edate, so an ended card is excluded even though it was
    // sold.
    C().Execute("update GiftCard set edate=current_timestamp where giftcardid=:id", {{"id", used}});

    EXPECT_FALSE(FindGiftCardByCode(C(), "UNSOLD"));
    EXPECT_FALSE(FindGiftCardByCode(C(), "USED"));
    // A code built from quotes and an always-true condition finds no card.
    EXPECT_FALSE(FindGiftCardByCode(C(), "x' or '1'='1"));
    const auto card = FindGiftCardByCode(C(), "SOLD");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->giftCardId, sold);
    EXPECT_DOUBLE_EQ(card->balance, 30);
    EXPECT_EQ(card->soItemId, 7);
}

TEST_F(GiftCardsTest, SpendingLowersTheBalanceAndUsesTheCardUpAtExactlyZero) {
    const int id = AddCard("G", 50, 50, 1);
    const QDateTime now(QDate(2026, 5, 1), QTime(10, 30));
    // 50 - 20.5 leaves 29.5; the card is not used up while anything remains.
    EXPECT_TRUE(SpendGiftCard(C(), id, 20.5, now));
    EXPECT_DOUBLE_EQ(GiftCardById(C(), id)->balance, 29.5);
    EXPECT_FALSE(GiftCardById(C(), id)->UsedUp());

    // 29.51 is one cent over 29.5. Zero and negative amounts are refused as well, and none of
    // these touches the balance.
    EXPECT_FALSE(SpendGiftCard(C(), id, 29.51, now));  // more than the balance: nothing changes
    EXPECT_FALSE(SpendGiftCard(C(), id, 0, now));
    EXPECT_FALSE(SpendGiftCard(C(), id, -5, now));
    EXPECT_DOUBLE_EQ(GiftCardById(C(), id)->balance, 29.5);

    // Spending exactly the rest brings the balance to 0 and sets edate to the time passed in,
    // which takes the card out of FindGiftCardByCode.
    EXPECT_TRUE(SpendGiftCard(C(), id, 29.5, now));
    const auto card = GiftCardById(C(), id);
    EXPECT_DOUBLE_EQ(card->balance, 0);
    EXPECT_EQ(card->edate, now);
    EXPECT_FALSE(FindGiftCardByCode(C(), "G"));
    EXPECT_FALSE(SpendGiftCard(C(), id, 0.01, now));

    // Refunding 10 to the used-up card gives it a balance of 10 and makes the code findable again.
    RefundGiftCard(C(), id, 10);
    EXPECT_DOUBLE_EQ(GiftCardById(C(), id)->balance, 10);
    EXPECT_TRUE(FindGiftCardByCode(C(), "G"));
}

TEST_F(GiftCardsTest, PaymentRefusesAmountsAboveTheDueAndTheBalance) {
    // Each case pays amount against the due toPay from a sold card holding balance. Paying 5 of 5
    // empties the card, 10 of 50 leaves 40, 16 is over the due of 15.98, and 5.01 is over the
    // balance of 5. Refused payments leave the balance as it was, and UsedUp is true only at 0.
    struct Case {
        double balance, amount, toPay;
        TGiftCardPayment outcome;
        double balanceAfter;
    } cases[] = {
        {5.00, 5.00, 15.98, TGiftCardPayment::Paid, 0},
        {50, 10, 15.98, TGiftCardPayment::Paid, 40},
        {50, 16, 15.98, TGiftCardPayment::AboveAmountDue, 50},
        {5, 5.01, 15.98, TGiftCardPayment::AboveBalance, 5},
    };
    for (const auto& c : cases) {
        C().Execute("delete from GiftCard");
        const int id = AddCard("P", 50, c.balance, 9);
        const auto card = FindGiftCardByCode(C(), "P");
        ASSERT_TRUE(card);
        EXPECT_EQ(PayWithGiftCard(C(), *card, c.amount, c.toPay), c.outcome) << c.amount;
        EXPECT_DOUBLE_EQ(GiftCardById(C(), id)->balance, c.balanceAfter) << c.amount;
        EXPECT_EQ(GiftCardById(C(), id)->UsedUp(), c.balanceAfter == 0) << c.amount;
    }
    // The card was read with 50 left, but another workstation has spent 45 since.
    C().Execute("delete from GiftCard");
    const int id = AddCard("P", 50, 50, 9);
    const auto card = FindGiftCardByCode(C(), "P");
    // The card copy was read with 50; spending 45 through another call leaves 5 stored.
    ASSERT_TRUE(SpendGiftCard(C(), id, 45));
    // 10 is within the copy's 50 and the due of 20, but above the stored 5. The stored balance
    // decides, and nothing is debited.
    EXPECT_EQ(PayWithGiftCard(C(), *card, 10, 20), TGiftCardPayment::AboveBalance);
    EXPECT_EQ(GiftCardPaymentMessage(TGiftCardPayment::AboveBalance),
              "Amount paid exceeds current balance.");
    EXPECT_DOUBLE_EQ(GiftCardById(C(), id)->balance, 5);
}

TEST_F(GiftCardsTest, AnUnsoldCardCannotBeSpent) {
    const int id = AddCard("U", 50, 50);
    // The card has no sdate, so the spend is refused even with 50 on it.
    EXPECT_FALSE(SpendGiftCard(C(), id, 10));
    EXPECT_DOUBLE_EQ(GiftCardById(C(), id)->balance, 50);
}

TEST_F(GiftCardsTest, StoringRulesForBalanceAndAmount) {
    TGiftCard soldCard;
    soldCard.amount = 50;
    soldCard.balance = 20;
    soldCard.sdate = QDateTime::currentDateTime();
    TGiftCard unsoldCard;
    unsoldCard.amount = 40;
    // Each case runs PrepareGiftCardRow on a row about to be saved. stored is the card as the
    // database holds it, or nullopt for a new card; amount and balance are what the row must hold
    // afterwards.
    struct Case {
        const char* what;
        QVariantMap row;
        std::optional<TGiftCard> stored;
        QVariant amount, balance;
    } cases[] = {
        {"new card without balance", {{"amount", 50.0}}, std::nullopt, 50.0, 50.0},
        {"unsold card: balance follows the amount",
         {{"amount", 60.0}, {"balance", 10.0}},
         unsoldCard,
         60.0,
         60.0},
        {"sold card keeps its balance",
         {{"amount", 50.0}, {"balance", 20.0}},
         soldCard,
         50.0,
         20.0},
        {"sold card keeps its amount", {{"amount", 90.0}, {"balance", 20.0}}, soldCard, 50.0, 20.0},
        {"sold card with empty balance", {{"amount", 50.0}, {"balance", {}}}, soldCard, 50.0, 50.0},
        {"sold card spent meanwhile elsewhere",
         {{"amount", 50.0}, {"balance", 35.0}, {kShownBalance, 35.0}},
         soldCard,
         50.0,
         20.0},
        {"sold card with a typed balance",
         {{"amount", 50.0}, {"balance", 45.0}, {kShownBalance, 35.0}},
         soldCard,
         50.0,
         45.0},
    };
    // Worked cases for a sold card with 20 of 50 stored. A typed amount of 90 goes back to 50, and
    // an empty balance takes the amount. A balance equal to kShownBalance (35) counts as
    // untouched, so the stored 20 wins, while a typed 45 that differs from the shown 35 is kept.
    // An unsold card's balance follows its amount, 60.
    for (auto& c : cases) {
        QVariantMap row = c.row;
        PrepareGiftCardRow(row, c.stored);
        EXPECT_EQ(row.value("amount").toDouble(), c.amount.toDouble()) << c.what;
        EXPECT_EQ(row.value("balance").toDouble(), c.balance.toDouble()) << c.what;
    }
}

TEST_F(GiftCardsTest, EditorSavesNewAndEditedCardsByTheRules) {
    // Posting a new row with only a code and an amount gives a balance equal to the amount, 50,
    // and a cdate from the fake clock.
    auto editor = MakeGiftCardsEditor(C(), clock_);
    editor->Open();
    editor->Append();
    editor->SetValue("code", "NEW50");
    editor->SetValue("amount", 50.0);
    QString error;
    ASSERT_TRUE(editor->Post(&error)) << error.toStdString();
    TQuery id(C(), "select giftcardid from GiftCard where code='NEW50'");
    id.Open();
    ASSERT_FALSE(id.Eof());
    auto card = GiftCardById(C(), id.Field(0).AsInteger());
    ASSERT_TRUE(card);
    EXPECT_DOUBLE_EQ(card->balance, 50);
    EXPECT_EQ(card->cdate, clock_.Now());
    EXPECT_FALSE(FindGiftCardByCode(C(), "NEW50"));  // not for payment until sold

    // Sold and partly spent, once more while the window shows it: editing the note keeps the
    // balance at 20 of 50.
    C().Execute("update GiftCard set sdate=current_timestamp, soitemid=11 where giftcardid=:id",
                {{"id", card->giftCardId}});
    // Spends 20 before the editor reopens, so the window loads a balance of 30.
    ASSERT_TRUE(SpendGiftCard(C(), card->giftCardId, 20));
    editor->Open();
    // Another 10 spent after loading leaves 20 stored while the window still shows 30, the "spent
    // meanwhile elsewhere" case of PrepareGiftCardRow.
    ASSERT_TRUE(SpendGiftCard(C(), card->giftCardId, 10));
    EditGiftCard(*editor);
    editor->SetValue("amount", 80.0);
    editor->SetValue("note", "birthday");
    // Posting keeps the stored 20 because the shown balance was not changed. It also puts the
    // amount back to 50 despite the typed 80, and saves the note.
    ASSERT_TRUE(editor->Post(&error)) << error.toStdString();
    card = GiftCardById(C(), card->giftCardId);
    EXPECT_DOUBLE_EQ(card->balance, 20);
    EXPECT_DOUBLE_EQ(card->amount, 50);
    EXPECT_EQ(card->note, "birthday");
}

TEST_F(GiftCardsTest, SearchFindsTheExactCodeIgnoringCase) {
    AddCard("abc", 10, 10);
    AddCard("abcd", 10, 10);
    AddCard("ABC-2", 10, 10);
    auto editor = MakeGiftCardsEditor(C(), clock_);
    editor->Open();
    EXPECT_EQ(editor->RowCount(), 3);
    // "abcd" and "ABC-2" contain the text but are not exact matches. Case and surrounding spaces
    // are ignored, so all three spellings find only "abc".
    for (const char* text : {"ABC", "abc", " Abc "}) {
        SetGiftCardsSearch(*editor, text);
        editor->Open();
        ASSERT_EQ(editor->RowCount(), 1) << text;
        EXPECT_EQ(editor->Value(0, "code").toString(), "abc");
    }
    // Search text containing quotes matches no code, so no rows come back rather than all of them.
    SetGiftCardsSearch(*editor, "abc' or '1'='1");
    editor->Open();
    EXPECT_EQ(editor->RowCount(), 0);
    // An empty search drops the filter, and all three cards show again.
    SetGiftCardsSearch(*editor, "");
    editor->Open();
    EXPECT_EQ(editor->RowCount(), 3);
}

// Choosing a card for an order's line takes it for that order and prices the line at its face
// value; the card is sold, and can pay, once the order closes. Removing the line lets it go.
TEST_F(GiftCardsTest, AChosenCardIsSoldWhenItsOrderClosesAndLetGoWithItsLine) {
    // The sale item is priced at 0, so a line price of 50 can only come from the chosen card.
    TQuery item(C(),
                "insert into Item (name, price, applytax, applytax2, applytax3, applytax4, "
                "nontaxable, nondisc, status, issaleitem, itemtype) values ('Gift card', 0, "
                "'0', '0', '0', '0', '1', '0', 0, '1', 1) returning itemid");
    item.ExecSQL();
    const int itemId = item.Field(0).AsInteger();
    const int card = AddCard("SELL", 50, 50);
    TScriptedPrompts prompts;
    TPrefs prefs;
    prefs.UseGiftCards = true;
    TOrderSession session{1, 1, 0, 1};
    TOrderStore store(C(), prompts, clock_, prefs, session);
    bool chosen = false;
    TOrderStoreHooks hooks;
    // The hook ignores its argument, binds the card to the line just added, and records in chosen
    // whether the binding succeeded.
    hooks.chooseGiftCardForOrder = [&](int) {
        chosen = ChooseGiftCardForOrder(C(), card, store.LastAddedLine());
    };
    store.SetHooks(hooks);
    const auto linePrice = [&](int line) {
        TQuery q(C(), "select price from MenuItem where menuitemid=:id");
        q.Param("id", line).Open();
        return q.Field(0).AsFloat();
    };

    int order = 0;
    ASSERT_EQ(store.AddItemToOrder(order, itemId, 0, 1).outcome, TAddItemOutcome::Added);
    ASSERT_TRUE(chosen);
    int line = store.LastAddedLine();
    // After the add, the card's soitemid is the new line but it has no sdate, so it cannot pay
    // yet. The line is priced at the card's amount of 50.
    auto taken = GiftCardById(C(), card);
    EXPECT_EQ(taken->soItemId, line);
    EXPECT_FALSE(taken->Sold());
    EXPECT_FALSE(FindGiftCardByCode(C(), "SELL"));
    EXPECT_DOUBLE_EQ(linePrice(line), 50);
    EXPECT_FALSE(ChooseGiftCardForOrder(C(), card, line + 1));  // taken by this order

    // Removing the line's one unit releases the card, setting soitemid back to 0.
    ASSERT_TRUE(store.RemoveLineQty(order, line, false, 1));
    const auto released = GiftCardById(C(), card);
    EXPECT_FALSE(released->Sold());
    EXPECT_EQ(released->soItemId, 0);
    ReleaseGiftCard(C(), line);  // releasing again changes nothing
    EXPECT_FALSE(GiftCardById(C(), card)->Sold());

    // Choosing the same card again works only because the removal released it.
    ASSERT_EQ(store.AddItemToOrder(order, itemId, 0, 1).outcome, TAddItemOutcome::Added);
    ASSERT_TRUE(chosen);
    line = store.LastAddedLine();
    // Closing the order sells the card: sdate becomes the fake clock's time, soitemid stays on the
    // line, and the code becomes findable for payment.
    ASSERT_TRUE(store.CloseOrder(order, true).Ok());
    const auto sold = GiftCardById(C(), card);
    EXPECT_EQ(sold->soItemId, line);
    EXPECT_EQ(sold->sdate, clock_.Now());
    EXPECT_TRUE(FindGiftCardByCode(C(), "SELL"));
    EXPECT_FALSE(ChooseGiftCardForOrder(C(), card, line + 1));  // sold already
}

// Two workstations on the server pay with the same card at once: together they never take
// more than its balance.
TEST(GiftCardsServer, TwoWorkstationsNeverSpendMoreThanTheBalance) {
    // Concurrency needs a real server; without one the test is skipped rather than failed.
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
    TTempDatabase db(*server);
    // This database starts without the store tables, so the GiftCard table and one sold card
    // holding 100 are created by hand.
    db.Connection().ExecuteDirect(
        "create table GIFTCARD (GIFTCARDID integer not null primary key, CODE varchar(50), "
        "BARCODE varchar(50), AMOUNT decimal(18,4), BALANCE decimal(18,4), CDATE timestamp, "
        "SDATE timestamp, EDATE timestamp, NOTE varchar(150), STATUS smallint default 0 not "
        "null, SOITEMID integer)");
    db.Connection().Execute(
        "insert into GiftCard (giftcardid, code, amount, balance, sdate, soitemid) values (1, "
        "'G', 100, 100, current_timestamp, 5)");
    auto other = db.OpenAnother();

    // The other workstation holds the row in an open transaction: this one waits for it and
    // then sees the balance it left.
    {
        // The other connection spends 70 inside its own open transaction, so the card's row holds
        // 30 once that commits.
        TFbTransaction tr(*other);
        ASSERT_TRUE(SpendGiftCard(*other, 1, 70));
        std::thread commitLater([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            tr.Commit();
        });
        // This spend blocks until the commit 300 ms later, then sees 30, which is less than 70,
        // and is refused.
        EXPECT_FALSE(SpendGiftCard(db.Connection(), 1, 70));
        commitLater.join();
    }
    EXPECT_DOUBLE_EQ(GiftCardById(db.Connection(), 1)->balance, 30);

    // Both pay in turns as fast as they can: exactly the balance is spent.
    int spentHere = 0, spentThere = 0;
    // Both connections try ten spends of 2 at once against the remaining 30, so only 30 / 2 = 15
    // can succeed, whichever side wins each.
    std::thread there([&] {
        for (int i = 0; i < 10; ++i) spentThere += SpendGiftCard(*other, 1, 2) ? 1 : 0;
    });
    for (int i = 0; i < 10; ++i) spentHere += SpendGiftCard(db.Connection(), 1, 2) ? 1 : 0;
    there.join();
    // A total above 15 would mean a spend had read a balance that the other connection had already
    // lowered.
    EXPECT_EQ(spentHere + spentThere, 15);
    const auto card = GiftCardById(db.Connection(), 1);
    EXPECT_DOUBLE_EQ(card->balance, 0);
    EXPECT_TRUE(card->UsedUp());
}

}  // namespace
