/*
 * Runs TServiceCommands against a temporary plain store, with prompts answered from a script in
 * the order they are asked, status lines collected in a list and a backup callback that counts its
 * calls and fails while backupError is set. The tests cover renumbering orders, asking for the
 * next order number and running SQL text, checking both the stored rows and the messages shown.
 */
#include <gtest/gtest.h>

#include "app/service_commands.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

namespace {
struct ServiceFixture : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TScriptedPrompts prompts;
    QStringList status;
    int backups = 0;
    QString backupError;  // set: the backup fails with it
    // service is declared last, so db, prompts, status and the backup fields are built before it;
    // the backup callback writes the failure text through error and returns false only when
    // backupError is set.
    TServiceCommands service{db.Connection(), prompts, [this](const QString& s) { status << s; },
                             [this](QString* error) {
                                 ++backups;
                                 if (!backupError.isEmpty()) *error = backupError;
                                 return backupError.isEmpty();
                             }};
    // Orders (kind 1 and quotes) with the given numbers, keys in this order.
    QList<int> MakeOrders(std::initializer_list<int> numbers) {
        QList<int> keys;
        int i = 0;
        for (int n : numbers) {
            TQuery q(db.Connection(),
                     QStringLiteral("insert into SOrder (orderno, ordertype, status) "
                                    "values (:n, :t, 0) returning orderid"));
            q.SetParam(QStringLiteral("n"), n);
            // i++ % 2 gives ordertype 1, 0, 1, 0 for the first, second, third and fourth number.
            q.SetParam(QStringLiteral("t"), (i++ % 2) ? 0 : 1);
            q.ExecSQL();
            keys << q.Field(0).AsInteger();
        }
        return keys;
    }
    QList<int> Numbers() {
        TQuery q(db.Connection(), QStringLiteral("select orderno from SOrder order by orderid"));
        q.Open();
        QList<int> out;
        for (; !q.Eof(); q.Next()) out << q.Field(0).AsInteger();
        return out;
    }
};
}  // namespace

// Duplicate and unordered numbers 7, 3, 9, 9 become 1, 2, 3, 4 following the key order, after
// exactly one backup.
TEST_F(ServiceFixture, RenumberingFromOneNumbersEveryOrderInKeyOrder) {
    MakeOrders({7, 3, 9, 9});
    prompts.Answer(TModalResult::Yes);  // renumber?
    prompts.Answer(TModalResult::Yes);  // start with 1?
    ASSERT_TRUE(service.RenumberOrders(std::nullopt));
    EXPECT_EQ(Numbers(), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(backups, 1);
    EXPECT_TRUE(prompts.WasAsked(QStringLiteral("Done! Close the program and start it again.")));
    EXPECT_TRUE(status.contains(QStringLiteral("checked order 4")));
}

// With the second order (number 20) selected, the first keeps 5, the selected one keeps 20 and the
// later ones continue from it as 21 and 22.
TEST_F(ServiceFixture, RenumberingFromTheSelectedOrderKeepsItsNumber) {
    const auto keys = MakeOrders({5, 20, 3, 3});
    prompts.Answer(TModalResult::Yes);  // renumber?
    prompts.Answer(TModalResult::Yes);  // from the selected order?
    prompts.Answer(TModalResult::No);   // start with 1?
    ASSERT_TRUE(service.RenumberOrders(keys[1]));
    EXPECT_EQ(Numbers(), (QList<int>{5, 20, 21, 22}));
}

// The numbers stay 7 and 3, so the backup is expected to run before any order changes.
TEST_F(ServiceFixture, AFailedBackupStopsWithItsMessage) {
    MakeOrders({7, 3});
    backupError = QStringLiteral("Cannot create the folder /data/Backup.");
    prompts.Answer(TModalResult::Yes);  // renumber?
    prompts.Answer(TModalResult::Yes);  // start with 1?
    EXPECT_FALSE(service.RenumberOrders(std::nullopt));
    EXPECT_TRUE(prompts.WasAsked(backupError)) << prompts.Messages().join('|').toStdString();
    EXPECT_FALSE(prompts.WasAsked(QStringLiteral("Done! Close the program and start it again.")));
    EXPECT_EQ(Numbers(), (QList<int>{7, 3}));
}

TEST_F(ServiceFixture, AnsweringNoChangesNothing) {
    MakeOrders({5, 6});
    prompts.Answer(TModalResult::No);
    EXPECT_FALSE(service.RenumberOrders(std::nullopt));
    EXPECT_EQ(backups, 0);
    EXPECT_EQ(Numbers(), (QList<int>{5, 6}));
}

// The letter O in "1O0" is rejected with one message and the value kept; " 100 " is taken after
// its spaces are trimmed; cancelling leaves 100.
TEST_F(ServiceFixture, NextOrderNumberAcceptsOnlyAWholeNumber) {
    int override = 0;
    prompts.AnswerText(QStringLiteral("1O0"));
    service.AskNextOrderNumber(override);
    EXPECT_EQ(override, 0);
    EXPECT_EQ(prompts.Messages().size(), 1);
    prompts.AnswerText(QStringLiteral(" 100 "));
    service.AskNextOrderNumber(override);
    EXPECT_EQ(override, 100);
    prompts.AnswerCancel();
    service.AskNextOrderNumber(override);
    EXPECT_EQ(override, 100);
}

// Statements run one by one and a failure ends the run without undoing earlier ones, so the third
// insert never runs.
TEST_F(ServiceFixture, SqlConsoleKeepsWhatRanBeforeAFailingStatement) {
    service.ExecuteSql(QStringLiteral(
        "insert into StockLoc (name) values ('A');\ninsert into NoSuchTable values (1);\n"
        "insert into StockLoc (name) values ('B');"));
    ASSERT_EQ(prompts.Messages().size(), 1);
    EXPECT_TRUE(prompts.Messages()[0].startsWith(QStringLiteral("Error in code execution:\n")));
    TQuery q(db.Connection(), QStringLiteral("select count(*) from StockLoc"));
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 2);  // "Main" and "A"
    prompts.Reset();
    service.ExecuteSql(QStringLiteral("update StockLoc set name='Store' where name='A';"));
    EXPECT_EQ(prompts.Messages(), QStringList{QStringLiteral("Done!")});
}
