#pragma once

// "Pole Settings": the customer display's events ("Use Event?") and the messages of the event
// chosen (text, "Row", "Column", "Blink"); "Show Message" raises the event on the display.
// Every change is stored at once.

#include <QDialog>

#include "devices/pole_settings.h"

class ICustomerDisplay;
class QListWidget;
class QPushButton;
class QTableWidget;

class TfrmPoleSettings : public QDialog {
    Q_OBJECT
public:
    TfrmPoleSettings(TPoleSettings& settings, ICustomerDisplay& display, QWidget* parent = nullptr);

    QListWidget* lstEvents = nullptr;
    QTableWidget* grdMessages = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnShowMessage = nullptr;
    QPushButton* btnClose = nullptr;

private:
    void FillEvents();
    void FillMessages();
    void CellChanged(int row, int column);
    int CurrentEvent() const;

    TPoleSettings& settings_;
    ICustomerDisplay& display_;
    QList<TPoleEventRow> events_;
    QList<TPoleMsgRow> messages_;
    bool filling_ = false;
};

void ShowPoleSettings(TFbConnection& co, ICustomerDisplay& display, QWidget* parent);
