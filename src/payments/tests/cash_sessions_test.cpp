// Till sessions and End of Day on a store: begin cash, the count of a till, its reconciliation
// and the closing of the day, with the worker's answers scripted.
#include <gtest/gtest.h>

#include <QThread>
#include <thread>

#include "cash_sessions_fixture.h"
#include "data/db_transaction.h"
#include "data/schema.h"
#include "support/temp_database.h"

namespace {

struct CashSessions : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TCashRows rows{db.Connection()};
    TScriptedCash till{db.Connection(), 7};

    int MediaRows(const QString& where = QStringLiteral("1=1")) {
        return rows.Int("select count(*) from ZMediaCount where " + where);
    }
};

TEST_F(CashSessions, BeginCashIsEnteredOncePerSessionAndPrefilledWithWhatWasLeft) {
    till.beginCash = {100};
    EXPECT_TRUE(till.sessions.EnterBeginCash());
    ASSERT_EQ(till.prefills.size(), 1);
    EXPECT_FALSE(till.prefills[0].has_value()) << "nothing was left before the first session";
    EXPECT_TRUE(till.sessions.BeginCashEntered());

    EXPECT_FALSE(till.sessions.EnterBeginCash());
    EXPECT_TRUE(till.prompts.WasAsked("Cash count was already entered."));
    EXPECT_EQ(MediaRows(), 1);

    // Reconciled with 40.00 left in the till: the next session starts from it.
    rows.Sale(7, kCash, 50);
    till.counts[kCash] = {150};
    till.leaves[kCash] = 40;
    till.prompts.Answer(TModalResult::Yes);
    ASSERT_GT(till.sessions.ReconcileDrawer(), 0)
        << till.prompts.Messages().join('|').toStdString();
    EXPECT_FALSE(till.sessions.BeginCashEntered());
    till.beginCash = {40};
    EXPECT_TRUE(till.sessions.EnterBeginCash());
    ASSERT_EQ(till.prefills.size(), 2);
    EXPECT_EQ(till.prefills[1], std::optional<double>(40));

    // A worker's change apron is never prefilled from the workstation's drawer.
    TScriptedCash apron(db.Connection(), 7, 2);
    apron.settings.tillLocation = kTillIsWorker;
    apron.beginCash = {25};
    EXPECT_TRUE(apron.sessions.EnterBeginCash());
    EXPECT_EQ(apron.prefills, QList<std::optional<double>>{std::nullopt});
}

TEST_F(CashSessions, RefusalsBeforeCounting) {
    // Nothing to count.
    EXPECT_EQ(till.sessions.ReconcileDrawer(), 0);
    EXPECT_TRUE(till.prompts.WasAsked("Nothing to reconcile."));

    // An order still open at this till.
    const int open = rows.Order(7, 5, 0);
    rows.Payment(open, kCash, 5, 7, 0);
    rows.Sale(7, kCash, 10);
    EXPECT_EQ(till.sessions.ReconcileDrawer(), 0);
    EXPECT_TRUE(till.prompts.WasAsked("There are some open orders."));
    EXPECT_TRUE(till.shown.isEmpty());

    // A worker who is neither cashier nor administrator.
    TScriptedCash clerk(db.Connection(), 8);
    clerk.worker.isCashier = false;
    EXPECT_EQ(clerk.sessions.ReconcileDrawer(), 0);
    EXPECT_FALSE(clerk.sessions.EnterBeginCash());
    EXPECT_EQ(clerk.sessions.EndOfDay(), 0);
    EXPECT_EQ(clerk.prompts.Messages().size(), 3);
    EXPECT_TRUE(clerk.prompts.WasAsked("You have no right to"));

    // No cash method.
    db.Connection().Execute("update PayOption set mediatype=2 where mediatype=1");
    EXPECT_FALSE(till.sessions.EnterBeginCash());
    EXPECT_TRUE(till.prompts.WasAsked("Cash media is not defined as a payment method."));
}

// Begin 100.00 and cash sales of 50.00: the count is compared with 150.00.
TEST_F(CashSessions, ACountThatDiffersIsConfirmed) {
    struct TCase {
        const char* name;
        std::deque<double> counts;
        QList<TModalResult> answers;  // to "does not match"
        double stored;
    };
    const QList<TCase> cases = {
        {"exact", {150}, {}, 150},
        {"short, confirmed", {149.99}, {TModalResult::Yes}, 149.99},
        {"short, counted again", {149.99, 150.5}, {TModalResult::No, TModalResult::Yes}, 150.5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDatabase fresh{TTempDatabase::Store::Plain};
        TCashRows r{fresh.Connection()};
        TScriptedCash t{fresh.Connection(), 7};
        t.beginCash = {100};
        ASSERT_TRUE(t.sessions.EnterBeginCash());
        r.Sale(7, kCash, 20);
        r.Sale(7, kCash, 30);
        t.counts[kCash] = c.counts;
        for (TModalResult a : c.answers) t.prompts.Answer(a);
        t.prompts.Answer(TModalResult::Yes);  // "System will now reconcile."
        const int drawer = t.sessions.ReconcileDrawer();
        ASSERT_GT(drawer, 0) << t.prompts.Messages().join('|').toStdString();
        EXPECT_EQ(t.prompts.Questions().size(), c.answers.size() + 2);  // and "Done!"
        ASSERT_EQ(t.shown.size(), 1);
        EXPECT_DOUBLE_EQ(t.shown[0].begin, 100);
        EXPECT_FALSE(t.shown[0].beginEditable);
        EXPECT_DOUBLE_EQ(t.shown[0].realNet, 50);
        EXPECT_EQ(r.Int("select count(*) from ZMediaCount"), 1) << "the begin cash row is counted";
        EXPECT_DOUBLE_EQ(
            r.Scalar("select zcount from ZMediaCount where zdrawerid=:d", {{"d", drawer}})
                .toDouble(),
            c.stored);
        EXPECT_EQ(t.drawerZOuts, QList<int>{drawer});
    }
}

TEST_F(CashSessions, CancelledOrRefusedCountsStoreNothingAndKeepTheBeginCash) {
    till.beginCash = {100};
    ASSERT_TRUE(till.sessions.EnterBeginCash());
    rows.Sale(7, kCash, 50);
    rows.Sale(7, kCheck, 12.5);

    // Cash counted, then the check form cancelled.
    till.counts[kCash] = {150};
    EXPECT_EQ(till.sessions.ReconcileDrawer(), 0);
    EXPECT_TRUE(till.prompts.WasAsked("Reconciliation has been canceled."));
    // Both counted, then "No".
    till.counts[kCash] = {150};
    till.counts[kCheck] = {12.5};
    till.prompts.Answer(TModalResult::No);
    EXPECT_EQ(till.sessions.ReconcileDrawer(), 0);
    EXPECT_TRUE(till.prompts.WasAsked("Media counts have been canceled."));
    EXPECT_EQ(MediaRows(), 1);
    EXPECT_EQ(MediaRows("zcount is null and zbegin=100"), 1) << "the begin cash stays";
    EXPECT_TRUE(till.sessions.BeginCashEntered());
    EXPECT_EQ(rows.Int("select count(*) from OrderPmnt where status=1"), 2);

    // Counted for real: one row per method, the begin cash row completed.
    till.counts[kCash] = {150};
    till.counts[kCheck] = {12.5};
    till.prompts.Answer(TModalResult::Yes);
    const int drawer = till.sessions.ReconcileDrawer();
    ASSERT_GT(drawer, 0);
    EXPECT_EQ(MediaRows(), 2);
    EXPECT_DOUBLE_EQ(rows.Scalar("select sum(zcount) from ZMediaCount").toDouble(), 162.5);
    EXPECT_EQ(MediaRows("zdrawerid is null"), 0);
    EXPECT_EQ(
        rows.Int("select count(*) from OrderPmnt where status=2 and zdrawerid=:d", {{"d", drawer}}),
        2);
    EXPECT_EQ(rows.Int("select count(*) from SOrder where status=2"), 2);
}

TEST_F(CashSessions, AnOnlyCardDayNeverLocksTheTill) {
    till.beginCash = {100, 80};
    ASSERT_TRUE(till.sessions.EnterBeginCash());
    rows.Sale(7, kCard, 30);
    till.counts[kCash] = {100};
    till.prompts.Answer(TModalResult::Yes);
    const int drawer = till.sessions.ReconcileDrawer();
    ASSERT_GT(drawer, 0) << till.prompts.Messages().join('|').toStdString();
    // The card is not counted, yet reconciled; the cash in the till was counted.
    ASSERT_EQ(till.shown.size(), 1);
    EXPECT_EQ(till.shown[0].payOptionId, kCash);
    EXPECT_EQ(rows.Int("select status from OrderPmnt"), 2);
    EXPECT_FALSE(till.sessions.BeginCashEntered());
    EXPECT_TRUE(till.sessions.EnterBeginCash()) << till.prompts.Messages().join('|').toStdString();
    EXPECT_EQ(MediaRows("zdrawerid is null"), 1);
}

TEST_F(CashSessions, ThePaymentsCountedAreExactlyThoseReconciled) {
    const int order = rows.Sale(7, kCash, 50);
    // A sale closed at this till while the worker counts stays for the next reconciliation.
    int late = 0;
    till.beforeCount = [&] { late = rows.Sale(7, kCash, 9); };
    till.counts[kCash] = {50};
    till.prompts.Answer(TModalResult::Yes);
    const int drawer = till.sessions.ReconcileDrawer();
    ASSERT_GT(drawer, 0);
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:o", {{"o", order}}), 2);
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:o", {{"o", late}}), 1);
    EXPECT_EQ(rows.Int("select count(*) from OrderPmnt where status=1"), 1);

    // A counted order reopened meanwhile: nothing is reconciled, the worker counts again.
    till.beforeCount = [&] {
        db.Connection().Execute("update OrderPmnt set status=0 where orderid=:o", {{"o", late}});
    };
    till.counts[kCash] = {9};
    till.prompts.Answer(TModalResult::Yes);
    EXPECT_EQ(till.sessions.ReconcileDrawer(), 0);
    EXPECT_TRUE(till.prompts.WasAsked("There are some open orders."));
    EXPECT_EQ(rows.Int("select count(*) from ZDrawer"), 1);
    EXPECT_EQ(MediaRows(), 1);
}

TEST_F(CashSessions, AnOrderPaidAtTwoTillsIsReconciledWithTheSecond) {
    const int order = rows.Order(7, 30);
    rows.Payment(order, kCard, 10, 7);
    rows.Payment(order, kCard, 20, 8);
    TScriptedCash other(db.Connection(), 8);
    till.prompts.Answer(TModalResult::Yes);
    const int first = till.sessions.ReconcileDrawer();
    ASSERT_GT(first, 0);
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:o", {{"o", order}}), 1);
    other.prompts.Answer(TModalResult::Yes);
    const int second = other.sessions.ReconcileDrawer();
    ASSERT_GT(second, 0);
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:o", {{"o", order}}), 2);
}

TEST_F(CashSessions, EndOfDayClosesEveryDrawerOnceAllIsReconciled) {
    till.beginCash = {100};
    ASSERT_TRUE(till.sessions.EnterBeginCash());
    rows.Sale(7, kCash, 50);
    const int waiting = rows.Sale(8, kCard, 5);
    const int waitingNo = rows.Int("select orderno from SOrder where orderid=:o", {{"o", waiting}});

    till.counts[kCash] = {150};
    till.prompts.Answer(TModalResult::Yes);
    const int drawer = till.sessions.ReconcileDrawer();
    ASSERT_GT(drawer, 0);

    // Workstation 8 has not reconciled: the day stays open, its order is named.
    EXPECT_EQ(till.sessions.EndOfDay(), 0);
    EXPECT_TRUE(till.prompts.WasAsked("See orders with numbers: " + QString::number(waitingNo)));
    TScriptedCash other(db.Connection(), 8);
    other.prompts.Answer(TModalResult::Yes);
    ASSERT_GT(other.sessions.ReconcileDrawer(), 0);
    // The next session's begin cash, entered before the day closes, is not part of it.
    till.beginCash = {60};
    ASSERT_TRUE(till.sessions.EnterBeginCash());

    // Cancel changes nothing.
    till.closeDay = false;
    EXPECT_EQ(till.sessions.EndOfDay(), 0);
    EXPECT_EQ(rows.Int("select count(*) from ZSite"), 0);

    till.closeDay = true;
    till.settings.showBackupDataOption = false;
    const int site = till.sessions.EndOfDay();
    ASSERT_GT(site, 0);
    EXPECT_FALSE(till.endOfDayShown.showBackup);
    EXPECT_EQ(till.backups, 1) << "a hidden backup box stays ticked";
    EXPECT_EQ(till.siteZOuts, QList<int>{site});
    EXPECT_EQ(rows.Int("select count(*) from ZDrawer where zsiteid=:s", {{"s", site}}), 2);
    EXPECT_EQ(
        rows.Int("select count(*) from OrderPmnt where status=3 and zsiteid=:s", {{"s", site}}), 2);
    EXPECT_EQ(rows.Int("select count(*) from SOrder where status=3 and zsiteid=:s", {{"s", site}}),
              2);
    EXPECT_EQ(MediaRows("zsiteid is null"), 1);
    EXPECT_TRUE(till.sessions.BeginCashEntered());
}

// The day's payments are stamped drawer by drawer in lists of drawers; a busy store with
// many reconciliations closes every one of them, and a payment of an earlier day keeps its day.
TEST_F(CashSessions, EndOfDayStampsThePaymentsOfEveryDrawerOfTheDay) {
    const auto insert = [&](const char* sql, const QVariantMap& params = {}) {
        TQuery q(db.Connection(), sql);
        for (auto it = params.begin(); it != params.end(); ++it) q.Param(it.key(), it.value());
        q.ExecSQL();
        return q.Field(0).AsInteger();
    };
    const int earlierDay = insert(
        "insert into ZSite (workerid, sdate) values (1, current_timestamp) returning zsiteid");
    const int earlierDrawer = insert(
        "insert into ZDrawer (workstationid, workerid, sdate, zsiteid) values (7, 1, "
        "current_timestamp, :s) returning zdrawerid",
        {{"s", earlierDay}});
    const int old = rows.Order(7, 3, 3);
    rows.co.Execute(
        "update OrderPmnt set zdrawerid=:d, zsiteid=:s where orderpmntid=:p",
        {{"d", earlierDrawer}, {"s", earlierDay}, {"p", rows.Payment(old, kCash, 3, 7, 3)}});

    constexpr int kDrawers = 205;
    for (int i = 0; i < kDrawers; ++i) {
        const int drawer = insert(
            "insert into ZDrawer (workstationid, workerid, sdate) values (7, 1, "
            "current_timestamp) returning zdrawerid");
        const int order = rows.Order(7, 2, 2);
        rows.co.Execute("update OrderPmnt set zdrawerid=:d where orderpmntid in (:a, :b)",
                        {{"d", drawer},
                         {"a", rows.Payment(order, kCash, 1, 7, 2)},
                         {"b", rows.Payment(order, kCard, 1, 7, 2)}});
    }

    const int site = till.sessions.EndOfDay();
    ASSERT_GT(site, 0);
    EXPECT_EQ(
        rows.Int("select count(*) from OrderPmnt where status=3 and zsiteid=:s", {{"s", site}}),
        2 * kDrawers);
    EXPECT_EQ(rows.Int("select count(*) from OrderPmnt where status<>3 or zsiteid is null"), 0);
    EXPECT_EQ(rows.Int("select count(*) from SOrder where zsiteid=:s", {{"s", site}}), kDrawers);
    EXPECT_EQ(rows.Int("select count(*) from OrderPmnt where zsiteid=:s", {{"s", earlierDay}}), 1);
}

TEST_F(CashSessions, MediaCountReadsWholeCounts) {
    TMediaCount m({100, 0.5, 0.05}, 2);
    m.SetCountText(0, "2");
    m.SetCountText(1, "3");
    m.SetCountText(2, "1.5");  // not a whole number: 0
    EXPECT_DOUBLE_EQ(m.RowTotal(1), 1.5);
    EXPECT_EQ(m.Count(2), 0);
    EXPECT_DOUBLE_EQ(m.Total(), 201.5);
    m.SetCountText(2, "7");
    EXPECT_DOUBLE_EQ(m.Total(), 201.85);
}

// Two workstations on the server: a reconciliation of one till from two places, and End of
// Day against a reconciliation that is still writing. Each waits for the other's lock and then
// checks again what it found before.
TEST(CashSessionsServer, TwoWorkstationsNeverCountOrCloseTwice) {
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
    TTempDatabase db(*server);
    BuildStoreDatabase(db.Connection(), {false, "admin-pw-1"});
    std::unique_ptr<TFbConnection> other = db.OpenAnother();
    TCashRows rows{db.Connection()};

    // One worker's change apron, counted at workstations 1 and 2 at once.
    TScriptedCash a(db.Connection(), 1), b(*other, 2);
    for (TScriptedCash* t : {&a, &b}) t->settings.tillLocation = kTillIsWorker;
    rows.Sale(1, kCash, 50);
    rows.Sale(2, kCash, 25);
    a.counts[kCash] = {75};
    b.counts[kCash] = {75};
    a.prompts.Answer(TModalResult::Yes);
    b.prompts.Answer(TModalResult::Yes);

    // b has counted and writes; a holds the lock meanwhile, as a reconciliation that is
    // committing would.
    std::optional<TFbTransaction> held;
    held.emplace(db.Connection());
    TCashSessions::TakeEndOfDayLock(db.Connection());
    int bDrawer = -1;
    std::thread tb([&] { bDrawer = b.sessions.ReconcileDrawer(); });
    QThread::msleep(400);
    EXPECT_EQ(bDrawer, -1) << "b waits for the lock";
    held->Rollback();
    held.reset();
    tb.join();
    ASSERT_GT(bDrawer, 0) << b.prompts.Messages().join('|').toStdString();

    // a, starting once b is done, finds nothing left.
    EXPECT_EQ(a.sessions.ReconcileDrawer(), 0);
    EXPECT_TRUE(a.prompts.WasAsked("Nothing to reconcile."));
    EXPECT_EQ(rows.Int("select count(*) from ZDrawer"), 1);
    EXPECT_EQ(rows.Int("select count(*) from ZMediaCount"), 1);

    // a's count started before b's reconciliation: the same payments, counted twice by the
    // worker, are reconciled once.
    rows.Sale(1, kCash, 10);
    a.counts[kCash] = {10};
    b.counts[kCash] = {10};
    a.prompts.Answer(TModalResult::Yes);
    b.prompts.Answer(TModalResult::Yes);
    // While a's worker counts, b reconciles the same payments.
    a.beforeCount = [&] { bDrawer = b.sessions.ReconcileDrawer(); };
    const int aDrawer = a.sessions.ReconcileDrawer();
    EXPECT_GT(bDrawer, 0);
    EXPECT_EQ(aDrawer, 0);
    EXPECT_TRUE(a.prompts.WasAsked("changed while they were being counted"));
    EXPECT_EQ(rows.Int("select count(*) from ZDrawer"), 2);
    EXPECT_EQ(rows.Int("select count(*) from ZMediaCount"), 2);

    // End of Day found everything reconciled; a sale closed before its lock is taken keeps
    // the day open.
    TScriptedCash a2(db.Connection(), 1);
    held.emplace(*other);
    TCashSessions::TakeEndOfDayLock(*other);
    int site = -1;
    std::thread te([&] { site = a2.sessions.EndOfDay(); });
    QThread::msleep(400);
    EXPECT_EQ(site, -1);
    const int late = other->Execute(
        "insert into OrderPmnt (orderid, paidforid, payoptionid, net, status, workstationid, "
        "workerid) values ((select max(orderid) from SOrder), 0, 1, 3, 1, 2, 1)");
    EXPECT_EQ(late, 1);
    held->Commit();
    held.reset();
    te.join();
    EXPECT_EQ(site, 0);
    EXPECT_TRUE(a2.prompts.WasAsked("There are some open or closed orders."));
    EXPECT_EQ(rows.Int("select count(*) from ZSite"), 0);
    EXPECT_EQ(rows.Int("select count(*) from OrderPmnt where status=3"), 0);
}

}  // namespace
