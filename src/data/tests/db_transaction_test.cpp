// InTransaction on embedded Firebird: commit, rollback, savepoints when nested, and trying again
// after a lost race, with a real second connection where the engine can show one.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>

#include "data/db_transaction.h"
#include "support/temp_database.h"

namespace {

EDatabaseError LostRace() {
    return EDatabaseError(QStringLiteral("lock conflict on no wait transaction"), -913,
                          FbError::kLockConflict);
}

class DbTransaction : public ::testing::Test {
protected:
    void SetUp() override { co.ExecuteDirect("create table t (id integer not null primary key)"); }

    void Insert(int id) { co.Execute("insert into t (id) values (:id)", {{"id", id}}); }

    // The ids committed, as a second workstation sees them.
    QList<int> Committed() {
        TQuery q(*other, "select id from t order by id");
        q.Open();
        QList<int> ids;
        for (; !q.Eof(); q.Next()) ids.append(q.Field(0).AsInteger());
        return ids;
    }

    TTempDatabase db;
    TFbConnection& co = db.Connection();
    std::unique_ptr<TFbConnection> other = db.OpenAnother();
};

TEST_F(DbTransaction, CommitsWhatTheBodyDidAndReturnsItsValue) {
    int commits = 0;
    TTxOptions counted;
    counted.onCommit = [&] { ++commits; };
    const QString value = InTransaction(
        co,
        [&] {
            Insert(1);
            Insert(2);
            EXPECT_TRUE(Committed().isEmpty());  // not before the body is done
            return QStringLiteral("done");
        },
        counted);
    EXPECT_EQ(value, "done");
    InTransaction(
        co, [&] { Insert(3); }, counted);
    EXPECT_EQ(Committed(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(commits, 2);
    EXPECT_FALSE(co.InTransaction());
}

TEST_F(DbTransaction, RollsBackWhenTheBodyThrows) {
    EXPECT_THROW(InTransaction(co,
                               [&] {
                                   Insert(1);
                                   throw std::runtime_error("stop");
                               }),
                 std::runtime_error);
    // A database error is passed on as it came.
    try {
        InTransaction(co, [&] {
            Insert(2);
            Insert(2);
        });
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(IsDuplicateKey(e)) << e.GdsCode();
    }
    EXPECT_TRUE(Committed().isEmpty());
    EXPECT_FALSE(co.InTransaction());
}

// A nested failure undoes only its own part; what the outer body did before and after it is
// committed with it. The same holds inside a transaction the caller started by hand.
TEST_F(DbTransaction, NestedLevelIsASavepoint) {
    auto body = [&](int base) {
        Insert(base + 1);
        EXPECT_THROW(InTransaction(co,
                                   [&] {
                                       Insert(base + 2);
                                       InTransaction(co, [&] { Insert(base + 3); });
                                       throw std::runtime_error("inner fails");
                                   }),
                     std::runtime_error);
        const int inner = InTransaction(co, [&] {
            Insert(base + 4);
            return base + 4;
        });
        EXPECT_TRUE(co.InTransaction());  // a nested level leaves the transaction open
        Insert(base + 5);
        return inner;
    };
    EXPECT_EQ(InTransaction(co, [&] { return body(0); }), 4);
    {
        TFbTransaction tr(co);
        EXPECT_EQ(InTransaction(co, [&] { return body(10); }), 14);
        EXPECT_EQ(Committed(), (QList<int>{1, 4, 5}));  // the caller has not committed yet
        tr.Commit();
    }
    EXPECT_EQ(Committed(), (QList<int>{1, 4, 5, 11, 14, 15}));
}

// Who tries again after a lost race: the level that owns the transaction, running the whole body
// again; a nested level passes the error up (even through a body that catches it); under a
// caller's own transaction only a level that asks for it tries again, at its savepoint.
TEST_F(DbTransaction, TriesAgainAfterALostRaceOnlyWhereItOwnsTheWork) {
    struct TCase {
        const char* name;
        bool callerTransaction;  // run inside a TFbTransaction started by hand
        bool nested;             // the failing body runs in an inner InTransaction
        bool catchInner;         // the outer body catches the inner error
        bool retryInSavepoint;
        int failures;  // the failing body loses this many races, then succeeds
        int expectRuns;
        bool expectError;
    };
    const TCase cases[] = {
        {"owner tries again", false, false, false, false, 2, 3, false},
        {"owner gives up after its tries", false, false, false, false, 9, 3, true},
        {"nested passes it up to the owner", false, true, false, false, 1, 2, false},
        {"caught in between, owner still tries again", false, true, true, false, 1, 2, false},
        {"caller's transaction: error at once", true, false, false, false, 1, 1, true},
        {"caller's transaction, asked to: at its savepoint", true, false, false, true, 2, 3, false},
    };
    int id = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTxOptions opts;
        opts.tries = 3;
        opts.backoff = std::chrono::milliseconds(1);
        opts.retryInSavepoint = c.retryInSavepoint;
        int runs = 0;
        const int first = id + 1;
        id += 10;
        auto failing = [&] {
            Insert(first + runs);  // each run writes; only the last one's row may stay
            if (++runs <= c.failures) throw LostRace();
        };
        auto outer = [&] {
            if (!c.nested) return failing();
            try {
                InTransaction(co, failing, opts);
            } catch (const EDatabaseError&) {
                if (!c.catchInner) throw;
            }
        };
        std::unique_ptr<TFbTransaction> tr;
        if (c.callerTransaction) tr = std::make_unique<TFbTransaction>(co);
        bool failed = false;
        try {
            InTransaction(co, outer, opts);
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(IsLockConflict(e));
            failed = true;
        }
        if (tr) tr->Commit();
        EXPECT_EQ(runs, c.expectRuns);
        EXPECT_EQ(failed, c.expectError);
        TQuery q(co, "select count(*), max(id) from t where id between :lo and :hi");
        q.Param("lo", first).Param("hi", first + 9).Open();
        EXPECT_EQ(q.Field(0).AsInteger(), c.expectError ? 0 : 1);
        if (!c.expectError) EXPECT_EQ(q.Field(1).AsInteger(), first + runs - 1);
    }
    // Other errors are never tried again.
    int runs = 0;
    EXPECT_THROW(InTransaction(co,
                               [&] {
                                   ++runs;
                                   throw EDatabaseError("other", -104, 335544569L);
                               }),
                 EDatabaseError);
    EXPECT_EQ(runs, 1);
}

// Two workstations change the same row: the second waits for the first, loses the race when the
// first commits, and wins on its next try, starting again from what the first committed.
TEST_F(DbTransaction, SecondWorkstationTriesAgainAfterARealConflict) {
    co.ExecuteDirect("create table c (id integer not null primary key, n integer)");
    co.Execute("insert into c values (1, 0)");
    std::atomic<int> runs = 0;
    std::atomic<bool> done = false;
    std::thread second;
    {
        TFbTransaction first(co);
        co.Execute("update c set n = n + 1 where id = 1");
        second = std::thread([&] {
            InTransaction(*other, [&] {
                ++runs;
                other->Execute("update c set n = n + 10 where id = 1");
            });
            done = true;
        });
        QThread::msleep(400);
        EXPECT_FALSE(done) << "the second must wait for the first";
        first.Commit();
    }
    second.join();
    EXPECT_EQ(runs, 2);
    TQuery q(co, "select n from c where id = 1");
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 11);
}

}  // namespace
