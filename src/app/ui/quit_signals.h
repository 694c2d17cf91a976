#pragma once

// Ending the program from the system: SIGTERM (shutdown, logout, a service manager), SIGINT and
// SIGHUP end the till the way "Exit" does, so that the order being entered is stored, the
// settings are written and the database is let go properly. The signals are blocked in every
// thread (the database library would otherwise catch them and stop its engine under the running
// program) and read from a descriptor on the user-interface thread.

#include <QObject>
#include <functional>

class QSocketNotifier;

class TQuitSignals : public QObject {
    Q_OBJECT
public:
    // Call first in main, before any thread starts: threads inherit the blocked signals.
    static void Block();
    // onQuit runs on the user-interface thread once per signal received.
    explicit TQuitSignals(std::function<void()> onQuit, QObject* parent = nullptr);
    ~TQuitSignals() override;

private:
    std::function<void()> onQuit_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
