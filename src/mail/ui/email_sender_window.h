#pragma once

#include <QList>
#include <QWidget>
#include <functional>

#include "mail/mail_sender.h"

class IPrompts;
class IClock;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class SettingsStore;
class TFbConnection;

// "Email Sender": the stored messages above the editor of the current one. Edits are held until
// "Save", "Send", "New", another message is chosen or the screen is left.
class TfrmEmailSender : public QWidget {
    Q_OBJECT
public:
    struct TContext {
        TFbConnection* co = nullptr;
        IClock* clock = nullptr;
        IPrompts* prompts = nullptr;
        SettingsStore* store = nullptr;              // the list's layout (section "EmailSender")
        TMailSender* sender = nullptr;               // one per program: a send runs once at a time
        std::function<TMailSettings()> settings;     // as the preferences say at the moment of Send
        std::function<void(const QString&)> status;  // the main window's status panel
    };
    explicit TfrmEmailSender(TContext context, QWidget* parent = nullptr);

    QPushButton* btnSend = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;
    QTableWidget* grdMessages = nullptr;
    QComboBox* cbxSendTo = nullptr;
    QLineEdit* edtSubject = nullptr;
    QPlainTextEdit* memMessage = nullptr;
    QCheckBox* cbxReadReceipt = nullptr;
    QCheckBox* cbxDeliveryReceipt = nullptr;

    // The rows again from the table, the current one kept when it is still there.
    void Reload(int selectId = 0);
    int CurrentId() const;
    // Stores pending edits of the current message.
    void SavePending();

    void btnSendClick();
    void btnNewClick();
    void btnDeleteClick();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void ShowCurrent();
    void Edited();

    TContext c_;
    TEmailMessages messages_;
    QList<TEmailMsg> rows_;
    QSplitter* split_ = nullptr;
    int shownId_ = 0;
    bool dirty_ = false;
    bool loading_ = false;
};
