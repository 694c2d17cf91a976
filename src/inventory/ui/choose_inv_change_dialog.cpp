/*
 * Builds the quantity-and-cost dialog. Both fields use the same validator type, bound to the
 * locale's decimal separator, and accept() parses both texts with that same separator, so what the
 * fields let through matches what gets parsed. Only a successful parse is stored and closes the
 * dialog.
 */
#include "inventory/ui/choose_inv_change_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>
#include <QValidator>

#include "widgets/dialog_buttons.h"

namespace {

// Lets through only what IsInvNumberText allows; a refused key leaves the text as it was.
class TInvNumberValidator : public QValidator {
public:
    TInvNumberValidator(QChar separator, QObject* parent)
        : QValidator(parent), separator_(separator) {}
    // Invalid makes QLineEdit reject the edit that produced input. There is no Intermediate state,
    // so every text along the way must itself pass IsInvNumberText.
    State validate(QString& input, int&) const override {
        return IsInvNumberText(input, separator_) ? Acceptable : Invalid;
    }

private:
    QChar separator_;
};

QChar LocaleSeparator() {
    const QString s = QLocale().decimalPoint();
    // decimalPoint() is a string, so its first character is used, or "." when it is empty.
    return s.isEmpty() ? QLatin1Char('.') : s.front();
}

}  // namespace

TfrmChooseInvChange::TfrmChooseInvChange(QWidget* parent)
    : QDialog(parent), decimalSeparator_(LocaleSeparator()) {
    setObjectName(QStringLiteral("frmChooseInvChange"));
    setWindowTitle(QStringLiteral("Choose Inventory Change"));
    auto* layout = new QVBoxLayout(this);
    lblHeader = new QLabel(this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    QFont big = lblHeader->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    lblHeader->setFont(big);
    layout->addWidget(lblHeader);

    auto* form = new QFormLayout;
    auto makeField = [&](const QString& name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        // The validator is parented to its field and goes away with it.
        e->setValidator(new TInvNumberValidator(decimalSeparator_, e));
        e->setMinimumSize(200, 44);
        return e;
    };
    edtQty = makeField(QStringLiteral("edtQty"));
    edtCost = makeField(QStringLiteral("edtCost"));
    form->addRow(QStringLiteral("Qty"), edtQty);
    form->addRow(QStringLiteral("Cost"), edtCost);
    layout->addLayout(form);
    const TDialogButtons b = AddOkCancel(this, layout);
    btnOK = b.btnOK;
    btnCancel = b.btnCancel;
}

void TfrmChooseInvChange::SetHeader(const QString& header) {
    lblHeader->setText(header);
}

void TfrmChooseInvChange::SetCaption(const QString& caption) {
    setWindowTitle(caption);
}

void TfrmChooseInvChange::accept() {
    const auto entry = ParseInvChangeEntry(edtQty->text(), edtCost->text(), decimalSeparator_);
    // A failed parse, for example a quantity of "0", keeps the dialog open with focus on the
    // quantity, and entry_ keeps its previous value.
    if (!entry) {
        edtQty->setFocus();
        return;
    }
    entry_ = *entry;
    QDialog::accept();
}
