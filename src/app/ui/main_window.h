#pragma once

#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <functional>
#include <optional>

#include "app/app_shell.h"
#include "app/commands.h"
#include "app/login_flow.h"
#include "widgets/till_window.h"

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QShortcut;
class QStackedWidget;
class QToolBar;
class QDialog;
class TfrmLogin;
class TfrmWorkers;
class TTillRoot;

// The main window: menus, tool bar with the property logo, header strip, status bar and the
// central panel that shows one screen at a time. Its commands, their captions, keys and
// visibility come from the command table (app/commands.h); the parts of the program register
// what each command does (RegisterCommand), and every command runs through one guard. The
// start-up steps it runs when it is created are those of TAppShell, with the welcome dialog and
// the login as its windows.
class TfrmMain : public QMainWindow, public IShellWindows, public ITillWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TTillRoot& root, QWidget* parent = nullptr);
    ~TfrmMain() override;

    TTillRoot& Root() { return root_; }

    // IShellWindows
    bool ShowWelcome() override;
    bool RunLogin() override;
    void ApplySettings() override;

    // The login dialog and what follows it (workstation, clock in); a cancelled or failed
    // login requests termination. In log-off mode the leaving worker is first asked to clock
    // out.
    bool RunLoginDialog(TLoginMode mode);
    // "Log Off": the login dialog for the next worker; the program ends when it is cancelled.
    void LogOff();

    void SetSchemaCheck(TLoginFlow::TSchemaCheck check) { schemaCheck_ = std::move(check); }
    // Folder of the themes (*.qss) and of the item icons.
    void SetThemeFolder(const QString& folder) { themeFolder_ = folder; }

    // Scanner and card reader events: to the login dialog or the workers window when open,
    // else to the screen shown (the order window).
    void BarcodeScanned(const QString& barcode);
    void CardSwiped(const QString& track1, const QString& track2, const QString& track3);

    // --- what the parts of the program plug in ---

    // What a command does. Commands without a handler stay greyed in their place.
    void RegisterCommand(const QString& name, std::function<void()> handler);
    // Called when a screen is left for another (the order window stores its order).
    void SetScreenLeaveHandler(QWidget* screen, std::function<void()> leave);
    // Called after every change of the screen shown.
    void AddScreenChangedHandler(std::function<void()> changed);
    // Called when the worker logs off, before the worker's services are dropped (screens that
    // show them go first).
    void AddLogOffHandler(std::function<void()> loggingOff);
    // The screen shown at the first show and after every login (else the welcome page).
    void SetHomeAfterLogin(std::function<void()> show) { homeAfterLogin_ = std::move(show); }
    // A scanned code for the screen shown; true when taken.
    void AddScannerHandler(std::function<bool(const QString&)> scanned);
    // A swiped card (its three tracks) for the screen shown; true when taken.
    void AddCardHandler(std::function<bool(const QString&, const QString&, const QString&)> swiped);
    // Runs a step of a command, a button, a key or a timer through the guard: an error shows its
    // message and the program goes on. True when the step ran to its end.
    bool Guarded(const std::function<void()>& step);

    // Visibility of every command for the logged-in worker (at each login and log off).
    void RefreshCommands();
    // Caption, logo and bars from the settings.
    void ApplyTitle();
    // Hides the current screen and shows this one in the central panel, with its caption in
    // the header (adding it to the panel the first time).
    void ShowScreen(QWidget* screen, const QString& caption);
    void ShowHome();
    QWidget* CurrentScreen() const;
    // The screen under key, made by make the first time.
    void OpenScreen(const QString& key, const QString& caption,
                    const std::function<QWidget*()>& make);
    // Takes a screen out of the panel and deletes it.
    void RemoveScreen(QWidget* screen);
    // A dialog with its geometry restored before and stored after.
    void RunDialog(QDialog& dialog);
    void ShowStatus(const QString& text);

    QAction* Action(const QString& name) const { return actions_.value(name); }
    QMenu* Menu(TMenu menu) const { return menus_.value(static_cast<int>(menu)); }
    // Runs a command as its menu entry, button or key would.
    void Execute(const QString& name);
    // Whether the command runs now from its entry, button or key (hidden entries included).
    bool CommandEnabled(const QString& name) const;
    // Whether a part of the program has registered what the command does.
    bool HasHandler(const QString& name) const { return handlers_.contains(name); }
    // Turns a command off (and on again) for the state of the screen shown.
    void SetCommandEnabled(const QString& name, bool enabled);

    // Brings the window to the front (another start of the program asked for it).
    void BringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenus();
    void BindWindowCommands();
    void FillLanguageMenu();
    void FillThemeMenu();
    void ApplyTheme(const QString& name);
    void SetFullScreen(bool on);
    void UpdateStatus();
    TCommandContext Context() const;

    void actWorkersExecute();
    void actSecRolesExecute();
    void actShiftsExecute();

    TTillRoot& root_;
    TAppShell& shell_;
    TAppSession& session_;
    TLoginFlow::TSchemaCheck schemaCheck_;
    QString themeFolder_;
    TfrmLogin* openLogin_ = nullptr;
    TfrmWorkers* openWorkers_ = nullptr;

    QHash<QString, QAction*> actions_;
    QHash<QString, std::function<void()>> handlers_;
    QHash<QString, QShortcut*> keys_;  // every command's key, whether its entry shows or not
    QSet<QString> disabledCommands_;   // turned off by the state of the screen shown
    QHash<QWidget*, std::function<void()>> leaveHandlers_;
    QList<std::function<void()>> screenChanged_;
    QList<std::function<void()>> logOffHandlers_;
    QList<std::function<bool(const QString&)>> scannerHandlers_;
    QList<std::function<bool(const QString&, const QString&, const QString&)>> cardHandlers_;
    std::function<void()> homeAfterLogin_;
    QHash<int, QMenu*> menus_;
    QMenu* mnuLanguage_ = nullptr;
    QMenu* mnuTheme_ = nullptr;
    QToolBar* pnlTools_ = nullptr;
    QLabel* imgLogo_ = nullptr;
    QFrame* pnlHeader_ = nullptr;
    QLabel* lblHeader_ = nullptr;
    QStackedWidget* pnlMain_ = nullptr;
    QWidget* home_ = nullptr;
    QLabel* lblWelcome_ = nullptr;
    QLabel* barStatus0_ = nullptr;
    QLabel* barStatus1_ = nullptr;
    QHash<QString, QWidget*> screens_;
    bool firstShow_ = true;
};
