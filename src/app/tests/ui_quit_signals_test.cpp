#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <signal.h>

#include "app/ui/quit_signals.h"

// A SIGTERM reaches the program as a call on its own thread, not as the default end (or a
// library's handler); the blocked signal does not end the test process.
TEST(QuitSignals, TermArrivesAsACallOnTheUserInterfaceThread) {
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    TQuitSignals::Block();
    int calls = 0;
    {
        TQuitSignals quit([&calls] { ++calls; });
        raise(SIGTERM);
        QElapsedTimer t;
        t.start();
        while (calls == 0 && t.elapsed() < 5000) QCoreApplication::processEvents();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(calls, 1);
}
