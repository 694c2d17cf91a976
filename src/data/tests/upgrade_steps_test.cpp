/*
 * Tests the upgrader piece by piece: parsing the stored version text, the outcomes of the till's
 * schema check, each recent step run from a store one version back, how failures in script blocks
 * and code steps are handled, two workstations upgrading at once, finding script blocks, the
 * command-line upgrade, and an upgrade on a server. Database94 down to Database89 form a chain:
 * each takes the next newer store, removes what one step adds and rewrites the version text, so
 * every older store also lacks what all later steps add. TAnsweredUpgrade answers the upgrade
 * question OK and records the steps through the step hook.
 */
#include <gtest/gtest.h>

#include <QTextStream>
#include <QThread>
#include <thread>

#include "data/db_command.h"
#include "data/db_transaction.h"
#include "data/schema.h"
#include "data/schema_upgrade.h"
#include "support/scripted_prompts.h"
#include "upgrade_test_util.h"

namespace {

// Writes raw text, not a number, so tests can store malformed versions such as 'x93' or 'ninety'.
void SetVersionText(TFbConnection& c, const QString& text) {
    c.Execute("update DbInfo set val = :val where param = 'version'", {{"val", text}});
}

// A store at version 94: the current schema without what step 95 adds. Each part of step 95 drops
// its own objects here, under its heading.
std::unique_ptr<TTempDatabase> Database94() {
    // Store::Plain gives a freshly created store at the current schema, which the drops below take
    // back to 94.
    auto db = std::make_unique<TTempDatabase>(TTempDatabase::Store::Plain);
    TFbConnection& c = db->Connection();
    // -- purchasing and counts --
    // -- customers, mail and import --
    // clients and their files
    for (const char* index : {"CLIENTFILE_CLIENTID", "CLIENT_PHONE", "CLIENT_MOBILE"})
        c.ExecuteDirect(QStringLiteral("drop index %1").arg(QLatin1String(index)));
    // -- store sync --
    // -- tasks --
    // -- reports on years of data --
    SetVersionText(c, "94");
    return db;
}

// A store at version 93: version 94 without what step 94 adds (the fiscal registration's
// columns, the drawer of an order, a refund's order, the posted quantities and their triggers).
std::unique_ptr<TTempDatabase> Database93() {
    // This starts from Database94, so step 95's objects are already gone and an upgrade from here
    // must run both 94 and 95.
    auto db = Database94();
    TFbConnection& c = db->Connection();
    // The triggers are dropped first, because a trigger that still used the table or columns below
    // would make those drops fail.
    for (const char* trigger :
         {"MENUITEM_POSTED_GONE", "MENUMOD_POSTED_GONE", "SORDER_POSTED_GONE"})
        c.ExecuteDirect(QStringLiteral("drop trigger %1").arg(QLatin1String(trigger)));
    c.ExecuteDirect("drop table REMOVEDPOSTING");
    c.ExecuteDirect("drop generator GEN_REMOVEDPOSTINGID");
    // The index must go before the zdrawerid column it covers, or the column drop is refused.
    c.ExecuteDirect("drop index SORDER_ZDRAWERID");
    c.ExecuteDirect(
        "alter table SOrder drop fiscalstate, drop fiscalreqid, drop fiscalrequest, drop "
        "fiscalreceipt, drop fiscalpicture, drop zdrawerid, drop refundorderid");
    c.ExecuteDirect("alter table MenuItem drop postedqty");
    c.ExecuteDirect("alter table MenuMod drop postedqty");
    SetVersionText(c, "93");
    return db;
}

// A store at version 92: version 93 without the order lines' change marks of step 93, with an
// order of one line.
std::unique_ptr<TTempDatabase> Database92() {
    auto db = Database93();
    TFbConnection& c = db->Connection();
    c.ExecuteDirect("drop trigger MENUITEM_LINES");
    c.ExecuteDirect("drop trigger MENUMOD_LINES");
    c.ExecuteDirect("alter table SOrder drop linestx, drop linesprevtx, drop lineschanged");
    // The order and its line are inserted after the line triggers are gone, so the line is an old
    // row with no change marks. The step-93 test later checks how such an order counts changes.
    c.ExecuteDirect("insert into SOrder (orderid, orderno, status) values (1, 1, 0)");
    c.ExecuteDirect("insert into MenuItem (orderid, itemid, qty, price) values (1, null, 1, 2)");
    SetVersionText(c, "92");
    return db;
}

// A store at version 91: version 92 without the payments' status index of step 92.
std::unique_ptr<TTempDatabase> Database91() {
    auto db = Database92();
    db->Connection().ExecuteDirect("drop index ORDERPMNT_STATUS");
    SetVersionText(db->Connection(), "91");
    return db;
}

// A store at version 90: version 91 without the order's fiscal mark of step 91, with one order
// on it.
std::unique_ptr<TTempDatabase> Database90() {
    auto db = Database91();
    db->Connection().ExecuteDirect("alter table SOrder drop fiscalized");
    // Every order gets status 1, so step 91 meets an existing order. The test from 90 then expects
    // fiscalized 0 on it.
    db->Connection().ExecuteDirect("update SOrder set status = 1");
    SetVersionText(db->Connection(), "90");
    return db;
}

// A store at version 89: version 90 without what step 90 adds (the day columns of room
// schedules, the ledger's open-layer index, the catalogue's page indexes).
std::unique_ptr<TTempDatabase> Database89() {
    auto db = Database90();
    db->Connection().ExecuteDirect(
        "alter table RoomSched drop dmonday, drop dtuesday, drop dwednesday, drop dthursday, "
        "drop dfriday, drop dsaturday, drop dsunday");
    db->Connection().ExecuteDirect("drop index INVCHANGE_OPENLAYER");
    db->Connection().ExecuteDirect("drop index ITEM_CAT_NAME");
    db->Connection().ExecuteDirect("drop index ITEM_CAT_CODE");
    db->Connection().ExecuteDirect("drop index ITEM_NAME");
    SetVersionText(db->Connection(), "89");
    return db;
}

// The till's check on an older store, its question answered OK: the steps it ran.
struct TAnsweredUpgrade {
    // Messages holds every box shown. Tests count them: one message means only the upgrade
    // question appeared.
    TScriptedPrompts prompts;
    QList<int> steps;
    TSchemaCheck check;
    // All the work happens in the constructor, so even a const instance already holds the outcome
    // and the steps.
    explicit TAnsweredUpgrade(TFbConnection& c) {
        // The answer is scripted before the check, so the upgrade question is answered OK and the
        // upgrade proceeds.
        prompts.Answer(TModalResult::OK);
        TDbUpgrader upgrader(c, &prompts);
        // The hook captures steps by reference. That stays valid because the upgrader is local to
        // the constructor and never outlives the member.
        upgrader.SetStepHook([&](int v) { steps << v; });
        check = upgrader.CheckSchemaVersion();
    }
};

}  // namespace

TEST(UpgradeVersion, ReadsTheNumberBeforeTheFirstComma) {
    TTempDatabase db;
    // A bare DBINFO table is enough, because reading the version touches nothing else.
    db.RunScript(
        "CREATE TABLE DBINFO (PARAM VARCHAR(50) NOT NULL PRIMARY KEY, VAL VARCHAR(250));"
        "INSERT INTO DBINFO VALUES ('version', '90');");
    struct Case {
        const char* text;
        std::optional<int> version;
    };
    // '85,anything' gives 85 from the text before the comma, and ' 90 ' and '77 ,8' show that
    // spaces around the number are ignored. ',85' has nothing before the comma and '8 5' has a
    // space inside the number, so both, like 'abc' and '', give no version.
    const Case cases[] = {{"85,anything", 85}, {" 90 ", 90}, {"77 ,8", 77}, {"abc", {}}, {"", {}},
                          {",85", {}},         {"8 5", {}}};
    TDbUpgrader upgrader(db.Connection());
    for (const Case& c : cases) {
        SetVersionText(db.Connection(), c.text);
        const TSchemaVersionRead read = upgrader.ReadSchemaVersion();
        EXPECT_EQ(read.version, c.version) << c.text;
        // An error text is set exactly when no version is read.
        EXPECT_EQ(read.error.isEmpty(), c.version.has_value()) << c.text;
    }
}

TEST(UpgradeCheck, OutcomesWithoutAnUpgrade) {
    // Database89 lets the end of the test confirm that no case ran an upgrade.
    auto db = Database89();
    TFbConnection& c = db->Connection();
    struct Case {
        const char* text;
        TSchemaCheckOutcome outcome;
        const char* shown;  // part of the one box shown, "" for none
    };
    // '95,anything' counts as current because only the part before the comma is read. '96' is
    // newer than the program, 'x93' cannot be parsed, and '89' asks the question, which the
    // scripted Cancel declines.
    const Case cases[] = {
        {"95", TSchemaCheckOutcome::Current, ""},
        {"95,anything", TSchemaCheckOutcome::Current, ""},
        {"96", TSchemaCheckOutcome::Newer, "created by new version of the software"},
        {"x93", TSchemaCheckOutcome::Unreadable, "'x93' is not a valid integer value"},
        {"89", TSchemaCheckOutcome::Cancelled, "Upgrade the database now?"}};
    for (const Case& k : cases) {
        SetVersionText(c, k.text);
        TScriptedPrompts prompts;
        prompts.Answer(TModalResult::Cancel);
        TDbUpgrader upgrader(c, &prompts);
        const TSchemaCheck check = upgrader.CheckSchemaVersion();
        EXPECT_EQ(check.outcome, k.outcome) << k.text;
        EXPECT_EQ(check.Ok(), k.outcome == TSchemaCheckOutcome::Current) << k.text;
        // An empty shown string means no box at all. Otherwise exactly one box must appear, and
        // its text must contain the expected part.
        if (*k.shown) {
            ASSERT_EQ(prompts.Messages().size(), 1) << k.text;
            EXPECT_TRUE(prompts.Messages().first().contains(k.shown)) << k.text;
        } else {
            EXPECT_TRUE(prompts.Messages().isEmpty()) << k.text;
        }
        // The version text is left exactly as written in every case, so no outcome here rewrites
        // it.
        EXPECT_EQ(ValueOf(c, "select val from DbInfo where param = 'version'"), k.text) << k.text;
    }
    // Step 90 adds DMONDAY, so its absence proves the cancelled '89' case ran nothing.
    EXPECT_FALSE(HasColumn(c, "ROOMSCHED", "DMONDAY"));
}

TEST(UpgradeCheck, From94RunsStep95WithoutErrors) {
    auto db = Database94();
    TFbConnection& c = db->Connection();
    const TAnsweredUpgrade up(c);
    EXPECT_EQ(up.check.outcome, TSchemaCheckOutcome::Upgraded);
    EXPECT_EQ(up.steps, QList<int>{95});
    // The single message is the upgrade question; an error summary would make it two.
    EXPECT_EQ(up.prompts.Messages().size(), 1) << up.prompts.Messages().join(u'|').toStdString();
    EXPECT_EQ(ValueOf(c, "select val from DbInfo where param = 'version'"), "95");
}

TEST(UpgradeCheck, From93RunsSteps94And95WithoutErrors) {
    auto db = Database93();
    TFbConnection& c = db->Connection();
    const TAnsweredUpgrade up(c);
    EXPECT_EQ(up.check.outcome, TSchemaCheckOutcome::Upgraded);
    EXPECT_EQ(up.steps, (QList<int>{94, 95}));
    EXPECT_EQ(up.prompts.Messages().size(), 1) << up.prompts.Messages().join(u'|').toStdString();
    for (const auto& [table, column] :
         {std::pair{"SORDER", "FISCALSTATE"}, std::pair{"SORDER", "ZDRAWERID"},
          std::pair{"SORDER", "REFUNDORDERID"}, std::pair{"MENUITEM", "POSTEDQTY"},
          std::pair{"MENUMOD", "POSTEDQTY"}, std::pair{"REMOVEDPOSTING", "ORDERID"}})
        EXPECT_TRUE(HasColumn(c, table, column)) << table << "." << column;
    EXPECT_EQ(ValueOf(c, "select val from DbInfo where param = 'version'"), "95");
}

TEST(UpgradeCheck, From92RunsSteps93To95AndAnOldOrderCountsItsLineChanges) {
    auto db = Database92();
    TFbConnection& c = db->Connection();
    const TAnsweredUpgrade up(c);
    EXPECT_EQ(up.check.outcome, TSchemaCheckOutcome::Upgraded);
    EXPECT_EQ(up.steps, (QList<int>{93, 94, 95}));
    EXPECT_EQ(ValueOf(c, "select val from DbInfo where param = 'version'"), "95");
    // The old order has a null linestx after the upgrade, which coalesce reads as 0.
    EXPECT_EQ(ValueOf(c, "select coalesce(linestx, 0) from SOrder"), "0");
    // Inside one transaction, changing the line's quantity makes the step-93 trigger stamp the
    // order with current_transaction and count one changed line. The iif yields -1 if the stamp
    // belongs to another transaction.
    InTransaction(c, [&] {
        c.Execute("update MenuItem set qty = 2");
        EXPECT_EQ(ValueOf(c,
                          "select iif(linestx = current_transaction, lineschanged, -1) "
                          "from SOrder"),
                  "1");
    });
}

TEST(UpgradeCheck, From91RunsSteps92To95) {
    auto db = Database91();
    const TAnsweredUpgrade up(db->Connection());
    EXPECT_EQ(up.check.outcome, TSchemaCheckOutcome::Upgraded);
    EXPECT_EQ(up.steps, (QList<int>{92, 93, 94, 95}));
    // The index is looked up by name in the engine's index catalogue; a count of 1 means step 92
    // created it.
    EXPECT_EQ(ValueOf(db->Connection(),
                      "select count(*) from rdb$indices where rdb$index_name = 'ORDERPMNT_STATUS'"),
              "1");
    EXPECT_EQ(ValueOf(db->Connection(), "select val from DbInfo where param = 'version'"), "95");
}

TEST(UpgradeCheck, From90RunsSteps91To95AndMarksNoOldOrderAsRegistered) {
    auto db = Database90();
    const TAnsweredUpgrade up(db->Connection());
    EXPECT_EQ(up.check.outcome, TSchemaCheckOutcome::Upgraded);
    EXPECT_EQ(up.steps, (QList<int>{91, 92, 93, 94, 95}));
    // Block 91 adds fiscalized with a default of '0', so the status-1 order from Database90 is not
    // marked.
    EXPECT_EQ(ValueOf(db->Connection(), "select fiscalized from SOrder"), "0");
    EXPECT_EQ(ValueOf(db->Connection(), "select val from DbInfo where param = 'version'"), "95");
}

TEST(UpgradeCheck, From89RunsSteps90To95) {
    auto db = Database89();
    const TAnsweredUpgrade up(db->Connection());
    EXPECT_EQ(up.check.outcome, TSchemaCheckOutcome::Upgraded);
    EXPECT_EQ(up.check.version, 95);
    EXPECT_EQ(up.steps, (QList<int>{90, 91, 92, 93, 94, 95}));
    EXPECT_EQ(up.prompts.Messages().size(), 1)  // the question; no error summary
        << up.prompts.Messages().join(u'|').toStdString();
    EXPECT_TRUE(HasColumn(db->Connection(), "ROOMSCHED", "DSUNDAY"));
    EXPECT_TRUE(HasColumn(db->Connection(), "SORDER", "FISCALIZED"));
    EXPECT_EQ(ValueOf(db->Connection(), "select val from DbInfo where param = 'version'"), "95");
}

TEST(UpgradeSteps, RecordsEachStepBeforeTheNextAndCollectsScriptFailures) {
    auto db = Database56();
    TFbConnection& c = db->Connection();
    TDbUpgrader upgrader(c);
    // The store is brought to 77 first, so the hook installed below sees only the later steps.
    ASSERT_EQ(upgrader.UpgradeSchema(56, 77).version, 77);

    // 77 passes through 78 (no statements) and records it before step 79 runs.
    QStringList recorded;
    // Each entry is step, stored version, and whether ISCLEAN exists. '78:78:-' then '79:79:clean'
    // show the hook is called after a step has run and its number is stored, so ISCLEAN, added by
    // step 79, is present at the second call.
    upgrader.SetStepHook([&](int v) {
        recorded << QStringLiteral("%1:%2:%3")
                        .arg(v)
                        .arg(ValueOf(c, "select val from DbInfo where param = 'version'"))
                        .arg(HasColumn(c, "ROOM", "ISCLEAN") ? "clean" : "-");
    });
    TUpgradeResult r = upgrader.UpgradeSchema(77, 84);
    EXPECT_EQ(recorded.mid(0, 2), (QStringList{"78:78:-", "79:79:clean"}));
    EXPECT_EQ(r.version, 84);
    EXPECT_TRUE(r.errors.isEmpty());

    // A column that block 85 adds exists already: its third statement fails.
    c.ExecuteDirect("alter table SOrder add notes blob sub_type text");
    TScriptedPrompts prompts;
    TDbUpgrader shown(c, &prompts);
    // With a prompts object, the collected errors are summarised in one box at the end.
    r = shown.UpgradeSchema(84, 90);
    // A failing statement in a script block is only collected: the upgrade is not stopped and
    // still reaches 90.
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.version, 90);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors[0].step, 85);
    EXPECT_TRUE(r.errors[0].statement.contains("ALTER TABLE SORDER"))
        << r.errors[0].statement.toStdString();
    EXPECT_TRUE(r.errors[0].message.contains("NOTES")) << r.errors[0].message.toStdString();
    // Before the failure: applied; after it in the block: not run; later steps: run.
    EXPECT_TRUE(HasColumn(c, "EMAILMSG", "COND"));
    EXPECT_FALSE(HasColumn(c, "SORDER", "CFIELD1"));
    EXPECT_FALSE(HasColumn(c, "CLIENT", "LOGIN"));
    EXPECT_TRUE(HasColumn(c, "SORDER", "INVNO"));
    EXPECT_TRUE(HasColumn(c, "ROOMSCHED", "DMONDAY"));
    EXPECT_EQ(ValueOf(c, "select val from DbInfo where param = 'version'"), "90");
    ASSERT_EQ(prompts.Messages().size(), 1);
    const QString summary = prompts.Messages().first();
    EXPECT_TRUE(summary.startsWith("Error message occurred while upgrading your DB:\n\n"));
    // The message appears once, between the fixed header and the closing request.
    EXPECT_EQ(summary.count(r.errors[0].message), 1);
    EXPECT_TRUE(summary.endsWith(QStringLiteral("Please send this error message to ") +
                                 kUpgradeSupportAddress));
}

TEST(UpgradeSteps, AFailingCodeStepStopsTheUpgrade) {
    auto db = Database56();
    TFbConnection& c = db->Connection();
    // An INVUNIT table that already exists makes the code step that creates it fail.
    c.ExecuteDirect("create table INVUNIT (INVUNITID integer)");
    TScriptedPrompts prompts;
    prompts.Answer(TModalResult::OK);
    TDbUpgrader upgrader(c, &prompts);
    const TSchemaCheck check = upgrader.CheckSchemaVersion();
    // Unlike a script block failure, a code step failure ends the check as Failed, with the
    // version left at 56.
    EXPECT_EQ(check.outcome, TSchemaCheckOutcome::Failed);
    EXPECT_EQ(check.version, 56);
    EXPECT_EQ(ValueOf(c, "select val from DbInfo where param = 'version'"), "56");
    EXPECT_FALSE(HasColumn(c, "ITEM", "INVUNITID"));
    // The question, then the error itself; no summary box.
    ASSERT_EQ(prompts.Messages().size(), 2);
    // The second box is of kind Error and shows the check's error text itself.
    EXPECT_EQ(prompts.Questions()[1].kind, TMsgDlgType::Error);
    EXPECT_EQ(prompts.Messages()[1], check.error);
    EXPECT_TRUE(check.error.contains("INVUNIT")) << check.error.toStdString();
}

TEST(UpgradeSteps, ACodeStepFailingHalfWayLeavesNothingAndRunsAgainLater) {
    auto db = Database56();
    TFbConnection& c = db->Connection();
    // Step 57's last statement fails: the table, generator and item column before it go too.
    c.ExecuteDirect("alter table ItemCat add parenticid integer");
    TDbUpgrader upgrader(c);
    TUpgradeResult r = upgrader.UpgradeSchema(56, 90);
    // The upgrade stops with nothing of step 57 kept: the version, the INVUNIT table and
    // Item.INVUNITID are all as they were, so the step ran as one unit.
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.version, 56);
    EXPECT_EQ(ValueOf(c, "select val from DbInfo where param = 'version'"), "56");
    EXPECT_EQ(ValueOf(c, "select count(*) from rdb$relations where rdb$relation_name = 'INVUNIT'"),
              "0");
    EXPECT_FALSE(HasColumn(c, "ITEM", "INVUNITID"));

    // With the conflict removed, the same upgrader runs from 56 again and completes. That works
    // only because step 57 left nothing behind.
    c.ExecuteDirect("alter table ItemCat drop parenticid");
    r = upgrader.UpgradeSchema(56, 90);
    EXPECT_FALSE(r.stopped) << (r.fatal ? r.fatal->message.toStdString() : std::string());
    EXPECT_EQ(r.version, 90);
    EXPECT_TRUE(r.errors.isEmpty());
}

namespace {

// Writes the opening stock as the ledger would, after letting a second workstation start its
// own upgrade from the version it saw before step 82 was recorded.
class TRacingMigration : public IStockMigration {
public:
    // std::exchange clears this before calling it, so only the first movement starts the second
    // workstation.
    std::function<void()> onFirst;
    void AddOpeningStock(TFbConnection& c, int itemId, int changeType, double qty,
                         double unitCost) override {
        if (onFirst) std::exchange(onFirst, nullptr)();
        // Inserts the movement directly, at location 1, with avqty equal to qty and the current
        // local time.
        c.Execute(
            "insert into InvChange (stocklocid, itemid, qty, avqty, changetypeid, sdate, cost) "
            "values (1, :itemid, :qty, :qty, :type, LOCALTIMESTAMP, :cost)",
            {{"itemid", itemId}, {"qty", qty}, {"type", changeType}, {"cost", unitCost}});
    }
};

}  // namespace

TEST(UpgradeSteps, TwoWorkstationsUpgradingTogetherWriteTheOpeningStockOnce) {
    auto db = Database56();
    TFbConnection& c = db->Connection();
    // Stopping at 81 means both workstations begin just before step 82, which writes the opening
    // stock.
    ASSERT_EQ(TDbUpgrader(c).UpgradeSchema(56, 81).version, 81);
    // This is the number of movements one migration should produce, read before any is written.
    const int opening = TDbUpgrader::ReadOpeningStock(c).size();
    ASSERT_GT(opening, 0);

    // A second connection to the same database plays the other workstation.
    auto other = db->OpenAnother();
    TUpgradeResult second;
    std::thread secondStation;
    TRacingMigration migration;
    migration.onFirst = [&] {
        // The second upgrade starts on its own thread while the first is inside step 82, so it too
        // has read version 81.
        secondStation = std::thread([&] { second = TDbUpgrader(*other).UpgradeSchema(81, 90); });
        QThread::msleep(500);  // long enough for it to reach step 82
    };
    const TUpgradeResult first = TDbUpgrader(c, nullptr, &migration).UpgradeSchema(81, 90);
    // Waits for the second upgrade to finish before its result is read.
    secondStation.join();

    for (const TUpgradeResult* r : {&first, const_cast<const TUpgradeResult*>(&second)}) {
        EXPECT_FALSE(r->stopped) << (r->fatal ? r->fatal->message.toStdString() : std::string());
        EXPECT_EQ(r->version, 90);
        for (const TUpgradeError& e : r->errors)
            ADD_FAILURE() << e.step << ": " << e.message.toStdString();
    }
    // Exactly one set of opening movements of types 14 and 15 may exist. If both workstations
    // wrote them, the count would be twice the expected number.
    EXPECT_EQ(ValueOf(c, "select count(*) from InvChange where changetypeid in (14, 15)"),
              QString::number(opening));
    EXPECT_EQ(ValueOf(c, "select val from DbInfo where param = 'version'"), "90");
}

TEST(UpgradeScript, BlocksAreFoundByTheirBeginLine) {
    // Every block from 63 to the current version is found; only 78 is empty, matching the step
    // with no statements.
    for (int v = 63; v <= CurrentSchemaVersion; ++v) {
        const QString block = TDbUpgrader::GetScriptBlock(v);
        EXPECT_EQ(block.trimmed().isEmpty(), v == 78) << v;
        // The marker lines themselves never leak into a block's text.
        EXPECT_FALSE(block.contains("version_")) << v;
    }
    EXPECT_TRUE(TDbUpgrader::GetScriptBlock(62).isEmpty());
    EXPECT_TRUE(TDbUpgrader::GetScriptBlock(CurrentSchemaVersion + 1).isEmpty());
    EXPECT_TRUE(TDbUpgrader::GetScriptBlock(93).contains("CREATE TRIGGER MENUMOD_LINES"));
    EXPECT_TRUE(TDbUpgrader::GetScriptBlock(92).contains("CREATE INDEX ORDERPMNT_STATUS"));
    EXPECT_TRUE(
        TDbUpgrader::GetScriptBlock(91).contains("ADD FISCALIZED CHAR(1) DEFAULT '0' NOT NULL"));
    EXPECT_TRUE(
        TDbUpgrader::GetScriptBlock(90).contains("ADD DSUNDAY CHAR(1) DEFAULT '1' NOT NULL"));

    // The sample mixes CRLF and LF endings and uses the numbers 90, 9 and 8, so a block must be
    // matched by its whole number rather than a prefix.
    const QString script =
        "-- version_begin: 90\r\nA;\r\n-- version_end\r\n-- version_begin: 9\r\nB;\r\n"
        "-- version_end\r\n-- version_begin: 8\nC;\n-- version_end\n";
    // A block runs from after its begin line up to its end line and keeps its own line endings. A
    // number with no block gives an empty string.
    EXPECT_EQ(TDbUpgrader::GetScriptBlock(script, 9), "B;\r\n");
    EXPECT_EQ(TDbUpgrader::GetScriptBlock(script, 90), "A;\r\n");
    EXPECT_EQ(TDbUpgrader::GetScriptBlock(script, 8), "C;\n");
    EXPECT_EQ(TDbUpgrader::GetScriptBlock(script, 7), "");
}

TEST(UpgradeCommand, UpgradesWithoutQuestionsAndEndsWithTheVersion) {
    auto db = Database56();
    db->Connection().ExecuteDirect("create table NOTE (NOTEID integer)");  // block 77 fails
    const QString path = db->Path();
    // The connection is closed, so the command opens the database file itself.
    db->Connection().Close();
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    // The exit code is 0 despite the failing block 77, because script failures are reported in the
    // output, not in the code.
    const int code = RunDbCommand({"upgrade", path}, {}, out, err);
    EXPECT_EQ(code, 0) << errText.toStdString();
    EXPECT_TRUE(outText.contains("step 77")) << outText.toStdString();
    EXPECT_TRUE(outText.trimmed().endsWith("Schema version 95.")) << outText.toStdString();

    // Already current: nothing to do, still 0; a bad version text fails.
    outText.clear();
    // Already at 95, the command still succeeds and prints the version.
    EXPECT_EQ(RunDbCommand({"upgrade", path}, {}, out, err), 0);
    EXPECT_TRUE(outText.contains("Schema version 95.")) << outText.toStdString();
    db->Connection().Open(db->Params());
    SetVersionText(db->Connection(), "ninety");
    db->Connection().Close();
    errText.clear();
    // An unreadable version text gives exit code 1 and writes the parse error to err.
    EXPECT_EQ(RunDbCommand({"upgrade", path}, {}, out, err), 1);
    EXPECT_TRUE(errText.contains("'ninety' is not a valid integer value")) << errText.toStdString();
    db->Connection().Open(db->Params());  // the guard drops it
}

// A store's database lives on the server: the same upgrade over a network attachment, while a
// second workstation is attached and has read the catalogue.
TEST(UpgradeServer, UpgradesOnTheServer) {
    const auto server = TestServerParams();
    // Skipped when no test server is configured.
    if (!server) GTEST_SKIP() << "no test server";
    TTempDatabase db(*server);
    db.RunScript(Fixture56());
    auto other = db.OpenAnother();
    // The second attachment reads Item before the upgrade, so it has already used the catalogue
    // the upgrade changes.
    EXPECT_EQ(ValueOf(*other, "select count(*) from Item"), "5");
    TDbUpgrader upgrader(db.Connection());
    const TUpgradeResult r = upgrader.UpgradeSchema(56, CurrentSchemaVersion);
    QStringList errors;
    for (const auto& e : r.errors)
        errors << QStringLiteral("step %1: %2").arg(e.step).arg(e.message);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(r.version, CurrentSchemaVersion);
    // These reads go through the second attachment, so they see only what the upgrade committed.
    EXPECT_EQ(ValueOf(*other, "select val from DbInfo where param = 'version'"), "95");
    EXPECT_EQ(ValueOf(*other, "select count(*) from InvChange where changetypeid in (14, 15)"),
              "3");
}
