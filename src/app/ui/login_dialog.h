#pragma once

#include <QDialog>

#include "app/login_flow.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class SettingsStore;
class TTouchKeyboard;

// What the login dialog shows and listens to, from the settings.
struct TLoginDialogOptions {
    bool showMoreForNonAdmins = false;  // "ShowMoreForNonAdmins"
    bool passwordOnly = false;          // "LoginByPasswordOnly"
    bool badgeLogin = false;            // "UseBarcodeReader" and "LoginEmplBarcodeCard"
    bool cardLogin = false;             // "UseMSR" and "LoginEmplSwipeCard"
    bool useTouchScreen = false;        // "UseTouchScreen"
};

// The login: user name, password, and a lower area ("More >>") with the database certificate.
// OK, a scanned badge or a swiped card runs the login flow's identification; the dialog closes
// with OK only when a worker was identified. What follows (workstation, clock in) is the
// caller's, after exec().
class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    TfrmLogin(TLoginFlow& flow, SettingsStore& settings, const TLoginDialogOptions& options,
              TLoginMode mode, QWidget* parent = nullptr);

    // The certificate typed into the field, else the stored one (for the workstation
    // registration after the dialog). The field itself starts empty: a stored certificate can
    // be replaced there but is never shown.
    QString Certificate() const;
    // Stores "ShowMore" and "LastUserName" (section "frmLogin").
    void StoreSettings();

    // Device events, delivered by the scanner and card reader objects while the dialog is open.
    void BarcodeScanned(const QString& barcode);
    void CardSwiped(const QString& track1, const QString& track2, const QString& track3);

    QLabel* lblUserName = nullptr;
    QLineEdit* edtUserName = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtCertificate = nullptr;
    QPushButton* btnMore = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QWidget* pnlMore = nullptr;
    // The on-screen keyboard of a touch screen ("UseTouchScreen"); null without one.
    TTouchKeyboard* keyboard = nullptr;

    bool MoreCollapsed() const { return collapsed_; }

private:
    void btnOKClick();
    void btnMoreClick();
    void SetCollapsed(bool collapsed);
    void UpdateMoreButton();
    void Identified(TLoginMethod method);

    TLoginFlow& flow_;
    SettingsStore& settings_;
    TLoginDialogOptions options_;
    QString storedCertificate_;
    bool collapsed_ = true;
};
