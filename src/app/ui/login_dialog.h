#pragma once

#include <QDialog>

#include "app/login_flow.h"

class QLineEdit;
class QPushButton;
class QWidget;
class SettingsStore;

// The login: user name, password, and an extra area ("More") with the database certificate.
// OK runs the login flow; a failure keeps the dialog open for another try.
class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    TfrmLogin(TLoginFlow& flow, SettingsStore& settings, QWidget* parent = nullptr);

    QLineEdit* edtUserName = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtCertificate = nullptr;
    QPushButton* btnMore = nullptr;
    QPushButton* btnOK = nullptr;

private:
    void btnOKClick();
    void btnMoreClick();
    void SetMoreVisible(bool on);

    TLoginFlow& flow_;
    SettingsStore& settings_;
    QWidget* pnlMore_ = nullptr;
};
