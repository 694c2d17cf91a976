#pragma once

#include <QApplication>

class IPrompts;

// The application object of the workstation program. Every event handler runs inside
// notify(): an error that a window's own guard did not catch (a timer, a socket, a widget's
// handler) is logged and shown here, and the event loop goes on; nothing thrown ends the till.
class TGuardedApplication : public QApplication {
public:
    TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    // Where the error box goes (the program's prompts, once they exist).
    void SetPrompts(IPrompts* prompts) { prompts_ = prompts; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    IPrompts* prompts_ = nullptr;
};
