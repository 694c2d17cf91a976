/*
 * Shows the login dialog and turns OK, a scanned badge or a swiped card into a call to the login
 * flow's IdentifyWorker. Only an identified worker closes it with Accepted. A database certificate
 * is kept in the settings under "Database"/"Alt_db". The certificate field starts empty, and
 * Certificate() falls back to the stored value. Identified() saves the certificate in use before
 * accepting. The lower "More" area, its button and the keyboard focus depend on the options, the
 * typed user name and whether any certificate is known.
 */
#include "app/ui/login_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_session.h"
#include "core/messages.h"
#include "settings/settings_store.h"
#include "widgets/touch_keyboard.h"

namespace {
const QString kLogin = QStringLiteral("frmLogin");
const QString kDatabase = QStringLiteral("Database");
}  // namespace

// The options are copied into options_, so a later change to the caller's struct has no effect on
// an open dialog.
TfrmLogin::TfrmLogin(TLoginFlow& flow, SettingsStore& settings, const TLoginDialogOptions& options,
                     TLoginMode mode, QWidget* parent)
    : QDialog(parent), flow_(flow), settings_(settings), options_(options) {
    setObjectName(kLogin);
    setWindowTitle(QStringLiteral("Login"));
    flow_.SetPasswordOnly(options_.passwordOnly);
    auto* layout = new QVBoxLayout(this);

    auto* title = new QLabel(QStringLiteral("Tillora"), this);
    title->setObjectName(QStringLiteral("lblLoginTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* form = new QFormLayout;
    // Starts with the last user name stored by StoreSettings. In log-off mode with names shown,
    // the field is cleared further down.
    edtUserName = new QLineEdit(settings_.ReadString(kLogin, QStringLiteral("LastUserName"), {}));
    edtUserName->setObjectName(QStringLiteral("edtUserName"));
    lblUserName = new QLabel(QStringLiteral("User Name:"), this);
    edtPassword = new QLineEdit;
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    form->addRow(lblUserName, edtUserName);
    form->addRow(QStringLiteral("Password:"), edtPassword);
    layout->addLayout(form);
    if (options_.passwordOnly) {
        lblUserName->hide();
        edtUserName->hide();
    }

    pnlMore = new QWidget(this);
    pnlMore->setObjectName(QStringLiteral("pnlMore"));
    auto* more = new QFormLayout(pnlMore);
    more->setContentsMargins(0, 0, 0, 0);
    // The certificate buys the database password at the broker: the field takes a new one
    // and never shows (nor gives up for copying) the one in force.
    storedCertificate_ = settings_.ReadString(kDatabase, QStringLiteral("Alt_db"), {}).trimmed();
    edtCertificate = new QLineEdit;
    edtCertificate->setObjectName(QStringLiteral("edtCertificate"));
    edtCertificate->setEchoMode(QLineEdit::Password);
    if (!storedCertificate_.isEmpty())
        edtCertificate->setPlaceholderText(
            QStringLiteral("Stored; type or paste one to replace it"));
    more->addRow(QStringLiteral("Database certificate:"), edtCertificate);
    // The certificate is the store's: its administrator hands it out (no web page does).
    auto* lblCertificateHint =
        new QLabel(QStringLiteral("Ask the store's administrator for the certificate."), pnlMore);
    lblCertificateHint->setObjectName(QStringLiteral("lblCertificateHint"));
    more->addRow(QString(), lblCertificateHint);
    layout->addWidget(pnlMore);

    auto* buttons = new QHBoxLayout;
    btnMore = new QPushButton(this);
    btnMore->setObjectName(QStringLiteral("btnMore"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // The 44-pixel minimum height applies to all three buttons.
    for (QPushButton* b : {btnMore, btnOK, btnCancel}) b->setMinimumHeight(44);
    buttons->addWidget(btnMore);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TfrmLogin::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnMore, &QPushButton::clicked, this, &TfrmLogin::btnMoreClick);
    // Typing a user name can show or hide the "More" button, so it is re-evaluated on each change.
    connect(edtUserName, &QLineEdit::textChanged, this, &TfrmLogin::UpdateMoreButton);

    // "ShowMore" on means the lower area is collapsed; an empty certificate opens it.
    SetCollapsed(settings_.ReadBool(kLogin, QStringLiteral("ShowMore"), true) &&
                 !Certificate().isEmpty());
    // Runs after SetCollapsed so that a hidden button also forces the area closed.
    UpdateMoreButton();

    // The keyboard is attached to the user name, password and certificate fields only when the
    // touch screen option is on; otherwise keyboard stays null.
    if (options_.useTouchScreen) {
        keyboard = new TTouchKeyboard(this);
        for (QLineEdit* edit : {edtUserName, edtPassword, edtCertificate}) keyboard->AttachTo(edit);
    }

    // The cursor waits where the next thing to type goes: a name typed into the password field
    // would be sent as a password, and a missing certificate comes before both.
    if (mode == TLoginMode::LogOff && !options_.passwordOnly) edtUserName->clear();
    // Example: with a certificate stored, names shown and an empty user name, focus goes to the
    // user name. Once a name is there, focus goes to the password.
    if (Certificate().isEmpty())
        edtCertificate->setFocus();
    else if (!options_.passwordOnly && edtUserName->text().isEmpty())
        edtUserName->setFocus();
    else
        edtPassword->setFocus();
    setMinimumWidth(480);
}

// A field holding only spaces counts as empty, so the stored certificate is used.
QString TfrmLogin::Certificate() const {
    const QString typed = edtCertificate->text().trimmed();
    return typed.isEmpty() ? storedCertificate_ : typed;
}

// Stores the collapsed state, not whether the area is shown, which matches how the constructor
// reads "ShowMore".
void TfrmLogin::StoreSettings() {
    settings_.WriteBool(kLogin, QStringLiteral("ShowMore"), collapsed_);
    settings_.WriteString(kLogin, QStringLiteral("LastUserName"), edtUserName->text());
}

// Opening the area moves focus to the certificate field with the cursor at its end. adjustSize
// lets the dialog shrink or grow with the area.
void TfrmLogin::SetCollapsed(bool collapsed) {
    collapsed_ = collapsed;
    pnlMore->setVisible(!collapsed);
    btnMore->setText(collapsed ? LookupMessage(58, QStringLiteral("More >>"))
                               : LookupMessage(59, QStringLiteral("More <<")));
    if (!collapsed) {
        edtCertificate->setFocus();
        edtCertificate->end(false);
    }
    adjustSize();
}

// The name must equal "admin" exactly, case included, unless the option shows the button to
// everyone. Hiding the button also closes an open area, so it can never stay open without its
// button.
void TfrmLogin::UpdateMoreButton() {
    const bool visible = options_.showMoreForNonAdmins || edtUserName->text() == u"admin";
    btnMore->setVisible(visible);
    if (!visible && !collapsed_) SetCollapsed(true);
}

void TfrmLogin::btnMoreClick() {
    SetCollapsed(!collapsed_);
}

// The certificate in use is written back even if it was not changed, and the field is emptied. The
// user name is filled in for a badge or card so that StoreSettings records who logged in.
void TfrmLogin::Identified(TLoginMethod method) {
    storedCertificate_ = Certificate();
    settings_.WriteString(kDatabase, QStringLiteral("Alt_db"), storedCertificate_);
    edtCertificate->clear();
    // A badge or card fills in who logged in; the password is not known (only its hash is).
    if (method != TLoginMethod::Typed) edtUserName->setText(flow_.Session().workerLogin);
    edtPassword->clear();
    accept();
}

// The password is copied out of the field so it can be zero-filled once the flow has used it.
void TfrmLogin::btnOKClick() {
    QString password = edtPassword->text();
    const auto outcome =
        flow_.IdentifyWorker(TLoginMethod::Typed, Certificate(), edtUserName->text(), password);
    if (outcome == TLoginFlow::Outcome::LoggedIn || outcome == TLoginFlow::Outcome::WrongPassword) {
        // Once the field has let go of it, the copy here is the only one left: overwritten in
        // place, not just released.
        edtPassword->clear();
        password.fill(QChar(u'\0'));
    }
    // Cleared for every outcome; the zero fill above happens only for a login or a wrong password.
    password.clear();
    switch (outcome) {
        case TLoginFlow::Outcome::LoggedIn:
            Identified(TLoginMethod::Typed);
            return;
        case TLoginFlow::Outcome::UnknownWorker:
            // Selecting the whole name lets the next typing replace it.
            edtUserName->setFocus();
            edtUserName->selectAll();
            return;
        case TLoginFlow::Outcome::WrongPassword:
            edtPassword->clear();
            edtPassword->setFocus();
            return;
        case TLoginFlow::Outcome::ConnectFailed:
            // The message tells to press "More >>" to enter the certificate.
            if (Certificate().isEmpty()) SetCollapsed(true);
            return;
        default:
            return;
    }
}

// Scans are ignored unless badge login is on and the dialog is showing. The badge goes to the flow
// with an empty name and password, and only a successful identification closes the dialog.
void TfrmLogin::BarcodeScanned(const QString& barcode) {
    if (!options_.badgeLogin || !isVisible()) return;
    if (flow_.IdentifyWorker(TLoginMethod::Barcode, Certificate(), {}, {}, barcode) ==
        TLoginFlow::Outcome::LoggedIn)
        Identified(TLoginMethod::Barcode);
}

// Only the digest of the three tracks is passed to the flow. As with badges, failures leave the
// dialog open without a change.
void TfrmLogin::CardSwiped(const QString& track1, const QString& track2, const QString& track3) {
    if (!options_.cardLogin || !isVisible()) return;
    if (flow_.IdentifyWorker(TLoginMethod::Card, Certificate(), {}, {},
                             CardDigest(track1, track2, track3)) == TLoginFlow::Outcome::LoggedIn)
        Identified(TLoginMethod::Card);
}
