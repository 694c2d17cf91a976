#pragma once

#include <QDialog>

#include "sync/store_sync.h"

class IPrompts;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// "Store Sync": the store's database chosen as a file or typed as a server address, "Sync", the
// bar of the step in hand and the bar of the nine steps. The run is the sync's own; the window
// shows its progress and its figures, and a close while it runs stops it after the order in hand.
class TfrmStoreSync : public QDialog, private ISyncProgress {
    Q_OBJECT
public:
    // user and password: the login of this database, with which the store is opened.
    TfrmStoreSync(TStoreSync& sync, IPrompts& prompts, const QString& user, const QString& password,
                  QWidget* parent = nullptr);

    QLineEdit* edtPath = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnSync = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* lblStep = nullptr;
    QProgressBar* pbStep = nullptr;
    QProgressBar* pbTotal = nullptr;
    QPlainTextEdit* memReport = nullptr;

    void btnOpenClick();
    void btnSyncClick();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void StepStarted(int step, const QString& name) override;
    void StepProgress(int done, int total) override;
    void StepDone(int step) override;
    bool StopRequested() override { return stopRequested_; }

    TStoreSync& sync_;
    IPrompts& prompts_;
    QString user_, password_;
    bool running_ = false;
    bool stopRequested_ = false;
};
