#pragma once

#include <QDialog>
#include <functional>

#include "inventory/inv_change.h"

class QLineEdit;
class QPushButton;
class IPrompts;

// "Enter Serial Number": OK trims the text; an empty text keeps the dialog open, and so does a
// serial number that is not in stock for the change type ("Item with this serial number not
// found.", 659). SerialN() is the accepted number.
class TfrmAskSerialN : public QDialog {
    Q_OBJECT
public:
    using TInStock = std::function<bool(const QString&)>;
    TfrmAskSerialN(IPrompts& prompts, TInStock inStock, QWidget* parent = nullptr);
    // The check of the ledger for one item and change type.
    TfrmAskSerialN(IPrompts& prompts, TInvChange& ledger, int itemId, TChangeType type,
                   QWidget* parent = nullptr);

    QString SerialN() const { return serialN_; }
    void accept() override;

    QLineEdit* edtSerialN = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    IPrompts& prompts_;
    TInStock inStock_;
    QString serialN_;
};
