#pragma once

#include <QDialog>

#include "clients/client_pricing.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// One predefined discount: name, value, type ("Percent" / "Currency") and note. OK is enabled
// while the value is a number.
class TfrmOrderDiscEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOrderDiscEdit(const TOrderDisc& disc, QWidget* parent = nullptr);

    TOrderDisc Result() const;

    QLineEdit* edtName = nullptr;
    QLineEdit* edtValue = nullptr;
    QComboBox* cbxType = nullptr;
    QLineEdit* edtNote = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void UpdateOK();
    TOrderDisc disc_;
};
