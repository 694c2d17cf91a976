#pragma once

#include <QMainWindow>

#include "app/app_shell.h"

class QLabel;
class QAction;
struct TAppSession;

// The main window. It carries the program's commands; the start-up steps it runs when it is
// created are those of TAppShell, with the welcome dialog and the login as its windows.
class TfrmMain : public QMainWindow, public IShellWindows {
    Q_OBJECT
public:
    TfrmMain(TAppShell& shell, TAppSession& session, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // IShellWindows
    bool ShowWelcome() override;
    bool RunLogin() override;
    void ApplySettings() override;

    QAction* actBackup = nullptr;
    QAction* actLogOff = nullptr;
    QAction* actExit = nullptr;

    // Brings the window to the front (another start of the program asked for it).
    void BringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void actBackupExecute();
    void actLogOffExecute();
    void UpdateStatus();

    TAppShell& shell_;
    TAppSession& session_;
    QLabel* lblProperty_ = nullptr;
    QLabel* lblWelcome_ = nullptr;
    QLabel* lblStatusWorker_ = nullptr;
    QLabel* lblStatusWorkstation_ = nullptr;
};
