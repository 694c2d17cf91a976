#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "core/prompts.h"
#include "payments/payment_methods.h"

// The payment methods window: the methods by name with their media types; Add, Edit, Save and
// Delete.
class TfrmPaymentMethods : public QDialog {
    Q_OBJECT
public:
    TfrmPaymentMethods(TPaymentMethods& methods, IPrompts& prompts);

    QTableWidget* grdMethods;
    QLineEdit* edtName;
    QComboBox* cbxMediaType;
    QPushButton* btnAdd;
    QPushButton* btnEdit;
    QPushButton* btnSave;
    QPushButton* btnDelete;
    QPushButton* btnClose;

    // Reloads the list, selecting the method with this key when there is one.
    void LoadMethods(int selectId = 0);

private:
    int SelectedId() const;
    void SetEditing(bool editing);
    void btnAddClick();
    void btnEditClick();
    void btnSaveClick();
    void btnDeleteClick();

    TPaymentMethods& methods_;
    IPrompts& prompts_;
    int editingId_ = 0;  // 0: a new method
};
