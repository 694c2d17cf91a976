#include <gtest/gtest.h>

#include "payments/gift_card_payments.h"
#include "support/fake_clock.h"
#include "support/temp_database.h"

TEST(StoredGiftCards, SpendNeverGoesBelowTheBalanceAndRefundGivesBack) {
    TTempDatabase db(TTempDatabase::Store::Plain);
    db.Connection().Execute(
        QStringLiteral("insert into GiftCard (code, amount, balance, cdate, sdate) values "
                       "('GC-77', 20, 20, current_timestamp, current_timestamp)"));
    TFakeClock clock;
    TStoredGiftCards cards(db.Connection(), clock);
    const auto card = cards.Find(QStringLiteral("GC-77"));
    ASSERT_TRUE(card);
    EXPECT_DOUBLE_EQ(card->Balance, 20);
    EXPECT_TRUE(cards.Spend(QStringLiteral("GC-77"), 15));
    EXPECT_FALSE(cards.Spend(QStringLiteral("GC-77"), 6));  // only 5 left
    EXPECT_TRUE(cards.Spend(QStringLiteral("GC-77"), 5));
    EXPECT_FALSE(cards.Find(QStringLiteral("GC-77")));  // used up
    cards.Refund(QStringLiteral("GC-77"), 5);
    ASSERT_TRUE(cards.Find(QStringLiteral("GC-77")));
    EXPECT_DOUBLE_EQ(cards.Find(QStringLiteral("GC-77"))->Balance, 5);
    EXPECT_FALSE(cards.Spend(QStringLiteral("NO-SUCH"), 1));
}
