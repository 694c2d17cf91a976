#include <gtest/gtest.h>

#include "data/schema.h"
#include "data/schema_upgrade.h"
#include "data/tests/upgrade_test_util.h"
#include "inventory/stock_migration.h"
#include "support/fake_clock.h"

// Upgrading the version-56 fixture through the ledger: each item whose old on-hand columns the
// ledger did not explain gets one opening movement at location 1 with the old average cost.
TEST(StockMigration, UpgradeRecordsOpeningStockThroughTheLedger) {
    auto db = Database56();
    TFakeClock clock(QDateTime(QDate(2024, 5, 1), QTime(9, 30)));
    TStockMigration migration(clock);
    TDbUpgrader upgrader(db->Connection(), nullptr, &migration);
    const TUpgradeResult r = upgrader.UpgradeSchema(56, CurrentSchemaVersion);
    ASSERT_TRUE(r.errors.isEmpty()) << r.errors.first().message.toStdString();
    ASSERT_EQ(r.version, CurrentSchemaVersion);

    TQuery q(db->Connection(),
             "select itemid, changetypeid, qty, avqty, cost, stocklocid, orderitemid, sdate "
             "from InvChange where invchangeid > 4 order by invchangeid");
    q.Open();
    QStringList rows;
    for (; !q.Eof(); q.Next()) {
        rows << QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(q.Field(0).AsInteger())
                    .arg(q.Field(1).AsInteger())
                    .arg(q.Field(2).AsFloat())
                    .arg(q.Field(3).AsFloat())
                    .arg(q.Field(4).AsFloat())
                    .arg(q.Field(5).AsInteger());
        EXPECT_TRUE(q.Field(6).IsNull());
        EXPECT_EQ(q.Field(7).AsDateTime(), clock.Now());
    }
    // item type qty avqty cost location
    EXPECT_EQ(rows, (QStringList{"1 14 6 6 3 1", "2 15 -3 -3 2 1", "5 14 8 8 1.5 1"}));
    // On hand now equals the old columns: 10, 2 and 8.
    EXPECT_EQ(ValueOf(db->Connection(), "select sum(qty) from InvChange where itemid = 1"), "10");
    EXPECT_EQ(ValueOf(db->Connection(), "select sum(qty) from InvChange where itemid = 2"), "2");
}
