/*
 * Builds the serial-number dialog, whose accept() uses CheckSerialEntry with the stock predicate
 * to decide whether OK may close it. The ledger constructor only supplies that predicate for one
 * item and change type.
 */
#include "inventory/ui/ask_serial_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/prompts.h"
#include "inventory/stock_entry.h"
#include "widgets/dialog_buttons.h"

TfrmAskSerialN::TfrmAskSerialN(IPrompts& prompts, TInStock inStock, QWidget* parent)
    : QDialog(parent), prompts_(prompts), inStock_(std::move(inStock)) {
    setObjectName(QStringLiteral("frmAskSerialN"));
    setWindowTitle(QStringLiteral("Enter Serial Number"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Serial Number"), this));
    edtSerialN = new QLineEdit(this);
    edtSerialN->setObjectName(QStringLiteral("edtSerialN"));
    // Typed input is capped at 50 characters.
    edtSerialN->setMaxLength(50);
    edtSerialN->setMinimumSize(320, 44);
    layout->addWidget(edtSerialN);
    const TDialogButtons b = AddOkCancel(this, layout);
    btnOK = b.btnOK;
    btnCancel = b.btnCancel;
}

TfrmAskSerialN::TfrmAskSerialN(IPrompts& prompts, TInvChange& ledger, int itemId, TChangeType type,
                               QWidget* parent)
    : TfrmAskSerialN(
          prompts,
          [&ledger, itemId, type](const QString& s) {
              return ledger.SerialInStock(itemId, type, s);
          },
          parent) {}

void TfrmAskSerialN::accept() {
    // CheckSerialEntry returns the outcome and, when it is accepted, the trimmed number that is
    // kept in serialN_ for SerialN().
    const TSerialEntry entry = CheckSerialEntry(edtSerialN->text(), inStock_);
    switch (entry.result) {
        // Empty and NotFound both return before QDialog::accept(), leaving the dialog open with
        // focus back in the field; only NotFound shows a message.
        case TSerialEntryResult::Empty:
            edtSerialN->setFocus();
            return;
        case TSerialEntryResult::NotFound:
            prompts_.ShowMessageDialog(SerialNotFoundText(), TMsgDlgType::Warning,
                                       TMsgDlgButtons::OK);
            edtSerialN->setFocus();
            return;
        case TSerialEntryResult::Accepted:
            serialN_ = entry.serialN;
            QDialog::accept();
            return;
    }
}
