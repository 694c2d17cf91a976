/*
 * Builds the expiration-date dialog and refuses OK until the chosen date and time are found in
 * stock. The second constructor only wraps a ledger lookup as the stock predicate for the first.
 */
#include "inventory/ui/ask_exp_date_dialog.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/prompts.h"
#include "inventory/stock_entry.h"
#include "widgets/dialog_buttons.h"

TfrmAskExpDate::TfrmAskExpDate(IPrompts& prompts, TInStock inStock, const QDate& today,
                               QWidget* parent)
    : QDialog(parent), prompts_(prompts), inStock_(std::move(inStock)) {
    setObjectName(QStringLiteral("frmAskExpDate"));
    setWindowTitle(QStringLiteral("Enter Expiration Date"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edtDate = new QDateEdit(today, this);
    edtDate->setObjectName(QStringLiteral("edtDate"));
    // Dates before today cannot be picked, and today is also the starting value.
    edtDate->setMinimumDate(today);
    edtDate->setCalendarPopup(true);
    edtDate->setMinimumHeight(44);
    // The time starts at midnight and shows seconds, because ExpDate() carries the second into the
    // checked timestamp.
    edtTime = new QTimeEdit(QTime(0, 0), this);
    edtTime->setObjectName(QStringLiteral("edtTime"));
    edtTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    edtTime->setMinimumHeight(44);
    form->addRow(QStringLiteral("Date"), edtDate);
    form->addRow(QStringLiteral("Time"), edtTime);
    layout->addLayout(form);
    const TDialogButtons b = AddOkCancel(this, layout);
    btnOK = b.btnOK;
    btnCancel = b.btnCancel;
}

TfrmAskExpDate::TfrmAskExpDate(IPrompts& prompts, TInvChange& ledger, int itemId, TChangeType type,
                               const QDate& today, QWidget* parent)
    : TfrmAskExpDate(
          prompts,
          [&ledger, itemId, type](const QDateTime& d) {
              return ledger.ExpDateInStock(itemId, type, d);
          },
          today, parent) {}

QDateTime TfrmAskExpDate::ExpDate() const {
    return ComposeExpDate(edtDate->date(), edtTime->time());
}

void TfrmAskExpDate::accept() {
    // A failed lookup shows the warning and returns without calling QDialog::accept(), so the
    // dialog stays open for another try.
    if (!inStock_(ExpDate())) {
        prompts_.ShowMessageDialog(ExpDateNotFoundText(), TMsgDlgType::Warning, TMsgDlgButtons::OK);
        return;
    }
    QDialog::accept();
}
