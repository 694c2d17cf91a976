#pragma once

#include <functional>
#include <memory>

#include <QButtonGroup>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include "clients/client_accounts.h"
#include "payments/take_payment.h"

// The payment window: the amount due in large figures, a big button per payment method, the
// paid amount with a keypad for touch screens, the change for cash and the list of payments.
// Every rule is in TTakePayment; the window shows its state and forwards the commands.
//
// Created without a parent and application modal (as a child of the main window it stayed
// unpainted on some displays).
class TfrmTakePayment : public QDialog {
    Q_OBJECT
public:
    // amountDue gives an order's total (OrderAmountDue with the program's settings).
    TfrmTakePayment(TTakePayment& workflow, std::function<double(int orderId)> amountDue);

    // Opens the window for an order or a deposit; true when it was confirmed ("OK").
    bool TakePayment(int orderId, int clientId, bool isDeposit);
    // Fills the window without running it (TakePayment runs it).
    void Start(int orderId, int clientId, bool isDeposit);

    // "Open Cash Drawer".
    void SetOpenDrawerHandler(std::function<void()> handler) { openDrawer_ = std::move(handler); }

    QWidget* pnlDue;
    QLabel* lblAmountDue;
    QLabel* lblRemaining;
    QLabel* lblMethod;
    QWidget* pnlMethods;
    QButtonGroup* grpMethods;
    QLineEdit* edtPaid;
    QWidget* pnlChange;
    QLabel* lblChange;
    QWidget* pnlRows;
    QTableWidget* grdRows;
    QPushButton* btnAdd;
    QPushButton* btnDelete;
    QPushButton* btnMore;
    QPushButton* btnOpenDrawer;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // The keypad key with this text ("0".."9", the separator, "-", "C", "<").
    QPushButton* Key(const QString& text) const;
    // The payment method button with this caption; nullptr when the method is not offered.
    QAbstractButton* MethodButton(const QString& name) const;
    // Clears the paid field with "C", then presses the keys of text on the keypad.
    void TypeOnKeypad(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ScaleFonts();
    // Runs a command of the workflow; a database error is shown and gives false.
    bool Guarded(const std::function<void()>& command);
    void BuildMethodButtons();
    void ShowState();
    void ShowRows();
    void ShowChange();
    void SetPaidValidator();
    QString Money(double value) const;
    void KeyClick(const QString& key);
    // Fills the paid field with the workflow's amount, selected, so that the first key typed
    // or pressed on the keypad replaces it.
    void ShowPaidField();
    void btnAddClick();
    void btnDeleteClick();
    void btnOKClick();

    TTakePayment& wf_;
    std::function<double(int)> amountDue_;
    std::function<void()> openDrawer_;
    QList<QPushButton*> keys_;
    int fontScale_ = 0;
};

// The payment window in deposit mode, for TClientAccounts::TakeDeposit: each use makes a new
// workflow and window.
class TDepositPaymentWindow : public IDepositPayment {
public:
    explicit TDepositPaymentWindow(std::function<std::unique_ptr<TTakePayment>()> makeWorkflow)
        : make_(std::move(makeWorkflow)) {}
    std::optional<double> TakeDepositPayment(int depositId, int clientId) override;

private:
    std::function<std::unique_ptr<TTakePayment>()> make_;
};
