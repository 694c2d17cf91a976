#pragma once

#include <QByteArray>
#include <QDialog>
#include <atomic>
#include <thread>

#include "mail/daily_upload.h"

class IPrompts;
class QLabel;
class QPushButton;

// "Daily Sales Upload": stores the file of a day just closed on the upload server, showing each
// step in its status line. The transfer runs off the window's thread, so the till keeps
// painting; "Cancel" stops it. On success it says "File has been uploaded" and closes; a failure
// is shown and the window stays with "Close".
class TfrmUploadReport : public QDialog {
    Q_OBJECT
public:
    TfrmUploadReport(IPrompts& prompts, TUploadSettings settings, QString remoteName,
                     QByteArray file, QWidget* parent = nullptr);
    ~TfrmUploadReport() override;

    QLabel* lblStatus = nullptr;
    QPushButton* btnCancel = nullptr;
    bool Uploaded() const { return uploaded_; }

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void Finished(const TUploadResult& r);

    IPrompts& prompts_;
    TUploadSettings settings_;
    QString remoteName_;
    QByteArray file_;
    std::thread transfer_;
    std::atomic<bool> cancel_{false};
    bool started_ = false;
    bool running_ = false;
    bool uploaded_ = false;
};
