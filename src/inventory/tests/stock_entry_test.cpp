/*
 * Checks the input helpers behind stock entry without a database: trimming and looking up a typed
 * serial number, building an expiration date, and parsing quantity and cost text with a given
 * decimal separator.
 */
#include <gtest/gtest.h>

#include "inventory/stock_entry.h"

TEST(StockEntry, SerialNumberIsTrimmedAndChecked) {
    QStringList asked;
    // Records every text passed to the lookup so the test can show what was asked; only "SN-1"
    // counts as in stock.
    auto inStock = [&](const QString& s) {
        asked << s;
        return s == QStringLiteral("SN-1");
    };
    EXPECT_EQ(CheckSerialEntry(QStringLiteral("   "), inStock).result, TSerialEntryResult::Empty);
    EXPECT_TRUE(asked.isEmpty());  // an empty text is not looked up
    // Surrounding spaces are removed before the lookup, and the trimmed text is what comes back in
    // serialN.
    const TSerialEntry ok = CheckSerialEntry(QStringLiteral("  SN-1 "), inStock);
    EXPECT_EQ(ok.result, TSerialEntryResult::Accepted);
    EXPECT_EQ(ok.serialN, QStringLiteral("SN-1"));
    EXPECT_EQ(CheckSerialEntry(QStringLiteral("SN-2"), inStock).result,
              TSerialEntryResult::NotFound);
    EXPECT_EQ(SerialNotFoundText(), QStringLiteral("Item with this serial number not found."));
}

TEST(StockEntry, ExpirationDateKeepsWholeSeconds) {
    // The 789 milliseconds are dropped, not rounded up to second 17.
    const QDateTime d = ComposeExpDate(QDate(2027, 2, 3), QTime(14, 15, 16, 789));
    EXPECT_EQ(d, QDateTime(QDate(2027, 2, 3), QTime(14, 15, 16)));
}

TEST(StockEntry, QuantityAndCostFields) {
    struct TCase {
        const char* qty;
        const char* cost;
        QChar sep;
        bool accepted;
        double expectQty, expectCost;
    };
    const QChar dot('.'), comma(',');
    // An empty cost is accepted as 0, while a zero, negative or empty quantity is refused. A comma
    // under a dot separator is refused, as is a lone ".", but ".5" is read as 0.5.
    const TCase cases[] = {
        {"5", "", dot, true, 5, 0},
        {"2.5", "1.25", dot, true, 2.5, 1.25},
        {"2,5", "0,5", comma, true, 2.5, 0.5},
        {"0", "1", dot, false, 0, 0},
        {"", "1", dot, false, 0, 0},
        {"1.2.3", "", dot, false, 0, 0},
        {"-3", "", dot, false, 0, 0},
        {"3", "abc", dot, false, 0, 0},
        {"2,5", "", dot, false, 0, 0},
        {".", "", dot, false, 0, 0},
        {".5", "", dot, true, 0.5, 0},
    };
    for (const TCase& c : cases) {
        const auto e =
            ParseInvChangeEntry(QString::fromLatin1(c.qty), QString::fromLatin1(c.cost), c.sep);
        // ASSERT stops at the first mismatch so e is never dereferenced wrongly, and the streamed
        // texts name the failing case.
        ASSERT_EQ(e.has_value(), c.accepted) << c.qty << " / " << c.cost;
        if (e) {
            EXPECT_DOUBLE_EQ(e->qty, c.expectQty);
            EXPECT_DOUBLE_EQ(e->cost, c.expectCost);
        }
    }
    // An empty text is allowed while typing, even though ParseInvChangeEntry refuses an empty
    // quantity. Exponent notation such as "1e5" is refused.
    EXPECT_TRUE(IsInvNumberText(QString(), dot));  // an empty field may be typed into
    EXPECT_FALSE(IsInvNumberText(QStringLiteral("1e5"), dot));
}
