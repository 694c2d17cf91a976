#pragma once

#include <QWidget>

#include "orders/items_admin.h"

class IPrompts;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The price schedules of one item or modifier: a list with the "Days of Week" text, and the
// current row's day flags, date range, time range and price. Add, Edit, Save, Delete.
class TfrmPriceSchedules : public QWidget {
    Q_OBJECT
public:
    TfrmPriceSchedules(TFbConnection& connection, TPriceSchedules::Owner owner, IPrompts& prompts,
                       QWidget* parent = nullptr);

    // Shows the schedules of another owner (0: none); a row left in editing is dropped.
    void SetOwner(int ownerId);
    TPriceSchedules& Schedules() { return schedules_; }

    QTableWidget* grdSchedules = nullptr;
    QCheckBox* chkDays[7] = {};
    QLineEdit* edtFromDate = nullptr;
    QLineEdit* edtToDate = nullptr;
    QLineEdit* edtFromTime = nullptr;
    QLineEdit* edtToTime = nullptr;
    QLineEdit* edtPrice = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;

private:
    void FillGrid();
    void FillForm();
    void btnSaveClick();
    void btnDeleteClick();

    TPriceSchedules schedules_;
    IPrompts& prompts_;
    bool filling_ = false;
};
