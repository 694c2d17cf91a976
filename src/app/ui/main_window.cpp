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
#include "app/ui/form_geometry.h"
#include "app/ui/login_dialog.h"
#include "app/ui/welcome_dialog.h"
#include "app/web_addresses.h"
#include "core/messages.h"
#include "data/backup.h"
#include "data/data_module.h"

TfrmMain::TfrmMain(TAppShell& shell, TAppSession& session, QWidget* parent)
    : QMainWindow(parent), shell_(shell), session_(session) {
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
    TLoginFlow flow(shell_.DM(), shell_.Prompts(), session_);
    TfrmLogin dlg(flow, shell_.Settings(), this);
    RestoreFormGeometry(shell_.Settings(), dlg);
    const bool ok = dlg.exec() == QDialog::Accepted;
    SaveFormGeometry(shell_.Settings(), dlg);
    shell_.Program().Startup.Alt_db =
        shell_.Settings().ReadString(QStringLiteral("Database"), QStringLiteral("Alt_db"), {});
    UpdateStatus();
    return ok;
}

void TfrmMain::ApplySettings() {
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
    session_.LogOff();
    shell_.DM().Disconnect();
    UpdateStatus();
    if (!RunLogin()) close();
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
