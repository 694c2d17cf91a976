#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "data/db_service.h"
#include "programs/admin.h"

namespace {

std::atomic<bool> gLoopEndsOnStop{false};

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    return set;
}

// How long a serving loop may take to end after a stop signal before the run is cut short.
constexpr auto kLoopGrace = std::chrono::seconds(5);

}  // namespace

void EndRunOnStopSignals() {
    // Blocked here, before any other thread starts (the engine's threads inherit the mask and
    // so never take them), and waited for on a thread of their own: a long step in the main
    // thread does not hold the signal back.
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A program this one starts gets the signals as usual.
    pthread_atfork(nullptr, nullptr, [] {
        const sigset_t stop = StopSignals();
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    });
    std::thread([set] {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) return;
        if (gLoopEndsOnStop) {
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
            // The main thread ends the run itself when its loop comes round in time.
            std::this_thread::sleep_for(kLoopGrace);
        }
        std::fprintf(stderr, "tillora-admin: stopped by signal %d\n", sig);
        // The engine stops under the step (its calls fail) and nothing of it runs any more when
        // the process ends; the static objects are left alone, the main thread is still in them.
        ShutdownEngine();
        _exit(128 + sig);
    }).detach();
}

void EndLoopOnStopSignals() {
    gLoopEndsOnStop = true;
}
