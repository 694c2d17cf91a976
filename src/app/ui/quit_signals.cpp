/*
 * Turns SIGTERM, SIGINT and SIGHUP into calls on the user-interface thread. Block masks them in
 * the calling thread and in the threads it later starts. The constructor opens a signalfd for the
 * same set, and a socket notifier hands its readable events to onQuit.
 */
#include "app/ui/quit_signals.h"

#include <QSocketNotifier>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {
sigset_t QuitSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    return set;
}
}  // namespace

void TQuitSignals::Block() {
    const sigset_t set = QuitSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TQuitSignals::TQuitSignals(std::function<void()> onQuit, QObject* parent)
    : QObject(parent), onQuit_(std::move(onQuit)) {
    const sigset_t set = QuitSet();
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    // If signalfd fails, the object stays inert: no notifier is made and the destructor skips
    // close.
    if (fd_ < 0) return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info{};
        // The descriptor is nonblocking, so the loop drains every queued signal and ends once read
        // comes back short.
        while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            if (onQuit_) onQuit_();
    });
}

TQuitSignals::~TQuitSignals() {
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}
