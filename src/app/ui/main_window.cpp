/*
 * Builds the main window and acts as the till's command hub. Every command in the command table
 * gets one QAction and, if it has a key, a window-level QShortcut, and every trigger goes through
 * Execute. Execute checks the registered handler, the command context and the disabled set before
 * running the handler under a guard. Screens sit in a stacked panel: OpenScreen caches them by
 * key, and ShowScreen runs the leaving screen's handler and then the screen-changed handlers.
 * RunLoginDialog drives each login and log off in a fixed order around the root's LoggingIn,
 * LoggedIn and LoggingOff. Scans and swipes go to the open login or workers dialog first,
 * otherwise to the registered handlers in turn.
 */
#include "app/ui/main_window.h"
#include "settings/data_folder.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/app_session.h"
#include "app/login_flow.h"
#include "app/sec_roles_flow.h"
#include "app/shifts_flow.h"
#include "app/themes.h"
#include "app/till_root.h"
#include "app/ui/login_dialog.h"
#include "app/ui/sec_roles_window.h"
#include "app/ui/shifts_window.h"
#include "app/ui/welcome_dialog.h"
#include "app/ui/workers_window.h"
#include "app/web_addresses.h"
#include "app/workers_flow.h"
#include "core/log.h"
#include "core/messages.h"
#include "data/data_module.h"
#include "widgets/form_geometry.h"
#include "widgets/guarded_command.h"

namespace {
// The tool bar's buttons, in order.
const char* const kToolButtons[] = {
    Cmd::actNewQuote, Cmd::actQuotes,   Cmd::actNewOrder, Cmd::actOrders,      Cmd::actClients,
    Cmd::actShifts,   Cmd::actEndOfDay, Cmd::actReports,  Cmd::actEmailSender, Cmd::actLogOff};
}  // namespace

// BuildMenus runs before BindWindowCommands because RegisterCommand finds actions by name. The
// final RefreshCommands runs before any login, so every command is hidden and every key is off.
TfrmMain::TfrmMain(TTillRoot& root, QWidget* parent)
    : QMainWindow(parent), root_(root), shell_(root.Shell()), session_(root.Session()) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tillora"));
    resize(1024, 720);

    BuildMenus();
    BindWindowCommands();

    // Tool bar with the property logo.
    pnlTools_ = addToolBar(QStringLiteral("Standard"));
    pnlTools_->setObjectName(QStringLiteral("pnlTools"));
    pnlTools_->setMovable(false);
    pnlTools_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    imgLogo_ = new QLabel(pnlTools_);
    imgLogo_->setObjectName(QStringLiteral("imgLogo"));
    imgLogo_->setFixedHeight(48);
    pnlTools_->addWidget(imgLogo_);
    // The tool bar reuses the menu's QActions, so the buttons follow the actions' visibility and
    // enabled state. Each button is at least 96x48.
    for (const char* name : kToolButtons) {
        pnlTools_->addAction(Action(QString::fromLatin1(name)));
        if (auto* button = qobject_cast<QToolButton*>(
                pnlTools_->widgetForAction(Action(QString::fromLatin1(name)))))
            button->setMinimumSize(96, 48);
    }

    // Header strip, central panel and status bar.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    pnlHeader_ = new QFrame(central);
    pnlHeader_->setObjectName(QStringLiteral("pnlHeader"));
    auto* headerLayout = new QVBoxLayout(pnlHeader_);
    lblHeader_ = new QLabel(pnlHeader_);
    lblHeader_->setObjectName(QStringLiteral("lblHeader"));
    headerLayout->addWidget(lblHeader_);
    layout->addWidget(pnlHeader_);
    // The stacked panel gets the layout's stretch, so the header strip keeps its natural height.
    pnlMain_ = new QStackedWidget(central);
    pnlMain_->setObjectName(QStringLiteral("pnlMain"));
    layout->addWidget(pnlMain_, 1);
    setCentralWidget(central);

    // home_ is the first page and is never removed: RemoveScreen and closeEvent fall back to it.
    home_ = new QWidget(pnlMain_);
    auto* homeLayout = new QVBoxLayout(home_);
    lblWelcome_ = new QLabel(home_);
    lblWelcome_->setObjectName(QStringLiteral("lblWelcome"));
    lblWelcome_->setAlignment(Qt::AlignCenter);
    lblWelcome_->setWordWrap(true);
    lblWelcome_->setStyleSheet(QStringLiteral("font-size: 18pt;"));
    homeLayout->addWidget(lblWelcome_);
    pnlMain_->addWidget(home_);

    barStatus0_ = new QLabel(this);
    barStatus1_ = new QLabel(this);
    barStatus1_->setObjectName(QStringLiteral("barStatusWorker"));
    statusBar()->setObjectName(QStringLiteral("barStatus"));
    statusBar()->addWidget(barStatus0_, 1);
    statusBar()->addPermanentWidget(barStatus1_);
    RefreshCommands();
}

// The log-off handlers run before the root's LoggingOff so that screens holding the worker's
// services let go of them first.
TfrmMain::~TfrmMain() {
    // Screens that show the worker's services go before the services.
    for (const auto& loggingOff : logOffHandlers_) loggingOff();
    root_.LoggingOff();
    shell_.MainWindowDestroy();
}

// Each menu is created once and stored by its enum value. Every command table entry becomes
// exactly one QAction named after the command.
void TfrmMain::BuildMenus() {
    for (TMenu m : {TMenu::Action, TMenu::View, TMenu::Inventory, TMenu::Purchasing,
                    TMenu::Configuration, TMenu::Help})
        menus_.insert(static_cast<int>(m), menuBar()->addMenu(MenuCaption(m)));
    QMenu* view = Menu(TMenu::View);
    for (const TCommandDef& def : CommandTable()) {
        const QString name = QString::fromLatin1(def.name);
        const QString caption = QString::fromUtf8(def.caption);
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        actions_.insert(name, action);
        // Keys belong to the window, not to the entries: an entry hidden with its menu (or never
        // shown) would take its key with it. The menu still shows the key beside the caption.
        if (*def.key) {
            // For a caption "X" with key "F7", the text becomes "X\tF7". The menu shows the key
            // after the tab, while the disabled QShortcut does the actual work once
            // RefreshCommands enables it at login.
            const QKeySequence sequence(QString::fromLatin1(def.key));
            action->setText(caption + u'\t' + sequence.toString(QKeySequence::NativeText));
            action->setIconText(caption);
            auto* key = new QShortcut(sequence, this);
            key->setObjectName(name + QStringLiteral("Key"));
            key->setEnabled(false);
            connect(key, &QShortcut::activated, this, [this, name] { Execute(name); });
            keys_.insert(name, key);
        }
        // Hidden entries get no menu item but keep their key. Toolbar toggles go into the submenu
        // built below.
        if (def.menu == TMenu::Toolbars || def.hiddenEntry) continue;  // placed below, or a key
        if (name == QLatin1String(Cmd::mniExit)) Menu(TMenu::Action)->addSeparator();
        if (name == QLatin1String(Cmd::actFullScreen)) view->addSeparator();
        Menu(def.menu)->addAction(action);
    }
    auto* toolbars = new QMenu(MenuCaption(TMenu::Toolbars), view);
    menus_.insert(static_cast<int>(TMenu::Toolbars), toolbars);
    for (const char* name :
         {Cmd::actToolbarStandard, Cmd::actToolbarHeader, Cmd::actToolbarStatus}) {
        QAction* a = Action(QString::fromLatin1(name));
        a->setCheckable(true);
        toolbars->addAction(a);
    }
    view->addSeparator();
    view->addMenu(toolbars);
    mnuLanguage_ = view->addMenu(QStringLiteral("Language..."));
    mnuTheme_ = view->addMenu(QStringLiteral("Theme.."));
    Action(Cmd::actFullScreen)->setCheckable(true);
}

// An unknown name only logs a warning. The triggered signal is connected only on the first
// registration of a name, so registering the name again replaces the handler without running it
// twice. Clearing the tooltip removes the "not available" note set by RefreshCommands.
void TfrmMain::RegisterCommand(const QString& name, std::function<void()> handler) {
    QAction* action = Action(name);
    if (!action) {
        qCWarning(lcApp) << "no command named" << name;
        return;
    }
    if (!handlers_.contains(name))
        connect(action, &QAction::triggered, this, [this, name] { Execute(name); });
    handlers_.insert(name, std::move(handler));
    action->setEnabled(!disabledCommands_.contains(name));
    action->setToolTip(QString());
}

void TfrmMain::BindWindowCommands() {
    const auto Bind = [this](const char* name, std::function<void()> handler) {
        RegisterCommand(QString::fromLatin1(name), std::move(handler));
    };
    Bind(Cmd::actLogOff, [this] { LogOff(); });
    Bind(Cmd::mniExit, [this] { close(); });
    // Flips the stored setting; SetFullScreen writes the new value back and updates the check
    // mark.
    Bind(Cmd::actFullScreen, [this] { SetFullScreen(!shell_.Program().Main.FullScreen); });
    Bind(Cmd::actToolbarStandard, [this] {
        // Each toggle flips its setting, and ApplyTitle then sets the bar's visibility and the
        // check mark from it.
        shell_.Program().Main.ToolbarStandard = !shell_.Program().Main.ToolbarStandard;
        ApplyTitle();
    });
    Bind(Cmd::actToolbarHeader, [this] {
        shell_.Program().Main.ToolbarHeader = !shell_.Program().Main.ToolbarHeader;
        ApplyTitle();
    });
    Bind(Cmd::actToolbarStatus, [this] {
        shell_.Program().Main.ToolbarStatus = !shell_.Program().Main.ToolbarStatus;
        ApplyTitle();
    });
    Bind(Cmd::actShowWorkers, [this] { actWorkersExecute(); });
    Bind(Cmd::actSecRoles, [this] { actSecRolesExecute(); });
    Bind(Cmd::actShifts, [this] { actShiftsExecute(); });
    Bind(Cmd::actContents, [this] {
        shell_.Prompts().OpenUrl(web_addresses::HelpTopic(QStringLiteral("msgfirststart")));
    });
    Bind(Cmd::actAbout, [this] {
        QMessageBox::about(
            this, QStringLiteral("About Tillora"),
            QStringLiteral("<h2>Tillora %1</h2><p>Point of sale for retail shops.</p>")
                .arg(QStringLiteral(TILLORA_VERSION)));
    });
}

// Menu items, tool buttons and keys all end up here. A command runs only if it has a handler, is
// allowed in the current context and is not in the disabled set. An exception from the handler
// stays inside Guarded.
void TfrmMain::Execute(const QString& name) {
    const auto handler = handlers_.value(name);
    if (!handler || !CommandKeyAllowed(name, Context())) return;
    if (disabledCommands_.contains(name)) return;
    Guarded(handler);
}

bool TfrmMain::Guarded(const std::function<void()>& step) {
    return RunGuarded(shell_.Prompts(), step);
}

// make is called only when the key has no cached screen, so opening the same key twice shows the
// same widget with its state.
void TfrmMain::OpenScreen(const QString& key, const QString& caption,
                          const std::function<QWidget*()>& make) {
    QWidget* screen = screens_.value(key);
    if (!screen) {
        screen = make();
        screens_.insert(key, screen);
    }
    ShowScreen(screen, caption);
}

// The leaving screen's handler runs, guarded, before it is hidden. Showing the screen already
// current skips that handler. The header caption is replaced on every call.
void TfrmMain::ShowScreen(QWidget* screen, const QString& caption) {
    QWidget* current = pnlMain_->currentWidget();
    if (pnlMain_->indexOf(screen) < 0) pnlMain_->addWidget(screen);
    // Leaving a screen lets it store what it shows (the order window its order).
    if (current && current != screen) {
        if (const auto leave = leaveHandlers_.value(current)) Guarded(leave);
        current->hide();
    }
    pnlMain_->setCurrentWidget(screen);
    lblHeader_->setText(caption);
    screen->show();
    for (const auto& changed : screenChanged_) changed();
}

void TfrmMain::ShowHome() {
    ShowScreen(home_, windowTitle());
}

// Showing home first runs the screen's leave handler while the screen still exists. Every cache
// key pointing at it is removed, and the widget is deleted, so callers must drop their pointer.
void TfrmMain::RemoveScreen(QWidget* screen) {
    if (!screen) return;
    if (pnlMain_->currentWidget() == screen) ShowHome();
    leaveHandlers_.remove(screen);
    for (auto it = screens_.begin(); it != screens_.end();)
        it = it.value() == screen ? screens_.erase(it) : std::next(it);
    pnlMain_->removeWidget(screen);
    delete screen;
}

void TfrmMain::SetScreenLeaveHandler(QWidget* screen, std::function<void()> leave) {
    leaveHandlers_.insert(screen, std::move(leave));
}

void TfrmMain::AddScreenChangedHandler(std::function<void()> changed) {
    screenChanged_.append(std::move(changed));
}

void TfrmMain::AddLogOffHandler(std::function<void()> loggingOff) {
    logOffHandlers_.append(std::move(loggingOff));
}

void TfrmMain::AddScannerHandler(std::function<bool(const QString&)> scanned) {
    scannerHandlers_.append(std::move(scanned));
}

void TfrmMain::ShowStatus(const QString& text) {
    barStatus0_->setText(text);
}

QWidget* TfrmMain::CurrentScreen() const {
    return pnlMain_->currentWidget();
}

// The saved geometry is placed before exec and stored after it closes, whatever the dialog's
// result.
void TfrmMain::RunDialog(QDialog& dialog) {
    PlaceForm(shell_.Settings(), dialog, this);
    dialog.exec();
    SaveFormGeometry(shell_.Settings(), dialog);
}

// A snapshot taken at call time: the fiscal printer flag is read from the settings each time, not
// cached.
TCommandContext TfrmMain::Context() const {
    TCommandContext c;
    c.loggedIn = session_.LoggedIn();
    c.isAdmin = session_.isAdmin;
    c.isCashier = session_.isCashier;
    c.isInvClerk = session_.isInvClerk;
    c.isPurchMan = session_.isPurchMan;
    c.perms = session_.permissions;
    c.hideMainMenu = shell_.Program().Main.HideMainMenu;
    c.useGiftCards = shell_.Prefs().UseGiftCards;
    c.useInventoryModule = shell_.Prefs().UseInventoryModule;
    c.fiscalPrinter = shell_.Settings().ReadBool(QStringLiteral("frmBillConfig"),
                                                 QStringLiteral("IsFiscalPrinter"), false);
    return c;
}

// Example: before login, loggedIn is false, so every action is hidden and every key is off
// whatever CommandVisible says.
void TfrmMain::RefreshCommands() {
    const TCommandContext c = Context();
    for (const TCommandDef& def : CommandTable()) {
        const QString name = QString::fromLatin1(def.name);
        QAction* action = Action(name);
        const bool visible = c.loggedIn && CommandVisible(name, c);
        action->setVisible(visible);
        // Commands whose screens come with later versions stay in their place, greyed.
        if (!handlers_.contains(name)) {
            action->setEnabled(false);
            action->setToolTip(QStringLiteral("Not available in this version"));
        }
        // Keys depend only on login; Execute still applies the visibility and disabled checks when
        // a key fires.
        if (QShortcut* key = keys_.value(name)) key->setEnabled(c.loggedIn);
    }
    for (auto it = menus_.constBegin(); it != menus_.constEnd(); ++it)
        it.value()->menuAction()->setVisible(MenuVisible(static_cast<TMenu>(it.key()), c));
    // The language menu is shown only when the Configuration menu is.
    mnuLanguage_->menuAction()->setVisible(MenuVisible(TMenu::Configuration, c));
    // The tool bar's logo and buttons follow their actions.
    UpdateStatus();
}

// Example: property name "Shop" shown, on workstation "TILL2", gives the title "Shop - TILL2".
// With no workstation name the title is just "Shop".
void TfrmMain::ApplyTitle() {
    const TProgramSettings& p = shell_.Program();
    const bool showName = p.Main.ShowPropertyName && !p.Property.Name.isEmpty();
    // The workstation's name in the title tells two tills on one desktop apart.
    const QString base = showName ? p.Property.Name : QStringLiteral("Tillora");
    const QString workstation = ComputerName();
    setWindowTitle(workstation.isEmpty() ? base : base + QStringLiteral(" - ") + workstation);
    const QString logo = p.Property.LogoPath;
    QPixmap picture;
    // The logo shows only if the setting is on, the path is set, the file exists and it loads as a
    // picture. Otherwise the label is cleared and hidden. A loaded logo is scaled to 48 pixels
    // high.
    if (p.Main.ShowPropertyLogo && !logo.isEmpty() && QFileInfo::exists(logo) &&
        picture.load(logo)) {
        imgLogo_->setPixmap(picture.scaledToHeight(48, Qt::SmoothTransformation));
        imgLogo_->show();
    } else {
        imgLogo_->clear();
        imgLogo_->hide();
    }
    pnlTools_->setVisible(p.Main.ToolbarStandard);
    pnlHeader_->setVisible(p.Main.ToolbarHeader);
    statusBar()->setVisible(p.Main.ToolbarStatus);
    Action(Cmd::actToolbarStandard)->setChecked(p.Main.ToolbarStandard);
    Action(Cmd::actToolbarHeader)->setChecked(p.Main.ToolbarHeader);
    Action(Cmd::actToolbarStatus)->setChecked(p.Main.ToolbarStatus);
    // Other screens keep their own caption, so only the home header follows the title.
    if (pnlMain_->currentWidget() == home_) lblHeader_->setText(windowTitle());
}

// Full screen is switched only when the setting differs from the window's state, which avoids a
// needless re-show.
void TfrmMain::ApplySettings() {
    ApplyTitle();
    ApplyTheme(shell_.Program().Main.ThemeName);
    FillLanguageMenu();
    FillThemeMenu();
    if (shell_.Program().Main.FullScreen != isFullScreen())
        SetFullScreen(shell_.Program().Main.FullScreen);
    RefreshCommands();
}

// Turning full screen off while the window is hidden only stores the setting and the check mark;
// the window's first show decides how it appears.
void TfrmMain::SetFullScreen(bool on) {
    // No border, or a sizeable border; the window is maximised either way.
    shell_.Program().Main.FullScreen = on;
    Action(Cmd::actFullScreen)->setChecked(on);
    if (on) {
        showFullScreen();
        // Without a window manager (a kiosk X server, a virtual display) nobody honours the
        // request: the window takes the screen itself.
        if (QScreen* s = screen()) setGeometry(s->geometry());
    } else if (isVisible()) {
        showMaximized();
    }
}

// Rebuilt from scratch on each call. "English" comes first with no file. The check uses a
// case-insensitive name match, so a stored "english" checks it. The action group makes the entries
// exclusive.
void TfrmMain::FillLanguageMenu() {
    mnuLanguage_->clear();
    auto* group = new QActionGroup(mnuLanguage_);
    QList<QPair<QString, QString>> languages{{QStringLiteral("English"), QString()}};
    for (const auto& f : TMessages::ListLanguageFiles(shell_.LanguageFolder()))
        languages.append({f.name, f.path});
    for (const auto& [name, path] : languages) {
        QAction* a = mnuLanguage_->addAction(name);
        a->setCheckable(true);
        a->setChecked(name.compare(shell_.Program().Main.Language, Qt::CaseInsensitive) == 0);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, name] {
            shell_.SetLanguage(name);
            shell_.Prompts().ShowMessage(
                QStringLiteral("The language is changed. Windows opened from now on use it."));
        });
    }
    mnuLanguage_->addSeparator();
    QAction* translate = mnuLanguage_->addAction(
        LookupMessage(735, QStringLiteral("Translate into your language...")));
    connect(translate, &QAction::triggered, this,
            [this] { shell_.Prompts().OpenUrl(web_addresses::kTranslate); });
}

// Unlike languages, the theme check needs an exact, case-sensitive name match.
void TfrmMain::FillThemeMenu() {
    mnuTheme_->clear();
    auto* group = new QActionGroup(mnuTheme_);
    for (const QString& name : TThemeManager(themeFolder_).Names()) {
        QAction* a = mnuTheme_->addAction(name);
        a->setCheckable(true);
        a->setChecked(name == shell_.Program().Main.ThemeName);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, name] {
            shell_.Program().Main.ThemeName = name;
            ApplyTheme(name);
        });
    }
}

// The style sheet is applied to the whole application, so dialogs opened later use it as well.
void TfrmMain::ApplyTheme(const QString& name) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(TThemeManager(themeFolder_).StyleSheet(name));
}

// Only the first show chooses the page: the logged-in home action if one is set, otherwise the
// home page.
void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!firstShow_) return;
    firstShow_ = false;
    if (session_.LoggedIn() && homeAfterLogin_)
        Guarded(homeAfterLogin_);
    else
        ShowHome();
}

// The checkbox callback updates both the program settings in memory and the stored
// "Welcome"/"DontShow" value as soon as it is toggled.
bool TfrmMain::ShowWelcome() {
    TfrmWelcome dlg(
        shell_.Prompts(),
        [this](bool on) {
            shell_.Program().Startup.DontShow = on;
            shell_.Settings().WriteBool(QStringLiteral("Welcome"), QStringLiteral("DontShow"), on);
        },
        this);
    dlg.btnHelp->setVisible(shell_.Prefs().ShowHelpButtons);
    PlaceForm(shell_.Settings(), dlg, this);
    const bool accepted = dlg.exec() == QDialog::Accepted;
    SaveFormGeometry(shell_.Settings(), dlg);
    return accepted;
}

bool TfrmMain::RunLogin() {
    return RunLoginDialog(TLoginMode::Start);
}

// Example of a log off: the leaving worker's screens and services close and the database
// disconnects, then the same dialog as at start runs. A cancel or a failed FinishLogin logs the
// session off and asks the shell to terminate.
bool TfrmMain::RunLoginDialog(TLoginMode mode) {
    const TMainSettings& main = shell_.Program().Main;
    const TPrefs& prefs = shell_.Prefs();
    TClockQuestions& clockQuestions = root_.ClockQuestions();
    // Automatic clock-in is on if either of the two settings asks for it.
    clockQuestions.SetOptions(
        {main.AutoClockIn || main.AutoClockInOnLogon, main.AutoClockOutOnLogoff});
    TLoginFlow flow(shell_.DM(), shell_.Prompts(), session_);
    flow.SetClockQuestions(&clockQuestions);
    flow.SetPasswordTags(&shell_.PasswordTags());
    if (schemaCheck_) flow.SetSchemaCheck(schemaCheck_);

    // Home is shown first so the current screen's leave handler stores its data while the database
    // is still connected.
    if (mode == TLoginMode::LogOff) {
        // The screens and services belong to the leaving worker.
        ShowHome();
        for (const auto& loggingOff : logOffHandlers_) loggingOff();
        root_.LoggingOff();
        flow.BeforeLogOffLogin();
        session_.LogOff();
        shell_.DM().Disconnect();
        UpdateStatus();
        RefreshCommands();
    }

    TLoginDialogOptions options;
    options.showMoreForNonAdmins = main.ShowMoreForNonAdmins;
    options.passwordOnly = prefs.LoginByPasswordOnly;
    options.badgeLogin = prefs.UseBarcodeReader && prefs.LoginEmplBarcodeCard;
    options.cardLogin = prefs.UseMSR && prefs.LoginEmplSwipeCard;
    options.useTouchScreen = main.UseTouchScreen;
    TfrmLogin dlg(flow, shell_.Settings(), options, mode, this);
    PlaceForm(shell_.Settings(), dlg, this);
    // The scanner and card reader are brought up for a badge or card login.
    root_.LoggingIn();
    // While this is set, BarcodeScanned and CardSwiped send device events to the dialog. It is
    // cleared as soon as exec returns.
    openLogin_ = &dlg;
    bool ok = dlg.exec() == QDialog::Accepted;
    openLogin_ = nullptr;
    // Stored on cancel as well, so the collapsed state and the typed name are kept.
    dlg.StoreSettings();
    // Acceptance alone is not enough: the flow must also finish the login with the certificate the
    // dialog ended with.
    if (ok) ok = flow.FinishLogin(dlg.Certificate()) == TLoginFlow::Outcome::LoggedIn;
    if (!ok) {
        session_.LogOff();
        shell_.RequestTerminate();
    }
    SaveFormGeometry(shell_.Settings(), dlg);
    // Reread because Identified may have just written a new certificate to the settings.
    shell_.Program().Startup.Alt_db =
        shell_.Settings().ReadString(QStringLiteral("Database"), QStringLiteral("Alt_db"), {});
    // Copied on every outcome, so after a failed login the shell holds the permissions of the
    // logged-off session.
    shell_.Permissions() = session_.permissions;
    if (ok) root_.LoggedIn();
    UpdateStatus();
    RefreshCommands();
    return ok;
}

// openWorkers_ routes scans and swipes to the workers dialog while it runs. The catch resets it as
// well, so events never reach a destroyed dialog.
void TfrmMain::actWorkersExecute() {
    TWorkersFlow flow(shell_.DM().co, shell_.Prompts(), session_);
    flow.SetPasswordTags(&shell_.PasswordTags());
    TSecRolesFlow roles(shell_.DM().co, shell_.Prompts());
    const TPrefs& prefs = shell_.Prefs();
    TfrmWorkers::TOptions options;
    options.badgeScanning = prefs.UseBarcodeReader && prefs.LoginEmplBarcodeCard;
    options.cardSwiping = prefs.UseMSR && prefs.LoginEmplSwipeCard;
    try {
        TfrmWorkers dlg(flow, roles, options, this);
        PlaceForm(shell_.Settings(), dlg, this);
        openWorkers_ = &dlg;
        RunDialog(dlg);
        openWorkers_ = nullptr;
        SaveFormGeometry(shell_.Settings(), dlg);
    } catch (const EDatabaseError& e) {
        openWorkers_ = nullptr;
        shell_.Prompts().ShowError(e.Message());
    }
}

// Unlike actWorkersExecute, this has no local catch; it relies on Execute's guard.
void TfrmMain::actSecRolesExecute() {
    // A database error while the window loads reaches the command's guard.
    TSecRolesFlow flow(shell_.DM().co, shell_.Prompts());
    TfrmSecRoles dlg(flow, this);
    PlaceForm(shell_.Settings(), dlg, this);
    RunDialog(dlg);
    SaveFormGeometry(shell_.Settings(), dlg);
}

void TfrmMain::actShiftsExecute() {
    TShiftsFlow flow(shell_.DM().co, shell_.Prompts(), session_, root_.Clock(),
                     shell_.Program().Main.OnlyAdminCanSeeAllShifts);
    TfrmShifts dlg(flow, shell_.Settings(), this);
    PlaceForm(shell_.Settings(), dlg, this);
    RunDialog(dlg);
    SaveFormGeometry(shell_.Settings(), dlg);
}

// Routing order: the login dialog, then the workers dialog, then the registered handlers in the
// order they were added, until one returns true.
void TfrmMain::BarcodeScanned(const QString& barcode) {
    if (openLogin_) {
        openLogin_->BarcodeScanned(barcode);
        return;
    }
    if (openWorkers_) {
        openWorkers_->BarcodeScanned(barcode);
        return;
    }
    for (const auto& scanned : scannerHandlers_) {
        bool taken = false;
        // If a handler throws, taken stays false, so the next handler gets the same barcode.
        Guarded([&] { taken = scanned(barcode); });
        if (taken) return;
    }
}

// Same routing as BarcodeScanned, with the three tracks passed on unchanged.
void TfrmMain::CardSwiped(const QString& track1, const QString& track2, const QString& track3) {
    if (openLogin_)
        openLogin_->CardSwiped(track1, track2, track3);
    else if (openWorkers_)
        openWorkers_->CardSwiped(track1, track2, track3);
    else
        for (const auto& swiped : cardHandlers_) {
            bool taken = false;
            Guarded([&] { taken = swiped(track1, track2, track3); });
            if (taken) return;
        }
}

void TfrmMain::AddCardHandler(
    std::function<bool(const QString&, const QString&, const QString&)> swiped) {
    cardHandlers_.append(std::move(swiped));
}

// The welcome text uses the worker's name, or the login when the name is empty.
void TfrmMain::UpdateStatus() {
    if (session_.LoggedIn()) {
        lblWelcome_->setText(
            QStringLiteral("Welcome, %1.\n\nWorkstation %2, stock location %3.")
                .arg(session_.workerName.isEmpty() ? session_.workerLogin : session_.workerName)
                .arg(session_.workstationId)
                .arg(session_.stockLocId));
        barStatus1_->setText(session_.workerLogin);
    } else {
        lblWelcome_->setText(QStringLiteral("Nobody is logged in."));
        barStatus1_->clear();
    }
}

// Before the first show the window stays hidden, but any open modal dialog, such as the login, is
// still restored and raised.
void TfrmMain::BringToFront() {
    // Before the login the window is not shown yet and must stay hidden; the dialog that is
    // open (the login, or any question) is what the person has to see.
    if (isVisible()) {
        if (isMinimized()) showNormal();
        raise();
        activateWindow();
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal->isMinimized()) modal->showNormal();
        modal->raise();
        modal->activateWindow();
    }
}

// A cancelled or failed login closes the window. Otherwise the logged-in home action runs,
// guarded, if one is set, else the home page is shown.
void TfrmMain::LogOff() {
    // A cancelled login after a log off ends the program.
    if (!RunLoginDialog(TLoginMode::LogOff)) {
        close();
        return;
    }
    if (homeAfterLogin_)
        Guarded(homeAfterLogin_);
    else
        ShowHome();
}

// The feedback question is skipped when the shell already asked to terminate, as after a cancelled
// login.
void TfrmMain::closeEvent(QCloseEvent* event) {
    SettingsStore& s = shell_.Settings();
    if (!shell_.TerminateRequested() &&
        s.ReadBool(QStringLiteral("Main"), QStringLiteral("AskForFeedback"), false)) {
        QMessageBox box(
            QMessageBox::Question, windowTitle(),
            LookupMessage(519, QStringLiteral("You just tried our program. We need to know your "
                                              "feedback in order to improve quality of the "
                                              "program.\n\nWould you like to answer on few "
                                              "questions about using our program?")),
            QMessageBox::Yes | QMessageBox::No, this);
        auto* chk = new QCheckBox(QStringLiteral("Dont show me this message again"));
        box.setCheckBox(chk);
        // The setting is written after every question: a ticked box stores false, so the question
        // is not asked again.
        if (box.exec() == QMessageBox::Yes) shell_.Prompts().OpenUrl(web_addresses::kFeedback);
        s.WriteBool(QStringLiteral("Main"), QStringLiteral("AskForFeedback"), !chk->isChecked());
    }
    // The screen shown stores what it holds (the order being entered) before the database is
    // let go.
    ShowHome();
    // The windowed size and place are kept for when the till is windowed again.
    if (!isFullScreen()) SaveFormGeometry(s, *this);
    // Runs after the current screen has stored its data via ShowHome and the geometry is saved.
    shell_.MainWindowClose();
    event->accept();
}

// Tracks disabled commands apart from Qt's state, because Execute checks this set for keys too.
// The action is enabled only when the command is allowed and has a handler.
void TfrmMain::SetCommandEnabled(const QString& name, bool enabled) {
    if (enabled)
        disabledCommands_.remove(name);
    else
        disabledCommands_.insert(name);
    // A hidden action is disabled by Qt whatever this says; its key runs through Execute.
    if (QAction* action = Action(name)) action->setEnabled(enabled && handlers_.contains(name));
}

// Ignores login and visibility; it reports only whether a handler exists and the command is not
// disabled.
bool TfrmMain::CommandEnabled(const QString& name) const {
    return handlers_.contains(name) && !disabledCommands_.contains(name);
}
