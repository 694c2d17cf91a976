#pragma once

#include <QMainWindow>

#include "app/app_shell.h"
#include "app/clock_questions.h"
#include "app/login_flow.h"

class QLabel;
class QAction;
class QMenu;
class IClock;
class TfrmLogin;
class TfrmWorkers;
struct TAppSession;

// The main window. It carries the program's commands; the start-up steps it runs when it is
// created are those of TAppShell, with the welcome dialog and the login as its windows.
class TfrmMain : public QMainWindow, public IShellWindows {
    Q_OBJECT
public:
    TfrmMain(TAppShell& shell, TAppSession& session, IClock& clock, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // IShellWindows
    bool ShowWelcome() override;
    bool RunLogin() override;
    void ApplySettings() override;

    QAction* actBackup = nullptr;
    QAction* actLogOff = nullptr;
    QAction* actExit = nullptr;
    QMenu* mnuConfiguration = nullptr;
    QAction* actWorkers = nullptr;
    QAction* actSecRoles = nullptr;
    QAction* actShifts = nullptr;

    // The login dialog and what follows it (workstation, clock in); a cancelled or failed
    // login requests termination. In log-off mode the leaving worker is first asked to clock
    // out.
    bool RunLoginDialog(TLoginMode mode);

    // The shift questions; the composition root sets the cash-drawer hooks on them.
    TClockQuestions& ClockQuestions() { return clockQuestions_; }
    // How the schema is checked at login (the upgrade, once it is wired in).
    void SetSchemaCheck(TLoginFlow::TSchemaCheck check) { schemaCheck_ = std::move(check); }

    // Scanner and card reader events: to the login dialog or the workers window when open.
    void BarcodeScanned(const QString& barcode);
    void CardSwiped(const QString& track1, const QString& track2, const QString& track3);

    // Command visibility for the logged-in worker.
    void UpdateActions();

    // Brings the window to the front (another start of the program asked for it).
    void BringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void actBackupExecute();
    void actLogOffExecute();
    void actWorkersExecute();
    void actSecRolesExecute();
    void actShiftsExecute();
    void UpdateStatus();

    TAppShell& shell_;
    TAppSession& session_;
    IClock& clock_;
    TClockQuestions clockQuestions_;
    TLoginFlow::TSchemaCheck schemaCheck_;
    TfrmLogin* openLogin_ = nullptr;
    TfrmWorkers* openWorkers_ = nullptr;
    QLabel* lblProperty_ = nullptr;
    QLabel* lblWelcome_ = nullptr;
    QLabel* lblStatusWorker_ = nullptr;
    QLabel* lblStatusWorkstation_ = nullptr;
};
