/*
 * Checks a newly built store database and the tools that create one. The NewStore suite builds one
 * demo store with given admin and cashier passwords. It reads the server's rdb$ system tables and
 * compares the tables, the view, keys, triggers, generators, columns and indexes with the lists
 * here, then checks the seed rows, worker passwords and demo items. Tests that add rows or files
 * use a database or folder of their own. The last part runs CreateStoreDatabase and the in-process
 * admin command with captured output, checking exit codes, single-line errors and that an existing
 * file is never overwritten.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

#include "core/password_hash.h"
#include "data/db_command.h"
#include "data/schema.h"
#include "support/temp_database.h"

namespace {

// Runs a one-column query and collects the values as a set, so order and duplicates do not matter.
// Each value is trimmed, so padded names from the system tables compare equal to the plain
// literals.
QSet<QString> Names(TFbConnection& c, const QString& sql) {
    TQuery q(c, sql);
    q.Open();
    QSet<QString> out;
    for (; !q.Eof(); q.Next()) out.insert(q.Field(0).AsString().trimmed());
    return out;
}

QString Value(TFbConnection& c, const QString& sql, const QVariantMap& params = {}) {
    TQuery q(c, sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it) q.SetParam(it.key(), it.value());
    q.Open();
    return q.IsEmpty() ? QStringLiteral("<none>") : q.Field(0).AsString().trimmed();
}

// Checks the EAN-13 check digit. The first twelve digits are weighted 1 and 3 in turn, and the
// last digit must bring the sum up to a multiple of ten. For 4006381333931 the weighted sum is 89,
// 10 - 9 = 1, and the last digit is 1.
bool ValidEan13(const QString& code) {
    if (code.size() != 13) return false;
    int sum = 0;
    for (int i = 0; i < 12; ++i) {
        if (!code[i].isDigit()) return false;
        sum += code[i].digitValue() * (i % 2 ? 3 : 1);
    }
    // The outer % 10 turns a sum that is already a multiple of ten into check digit 0 instead of
    // 10. A last character that is not a digit has digitValue -1 and never matches.
    return code[12].digitValue() == (10 - sum % 10) % 10;
}

// The tables of a store at version 95.
const QStringList kTables = {
    "DBINFO",       "COUNTRY",       "STATE",         "SECROLE",   "WORKER",       "WSHIFT",
    "WORKSTATION",  "ITEMCAT",       "INVCAT",        "INVUNIT",   "ITEM",         "MODCAT",
    "MODIFIER",     "PRICESCHEDULE", "MODPRICESCHED", "ITEMCOMP",  "STOCKLOC",     "SALESLOC",
    "ITEMSALESLOC", "ORDERTYPE",     "ORDERTAG",      "ORDERDISC", "RTABLE",       "CLIENTTYPE",
    "CLIENT",       "CLIENTFILE",    "CLIENTACCOUNT", "CADEPOSIT", "LOYALTYPOINT", "SORDER",
    "MENUITEM",     "MENUMOD",       "PAYOPTION",     "MEDIAT",    "ORDERPMNT",    "GIFTCARD",
    "ZSITE",        "ZDRAWER",       "ZMEDIACOUNT",   "INVCHANGE", "INVCOVER",     "INVUPDATE",
    "VENDOR",       "VORDER",        "VOITEM",        "NPRINTER",  "POLEEVENT",    "POLEMSG",
    "TEMPLATE",     "EMAILMSG",      "TASK",          "NOTE",      "ROOMTYPE",     "ROOM",
    "ROOMSCHED",    "ROOMCHARGE",    "STAY",          "STAYROOM",  "STAYRES",      "STAYRESROOM",
    "RESCART",      "PREF",          "WPAGE",         "WRES",      "WSESSION",     "SHOPCART",
    "IPBLACKLIST",  "SHIPMETHOD",    "DELIVSTATUS",   "CURRENCY",  "EXRATE",       "ACCOUNT",
    "TRANS",        "SPLIT",         "REMOVEDPOSTING"};

class NewStore : public ::testing::Test {
protected:
    // Built once for the suite with demo data and two given passwords, so every NewStore test
    // below only reads from it.
    static void SetUpTestSuite() {
        db_ = new TTempDatabase();
        TCreateOptions o;
        o.demo = true;
        o.adminPassword = "adm1n-pw";
        BuildStoreDatabase(db_->Connection(), o, "cash-pw");
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    TFbConnection& C() { return db_->Connection(); }
    static TTempDatabase* db_;
};
TTempDatabase* NewStore::db_ = nullptr;

}  // namespace

TEST_F(NewStore, IsAtTheCurrentVersion) {
    // The stored version text and the CurrentSchemaVersion constant must both be 95.
    EXPECT_EQ(ReadSchemaVersionText(C()), std::optional<QString>("95"));
    EXPECT_EQ(CurrentSchemaVersion, 95);
}

TEST_F(NewStore, HasEveryTableWithKeyGeneratorAndTrigger) {
    // User tables are those with system flag 0 and no view definition. The set must equal the list
    // exactly, so an extra table fails as well as a missing one.
    const QSet<QString> tables =
        Names(C(),
              "select rdb$relation_name from rdb$relations where rdb$system_flag = 0 and "
              "rdb$view_blr is null");
    EXPECT_EQ(tables, QSet<QString>(kTables.begin(), kTables.end()));

    // MENUMODTOTAL is the only user view, and it has exactly these two columns.
    EXPECT_EQ(Names(C(),
                    "select rdb$relation_name from rdb$relations where rdb$system_flag = 0 "
                    "and rdb$view_blr is not null"),
              QSet<QString>{"MENUMODTOTAL"});
    EXPECT_EQ(Names(C(),
                    "select rdb$field_name from rdb$relation_fields where "
                    "rdb$relation_name = 'MENUMODTOTAL'"),
              (QSet<QString>{"MENUITEMID", "MODTOTAL"}));

    const QSet<QString> withPk =
        Names(C(),
              "select rdb$relation_name from rdb$relation_constraints where "
              "rdb$constraint_type = 'PRIMARY KEY'");
    const QSet<QString> triggers =
        Names(C(),
              "select rdb$relation_name from rdb$triggers where coalesce(rdb$system_flag, 0) = 0 "
              "and rdb$trigger_type = 1");
    // Every table has a primary key, and every table except DBINFO has a trigger of the type the
    // query selects.
    for (const QString& t : kTables) {
        EXPECT_TRUE(withPk.contains(t)) << t.toStdString();
        if (t != "DBINFO") {
            EXPECT_TRUE(triggers.contains(t)) << t.toStdString();
        }
    }

    const QSet<QString> generators =
        Names(C(), "select rdb$generator_name from rdb$generators where rdb$system_flag = 0");
    // These exact names must exist; both the GEN_XID and GEN_X_ID naming styles are in use.
    for (const char* g :
         {"GEN_ITEMID", "GEN_MENUITEMID", "GEN_MENUMODID", "GEN_CLIENTID", "GEN_WORKERID",
          "GEN_PAYOPTIONID", "GEN_ITEMCATID", "GEN_MODCATID", "GEN_ORDERTAGID", "GEN_GIFTCARD_ID",
          "GEN_LOYALTYPOINT_ID", "GEN_INVUNIT_ID", "GEN_TASK_ID", "GEN_STOCKLOC_ID"})
        EXPECT_TRUE(generators.contains(g)) << g;
    // There is one generator per table except DBINFO, so an extra or missing generator changes the
    // count.
    EXPECT_EQ(generators.size(), kTables.size() - 1);
}

// Columns that the upgrade steps 57-90 add must be in a new database as well, so that an
// upgraded database and a new one have the same tables.
TEST_F(NewStore, HasTheColumnsOfEveryUpgradeStep) {
    // Each column is read as TABLE.COLUMN, the form the expected strings use.
    const QSet<QString> columns =
        Names(C(),
              "select trim(rdb$relation_name) || '.' || trim(rdb$field_name) from "
              "rdb$relation_fields where coalesce(rdb$system_flag, 0) = 0");
    const QStringList expected = {"ITEM.INVUNITID",
                                  "ITEMCAT.PARENTICID",
                                  "ITEM.VATID",
                                  "PAYOPTION.FISCNAME",
                                  "SORDER.DELIVSTATUSID",
                                  "SORDER.EXPAYOPTIONID",
                                  "SORDER.CLIENTNOTES",
                                  "SORDER.SHIPMETHODID",
                                  "SORDER.FDATE",
                                  "SORDER.SHIPSTREET1",
                                  "SORDER.BILLZIP",
                                  "SORDER.SHIPCOST",
                                  "PAYOPTION.AVCASHIER",
                                  "PAYOPTION.AVCLIENT",
                                  "ITEM.MAINIMAGE",
                                  "ITEM.MAINICON",
                                  "ITEM.DESCRIPTION",
                                  "ITEM.CFIELD1",
                                  "ITEM.CFIELD9",
                                  "ITEM.CFIELDS",
                                  "ITEM.ALIAS",
                                  "ITEMCAT.ALIAS",
                                  "MENUITEM.COMAMOUNT",
                                  "MENUITEM.COMRATE",
                                  "WORKER.COMPANY",
                                  "ITEM.COMRATE",
                                  "CLIENTTYPE.CALCCOM",
                                  "MODIFIER.BARCODE",
                                  "ITEM.HASEXPDATE",
                                  "INVCHANGE.EXPDATE",
                                  "MENUITEM.EXPDATE",
                                  "VOITEM.EXPDATE",
                                  "SORDER.ORDERTYPE",
                                  "CLIENT.CODE",
                                  "CLIENT.BARCODE",
                                  "CLIENT.BIRTHDATE",
                                  "CLIENT.DISC_PERC",
                                  "ITEM.ITEMTYPE",
                                  "SORDER.POINTS",
                                  "CLIENT.CLIENTTYPEID",
                                  "GIFTCARD.SOITEMID",
                                  "ROOM.ISCLEAN",
                                  "WORKSTATION.SALESLOCID",
                                  "SALESLOC.STOCKLOCID",
                                  "INVCHANGE.STOCKLOCID",
                                  "ORDERPMNT.MEDIAINFO",
                                  "PAYOPTION.DEPACCOUNT",
                                  "EMAILMSG.COND",
                                  "EMAILMSG.STATUS",
                                  "SORDER.CFIELD1",
                                  "SORDER.CFIELD12",
                                  "SORDER.SHIPEMAIL",
                                  "SORDER.BILLEMAIL",
                                  "SORDER.NOTES",
                                  "SORDER.REFNAMEID",
                                  "CLIENT.LOGIN",
                                  "CLIENT.CCEMAIL",
                                  "CLIENT.SENDNEWS",
                                  "ROOMTYPE.DESCRIPTION",
                                  "ROOMTYPE.BODY",
                                  "ROOMTYPE.IMAGE",
                                  "ROOMTYPE.ICON",
                                  "SORDER.INVNO",
                                  "SORDER.REFNO",
                                  "CLIENT.VATID",
                                  "SORDER.ORDERTAGID",
                                  "ORDERTAG.NAME",
                                  "ROOMSCHED.DMONDAY",
                                  "ROOMSCHED.DSUNDAY"};
    for (const QString& col : expected) EXPECT_TRUE(columns.contains(col)) << col.toStdString();
    // Step 82 moved the stock to the ledger.
    EXPECT_FALSE(columns.contains("ITEM.ONHQTY"));
    EXPECT_FALSE(columns.contains("ITEM.ONHCOST"));
    // Worker passwords are hashes, longer than a typed password.
    EXPECT_EQ(Value(C(),
                    "select f.rdb$character_length from rdb$relation_fields r join "
                    "rdb$fields f on f.rdb$field_name = r.rdb$field_source where "
                    "r.rdb$relation_name = 'WORKER' and r.rdb$field_name = 'PWD'"),
              "128");
}

TEST_F(NewStore, HasTheIndexesTheUpgradeNames) {
    // (table.column, descending)
    const QSet<QString> indexes =
        Names(C(),
              "select trim(i.rdb$relation_name) || '.' || trim(s.rdb$field_name) || "
              "iif(coalesce(i.rdb$index_type, 0) = 1, ' desc', '') from rdb$indices i join "
              "rdb$index_segments s on s.rdb$index_name = i.rdb$index_name where "
              "coalesce(i.rdb$system_flag, 0) = 0");
    // Each entry is TABLE.COLUMN of one index segment, with " desc" where the query finds a
    // descending index. A column can appear in both forms, as GIFTCARD.CDATE does.
    for (const char* ix : {"SORDER.EDATE desc",
                           "SORDER.SDATE desc",
                           "SORDER.ORDERID desc",
                           "SORDER.STATUS desc",
                           "INVCHANGE.INVCHANGEID desc",
                           "ZSITE.ZSITEID desc",
                           "ZDRAWER.ZDRAWERID desc",
                           "ZMEDIACOUNT.ZMEDIACOUNTID desc",
                           "VOITEM.ITEMID desc",
                           "ROOMCHARGE.TODATE desc",
                           "CLIENTACCOUNT.SDATE desc",
                           "INVCHANGE.STOCKLOCID",
                           "INVCHANGE.EXPDATE",
                           "ITEMCAT.PARENTICID",
                           "ITEM.STATUS",
                           "GIFTCARD.BARCODE",
                           "GIFTCARD.CODE",
                           "GIFTCARD.CDATE",
                           "GIFTCARD.CDATE desc",
                           "GIFTCARD.EDATE",
                           "GIFTCARD.EDATE desc",
                           "GIFTCARD.SOITEMID",
                           "TEMPLATE.TEMPLATETYPE",
                           "EMAILMSG.STATUS",
                           "EMAILMSG.DESTID",
                           "EMAILMSG.CDATE desc",
                           "EMAILMSG.SDATE",
                           "EMAILMSG.EMAILMSGID desc",
                           "ORDERPMNT.STATUS"})
        EXPECT_TRUE(indexes.contains(ix)) << ix;
}

TEST_F(NewStore, SeedRows) {
    // The seed stock location has key 1 and the name Main.
    EXPECT_EQ(Value(C(), "select name from StockLoc where stocklocid = 1"), "Main");
    TQuery q(C(), "select payoptionid, name, mediatype from PayOption order by payoptionid");
    q.Open();
    QStringList methods;
    // Each method is shown as key, name and media type in key order, so both the ids and their
    // order are fixed. Keys 1 to 5 equal their media types, and Credit Card has media type 0.
    for (; !q.Eof(); q.Next())
        methods << QString("%1 %2 %3")
                       .arg(q.Field(0).AsInteger())
                       .arg(q.Field(1).AsString())
                       .arg(q.Field(2).AsInteger());
    EXPECT_EQ(methods, (QStringList{"1 Cash 1", "2 Check 2", "3 Account 3", "4 Gift Card 4",
                                    "5 Loyalty Points 5", "6 Credit Card 0"}));
    // Names returns a set, so this compares only the distinct media types in MediaT.
    EXPECT_EQ(Names(C(), "select mediatype from MediaT"),
              (QSet<QString>{"0", "1", "2", "3", "4", "5"}));
    // Ids the tax presets and the default denominations refer to.
    const std::pair<int, const char*> countries[] = {
        {15, "Australia"},     {77, "France"},         {103, "Indonesia"},
        {117, "Kuwait"},       {124, "Liechtenstein"}, {129, "Malaysia"},
        {130, "Maldives"},     {147, "Netherlands"},   {148, "Netherlands Antilles"},
        {169, "Philippines"},  {202, "Switzerland"},   {221, "United Kingdom"},
        {222, "United States"}};
    for (const auto& [id, name] : countries)
        EXPECT_EQ(Value(C(), "select name from Country where countryid = :id", {{"id", id}}), name);
    const std::pair<int, const char*> states[] = {{6, "Alberta"}, {53, "Ontario"}, {58, "Quebec"}};
    for (const auto& [id, name] : states)
        EXPECT_EQ(Value(C(), "select name from State where stateid = :id", {{"id", id}}), name);
}

TEST_F(NewStore, WorkersHaveHashedPasswords) {
    TQuery q(C(), "select * from Worker where login = :login");
    // The same query is reused: after a new parameter is set, opening again reads the cashier.
    q.SetParam("login", "admin");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("isadmin").AsString(), "1");
    EXPECT_TRUE(IsWorkerPasswordHash(q.FieldByName("pwd").AsString()));
    // The stored value is a hash, and it verifies with the password given in the suite's options.
    EXPECT_TRUE(VerifyWorkerPassword("adm1n-pw", q.FieldByName("pwd").AsString()));

    q.SetParam("login", "cashier");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("isadmin").AsString(), "0");
    EXPECT_EQ(q.FieldByName("iscashier").AsString(), "1");
    EXPECT_TRUE(VerifyWorkerPassword("cash-pw", q.FieldByName("pwd").AsString()));
    // The cashier's hash matches only its own password, not the administrator's.
    EXPECT_FALSE(VerifyWorkerPassword("adm1n-pw", q.FieldByName("pwd").AsString()));
}

TEST_F(NewStore, DemoItemsHaveUniqueCodesAndValidBarcodes) {
    // Item type 0 selects ordinary items, so gift cards and other types are left out.
    TQuery q(C(), "select code, barcode, price, itemcatid from Item where itemtype = 0");
    q.Open();
    EXPECT_GE(q.RecordCount(), 25);
    QSet<QString> codes, barcodes;
    for (; !q.Eof(); q.Next()) {
        const QString bc = q.FieldByName("barcode").AsString();
        EXPECT_TRUE(ValidEan13(bc)) << bc.toStdString();
        EXPECT_GT(q.FieldByName("price").AsFloat(), 0);
        EXPECT_GT(q.FieldByName("itemcatid").AsInteger(), 0);
        codes.insert(q.FieldByName("code").AsString());
        barcodes.insert(bc);
    }
    // Sets drop duplicates, so equal sizes mean every code and every barcode is unique.
    EXPECT_EQ(codes.size(), q.RecordCount());
    EXPECT_EQ(barcodes.size(), q.RecordCount());
    EXPECT_EQ(Value(C(), "select count(*) from OrderType"), "3");
    EXPECT_EQ(Value(C(), "select count(*) from Client"), "3");
}

// Inserting rows without keys: every table's trigger fills the key, and the rule triggers fill
// their flags. Runs on a database of its own because it adds rows.
TEST(NewStoreTriggers, FillKeysAndDefaults) {
    TTempDatabase db;
    auto& c = db.Connection();
    // No demo data here, so before the loop the tables hold only the seed rows.
    BuildStoreDatabase(c, TCreateOptions{false, "pw"});

    // Each table except DBINFO gets one row with no columns given, and its returned primary key
    // must have been filled by the table's trigger.
    for (const QString& t : kTables) {
        if (t == "DBINFO") continue;
        // The key column is read from the system tables, so the loop needs no list of key names.
        const QString pk = Value(c,
                                 "select s.rdb$field_name from rdb$relation_constraints r join "
                                 "rdb$index_segments s on s.rdb$index_name = r.rdb$index_name "
                                 "where r.rdb$relation_name = :t and r.rdb$constraint_type = "
                                 "'PRIMARY KEY'",
                                 {{"t", t}});
        // INVUNIT is inserted with a name; every other table takes default values alone.
        const QString sql =
            t == "INVUNIT" ? QString("insert into INVUNIT (name) values ('u') returning %1").arg(pk)
                           : QString("insert into %1 default values returning %2").arg(t, pk);
        TQuery q(c, sql);
        ASSERT_NO_THROW(q.ExecSQL()) << t.toStdString();
        EXPECT_FALSE(q.Field(0).IsNull()) << t.toStdString();
    }
    // Keys continue after the fixed ids of the seed.
    EXPECT_EQ(Value(c, "select max(payoptionid) from PayOption"), "7");
    EXPECT_EQ(Value(c, "select max(stocklocid) from StockLoc"), "2");
    EXPECT_EQ(Value(c, "select max(countryid) from Country"), "240");

    // Worker: NULL role flags become "1".
    EXPECT_EQ(Value(c,
                    "select isadmin || iscashier || isinvclerk || ispurchman || iswaitress || "
                    "ishostess from Worker where login is null"),
              "111111");
    // A given isadmin of 0 is kept, while the missing iscashier still becomes 1, which gives "01".
    c.Execute("insert into Worker (login, isadmin) values ('w', '0')");
    EXPECT_EQ(Value(c, "select isadmin || iscashier from Worker where login = 'w'"), "01");
    // Client: NULL last name becomes ''.
    EXPECT_EQ(Value(c, "select '[' || lname || ']' from Client"), "[]");
    // Item: every flag, category, name, price and status get their defaults.
    EXPECT_EQ(Value(c,
                    "select itemcatid || '|' || name || '|' || price || '|' || status || '|' || "
                    "nontaxable || hascomps || serialized || hasexpdate || issaleitem || "
                    "isstockitem from Item"),
              "0||0.000000000000000|0|000011");
    // PayOption: a new method is offered to cashiers and clients; a given flag is kept.
    EXPECT_EQ(Value(c, "select avcashier || avclient from PayOption where payoptionid = 7"), "11");
    // The new method x has avclient 0 given and avcashier left to the trigger, so the pair reads
    // "10".
    c.Execute("insert into PayOption (name, avclient) values ('x', '0')");
    EXPECT_EQ(Value(c, "select avcashier || avclient from PayOption where name = 'x'"), "10");
    // INVUNIT: an explicit key moves the generator past it.
    c.Execute("insert into InvUnit (invunitid, name) values (50, 'box')");
    // The trigger continues after the explicit key 50 and hands out 51.
    TQuery q(c, "insert into InvUnit (name) values ('kg') returning invunitid");
    q.ExecSQL();
    EXPECT_EQ(q.Field(0).AsInteger(), 51);
    // Room schedules default to every weekday; gift cards to status 0.
    EXPECT_EQ(Value(c, "select dmonday || dsunday from RoomSched"), "11");
    // The loop inserted exactly one room schedule and one gift card, so these single-row reads see
    // the trigger defaults.
    EXPECT_EQ(Value(c, "select status from GiftCard"), "0");
}

TEST(NewStoreTriggers, ModifierTotalsPerLine) {
    TTempDatabase db;
    auto& c = db.Connection();
    // A bare MenuMod table is enough for the view to be created on its own, apart from the rest of
    // the schema.
    c.Execute(
        "create table MenuMod (menumodid integer, menuitemid integer, qty smallint, price "
        "double precision)");
    // The view as the schema script defines it.
    const QString script = SqlScript("schema_95.sql");
    // The view text runs from its CREATE VIEW line up to, but not including, the next semicolon in
    // the script.
    const qsizetype from = script.indexOf("CREATE VIEW MENUMODTOTAL");
    ASSERT_GE(from, 0);
    c.Execute(script.mid(from, script.indexOf(';', from) - from));
    c.Execute("insert into MenuMod values (1, 10, 2, 1.5)");
    c.Execute("insert into MenuMod values (2, 10, 1, 0.25)");
    c.Execute("insert into MenuMod values (3, 11, 3, 2)");
    // The totals are qty times price, summed per menu item: 2 * 1.5 + 1 * 0.25 = 3.25 for item 10,
    // and 3 * 2 = 6 for item 11.
    EXPECT_EQ(Value(c, "select modtotal from MenuModTotal where menuitemid = 10").toDouble(), 3.25);
    EXPECT_EQ(Value(c, "select modtotal from MenuModTotal where menuitemid = 11").toDouble(), 6.0);
}

TEST(SchemaVersion, ParsesTheStoredText) {
    // The version is the number before an optional comma, and surrounding spaces are allowed. An
    // empty or non-numeric part, or a space inside the number, gives no version.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"90", 90},         {" 85 ", 85},          {"85,beta 2", 85},     {"85 , x", 85},
        {"", std::nullopt}, {"abc", std::nullopt}, {",90", std::nullopt}, {"9 0", std::nullopt}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseSchemaVersion(text), expected) << text;
}

// ---- creating a database file, and the admin command ----

namespace {

// Exit code and the text one command run wrote to its output and error streams.
struct TCommandRun {
    int code;
    QString out;
    QString err;
};

// Runs the admin command in-process with the given arguments and environment, writing its two
// streams into strings instead of the process's own output.
TCommandRun RunCommand(const QStringList& args, const QProcessEnvironment& env = {}) {
    QString out, err;
    QTextStream o(&out), e(&err);
    const int code = RunDbCommand(args, env, o, e);
    return {code, out, err};
}

// Temporary files go under the folder named by the environment variable when it is set, and
// otherwise under the system temp folder.
QString TempRoot() {
    const QString root = qEnvironmentVariable("TILLORA_TEST_TMP");
    return root.isEmpty() ? QDir::tempPath() : root;
}

}  // namespace

TEST(CreateStoreDatabase, CreatesAFileAndNeverOverwritesOne) {
    // Each run gets a fresh folder, which QTemporaryDir removes when the test ends.
    QTemporaryDir dir(QDir(TempRoot()).filePath("create-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    TDbParams p;
    p.database = dir.filePath("store.fdb");
    p.user = "SYSDBA";

    // Default options mean no demo and no given admin password. So a 12-character admin password
    // is generated and returned, and no cashier password is made.
    const TCreateResult r = CreateStoreDatabase(p, TCreateOptions{});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.adminPassword.size(), 12);
    EXPECT_TRUE(r.cashierPassword.isEmpty());
    {
        // The connection lives only in this block, so it is closed before CreateStoreDatabase is
        // called again.
        TFbConnection c;
        c.Open(p);
        EXPECT_EQ(ReadSchemaVersionText(c), std::optional<QString>("95"));
        EXPECT_TRUE(VerifyWorkerPassword(r.adminPassword,
                                         Value(c, "select pwd from Worker where login = 'admin'")));
        EXPECT_EQ(Value(c, "select count(*) from Item"), "0");  // no demo
    }
    // The size taken before the second call shows that the refused create left the existing file
    // untouched.
    const qint64 size = QFileInfo(p.database).size();
    const TCreateResult again = CreateStoreDatabase(p, TCreateOptions{true, "x"});
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.error.contains("already exists")) << again.error.toStdString();
    EXPECT_EQ(QFileInfo(p.database).size(), size);

    // A missing parent folder must give a non-empty error on one line.
    p.database = dir.filePath("no-such-folder/store.fdb");
    const TCreateResult bad = CreateStoreDatabase(p, TCreateOptions{});
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.error.isEmpty());
    EXPECT_FALSE(bad.error.contains('\n'));
}

TEST(AdminDbCommand, CreateThenVersion) {
    QTemporaryDir dir(QDir(TempRoot()).filePath("admin-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("shop.fdb");

    // With --demo and no password in the environment, both generated passwords are printed on
    // standard output.
    const TCommandRun created = RunCommand({"create", path, "--demo"});
    ASSERT_EQ(created.code, 0) << created.err.toStdString();
    EXPECT_TRUE(created.err.isEmpty());
    EXPECT_TRUE(created.out.contains("Administrator login: admin, password: "));
    EXPECT_TRUE(created.out.contains("Demo cashier login: cashier, password: "));

    const TCommandRun version = RunCommand({"version", path});
    EXPECT_EQ(version.code, 0) << version.err.toStdString();
    // version prints only the stored schema version and a newline.
    EXPECT_EQ(version.out, "95\n");

    // A password from the environment is used, but it is neither printed nor announced.
    QProcessEnvironment withPassword;
    withPassword.insert("TILLORA_ADMIN_PASSWORD", "Xy9");
    const TCommandRun given = RunCommand({"create", dir.filePath("b.fdb")}, withPassword);
    ASSERT_EQ(given.code, 0) << given.err.toStdString();
    EXPECT_FALSE(given.out.contains("Xy9"));  // a given password is not echoed
    EXPECT_FALSE(given.out.contains("Administrator login"));
}

TEST(AdminDbCommand, RefusesWithOneLine) {
    QTemporaryDir dir(QDir(TempRoot()).filePath("admin-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    // old.fdb is a plain file that is not a database. create must refuse it as existing, and
    // version must fail to open it.
    QFile existing(dir.filePath("old.fdb"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("not a database");
    existing.close();

    struct Case {
        QStringList args;
        int code;
        const char* contains;
    };
    // Usage errors exit with 2, and failures while running exit with 1.
    const Case cases[] = {
        {{}, 2, "no command"},
        {{"drop", "x.fdb"}, 2, "unknown command"},
        {{"create"}, 2, "no database"},
        {{"create", "a.fdb", "b.fdb"}, 2, "more than one"},
        {{"create", "a.fdb", "--colour"}, 2, "unknown option"},
        {{"create", "a.fdb", "--user"}, 2, "needs a value"},
        // Every user of the machine reads a command line: passwords come from the environment.
        {{"create", "a.fdb", "--admin-password", "pw"}, 2, "TILLORA_ADMIN_PASSWORD"},
        {{"version", "a.fdb", "--password=pw"}, 2, "TILLORA_DB_PASSWORD"},
        {{"backup", "a.fdb", "a.fbk", "--password", "pw"}, 2, "command line"},
        {{"version", "a.fdb", "--demo"}, 2, "unknown option"},
        {{"create", "server/99999:/x.fdb"}, 2, "port"},
        {{"create", dir.filePath("old.fdb")}, 1, "already exists"},
        {{"version", dir.filePath("missing.fdb")}, 1, "missing.fdb"},
        {{"version", dir.filePath("old.fdb")}, 1, "old.fdb"},
        {{"create", "127.0.0.1/1:" + dir.filePath("x.fdb")}, 1, "cannot create"},
    };
    // Every refusal writes nothing to standard output and exactly one prefixed line to standard
    // error.
    for (const Case& c : cases) {
        const TCommandRun r = RunCommand(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(r.code, c.code) << what;
        EXPECT_TRUE(r.out.isEmpty()) << what;
        EXPECT_TRUE(r.err.startsWith("tillora-admin: ")) << what;
        EXPECT_TRUE(r.err.contains(c.contains)) << what << ": " << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << what << ": " << r.err.toStdString();
    }
    // 14 is the length of "not a database", so old.fdb is still as written. The create against the
    // unreachable port 1 left no x.fdb behind.
    EXPECT_EQ(QFileInfo(dir.filePath("old.fdb")).size(), 14);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.fdb")));
}

TEST(AdminDbCommand, OnTheTestServer) {
    // Runs only when a test server is configured. The UUID in the file name keeps runs from
    // colliding.
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "no test server";
    const QString folder = TestServerDir().isEmpty() ? TempRoot() : TestServerDir();
    const QString path = QDir(folder).filePath(
        QString("admin-%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128)));
    // The target has the form host/port:path, and a port of 0 falls back to 3050.
    const QString target =
        QString("%1/%2:%3").arg(server->host).arg(server->port ? server->port : 3050).arg(path);
    QProcessEnvironment env;
    env.insert("TILLORA_DB_USER", server->user);
    env.insert("TILLORA_DB_PASSWORD", server->password);

    env.insert("TILLORA_ADMIN_PASSWORD", "pw");
    const TCommandRun created = RunCommand({"create", target}, env);
    ASSERT_EQ(created.code, 0) << created.err.toStdString();
    const TCommandRun version = RunCommand({"version", target}, env);
    EXPECT_EQ(version.out, "95\n") << version.err.toStdString();
    // Only the database password differs, so the failing version run shows that a refused login
    // exits with 1.
    QProcessEnvironment wrongEnv = env;
    wrongEnv.insert("TILLORA_DB_PASSWORD", server->password + "-wrong");
    const TCommandRun wrong = RunCommand({"version", target}, wrongEnv);
    EXPECT_EQ(wrong.code, 1);

    // The created file is dropped through a direct connection, so it does not stay on the server.
    TDbParams p = *server;
    p.database = path;
    TFbConnection c;
    c.Open(p);
    c.DropDatabase();
}
