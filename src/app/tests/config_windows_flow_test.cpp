/*
 * Drives the workers, security roles and shifts editing flows against the store database fixture,
 * with the store's administrator logged in unless a test builds its own session. SetUp looks up
 * the administrator row and fills the shared session, WorkerCount counts rows straight from the
 * database, and Row reloads a workers flow before fetching one row by id. The prompts fixture
 * records every message and hands out queued answers, so tests reset it before a step to make
 * WasAsked see only that step. Shift tests advance the fixture's clock to get exact start and
 * finish times.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/permissions.h"
#include "app/sec_roles_flow.h"
#include "app/shifts_flow.h"
#include "app/workers_flow.h"
#include "store_fixture.h"

namespace {
// The store's administrator is logged in (the session as the login leaves it).
struct WindowsFixture : StoreFixture {
    // Filled in SetUp from the Worker row whose login is 'admin', so the fixture's store must hold
    // that row.
    int admin = 0;
    void SetUp() override {
        // The base SetUp runs first so the database exists before the query.
        StoreFixture::SetUp();
        TQuery q(co(), "select workerid from Worker where login='admin'");
        q.Open();
        admin = q.Field(0).AsInteger();
        session.workerId = admin;
        session.workerLogin = "admin";
        session.isAdmin = true;
    }
    int WorkerCount() {
        TQuery q(co(), "select count(*) from Worker");
        q.Open();
        return q.Field(0).AsInteger();
    }
    // Reloading first makes rows saved since the flow was built visible; for an id not found,
    // IndexOf gives -1 and QList::value then returns an empty map.
    QVariantMap Row(TWorkersFlow& f, int workerId) {
        f.Reload();
        return f.Workers().value(f.IndexOf(workerId));
    }
};
}  // namespace

// Accepted are ASCII letters, digits, '-', '.' and '_'; blanks, punctuation such as '@', ';' or
// quotes, and non-ASCII characters are refused. The streamed code point names the failing
// character.
TEST(WorkersLogin, FieldTakesOnlyLettersDigitsAndThreeMarks) {
    for (QChar c : QStringLiteral("AZaz09-._"))
        EXPECT_TRUE(TWorkersFlow::IsLoginChar(c)) << int(c.unicode());
    for (QChar c : QStringLiteral(" @/\\'\";:äÉ€\t*"))
        EXPECT_FALSE(TWorkersFlow::IsLoginChar(c)) << int(c.unicode());
}

TEST_F(WindowsFixture, DeletingTheLastWorkerOrTheLastAdministratorIsRefused) {
    TWorkersFlow f(co(), prompts, session);
    // The store starts with the administrator alone, so the last-worker rule refuses; once a clerk
    // exists the last-administrator rule refuses instead, and neither deletes a row.
    EXPECT_FALSE(f.Delete(admin));
    EXPECT_TRUE(prompts.WasAsked("You are trying to delete last worker from database."));
    EXPECT_EQ(WorkerCount(), 1);

    const int clerk = AddWorker("clerk", {});
    prompts.Reset();
    EXPECT_FALSE(f.Delete(admin));
    EXPECT_TRUE(
        prompts.WasAsked("This is the only one worker in database who is an administrator."));
    EXPECT_EQ(WorkerCount(), 2);

    // Another worker goes after the question, with the shifts.
    co().Execute("insert into WShift (workerid, sdate) values (:id, current_timestamp)",
                 {{"id", clerk}});
    prompts.Reset();
    // Answer queues the reply to the next question: No keeps the worker, and Yes on the second
    // call deletes.
    prompts.Answer(TModalResult::No);
    EXPECT_FALSE(f.Delete(clerk));
    EXPECT_TRUE(prompts.WasAsked("Delete worker \"clerk\"?"));
    prompts.Answer(TModalResult::Yes);
    EXPECT_TRUE(f.Delete(clerk));
    EXPECT_EQ(WorkerCount(), 1);
    EXPECT_EQ(OpenShifts(clerk), 0);
}

TEST_F(WindowsFixture, SaveAppliesTheWorkerRules) {
    TWorkersFlow f(co(), prompts, session);
    // A new worker: login required; the password is stored hashed; no admin flag by default.
    QVariantMap row = TWorkersFlow::NewRow();
    row["fname"] = "Nora";
    // A refused Save writes nothing: without a login, then without a new password, the store still
    // has one worker.
    EXPECT_FALSE(f.Save(row));
    EXPECT_TRUE(prompts.WasAsked("Login cannot be empty for worker."));
    row["login"] = "nora";
    prompts.Reset();
    EXPECT_FALSE(f.Save(row));
    EXPECT_TRUE(prompts.WasAsked("Enter a password for the new worker."));
    EXPECT_EQ(WorkerCount(), 1);
    row["newpassword"] = "n0ra-pw";
    ASSERT_TRUE(f.Save(row));
    const int nora = row["workerid"].toInt();
    ASSERT_GT(nora, 0);
    EXPECT_TRUE(VerifyWorkerPassword("n0ra-pw", StoredPwd(nora)));
    EXPECT_FALSE(StoredPwd(nora).contains("n0ra-pw"));
    EXPECT_EQ(TWorkersFlow::AdminText(Row(f, nora)["isadmin"]), "no");
    // Rows read through the flow carry no pwd field, so the stored hash is only reachable through
    // StoredPwd.
    EXPECT_FALSE(Row(f, nora).contains("pwd"));

    // Editing without a new password keeps the stored one.
    QVariantMap edit = Row(f, nora);
    edit["lname"] = "Stone";
    ASSERT_TRUE(f.Save(edit));
    EXPECT_TRUE(VerifyWorkerPassword("n0ra-pw", StoredPwd(nora)));
    EXPECT_EQ(Row(f, nora)["lname"].toString(), "Stone");

    // The last administrator keeps the flag (600), and the row shows it set again.
    prompts.Reset();
    QVariantMap adm = Row(f, admin);
    adm["isadmin"] = "0";
    EXPECT_FALSE(f.Save(adm));
    EXPECT_TRUE(prompts.WasAsked("You cannot uncheck Is Admin option for this worker."));
    // Save also puts the flag back in the caller's map, not only in the stored row.
    EXPECT_EQ(adm["isadmin"].toString(), "1");
    EXPECT_EQ(TWorkersFlow::AdminText(Row(f, admin)["isadmin"]), "yes");
}

TEST_F(WindowsFixture, OnlyAdministratorsOrPermissionOneSetAdminAndRole) {
    const int role = AddRole("Cashiers", "11;12");
    const int clerk = AddWorker("clerk", {});
    co().Execute("update Worker set iswaitress='1' where workerid=:id", {{"id", clerk}});

    TAppSession plain;
    plain.workerId = clerk;
    TWorkersFlow byClerk(co(), prompts, plain);
    EXPECT_FALSE(byClerk.CanEditAdminAndRole());
    QVariantMap row = Row(byClerk, clerk);
    row["isadmin"] = "1";
    row["secroleid"] = role;
    row["iswaitress"] = "0";
    row["city"] = "Lyon";
    // Without admin rights or permSetAdmin, Save still succeeds: the city is written while
    // isadmin, secroleid and iswaitress keep their stored values.
    ASSERT_TRUE(byClerk.Save(row));
    row = Row(byClerk, clerk);
    EXPECT_EQ(row["isadmin"].toString(), "0");
    EXPECT_TRUE(row["secroleid"].isNull());
    EXPECT_EQ(row["iswaitress"].toString(), "1");  // kept as stored
    EXPECT_EQ(row["city"].toString(), "Lyon");

    // The permission is set on plain after byClerk was built and the flow's answer changes, so the
    // flow reads the session as it is now rather than a copy taken at construction.
    plain.permissions[permSetAdmin] = true;
    EXPECT_TRUE(byClerk.CanEditAdminAndRole());
    row["secroleid"] = role;
    ASSERT_TRUE(byClerk.Save(row));
    EXPECT_EQ(Row(byClerk, clerk)["secroleid"].toInt(), role);
}

// A worker who may create workers and give roles, but is no administrator, cannot take over an
// administrator's account nor make anyone an administrator.
TEST_F(WindowsFixture, NonAdministratorCannotTouchAdministratorsOrMakeOne) {
    // The manager holds the create-workers and set-admin permissions but not the admin flag.
    const int clerk = AddWorker("clerk", HashWorkerPassword("clerk-pw"));
    const int other = AddWorker("other", HashWorkerPassword("other-pw"));
    TAppSession manager;
    manager.workerId = clerk;
    manager.permissions[permCreateWorkers] = true;
    manager.permissions[permSetAdmin] = true;
    TWorkersFlow f(co(), prompts, manager);

    // Kept to prove at the end that no refused or allowed change touched the administrator's hash.
    const QString adminPwd = StoredPwd(admin);
    struct Case {
        const char* name;
        int worker;
        std::function<void(QVariantMap&)> change;
        const char* refusal;
    };
    const Case cases[] = {
        {"admin's password", admin, [](QVariantMap& r) { r["newpassword"] = "mine"; },
         "Only an administrator can change the login, password, badge or card"},
        {"admin's login", admin, [](QVariantMap& r) { r["login"] = "boss"; },
         "Only an administrator can change the login, password, badge or card"},
        {"clear admin flag", admin, [](QVariantMap& r) { r["isadmin"] = "0"; },
         "Only an administrator can change who is an administrator."},
        {"make self admin", clerk, [](QVariantMap& r) { r["isadmin"] = "1"; },
         "Only an administrator can change who is an administrator."},
        {"new admin", 0,
         [](QVariantMap& r) {
             r["login"] = "mole";
             r["newpassword"] = "pw";
             r["isadmin"] = "1";
         },
         "Only an administrator can change who is an administrator."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.Reset();
        QVariantMap row = c.worker ? Row(f, c.worker) : TWorkersFlow::NewRow();
        c.change(row);
        EXPECT_FALSE(f.Save(row));
        EXPECT_TRUE(prompts.WasAsked(c.refusal)) << prompts.Messages().join('|').toStdString();
    }
    EXPECT_EQ(StoredPwd(admin), adminPwd);
    EXPECT_EQ(Row(f, admin)["login"].toString(), "admin");
    EXPECT_EQ(Row(f, admin)["isadmin"].toString(), "1");
    EXPECT_EQ(Row(f, clerk)["isadmin"].toString(), "0");
    // Still three, administrator, clerk and other; the refused new worker was not inserted.
    EXPECT_EQ(WorkerCount(), 3);

    prompts.Reset();
    // Badge and card stores on an administrator leave both fields empty and skip the scan
    // confirmation, and the delete is refused too.
    f.StoreBarcode(admin, "B-1");
    f.StoreCardDigest(admin, CardDigest("t1", "t2", "t3"));
    EXPECT_TRUE(Row(f, admin)["barcode"].isNull());
    EXPECT_TRUE(Row(f, admin)["msrdata"].isNull());
    EXPECT_FALSE(prompts.WasAsked("Employee Swipe Card has been successfully scanned!"));
    EXPECT_FALSE(f.Delete(admin));
    EXPECT_EQ(WorkerCount(), 3);

    // Everything else stays open to them: other workers' passwords and badges, an
    // administrator's name.
    QVariantMap row = Row(f, other);
    row["newpassword"] = "reset-pw";
    // The manager may reset another worker's password, and it is stored hashed.
    ASSERT_TRUE(f.Save(row));
    EXPECT_TRUE(VerifyWorkerPassword("reset-pw", StoredPwd(other)));
    f.StoreBarcode(other, "B-2");
    EXPECT_EQ(Row(f, other)["barcode"].toString(), "B-2");
    // Only the administrator's name changes; the hash checked next is the one saved at the start.
    row = Row(f, admin);
    row["lname"] = "Boss";
    ASSERT_TRUE(f.Save(row));
    EXPECT_EQ(StoredPwd(admin), adminPwd);
}

TEST_F(WindowsFixture, ScannedBadgeAndSwipedCardAreStoredOnTheWorker) {
    const int clerk = AddWorker("clerk", HashWorkerPassword("pw"));
    TWorkersFlow f(co(), prompts, session);
    // Run with the administrator session, so the badge and card digest are written and the card
    // store confirms with a message.
    f.StoreBarcode(clerk, "B-42");
    const QString digest = CardDigest("t1", "t2", "t3");
    f.StoreCardDigest(clerk, digest);
    EXPECT_TRUE(prompts.WasAsked("Employee Swipe Card has been successfully scanned!"));
    EXPECT_EQ(Row(f, clerk)["barcode"].toString(), "B-42");
    EXPECT_EQ(Row(f, clerk)["msrdata"].toString(), digest);

    // And they log in.
    EXPECT_EQ(flow.IdentifyWorker(TLoginMethod::Card, "STORE-1", {}, {}, digest),
              TLoginFlow::Outcome::LoggedIn);
    // The card login replaces the fixture's administrator in the shared session.
    EXPECT_EQ(session.workerId, clerk);
}

TEST_F(WindowsFixture, RolesEditorStoresTicksInIncreasingOrder) {
    TSecRolesFlow f(co(), prompts);
    // A role with a null permission value reads as DefaultPermissions, while one made by Add reads
    // as all false.
    const int legacy = AddRole("Legacy", QVariant());
    const int id = f.Add("Floor");
    f.Reload();
    ASSERT_EQ(f.Roles().size(), 3);             // after the store's own "Administrators"
    EXPECT_EQ(f.Roles()[1].secRoleId, legacy);  // key order
    EXPECT_EQ(f.PermissionsOf(legacy), DefaultPermissions());
    EXPECT_EQ(f.PermissionsOf(id), TPermissions(kPermissionCount, false));

    TPermissions p(kPermissionCount, false);
    // Ticks are stored as ascending indices joined by ';', so setting 29, 3 and 11 gives
    // "3;11;29".
    p[29] = p[3] = p[11] = true;
    f.Save(id, "Floor staff", p);
    EXPECT_EQ(*f.Roles()[f.IndexOf(id)].paramValues, "3;11;29");
    EXPECT_EQ(f.Roles()[f.IndexOf(id)].name, "Floor staff");
    EXPECT_EQ(f.PermissionsOf(id), p);

    // A worker of a deleted role gets the default permissions at the next login.
    AddWorker("floor", HashWorkerPassword("pw"), false, false, id);
    // After the delete, the floor worker's next login falls back to DefaultPermissions.
    EXPECT_TRUE(f.Delete(id));
    EXPECT_EQ(f.IndexOf(id), -1);
    ASSERT_EQ(flow.IdentifyWorker(TLoginMethod::Typed, "STORE-1", "floor", "pw"),
              TLoginFlow::Outcome::LoggedIn);
    EXPECT_EQ(session.permissions, DefaultPermissions());
}

TEST_F(WindowsFixture, ClockInTwiceShows682AndClockOutFinishesOnce) {
    // With the last argument true, the next test keeps a non-administrator to their own shifts,
    // while false leaves the workers list shown.
    TShiftsFlow f(co(), prompts, session, clock, false);
    const auto first = f.ClockIn(admin);
    EXPECT_TRUE(first.added);
    EXPECT_TRUE(prompts.Messages().isEmpty());
    // A second clock-in adds nothing, returns the open shift's id and explains why.
    const auto second = f.ClockIn(admin);
    EXPECT_FALSE(second.added);
    EXPECT_EQ(second.wshiftId, first.wshiftId);  // the open shift is selected
    EXPECT_TRUE(
        prompts.WasAsked("Cannot Clock In because the worker already has started a shift."));

    clock.Advance(8 * 3600);
    EXPECT_TRUE(f.ClockOut(first.wshiftId));
    // ClockOut returns true only for a shift still open; the finish is the clock's time, eight
    // hours after the start here.
    EXPECT_FALSE(f.ClockOut(first.wshiftId));  // already finished: nothing happens
    const auto shifts = f.ShiftsOf(admin);
    ASSERT_EQ(shifts.size(), 1);
    EXPECT_EQ(shifts[0].finish, clock.Now());
    EXPECT_EQ(shifts[0].start.secsTo(shifts[0].finish), 8 * 3600);

    clock.Advance(3600);
    // After another hour a new shift opens, and ShiftsOf lists it before the finished one.
    const auto third = f.ClockIn(admin);
    EXPECT_TRUE(third.added);
    EXPECT_EQ(f.ShiftsOf(admin).first().wshiftId, third.wshiftId);  // newest first
}

TEST_F(WindowsFixture, OnlyAdminCanSeeAllShiftsKeepsOthersToTheirOwn) {
    const int clerk = AddWorker("clerk", {});
    TAppSession plain;
    plain.workerId = clerk;
    TShiftsFlow own(co(), prompts, plain, clock, true);
    EXPECT_FALSE(own.WorkersListVisible());
    ASSERT_EQ(own.Workers().size(), 1);
    EXPECT_EQ(own.Workers()[0].login, "clerk");
    // A command for someone else acts on the own shifts.
    own.ClockIn(admin);
    EXPECT_EQ(OpenShifts(admin), 0);
    EXPECT_EQ(OpenShifts(clerk), 1);

    TShiftsFlow adminView(co(), prompts, session, clock, true);
    EXPECT_TRUE(adminView.WorkersListVisible());
    EXPECT_EQ(adminView.Workers().size(), 2);
    EXPECT_EQ(adminView.InitialWorker(), admin);
    TShiftsFlow everyone(co(), prompts, plain, clock, false);
    EXPECT_TRUE(everyone.WorkersListVisible());
}

// A store with many workers: the list is read a page at a time from the last key on, and a
// worker further down is found by reading on.
TEST_F(WindowsFixture, WorkersAreReadAPageAtATime) {
    // Ids are collected in insertion order, which the final loop expects to be the list's order.
    QList<int> ids{admin};
    for (int i = 0; i < 6; ++i) ids << AddWorker(QStringLiteral("w%1").arg(i), {});
    TWorkersFlow f(co(), prompts, session);
    f.SetPageSize(3);
    f.Reload();
    EXPECT_EQ(f.Workers().size(), 3);
    EXPECT_TRUE(f.CanFetchMore());
    // Finding index 4 needs five rows, so IndexOf reads on by whole pages: 3 + 3 gives 6 loaded.
    EXPECT_EQ(f.IndexOf(ids[4]), 4);
    EXPECT_EQ(f.Workers().size(), 6);
    // One more page brings the seventh and last row, after which nothing remains to fetch.
    f.FetchMore();
    ASSERT_EQ(f.Workers().size(), 7);
    EXPECT_FALSE(f.CanFetchMore());
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(f.Workers()[i].value("workerid").toInt(), ids[i]);
    // An id not in the table gives -1.
    EXPECT_EQ(f.IndexOf(999999), -1);
}
