/*
 * Shows a modal caller-ID notice built from the call data and the caller looked up for it, and on
 * OK passes the call's client id to a callback. ShowIncomingCall does both lookups, so the dialog
 * itself only displays values it was given.
 */
#include "devices/ui/caller_id_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "widgets/dialog_buttons.h"

TfrmCallerID::TfrmCallerID(const TCallerIDData& call, const TCaller& caller, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Caller ID Notification"));
    setObjectName(QStringLiteral("frmCallerID"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    lblNumber = new QLabel(call.withheld ? QStringLiteral("Withheld") : call.number, this);
    lblName = new QLabel(call.name, this);
    lblClient = new QLabel(caller.clientName, this);
    // Plain text format stops a name or client text from being interpreted as rich text markup.
    for (QLabel* l : {lblNumber, lblName, lblClient}) {
        l->setStyleSheet(QStringLiteral("font-size: 16pt;"));
        l->setTextFormat(Qt::PlainText);
    }
    form->addRow(QStringLiteral("Phone:"), lblNumber);
    form->addRow(QStringLiteral("Name:"), lblName);
    form->addRow(QStringLiteral("Client:"), lblClient);
    layout->addLayout(form);
    const TDialogButtons b = AddOkCancel(this, layout);
    btnOK = b.btnOK;
    btnCancel = b.btnCancel;
    setMinimumWidth(420);
}

void ShowIncomingCall(TFbConnection& co, const TCallerIDData& call, QWidget* parent,
                      const std::function<void(int clientId)>& newOrder) {
    TfrmCallerID dlg(call, FindCaller(co, call), parent);
    // Cancel or closing the window returns here, so ClientForCall is never run and newOrder is not
    // called.
    if (dlg.exec() != QDialog::Accepted) return;
    newOrder(ClientForCall(co, call));
}
