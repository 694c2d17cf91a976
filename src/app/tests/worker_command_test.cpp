// Setting workers up and recovering an administrator's access without a till.
#include <gtest/gtest.h>

#include <QTextStream>

#include "app/worker_command.h"
#include "core/password_hash.h"
#include "support/temp_database.h"

namespace {

// Answers the command's password question from the test: Read hands back whatever password the
// test set and counts each call, so a test can show that a refused command never asked; with no
// password set it writes an error line like the command's own and returns nothing, as if nothing
// was typed.
struct TGivenPassword : INewPassword {
    std::optional<QString> password;
    int asked = 0;
    std::optional<QString> Read(const QString&, QTextStream& err) override {
        ++asked;
        if (!password) err << "tillora-admin: worker: no password given\n";
        return password;
    }
};

struct WorkerCommand : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TGivenPassword given;

    struct TRun {
        int code;
        QString out, err;
    };
    // The database path goes in as the second argument, right after the subcommand, so {"list"}
    // runs as {"list", path}; the output and errors are gathered from the two text streams.
    TRun Run(QStringList args) {
        args.insert(1, db.Path());
        QString out, err;
        QTextStream o(&out), e(&err);
        const int code = RunWorkerCommand(args, QProcessEnvironment(), given, o, e);
        return {code, out, err};
    }
    // An empty string both when the login has no Worker row and when its pwd is empty.
    QString Hash(const QString& login) {
        TQuery q(db.Connection(), "select pwd from Worker where login=:l");
        q.Param("l", login).Open();
        return q.IsEmpty() ? QString() : q.Field(0).AsString();
    }
};

TEST_F(WorkerCommand, AddsListsAndSetsPasswordsAsTheLoginChecksThem) {
    db.Connection().Execute("insert into SecRole (name) values ('Cashiers')");
    given.password = QStringLiteral("first-Pass");
    const TRun added = Run({"add", "maria", "--role", "Cashiers", "--first", "Maria"});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    // Checking the stored hash with VerifyWorkerPassword shows that the command stores passwords
    // in the form the login checks.
    EXPECT_TRUE(VerifyWorkerPassword("first-Pass", Hash("maria")));

    const TRun list = Run({"list"});
    EXPECT_EQ(list.code, 0);
    // The new worker's line has tab-separated fields, with one empty field after the first name.
    EXPECT_TRUE(list.out.contains("\tmaria\tMaria\t\tno\tCashiers\n")) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("\tadmin\t")) << list.out.toStdString();
    EXPECT_FALSE(list.out.contains("$argon2")) << "no hash is printed";

    // The administrator who forgot the password gets a new one.
    given.password = QStringLiteral("new admin pass");
    EXPECT_EQ(Run({"passwd", "admin"}).code, 0);
    EXPECT_TRUE(VerifyWorkerPassword("new admin pass", Hash("admin")));
    // The old password no longer verifies, so passwd replaced the hash.
    EXPECT_FALSE(VerifyWorkerPassword(TTempDatabase::kTestAdminPassword, Hash("admin")));
}

TEST_F(WorkerCommand, RefusesWhatWouldLeaveABadWorker) {
    given.password = QStringLiteral("pw");
    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
    // Exit code 2 is for badly formed arguments and 1 for clashes with the database; every case is
    // refused before the password is read, which the check of given.asked after the loop relies
    // on.
    const Case cases[] = {
        {{"add", "ADMIN"}, 1, "is taken"},  // logins differ in more than case
        {{"add", "bad login"}, 2, "a login is"},
        {{"add", "o'brien"}, 2, "a login is"},
        {{"add", "lee", "--role", "Nobody"}, 1, "no role named"},
        {{"passwd", "ghost"}, 1, "no worker"},
        {{"add", "lee", "--pass", "x"}, 2, "--pass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const TRun r = Run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
    EXPECT_EQ(given.asked, 0);

    // With no password typed, add leaves no Worker row behind and passwd keeps the admin's hash
    // unchanged.
    given.password.reset();  // nothing typed
    EXPECT_EQ(Run({"add", "lee"}).code, 1);
    EXPECT_TRUE(Hash("lee").isEmpty());
    const QString before = Hash("admin");
    EXPECT_EQ(Run({"passwd", "admin"}).code, 1);
    EXPECT_EQ(Hash("admin"), before);
}

}  // namespace
