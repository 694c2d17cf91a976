#include "app/ui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/app_session.h"
#include "app/login_flow.h"
#include "app/permissions.h"
#include "app/sec_roles_flow.h"
#include "app/shifts_flow.h"
#include "app/ui/form_geometry.h"
#include "app/ui/login_dialog.h"
#include "app/ui/sec_roles_window.h"
#include "app/ui/shifts_window.h"
#include "app/ui/welcome_dialog.h"
#include "app/ui/workers_window.h"
#include "app/web_addresses.h"
#include "app/workers_flow.h"
#include "core/messages.h"
#include "data/backup.h"
#include "data/data_module.h"

TfrmMain::TfrmMain(TAppShell& shell, TAppSession& session, IClock& clock, QWidget* parent)
    : QMainWindow(parent),
      shell_(shell),
      session_(session),
      clock_(clock),
      clockQuestions_(shell.DM().co, shell.Prompts(), session, clock) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tillora"));
    resize(1024, 700);

    auto* mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    actBackup = mnuFile->addAction(QStringLiteral("Backup"));
    actLogOff = mnuFile->addAction(QStringLiteral("Log Off"));
    mnuFile->addSeparator();
    actExit = mnuFile->addAction(QStringLiteral("Exit"));
    connect(actBackup, &QAction::triggered, this, &TfrmMain::actBackupExecute);
    connect(actLogOff, &QAction::triggered, this, &TfrmMain::actLogOffExecute);
    connect(actExit, &QAction::triggered, this, &QWidget::close);

    mnuConfiguration = menuBar()->addMenu(QStringLiteral("&Configuration"));
    actWorkers = mnuConfiguration->addAction(QStringLiteral("Workers..."));
    actSecRoles = mnuConfiguration->addAction(QStringLiteral("Security Roles..."));
    actShifts = mnuConfiguration->addAction(QStringLiteral("Shifts..."));
    connect(actWorkers, &QAction::triggered, this, &TfrmMain::actWorkersExecute);
    connect(actSecRoles, &QAction::triggered, this, &TfrmMain::actSecRolesExecute);
    connect(actShifts, &QAction::triggered, this, &TfrmMain::actShiftsExecute);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* header = new QFrame(central);
    header->setObjectName(QStringLiteral("pnlHeader"));
    auto* headerLayout = new QVBoxLayout(header);
    lblProperty_ = new QLabel(header);
    lblProperty_->setObjectName(QStringLiteral("lblProperty"));
    headerLayout->addWidget(lblProperty_);
    layout->addWidget(header);
    lblWelcome_ = new QLabel(central);
    lblWelcome_->setObjectName(QStringLiteral("lblWelcome"));
    lblWelcome_->setAlignment(Qt::AlignCenter);
    lblWelcome_->setWordWrap(true);
    layout->addWidget(lblWelcome_, 1);
    setCentralWidget(central);

    lblStatusWorker_ = new QLabel(this);
    lblStatusWorkstation_ = new QLabel(this);
    statusBar()->addWidget(lblStatusWorker_, 1);
    statusBar()->addPermanentWidget(lblStatusWorkstation_);

    setStyleSheet(QStringLiteral(
        "#pnlHeader { background: #1f4e79; border-radius: 6px; }"
        "#lblProperty { color: white; font-size: 22pt; font-weight: bold; padding: 8px; }"
        "#lblWelcome { font-size: 18pt; color: #333; }"
        "QMenuBar { font-size: 12pt; } QMenu { font-size: 12pt; }"
        "QStatusBar QLabel { font-size: 11pt; padding: 2px 8px; }"));
}

TfrmMain::~TfrmMain() {
    shell_.MainWindowDestroy();
}

bool TfrmMain::ShowWelcome() {
    TfrmWelcome dlg(
        shell_.Prompts(),
        [this](bool on) {
            shell_.Program().Startup.DontShow = on;
            shell_.Settings().WriteBool(QStringLiteral("Welcome"), QStringLiteral("DontShow"), on);
        },
        this);
    return dlg.exec() == QDialog::Accepted;
}

bool TfrmMain::RunLogin() {
    return RunLoginDialog(TLoginMode::Start);
}

bool TfrmMain::RunLoginDialog(TLoginMode mode) {
    const TMainSettings& main = shell_.Program().Main;
    const TPrefs& prefs = shell_.Prefs();
    clockQuestions_.SetOptions(
        {main.AutoClockIn || main.AutoClockInOnLogon, main.AutoClockOutOnLogoff});
    TLoginFlow flow(shell_.DM(), shell_.Prompts(), session_);
    flow.SetClockQuestions(&clockQuestions_);
    if (schemaCheck_) flow.SetSchemaCheck(schemaCheck_);

    if (mode == TLoginMode::LogOff) {
        flow.BeforeLogOffLogin();
        session_.LogOff();
        shell_.DM().Disconnect();
        UpdateStatus();
        UpdateActions();
    }

    TLoginDialogOptions options;
    options.showMoreForNonAdmins = main.ShowMoreForNonAdmins;
    options.passwordOnly = prefs.LoginByPasswordOnly;
    options.badgeLogin = prefs.UseBarcodeReader && prefs.LoginEmplBarcodeCard;
    options.cardLogin = prefs.UseMSR && prefs.LoginEmplSwipeCard;
    options.useTouchScreen = main.UseTouchScreen;
    TfrmLogin dlg(flow, shell_.Settings(), options, mode, this);
    RestoreFormGeometry(shell_.Settings(), dlg);
    openLogin_ = &dlg;
    bool ok = dlg.exec() == QDialog::Accepted;
    openLogin_ = nullptr;
    dlg.StoreSettings();
    if (ok) ok = flow.FinishLogin(dlg.Certificate()) == TLoginFlow::Outcome::LoggedIn;
    if (!ok) {
        session_.LogOff();
        shell_.RequestTerminate();
    }
    SaveFormGeometry(shell_.Settings(), dlg);
    shell_.Program().Startup.Alt_db =
        shell_.Settings().ReadString(QStringLiteral("Database"), QStringLiteral("Alt_db"), {});
    shell_.Permissions() = session_.permissions;
    UpdateStatus();
    UpdateActions();
    return ok;
}

void TfrmMain::UpdateActions() {
    const bool in = session_.LoggedIn();
    const bool admin = in && session_.isAdmin;
    actWorkers->setVisible(admin || (in && session_.Can(permCreateWorkers)));
    actSecRoles->setVisible(admin);
    actShifts->setVisible(admin || (in && session_.Can(permShifts)));
    mnuConfiguration->menuAction()->setVisible(actWorkers->isVisible() ||
                                               actSecRoles->isVisible() || actShifts->isVisible());
    actLogOff->setEnabled(in);
}

void TfrmMain::actWorkersExecute() {
    TWorkersFlow flow(shell_.DM().co, shell_.Prompts(), session_);
    TSecRolesFlow roles(shell_.DM().co, shell_.Prompts());
    const TPrefs& prefs = shell_.Prefs();
    TfrmWorkers::TOptions options;
    options.badgeScanning = prefs.UseBarcodeReader && prefs.LoginEmplBarcodeCard;
    options.cardSwiping = prefs.UseMSR && prefs.LoginEmplSwipeCard;
    try {
        TfrmWorkers dlg(flow, roles, options, this);
        RestoreFormGeometry(shell_.Settings(), dlg);
        openWorkers_ = &dlg;
        dlg.exec();
        openWorkers_ = nullptr;
        SaveFormGeometry(shell_.Settings(), dlg);
    } catch (const EDatabaseError& e) {
        openWorkers_ = nullptr;
        shell_.Prompts().ShowError(e.Message());
    }
}

void TfrmMain::actSecRolesExecute() {
    TSecRolesFlow flow(shell_.DM().co, shell_.Prompts());
    try {
        TfrmSecRoles dlg(flow, this);
        RestoreFormGeometry(shell_.Settings(), dlg);
        dlg.exec();
        SaveFormGeometry(shell_.Settings(), dlg);
    } catch (const EDatabaseError& e) {
        shell_.Prompts().ShowError(e.Message());
    }
}

void TfrmMain::actShiftsExecute() {
    TShiftsFlow flow(shell_.DM().co, shell_.Prompts(), session_, clock_,
                     shell_.Program().Main.OnlyAdminCanSeeAllShifts);
    try {
        TfrmShifts dlg(flow, shell_.Settings(), this);
        RestoreFormGeometry(shell_.Settings(), dlg);
        dlg.exec();
        SaveFormGeometry(shell_.Settings(), dlg);
    } catch (const EDatabaseError& e) {
        shell_.Prompts().ShowError(e.Message());
    }
}

void TfrmMain::BarcodeScanned(const QString& barcode) {
    if (openLogin_)
        openLogin_->BarcodeScanned(barcode);
    else if (openWorkers_)
        openWorkers_->BarcodeScanned(barcode);
}

void TfrmMain::CardSwiped(const QString& track1, const QString& track2, const QString& track3) {
    if (openLogin_)
        openLogin_->CardSwiped(track1, track2, track3);
    else if (openWorkers_)
        openWorkers_->CardSwiped(track1, track2, track3);
}

void TfrmMain::ApplySettings() {
    UpdateActions();
    const QString name = shell_.Program().Property.Name;
    setWindowTitle(name.isEmpty() ? QStringLiteral("Tillora") : name);
    lblProperty_->setText(name.isEmpty() ? QStringLiteral("Tillora") : name);
    UpdateStatus();
}

void TfrmMain::UpdateStatus() {
    if (session_.LoggedIn()) {
        lblWelcome_->setText(
            QStringLiteral("Welcome, %1.\n\nWorkstation %2, stock location %3.")
                .arg(session_.workerName.isEmpty() ? session_.workerLogin : session_.workerName)
                .arg(session_.workstationId)
                .arg(session_.stockLocId));
        lblStatusWorker_->setText(
            QStringLiteral("Worker: %1%2")
                .arg(session_.workerLogin,
                     session_.isAdmin ? QStringLiteral(" (administrator)") : QString()));
    } else {
        lblWelcome_->setText(QStringLiteral("Nobody is logged in."));
        lblStatusWorker_->clear();
    }
    lblStatusWorkstation_->setText(
        session_.workstationId ? QStringLiteral("Workstation %1").arg(session_.workstationId)
                               : QString());
}

void TfrmMain::BringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void TfrmMain::actBackupExecute() {
    QString archive, error;
    if (BackupLocalFiles(shell_.DataFolder(), QDateTime::currentDateTime(), &archive, &error) !=
        TBackupResult::Ok) {
        shell_.Prompts().ShowError(error);
        return;
    }
    shell_.Prompts().OpenUrl(shell_.DataFolder() + QStringLiteral("Backup"));
}

void TfrmMain::actLogOffExecute() {
    // A cancelled login after a log off ends the program.
    if (!RunLoginDialog(TLoginMode::LogOff)) close();
}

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
        if (box.exec() == QMessageBox::Yes) shell_.Prompts().OpenUrl(web_addresses::kFeedback);
        s.WriteBool(QStringLiteral("Main"), QStringLiteral("AskForFeedback"), !chk->isChecked());
    }
    SaveFormGeometry(s, *this);
    shell_.MainWindowClose();
    event->accept();
}
