/*
 * A modal dialog in which an administrator picks a store database and runs the sync on the GUI
 * thread. The Sync click hands the path and this database's login to the sync object and passes
 * the window itself as the progress sink. The step callbacks update the label and bars and call
 * processEvents, so the window repaints, and clicks or a close reach it while the run is still
 * inside Run. A close during the run only sets stopRequested_, which the sync reads through
 * StopRequested; once Run returns, the window either closes itself or shows the result.
 */
#include "sync/ui/store_sync_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/prompts.h"
#include "widgets/touch.h"

TfrmStoreSync::TfrmStoreSync(TStoreSync& sync, IPrompts& prompts, const QString& user,
                             const QString& password, QWidget* parent)
    : QDialog(parent), sync_(sync), prompts_(prompts), user_(user), password_(password) {
    setObjectName(QStringLiteral("frmStoreSync"));
    setWindowTitle(QStringLiteral("Store Sync"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Path to store database file"), this));
    auto* pathRow = new QHBoxLayout;
    edtPath = new QLineEdit(this);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    edtPath->setPlaceholderText(QStringLiteral("/path/store.fdb, host:/path/store.fdb"));
    edtPath->setMinimumHeight(touch::kMinimum);
    btnOpen = TouchButton(QStringLiteral("Open database file"), QStringLiteral("btnOpen"), this);
    pathRow->addWidget(edtPath, 1);
    pathRow->addWidget(btnOpen);
    layout->addLayout(pathRow);

    lblStep = new QLabel(this);
    lblStep->setObjectName(QStringLiteral("lblStep"));
    QFont big = lblStep->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    lblStep->setFont(big);
    layout->addWidget(lblStep);
    pbStep = new QProgressBar(this);
    pbStep->setObjectName(QStringLiteral("pbStep"));
    pbTotal = new QProgressBar(this);
    pbTotal->setObjectName(QStringLiteral("pbTotal"));
    pbTotal->setRange(0, kSyncStepCount);
    pbTotal->setValue(0);
    pbStep->setValue(0);
    auto* bars = new QGridLayout;
    bars->addWidget(new QLabel(QStringLiteral("Current step"), this), 0, 0);
    bars->addWidget(pbStep, 0, 1);
    bars->addWidget(new QLabel(QStringLiteral("All steps"), this), 1, 0);
    bars->addWidget(pbTotal, 1, 1);
    layout->addLayout(bars);
    memReport = new QPlainTextEdit(this);
    memReport->setObjectName(QStringLiteral("memReport"));
    memReport->setReadOnly(true);
    layout->addWidget(memReport, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnSync = TouchButton(QStringLiteral("Sync"), QStringLiteral("btnSync"), this);
    btnClose = TouchButton(QStringLiteral("Close"), QStringLiteral("btnClose"), this);
    buttons->addWidget(btnSync);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    resize(640, 420);

    connect(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    connect(btnSync, &QPushButton::clicked, this, [this] { btnSyncClick(); });
    // Close goes through the reject override, so during a run it asks for a stop instead of
    // closing.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmStoreSync::btnOpenClick() {
    if (const auto file = prompts_.AskFileName(QStringLiteral("Open database file"),
                                               QStringLiteral("Database files (*.fdb)"), false)) {
        // The dialog's default extension.
        const QString path = *file;
        // A chosen name without a suffix gets ".fdb": "store" becomes "store.fdb", while
        // "store.gdb" stays as chosen.
        edtPath->setText(QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".fdb") : path);
    }
}

void TfrmStoreSync::btnSyncClick() {
    // The button is off during a run; the sync refuses a second run all the same.
    if (running_) return;
    // Set before Run so that reject and closeEvent, reached through processEvents during the run,
    // put the close off.
    running_ = true;
    stopRequested_ = false;
    btnSync->setEnabled(false);
    btnOpen->setEnabled(false);
    edtPath->setEnabled(false);
    memReport->clear();
    pbTotal->setValue(0);
    pbStep->setRange(0, 1);
    pbStep->setValue(0);
    // Blocks until the run ends; meanwhile the step callbacks and StopRequested are called on this
    // object.
    const TSyncResult r = sync_.Run({edtPath->text(), user_, password_}, this);
    running_ = false;
    btnSync->setEnabled(true);
    btnOpen->setEnabled(true);
    edtPath->setEnabled(true);
    memReport->setPlainText(SyncReportLines(r).join(u'\n'));
    lblStep->setText(r.message);
    // A stop request closes the window at once, with no message dialog.
    if (stopRequested_) {
        // Closed during the run: it ended after the order in hand; now the window goes.
        QDialog::reject();
        return;
    }
    // A Failed outcome shows as an error; any other outcome that is not Ok shows as a warning.
    if (r.Ok())
        prompts_.ShowMessageDialog(r.message, TMsgDlgType::Information, TMsgDlgButtons::OK);
    else
        prompts_.ShowMessageDialog(
            r.message,
            r.outcome == TSyncOutcome::Failed ? TMsgDlgType::Error : TMsgDlgType::Warning,
            TMsgDlgButtons::OK);
}

// Escape and the Close button both arrive here; during a run the window stays, and btnSyncClick
// closes it once Run returns.
void TfrmStoreSync::reject() {
    if (running_) {
        stopRequested_ = true;
        lblStep->setText(QStringLiteral("Stopping after the current order..."));
        return;
    }
    QDialog::reject();
}

// The title bar's close is ignored during a run, with the stop flagged for btnSyncClick to act on.
void TfrmStoreSync::closeEvent(QCloseEvent* e) {
    if (running_) {
        stopRequested_ = true;
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TfrmStoreSync::StepStarted(int step, const QString& name) {
    lblStep->setText(QStringLiteral("%1 (%2 of %3)").arg(name).arg(step).arg(kSyncStepCount));
    pbStep->setRange(0, 1);
    pbStep->setValue(0);
    // Repaints and handles pending input, the only way a click or a close can set stopRequested_
    // while Run holds the thread.
    QCoreApplication::processEvents();
}

void TfrmStoreSync::StepProgress(int done, int total) {
    // A range of 0 to 0 would turn the bar into a busy indicator, so a step with no items gets 0
    // to 1.
    pbStep->setRange(0, total > 0 ? total : 1);
    pbStep->setValue(done);
    QCoreApplication::processEvents();
}

void TfrmStoreSync::StepDone(int step) {
    pbStep->setValue(pbStep->maximum());
    // The total bar's value is the number of the step just finished, and it reaches kSyncStepCount
    // after the last one.
    pbTotal->setValue(step);
    QCoreApplication::processEvents();
}
