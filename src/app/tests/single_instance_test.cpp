#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QUuid>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/single_instance.h"

namespace {
QString FreshKey() {
    return QStringLiteral("/opt/tillora-test/") +
           QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("/tillora");
}
}  // namespace

TEST(SingleInstance, SecondCopyIsRefusedAndRaisesTheFirstUntilTheFirstEnds) {
    const QString key = FreshKey();
    auto first = std::make_unique<TSingleInstance>(key);
    ASSERT_FALSE(first->AnotherCopyRuns());
    QSignalSpy raised(first.get(), &TSingleInstance::RaiseRequested);

    {
        TSingleInstance second(key);
        EXPECT_TRUE(second.AnotherCopyRuns());
        EXPECT_FALSE(second.Counted());
        EXPECT_TRUE(raised.wait(2000) || raised.count() == 1);
    }
    // The refused copy did not give back a count it never had.
    EXPECT_EQ(first->Count(), 1);

    // Another installation folder runs on its own.
    TSingleInstance elsewhere(FreshKey());
    EXPECT_FALSE(elsewhere.AnotherCopyRuns());

    first.reset();
    TSingleInstance third(key);
    EXPECT_FALSE(third.AnotherCopyRuns());
    EXPECT_EQ(third.Count(), 1);
}

TEST(SingleInstance, CopyThatDiedWithoutReleasingDoesNotLockOutTheNextStart) {
    // Reaped by its parent, or not yet (a zombie, as after kill -9 under a busy parent).
    for (const bool reaped : {true, false}) {
        const QString key = FreshKey();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Admitted, then killed before it could give its count back.
            TSingleInstance crashed(key);
            _exit(crashed.AnotherCopyRuns() ? 1 : 0);
        }
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, child, &info, WEXITED | (reaped ? 0 : WNOWAIT)), 0);
        ASSERT_EQ(info.si_status, 0);

        TSingleInstance next(key);
        EXPECT_FALSE(next.AnotherCopyRuns()) << "reaped " << reaped;
        EXPECT_EQ(next.Count(), 1);
        if (!reaped) waitpid(child, nullptr, 0);
    }
}

// The record names its process by id and start time: a process id that the system has given to
// another process since (the till died, another program started) no longer counts as the till.
TEST(SingleInstance, ProcessIdGivenToAnotherProcessDoesNotCount) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    const qint64 started = TSingleInstance::ProcessStartTime(child);
    ASSERT_GT(started, 0);
    EXPECT_EQ(TSingleInstance::ProcessStartTime(getpid()) <= started, true);
    EXPECT_TRUE(TSingleInstance::ProcessRuns(child, started));
    EXPECT_FALSE(TSingleInstance::ProcessRuns(child, started - 1));  // the same id, reused
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(TSingleInstance::ProcessRuns(child, started));
}
