/*
 * A dialog that runs one upload on a worker thread, started when it is first shown. The thread
 * sends each status text and the final result back through queued calls, so lblStatus and Finished
 * run on the window's thread. cancel_ is the only member both threads touch directly. Cancel
 * during a transfer sets that flag and waits for Finished to close the window. The destructor also
 * sets the flag and joins the thread before the members the thread reads are destroyed.
 */
#include "mail/ui/upload_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/prompts.h"

TfrmUploadReport::TfrmUploadReport(IPrompts& prompts, TUploadSettings settings, QString remoteName,
                                   QByteArray file, QWidget* parent)
    : QDialog(parent),
      prompts_(prompts),
      settings_(std::move(settings)),
      remoteName_(std::move(remoteName)),
      file_(std::move(file)) {
    setObjectName(QStringLiteral("frmUploadReport"));
    setWindowTitle(QStringLiteral("Daily Sales Upload"));
    auto* layout = new QVBoxLayout(this);
    lblStatus = new QLabel(QStringLiteral("---"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setMinimumWidth(420);
    lblStatus->setWordWrap(true);
    layout->addWidget(lblStatus);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    row->addWidget(btnCancel);
    layout->addLayout(row);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmUploadReport::reject);
}

TfrmUploadReport::~TfrmUploadReport() {
    cancel_ = true;
    if (transfer_.joinable()) transfer_.join();
}

void TfrmUploadReport::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A dialog can be shown again after it has been hidden; started_ limits each dialog to one
    // transfer.
    if (started_) return;
    started_ = true;
    running_ = true;
    transfer_ = std::thread([this] {
        const auto status = [this](const QString& text) {
            QMetaObject::invokeMethod(
                this, [this, text] { lblStatus->setText(text); }, Qt::QueuedConnection);
        };
        const TUploadResult r = UploadToServer(settings_, remoteName_, file_, status, &cancel_);
        QMetaObject::invokeMethod(
            this, [this, r] { Finished(r); }, Qt::QueuedConnection);
    });
}

void TfrmUploadReport::Finished(const TUploadResult& r) {
    // Finished is the last call the thread posts, so this join only waits for the thread to
    // unwind.
    if (transfer_.joinable()) transfer_.join();
    running_ = false;
    btnCancel->setText(QStringLiteral("Close"));
    if (r.ok) {
        uploaded_ = true;
        lblStatus->setText(QStringLiteral("Stored as %1").arg(r.remotePath));
        prompts_.ShowMessage(QStringLiteral("File has been uploaded"));
        accept();
        return;
    }
    lblStatus->setText(r.error);
    // After a cancel the window closes without a prompt. A real failure shows the error and leaves
    // the window open, with its button now reading "Close".
    if (!cancel_) prompts_.ShowError(r.error);
    if (cancel_) QDialog::reject();
}

void TfrmUploadReport::reject() {
    if (running_) {
        // The transfer stops at its next step; the window closes when it has.
        cancel_ = true;
        btnCancel->setEnabled(false);
        lblStatus->setText(QStringLiteral("Cancelling..."));
        return;
    }
    QDialog::reject();
}
