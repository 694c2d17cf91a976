#include "app/ui/login_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/settings_store.h"

namespace {
const QString kLogin = QStringLiteral("frmLogin");
const QString kDatabase = QStringLiteral("Database");
}  // namespace

TfrmLogin::TfrmLogin(TLoginFlow& flow, SettingsStore& settings, QWidget* parent)
    : QDialog(parent), flow_(flow), settings_(settings) {
    setObjectName(kLogin);
    setWindowTitle(QStringLiteral("Login"));
    auto* layout = new QVBoxLayout(this);

    auto* title = new QLabel(QStringLiteral("Tillora"), this);
    title->setObjectName(QStringLiteral("lblLoginTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* form = new QFormLayout;
    edtUserName = new QLineEdit(settings_.ReadString(kLogin, QStringLiteral("LastUserName"), {}));
    edtUserName->setObjectName(QStringLiteral("edtUserName"));
    edtPassword = new QLineEdit;
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User Name:"), edtUserName);
    form->addRow(QStringLiteral("Password:"), edtPassword);
    layout->addLayout(form);

    pnlMore_ = new QWidget(this);
    auto* more = new QFormLayout(pnlMore_);
    more->setContentsMargins(0, 0, 0, 0);
    edtCertificate = new QLineEdit(settings_.ReadString(kDatabase, QStringLiteral("Alt_db"), {}));
    edtCertificate->setObjectName(QStringLiteral("edtCertificate"));
    more->addRow(QStringLiteral("Database certificate:"), edtCertificate);
    layout->addWidget(pnlMore_);

    auto* buttons = new QHBoxLayout;
    btnMore = new QPushButton(QStringLiteral("More"), this);
    btnMore->setObjectName(QStringLiteral("btnMore"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    auto* btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnMore);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TfrmLogin::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnMore, &QPushButton::clicked, this, &TfrmLogin::btnMoreClick);

    SetMoreVisible(settings_.ReadBool(kLogin, QStringLiteral("ShowMore"), true));
    (edtUserName->text().isEmpty() ? edtUserName : edtPassword)->setFocus();
    setMinimumWidth(480);
}

void TfrmLogin::SetMoreVisible(bool on) {
    pnlMore_->setVisible(on);
    btnMore->setText(on ? QStringLiteral("Less") : QStringLiteral("More"));
    settings_.WriteBool(kLogin, QStringLiteral("ShowMore"), on);
    adjustSize();
}

void TfrmLogin::btnMoreClick() {
    SetMoreVisible(!pnlMore_->isVisible());
}

void TfrmLogin::btnOKClick() {
    const QString certificate = edtCertificate->text().trimmed();
    settings_.WriteString(kDatabase, QStringLiteral("Alt_db"), certificate);
    const auto outcome = flow_.Login(certificate, edtUserName->text(), edtPassword->text());
    if (outcome == TLoginFlow::Outcome::LoggedIn) {
        settings_.WriteString(kLogin, QStringLiteral("LastUserName"), edtUserName->text());
        accept();
        return;
    }
    if (outcome == TLoginFlow::Outcome::ConnectFailed && certificate.isEmpty())
        SetMoreVisible(false);  // the message tells to press "More"
    edtPassword->clear();
    edtPassword->setFocus();
}
