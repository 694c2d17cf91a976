#pragma once

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <functional>

#include "inventory/inv_change.h"

class QDateEdit;
class QTimeEdit;
class QPushButton;
class IPrompts;

// "Enter Expiration Date": a date (today the earliest and the first shown) and a time of day.
// OK requires the ledger to hold that exact timestamp for the change type, else "Item with
// this expiration date not found." (883) and the dialog stays open.
class TfrmAskExpDate : public QDialog {
    Q_OBJECT
public:
    using TInStock = std::function<bool(const QDateTime&)>;
    TfrmAskExpDate(IPrompts& prompts, TInStock inStock, const QDate& today,
                   QWidget* parent = nullptr);
    TfrmAskExpDate(IPrompts& prompts, TInvChange& ledger, int itemId, TChangeType type,
                   const QDate& today, QWidget* parent = nullptr);

    // The date with the picked hour, minute and second.
    QDateTime ExpDate() const;
    void accept() override;

    QDateEdit* edtDate = nullptr;
    QTimeEdit* edtTime = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    IPrompts& prompts_;
    TInStock inStock_;
};
