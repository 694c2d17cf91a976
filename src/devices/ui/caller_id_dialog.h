#pragma once

// "Caller ID Notification": who is calling, and whether the client is known. OK starts an
// order for the caller.

#include <QDialog>

#include "devices/incoming_call.h"

class QLabel;
class QPushButton;

class TfrmCallerID : public QDialog {
    Q_OBJECT
public:
    TfrmCallerID(const TCallerIDData& call, const TCaller& caller, QWidget* parent = nullptr);

    QLabel* lblNumber = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblClient = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

// Shows the dialog for a call; on OK the client of the call (found or made, 0 for a withheld
// number) goes to newOrder.
void ShowIncomingCall(TFbConnection& co, const TCallerIDData& call, QWidget* parent,
                      const std::function<void(int clientId)>& newOrder);
