/*
 * Runs a full upgrade from the version-56 fixture once per suite and checks the result from
 * several sides: the collected errors and final version, a schema comparison with a freshly
 * created store, the stock handed to the movement ledger, rows carried forward and the defaults of
 * new rows. TRecordingMigration is given to the upgrader as its stock migration and records each
 * opening movement it receives, along with whether the stock locations already existed at that
 * moment. Two more tests upgrade their own copies to version 90: one without a migration object,
 * and one whose migration throws on the second item.
 */
#include <gtest/gtest.h>

#include "data/schema.h"
#include "data/schema_upgrade.h"
#include "upgrade_test_util.h"

namespace {

// The defaulted operator== compares field by field, with the doubles compared exactly, so expected
// lists must match in order as well as in values.
struct TMovement {
    int itemId;
    int type;
    double qty;
    double cost;
    bool operator==(const TMovement&) const = default;
};

// Lets GoogleTest print movements in the failure messages of EXPECT_EQ on vectors of them.
std::ostream& operator<<(std::ostream& os, const TMovement& m) {
    return os << "{item " << m.itemId << " type " << m.type << " qty " << m.qty << " cost "
              << m.cost << "}";
}

// Records the opening movements, and checks that the stock locations exist when it is called.
class TRecordingMigration : public IStockMigration {
public:
    void AddOpeningStock(TFbConnection& c, int itemId, int changeType, double qty,
                         double unitCost) override {
        // Once false it stays false. A single call made before INVCHANGE has STOCKLOCID, or before
        // location 1 is named Main, fails the whole check, which the ledger test reads after the
        // suite's upgrade.
        locationsReady = locationsReady && HasColumn(c, "INVCHANGE", "STOCKLOCID") &&
                         ValueOf(c, "select name from StockLoc where stocklocid = 1") == u"Main";
        moves.push_back({itemId, changeType, qty, unitCost});
    }
    std::vector<TMovement> moves;
    bool locationsReady = true;
};

// Opening stock of the fixture: item 1 lacks 6 at 3, item 2 has 3 too many at 2, item 5 has
// no ledger rows (8 at 1.5); item 3 is explained, item 4 is not a stock item.
const std::vector<TMovement> kOpeningStock = {{1, 14, 6, 3}, {2, 15, -3, 2}, {5, 14, 8, 1.5}};

// All tests share one upgraded database because SetUpTestSuite runs the upgrade once and every
// test reads the same db_, migration_ and result_. Rows written by one test, such as the inserts
// in NewRowsGetTheirDefaults, stay visible to the tests that run after it.
class UpgradeFrom56 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // release hands ownership to the raw static pointer, which TearDownTestSuite deletes.
        db_ = Database56().release();
        // The null second argument gives the upgrader no prompts object. Passing &migration_ makes
        // it hand each opening movement to the recording migration.
        TDbUpgrader upgrader(db_->Connection(), nullptr, &migration_);
        result_ = upgrader.UpgradeSchema(56, CurrentSchemaVersion);
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    TFbConnection& C() { return db_->Connection(); }
    static TTempDatabase* db_;
    static TRecordingMigration migration_;
    static TUpgradeResult result_;
};
// These are the out-of-class definitions the static members need. migration_ lives for the whole
// program, so the moves it records stay readable in later tests.
TTempDatabase* UpgradeFrom56::db_ = nullptr;
TRecordingMigration UpgradeFrom56::migration_;
TUpgradeResult UpgradeFrom56::result_;

}  // namespace

TEST_F(UpgradeFrom56, ReachesTheCurrentVersionWithoutErrors) {
    QStringList errors;
    // Each error is formatted with its step, message and failed statement, so one failure lists
    // them all at once.
    for (const auto& e : result_.errors)
        errors << QStringLiteral("step %1: %2\n  %3").arg(e.step).arg(e.message, e.statement);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    // fatal is only read when set, so a stop without details still prints an empty message.
    EXPECT_FALSE(result_.stopped) << (result_.fatal ? result_.fatal->message.toStdString() : "");
    EXPECT_EQ(result_.version, 95);
    // The version is checked both in the result and as the text stored in DbInfo, since that text
    // is what later version reads parse.
    EXPECT_EQ(ValueOf(C(), "select val from DbInfo where param = 'version'"), "95");
}

TEST_F(UpgradeFrom56, SchemaEqualsANewStore) {
    // A store created directly at the current schema is the reference the upgraded store must
    // match object for object.
    TTempDatabase fresh(TTempDatabase::Store::Plain);
    const auto expected = SchemaSnapshot(fresh.Connection());
    // This guards against an empty or near-empty snapshot, from a failed catalogue read, letting
    // the comparison pass with nothing to compare.
    ASSERT_GT(expected.size(), 1000);  // tables, columns, generators, triggers, indexes ...
    const QStringList differences = SchemaDifferences(expected, SchemaSnapshot(C()));
    EXPECT_TRUE(differences.isEmpty()) << differences.size() << " differences:\n"
                                       << differences.join("\n").toStdString();
}

TEST_F(UpgradeFrom56, MigratesUnexplainedStockThroughTheLedger) {
    // The recording migration inserts nothing, so the four rows at location 1 are the fixture's
    // own ledger rows now placed at the first location. ONHQTY is gone once the stock has been
    // handed over.
    EXPECT_EQ(migration_.moves, kOpeningStock);
    EXPECT_TRUE(migration_.locationsReady);
    EXPECT_EQ(ValueOf(C(), "select count(*) from InvChange where stocklocid = 1"), "4");
    EXPECT_FALSE(HasColumn(C(), "ITEM", "ONHQTY"));
}

TEST_F(UpgradeFrom56, CarriesRowsForward) {
    // Quantities survive the column rebuild, missing statuses become 0, existing payment
    // methods stay at the till only, the new media types have their payment methods.
    EXPECT_EQ(ValueOf(C(), "select qty from MenuItem where menuitemid = 1"), "2");
    EXPECT_EQ(ValueOf(C(), "select status from Item where itemid = 4"), "0");
    // The two flags are concatenated: '10' is 1 for avcashier and 0 for avclient.
    EXPECT_EQ(ValueOf(C(), "select avcashier || avclient from PayOption where payoptionid = 1"),
              "10");
    EXPECT_EQ(ValueOf(C(), "select count(*) from MediaT where mediatype in (4, 5)"), "2");
    EXPECT_EQ(ValueOf(C(), "select name from PayOption where mediatype = 4"), "Gift Card");
    EXPECT_EQ(ValueOf(C(), "select name from Country where countryid = 146"), "Myanmar");
    EXPECT_EQ(ValueOf(C(), "select ordertype from SOrder where orderid = 1"), "1");
}

TEST_F(UpgradeFrom56, NewRowsGetTheirDefaults) {
    TQuery item(C(),
                "insert into Item (name) values ('Jam') returning itemid, status, itemtype, "
                "hasexpdate, isstockitem, applytax4, itemcatid");
    item.ExecSQL();
    // The fixture holds five items, so the first generated key is 6.
    EXPECT_EQ(item.FieldByName("itemid").AsInteger(), 6);
    // The six fields are concatenated in order: status 0, itemtype 0, hasexpdate 0, isstockitem 1,
    // applytax4 1, itemcatid 0.
    EXPECT_EQ(
        item.FieldByName("status").AsString() + item.FieldByName("itemtype").AsString() +
            item.FieldByName("hasexpdate").AsString() + item.FieldByName("isstockitem").AsString() +
            item.FieldByName("applytax4").AsString() + item.FieldByName("itemcatid").AsString(),
        "00011"
        "0");
    C().Execute("insert into Worker (login, isadmin) values ('clerk', '0')");
    // '01' means isadmin keeps the given 0 and iscashier takes a default of 1.
    EXPECT_EQ(ValueOf(C(), "select isadmin || iscashier from Worker where login = 'clerk'"), "01");
    // An explicit unit key moves the generator past it.
    C().Execute("insert into InvUnit (invunitid, name) values (5, 'kg')");
    TQuery unit(C(), "insert into InvUnit (name) values ('box') returning invunitid");
    unit.ExecSQL();
    // After key 5 is used explicitly, the next generated key is 6 rather than one that would clash
    // with it.
    EXPECT_EQ(unit.Field(0).AsInteger(), 6);
}

// With no migration object, the upgrader writes the movements itself. Rows after the fixture's
// four are the new ones; each has avqty equal to qty, location 1 and no order line.
TEST(UpgradeStockMigration, WithoutLedgerWritesTheMovementsItself) {
    auto db = Database56();
    TDbUpgrader upgrader(db->Connection());
    const TUpgradeResult r = upgrader.UpgradeSchema(56, 90);
    ASSERT_TRUE(r.errors.isEmpty()) << r.errors.first().message.toStdString();
    TQuery q(db->Connection(),
             "select itemid, changetypeid, qty, avqty, cost, stocklocid, orderitemid "
             "from InvChange where invchangeid > 4 order by itemid");
    q.Open();
    std::vector<TMovement> moves;
    for (; !q.Eof(); q.Next()) {
        moves.push_back({q.Field(0).AsInteger(), q.Field(1).AsInteger(), q.Field(2).AsFloat(),
                         q.Field(4).AsFloat()});
        EXPECT_EQ(q.Field(3).AsFloat(), q.Field(2).AsFloat());
        EXPECT_EQ(q.Field(5).AsInteger(), 1);
        EXPECT_TRUE(q.Field(6).IsNull());
    }
    EXPECT_EQ(moves, kOpeningStock);
    // LastMigrationTimes().movements counts the three movements the upgrader wrote.
    EXPECT_EQ(upgrader.LastMigrationTimes().movements, 3);
}

// The ledger refuses the second movement: nothing of the opening stock is kept, and neither are
// the old columns dropped, so the stock can still be carried over by hand.
TEST(UpgradeStockMigration, AFailingLedgerKeepsTheOldColumns) {
    // Writes item 1's movement, then throws on item 2, so the test can see whether the insert made
    // before the failure survives.
    class TFailing : public IStockMigration {
    public:
        void AddOpeningStock(TFbConnection& c, int itemId, int, double qty, double) override {
            if (itemId == 2) throw EDatabaseError("ledger refused item 2");
            c.Execute(
                "insert into InvChange (itemid, qty, changetypeid, stocklocid) "
                "values (:itemid, :qty, 14, 1)",
                {{"itemid", itemId}, {"qty", qty}});
        }
    } failing;
    auto db = Database56();
    TDbUpgrader upgrader(db->Connection(), nullptr, &failing);
    const TUpgradeResult r = upgrader.UpgradeSchema(56, 90);
    // The upgrade still reaches 90 with two errors: step 82 records the refusal, and a second
    // error names ONHQTY. The count of 4 shows item 1's insert was not kept, while onhqty 10 and
    // ONHCOST remain.
    EXPECT_EQ(r.version, 90);
    ASSERT_EQ(r.errors.size(), 2);
    EXPECT_EQ(r.errors[0].step, 82);
    EXPECT_EQ(r.errors[0].message, "ledger refused item 2");
    EXPECT_TRUE(r.errors[1].message.contains("ONHQTY")) << r.errors[1].message.toStdString();
    EXPECT_EQ(ValueOf(db->Connection(), "select count(*) from InvChange"), "4");
    EXPECT_EQ(ValueOf(db->Connection(), "select onhqty from Item where itemid = 1"), "10");
    EXPECT_TRUE(HasColumn(db->Connection(), "ITEM", "ONHCOST"));
    EXPECT_TRUE(HasColumn(db->Connection(), "STOCKLOC", "NAME"));
}
