#pragma once

#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <functional>
#include <optional>

#include "app/app_shell.h"
#include "app/clock_questions.h"
#include "app/commands.h"
#include "app/login_flow.h"

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QShortcut;
class QStackedWidget;
class QToolBar;
class IClock;
class TfrmLogin;
class TfrmWorkers;
class TInvChange;
class TOrderEntry;
struct TAppSession;

// The main window: menus, tool bar with the property logo, header strip, status bar and the
// central panel that shows one screen at a time. Its commands, their captions, keys and
// visibility come from the command table (app/commands.h); the start-up steps it runs when it
// is created are those of TAppShell, with the welcome dialog and the login as its windows.
class TfrmMain : public QMainWindow, public IShellWindows {
    Q_OBJECT
public:
    TfrmMain(TAppShell& shell, TAppSession& session, IClock& clock, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // IShellWindows
    bool ShowWelcome() override;
    bool RunLogin() override;
    void ApplySettings() override;

    // The login dialog and what follows it (workstation, clock in); a cancelled or failed
    // login requests termination. In log-off mode the leaving worker is first asked to clock
    // out.
    bool RunLoginDialog(TLoginMode mode);

    // The shift questions; the composition root sets the cash-drawer hooks on them.
    TClockQuestions& ClockQuestions() { return clockQuestions_; }
    void SetSchemaCheck(TLoginFlow::TSchemaCheck check) { schemaCheck_ = std::move(check); }
    // Folder of the themes (*.qss) and of the item icons.
    void SetThemeFolder(const QString& folder) { themeFolder_ = folder; }

    // Scanner and card reader events: to the login dialog or the workers window when open.
    void BarcodeScanned(const QString& barcode);
    void CardSwiped(const QString& track1, const QString& track2, const QString& track3);

    // Visibility of every command for the logged-in worker (at each login and log off).
    void RefreshCommands();
    // Caption, logo and bars from the settings.
    void ApplyTitle();
    // Hides the current screen and shows this one in the central panel, with its caption in
    // the header.
    void ShowScreen(QWidget* screen, const QString& caption);
    QWidget* CurrentScreen() const;

    QAction* Action(const QString& name) const { return actions_.value(name); }
    QMenu* Menu(TMenu menu) const { return menus_.value(static_cast<int>(menu)); }
    // Runs a command as its menu entry, button or key would.
    void Execute(const QString& name);
    int NextOrderNoOverride() const { return nextOrderNoOverride_; }
    // Whether the command runs now from its entry, button or key (hidden entries included).
    bool CommandEnabled(const QString& name) const;
    // The order window's workflow once "New Order" or "New Quote" has made it, else nullptr.
    TOrderEntry* OrderEntry() const;
    // The orders list screen once "Orders..." or "Quotes..." has made it, else nullptr.
    QWidget* OrdersListScreen() const;

    // Brings the window to the front (another start of the program asked for it).
    void BringToFront();

    // The destination table of "Transfer Order" (the dialog unless replaced, e.g. by a test).
    void SetTransferDestinationAsker(std::function<std::optional<QString>()> ask) {
        askTransferDestination_ = std::move(ask);
    }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenus();
    void BindCommands();
    void Bind(const char* name, std::function<void()> handler);
    void FillLanguageMenu();
    void FillThemeMenu();
    void ApplyTheme(const QString& name);
    void SetFullScreen(bool on);
    void UpdateStatus();
    TCommandContext Context() const;
    template <class MakeScreen>
    void OpenScreen(const QString& key, const QString& caption, MakeScreen make);
    void RunDialog(QDialog& dialog);
    // The inventory ledger with the current options and locations (created on first use).
    TInvChange& Ledger();
    // Selling: the order store, the order window and the payment window of the logged-in
    // worker, made on the first "New Order" or "New Quote" and dropped at log off.
    struct TSelling;
    TSelling& Selling();
    void ResetSelling();
    void OpenOrderScreen(int kind);
    // The order screen in order mode with the table's newest open order, nothing new started
    // (the first show and after a log off).
    void ShowOrderScreenAsItIs();
    // The orders list (kind 1) or the quotes list (kind 0).
    void OpenOrdersList(int kind);
    void CloseOrderCommand();
    void SplitOrderCommand();
    void SplitCurrentOrder();
    void TransferOrderCommand();
    bool OrderScreenHasOpenSale() const;
    // Print Bill, Close Order, Split Order and Transfer Order follow the order screen.
    void UpdateOrderCommands();
    void SetCommandEnabled(const QString& name, bool enabled);

    void actLogOffExecute();
    void actWorkersExecute();
    void actSecRolesExecute();
    void actShiftsExecute();
    void actPreferencesExecute();
    void actPropSettingsExecute();
    void actSqlConsoleExecute();
    void actBackupExecute();

    TAppShell& shell_;
    TAppSession& session_;
    IClock& clock_;
    TClockQuestions clockQuestions_;
    TLoginFlow::TSchemaCheck schemaCheck_;
    QString themeFolder_;
    TfrmLogin* openLogin_ = nullptr;
    TfrmWorkers* openWorkers_ = nullptr;
    std::unique_ptr<TInvChange> ledger_;
    std::unique_ptr<TSelling> selling_;

    QHash<QString, QAction*> actions_;
    QHash<QString, std::function<void()>> handlers_;
    QHash<QString, QShortcut*> hiddenKeys_;
    QSet<QString> disabledCommands_;  // turned off by the order screen's state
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
    std::function<std::optional<QString>()> askTransferDestination_;
    int nextOrderNoOverride_ = 0;
    bool firstShow_ = true;
};
