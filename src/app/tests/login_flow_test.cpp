#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/permissions.h"
#include "app/workers_flow.h"
#include "core/password_lookup.h"
#include "store_fixture.h"

namespace {
using Outcome = TLoginFlow::Outcome;

const QString kCard =
    CardDigest(QStringLiteral("%B6011^ANN/SMITH^2912?"), QStringLiteral(";6011=2912?"), QString());

// Two workers with the same password (ann first), each with a badge; ann has a card.
struct LoginFixture : StoreFixture {
    int ann = 0, bob = 0;
    void SetUp() override {
        StoreFixture::SetUp();
        ann = AddWorker("ann", HashWorkerPassword("same"), false, true, {}, "B-100", kCard);
        bob = AddWorker("bob", HashWorkerPassword("same"), false, false, {}, "B-200");
    }
};
}  // namespace

TEST(CardDigest, IsBase64OfTheMd5OfTheThreeTracks) {
    // MD5("abc") = 900150983cd24fb0d6963f7d28e17f72
    EXPECT_EQ(CardDigest("a", "b", "c"), QStringLiteral("kAFQmDzST7DWlj99KOF/cg=="));
    EXPECT_EQ(CardDigest("ab", "", "c"), CardDigest("a", "b", "c"));
    EXPECT_NE(CardDigest("a", "b", "d"), CardDigest("a", "b", "c"));
}

TEST_F(LoginFixture, EveryLoginModeFindsItsWorkerOrSaysWhy) {
    struct Case {
        const char* what;
        TLoginMethod method;
        bool passwordOnly;
        QString user, password, scanned;
        Outcome outcome;
        QString who;      // login of the worker who is in, empty for none
        QString message;  // part of the message shown, empty for none
    };
    const Case cases[] = {
        {"name and password",
         TLoginMethod::Typed,
         false,
         "admin",
         "s3cret!",
         {},
         Outcome::LoggedIn,
         "admin",
         {}},
        {"unknown name",
         TLoginMethod::Typed,
         false,
         "nobody",
         "s3cret!",
         {},
         Outcome::UnknownWorker,
         {},
         "UserName is incorrect!"},
        {"name compared exactly (case)",
         TLoginMethod::Typed,
         false,
         "Admin",
         "s3cret!",
         {},
         Outcome::UnknownWorker,
         {},
         "UserName is incorrect!"},
        {"name compared exactly (trailing blank)",
         TLoginMethod::Typed,
         false,
         "admin ",
         "s3cret!",
         {},
         Outcome::UnknownWorker,
         {},
         "UserName is incorrect!"},
        {"wrong password",
         TLoginMethod::Typed,
         false,
         "admin",
         "wrong",
         {},
         Outcome::WrongPassword,
         {},
         "Password is incorrect!"},
        {"empty password",
         TLoginMethod::Typed,
         false,
         "admin",
         "",
         {},
         Outcome::WrongPassword,
         {},
         "Password is incorrect!"},
        {"password only: the first worker with it",
         TLoginMethod::Typed,
         true,
         {},
         "same",
         {},
         Outcome::LoggedIn,
         "ann",
         {}},
        {"password only: unknown password",
         TLoginMethod::Typed,
         true,
         {},
         "nope",
         {},
         Outcome::WrongPassword,
         {},
         "Password is incorrect!"},
        {"badge", TLoginMethod::Barcode, false, {}, {}, "B-200", Outcome::LoggedIn, "bob", {}},
        {"unknown badge",
         TLoginMethod::Barcode,
         false,
         {},
         {},
         "B-999",
         Outcome::UnknownWorker,
         {},
         "No worker has this badge."},
        {"empty badge",
         TLoginMethod::Barcode,
         false,
         {},
         {},
         {},
         Outcome::UnknownWorker,
         {},
         "No worker has this badge."},
        {"card", TLoginMethod::Card, false, {}, {}, kCard, Outcome::LoggedIn, "ann", {}},
        {"unknown card",
         TLoginMethod::Card,
         false,
         {},
         {},
         CardDigest("x", "y", "z"),
         Outcome::UnknownWorker,
         {},
         "No worker has this card."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.Reset();
        session.LogOff();
        flow.SetPasswordOnly(c.passwordOnly);
        EXPECT_EQ(flow.IdentifyWorker(c.method, "STORE-1", c.user, c.password, c.scanned),
                  c.outcome);
        EXPECT_EQ(session.workerLogin, c.who);
        if (c.message.isEmpty())
            EXPECT_TRUE(prompts.Messages().isEmpty()) << prompts.Messages().join('|').toStdString();
        else
            EXPECT_TRUE(prompts.WasAsked(c.message)) << prompts.Messages().join('|').toStdString();
    }
}

TEST_F(LoginFixture, LoginRegistersTheWorkstationAndFillsTheFlags) {
    ASSERT_EQ(flow.Login("STORE-1", "ann", "same"), Outcome::LoggedIn);
    EXPECT_EQ(session.workerId, ann);
    EXPECT_TRUE(session.isCashier);
    EXPECT_FALSE(session.isAdmin);
    EXPECT_GT(session.workstationId, 0);
    EXPECT_EQ(session.stockLocId, 1);
    EXPECT_TRUE(session.clockInPending);  // no clock-in question without AutoClockIn
    TQuery& workers = dm.Query("qryWorkers");
    ASSERT_FALSE(workers.Eof());
    EXPECT_EQ(workers.FieldByName("workerid").AsInteger(), ann);
}

TEST_F(LoginFixture, ConnectAndSchemaFailuresKeepTheLoginOpen) {
    EXPECT_EQ(flow.Login("OTHER", "admin", "s3cret!"), Outcome::ConnectFailed);
    EXPECT_TRUE(prompts.WasAsked("Database certificate not found."));
    EXPECT_FALSE(session.LoggedIn());

    co().Execute("update DbInfo set val='89' where param='version'");
    EXPECT_EQ(flow.Login("STORE-1", "admin", "s3cret!"), Outcome::WrongSchema);
    EXPECT_FALSE(session.LoggedIn());

    // The schema step can be replaced (the upgrade at login) and is then what decides.
    int checks = 0;
    flow.SetSchemaCheck([&checks](TfrmDM&, IPrompts&) {
        ++checks;
        return true;
    });
    EXPECT_EQ(flow.Login("STORE-1", "admin", "s3cret!"), Outcome::LoggedIn);
    EXPECT_EQ(checks, 1);
}

TEST_F(LoginFixture, PlainPasswordLogsInOnceAndIsThenStoredHashed) {
    const int old = AddWorker("olde", "plain-pw");
    EXPECT_EQ(flow.Login("STORE-1", "olde", "wrong"), Outcome::WrongPassword);
    EXPECT_EQ(StoredPwd(old), "plain-pw");  // a failed login changes nothing

    ASSERT_EQ(flow.Login("STORE-1", "olde", "plain-pw"), Outcome::LoggedIn);
    const QString stored = StoredPwd(old);
    EXPECT_TRUE(stored.startsWith("$argon2id$")) << stored.toStdString();
    EXPECT_TRUE(VerifyWorkerPassword("plain-pw", stored));

    session.LogOff();
    EXPECT_EQ(flow.Login("STORE-1", "olde", "plain-pw"), Outcome::LoggedIn);
    EXPECT_EQ(StoredPwd(old), stored);  // a current hash is left alone
}

TEST_F(LoginFixture, PermissionsComeFromTheRoleWithNullEmptyAndMissingApart) {
    const int orders = AddRole("Orders only", "11;12");
    const int nullRole = AddRole("No value", QVariant());
    const int emptyRole = AddRole("Nothing", "");
    const int everything = AddRole("All", EncodePermissions(TPermissions(kPermissionCount, true)));
    struct Case {
        const char* login;
        QVariant role;
        TPermissions expected;
    };
    TPermissions ordersOnly(kPermissionCount, false);
    ordersOnly[11] = ordersOnly[12] = true;
    const Case cases[] = {
        // Logged in one after the other: nothing of the previous worker stays.
        {"full", everything, TPermissions(kPermissionCount, true)},
        {"orders", orders, ordersOnly},
        {"nullrole", nullRole, DefaultPermissions()},
        {"full2", everything, TPermissions(kPermissionCount, true)},
        {"emptyrole", emptyRole, TPermissions(kPermissionCount, false)},
        {"norole", QVariant(), TPermissions(kPermissionCount, false)},
        {"ghostrole", 9999, DefaultPermissions()},
    };
    for (const Case& c : cases) AddWorker(c.login, HashWorkerPassword("pw"), false, false, c.role);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        ASSERT_EQ(flow.IdentifyWorker(TLoginMethod::Typed, "STORE-1", c.login, "pw"),
                  Outcome::LoggedIn);
        EXPECT_EQ(session.permissions, c.expected);
    }
    // The role with only 11 and 12 shows New Order and Orders but not Clients or Shifts.
    ASSERT_EQ(flow.IdentifyWorker(TLoginMethod::Typed, "STORE-1", "orders", "pw"),
              Outcome::LoggedIn);
    EXPECT_TRUE(session.Can(permNewOrder) && session.Can(permOrders));
    EXPECT_FALSE(session.Can(permClients) || session.Can(permShifts));
}

TEST_F(LoginFixture, ClockInIsOfferedOnceAndClockOutAtLogOff) {
    questions.SetOptions({true, true});

    // Login: "ann, You did not yet clock in ..." - Yes opens a shift at the clock's time.
    prompts.Answer(TModalResult::Yes);
    ASSERT_EQ(flow.Login("STORE-1", "ann", "same"), Outcome::LoggedIn);
    EXPECT_TRUE(prompts.WasAsked("ann, You did not yet clock in, would you like to clock in?"));
    EXPECT_FALSE(session.clockInPending);
    EXPECT_EQ(OpenShifts(ann), 1);
    TQuery q(co(), "select sdate from WShift where workerid=:id");
    q.SetParam("id", ann);
    q.Open();
    EXPECT_EQ(q.FieldByName("sdate").AsDateTime(), clock.Now());

    // Log off, answering No: the shift stays open; the next login asks nothing about clock in.
    prompts.Reset();
    prompts.Answer(TModalResult::No);
    flow.BeforeLogOffLogin();
    EXPECT_TRUE(prompts.WasAsked("ann, Would you like to clock out?"));
    EXPECT_EQ(OpenShifts(ann), 1);
    prompts.Reset();
    ASSERT_EQ(flow.Login("STORE-1", "ann", "same"), Outcome::LoggedIn);
    EXPECT_TRUE(prompts.Questions().isEmpty());

    // Log off with Yes: the shift is closed at the clock's time.
    clock.Advance(3600);
    prompts.Answer(TModalResult::Yes);
    flow.BeforeLogOffLogin();
    EXPECT_EQ(OpenShifts(ann), 0);

    // Another login, answered No: no shift, the question is not repeated before the first item.
    prompts.Reset();
    ASSERT_EQ(flow.Login("STORE-1", "bob", "same"), Outcome::LoggedIn);
    EXPECT_EQ(prompts.Questions().size(), 1);
    questions.AskClockIn();
    EXPECT_EQ(prompts.Questions().size(), 1);
    EXPECT_EQ(OpenShifts(bob), 0);
}

TEST_F(LoginFixture, BeginCashIsAskedOfCashiersAfterClockingIn) {
    questions.SetOptions({true, false});
    int entered = 0;
    bool alreadyEntered = false;
    questions.SetCashDrawerHooks({[&] { return alreadyEntered; }, [&] { ++entered; }, {}, {}});

    prompts.Answer(TModalResult::Yes);  // clock in
    prompts.Answer(TModalResult::Yes);  // begin cash
    ASSERT_EQ(flow.Login("STORE-1", "ann", "same"), Outcome::LoggedIn);
    EXPECT_TRUE(prompts.WasAsked("ann, Would you like to enter begin cash drawer?"));
    EXPECT_EQ(entered, 1);

    // Not a cashier: clocked in, no begin-cash question.
    prompts.Reset();
    prompts.Answer(TModalResult::Yes);
    ASSERT_EQ(flow.Login("STORE-1", "bob", "same"), Outcome::LoggedIn);
    EXPECT_EQ(OpenShifts(bob), 1);
    EXPECT_FALSE(prompts.WasAsked("begin cash"));
    EXPECT_EQ(entered, 1);
}

// Password-only login through this workstation's tags: each typed login and each password set
// in the workers window fills them; a password changed at another workstation (the tag is then
// stale) still logs in, and the old one no longer does.
TEST_F(LoginFixture, PasswordOnlyLoginThroughTagsFollowsPasswordChanges) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TPasswordTags tags(dir.path() + u'/');
    flow.SetPasswordTags(&tags);
    flow.SetPasswordOnly(true);
    const int cy = AddWorker("cy", HashWorkerPassword("cy-pw"));
    ASSERT_EQ(flow.IdentifyWorker(TLoginMethod::Typed, "STORE-1", {}, "cy-pw"), Outcome::LoggedIn);
    EXPECT_EQ(tags.Check(cy, StoredPwd(cy), "cy-pw"), TPasswordTags::TMatch::Match);

    // Changed elsewhere: the tag is stale, the new password is checked the slow way.
    co().Execute("update Worker set pwd=:pwd where workerid=:id",
                 {{"pwd", HashWorkerPassword("cy-new")}, {"id", cy}});
    EXPECT_EQ(flow.IdentifyWorker(TLoginMethod::Typed, "STORE-1", {}, "cy-pw"),
              Outcome::WrongPassword);
    EXPECT_EQ(flow.IdentifyWorker(TLoginMethod::Typed, "STORE-1", {}, "cy-new"), Outcome::LoggedIn);
    EXPECT_EQ(session.workerId, cy);

    // Set in the workers window here: tagged at once.
    TWorkersFlow workers(co(), prompts, session);
    workers.SetPasswordTags(&tags);
    session.isAdmin = true;
    workers.Reload();
    QVariantMap row = workers.Workers().value(workers.IndexOf(cy));
    row["newpassword"] = "cy-third";
    ASSERT_TRUE(workers.Save(row));
    EXPECT_EQ(tags.Check(cy, StoredPwd(cy), "cy-third"), TPasswordTags::TMatch::Match);
    EXPECT_EQ(flow.IdentifyWorker(TLoginMethod::Typed, "STORE-1", {}, "cy-third"),
              Outcome::LoggedIn);

    // A user-name login fills the tag too.
    const int dee = AddWorker("dee", HashWorkerPassword("dee-pw"));
    flow.SetPasswordOnly(false);
    ASSERT_EQ(flow.Login("STORE-1", "dee", "dee-pw"), Outcome::LoggedIn);
    EXPECT_EQ(tags.Check(dee, StoredPwd(dee), "dee-pw"), TPasswordTags::TMatch::Match);
}
