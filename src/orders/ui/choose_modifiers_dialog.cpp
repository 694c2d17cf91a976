/*
 * Edits the modifiers of one order line through a TModifierChoice that the dialog holds by
 * reference and does not own. The left list is filled once from the offered modifiers. Each Add,
 * Delete or barcode entry goes to the choice first, and FillChosen then rebuilds the right list
 * from the choice's current state. After each such step the dialog rejects itself if the choice
 * reports itself closed. Every handler except Done runs inside RunGuarded with the dialog's
 * prompts.
 */
#include "orders/ui/choose_modifiers_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "orders/modifier_choice.h"
#include "settings/program_settings.h"
#include "widgets/guarded_command.h"
#include "widgets/touch.h"

TfrmChooseModifiers::TfrmChooseModifiers(TModifierChoice& choice, const TCurrencySettings& currency,
                                         IPrompts& prompts, QWidget* parent)
    : QDialog(parent), choice_(choice), currency_(currency), prompts_(prompts) {
    setObjectName(QStringLiteral("frmChooseModifiers"));
    setWindowTitle(QStringLiteral("Modifiers"));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Modifiers"), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Chosen"), this), 0, 1);
    lstModifiers = new QListWidget(this);
    lstModifiers->setObjectName(QStringLiteral("lstModifiers"));
    lstChosen = new QListWidget(this);
    lstChosen->setObjectName(QStringLiteral("lstChosen"));
    for (QListWidget* list : {lstModifiers, lstChosen})
        list->setStyleSheet(QStringLiteral("QListWidget::item { min-height: 40px; }"));
    lists->addWidget(lstModifiers, 1, 0);
    lists->addWidget(lstChosen, 1, 1);
    layout->addLayout(lists, 1);

    // Row i of lstModifiers matches entry i of Offered(). btnAddClick relies on this when it
    // passes the current row straight to Add.
    for (const TModifierOffer& m : choice_.Offered())
        new QListWidgetItem(QStringLiteral("%1  %2").arg(m.name, FormatMoney(m.price, currency_)),
                            lstModifiers);
    // Starting on row 0 lets Add work before the user has clicked anything.
    if (lstModifiers->count() > 0) lstModifiers->setCurrentRow(0);

    edtBarcode = new QLineEdit(this);
    edtBarcode->setObjectName(QStringLiteral("edtBarcode"));
    edtBarcode->setPlaceholderText(QStringLiteral("Modifier barcode"));
    edtBarcode->setMinimumHeight(touch::kMinimum);
    edtBarcode->setVisible(choice_.BarcodeShown());
    layout->addWidget(edtBarcode);

    auto* buttons = new QHBoxLayout;
    btnAdd = TouchButton(QStringLiteral("Add"), QStringLiteral("btnAdd"), this, touch::kButton);
    btnDelete =
        TouchButton(QStringLiteral("Delete"), QStringLiteral("btnDelete"), this, touch::kButton);
    btnDone = TouchButton(QStringLiteral("Done"), QStringLiteral("btnDone"), this, touch::kButton);
    // Enter in the barcode field adds a modifier and nothing else; without the field, Enter is
    // Done.
    for (QPushButton* b : {btnAdd, btnDelete, btnDone}) b->setAutoDefault(false);
    btnDone->setDefault(!choice_.BarcodeShown());
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnDelete);
    buttons->addStretch();
    buttons->addWidget(btnDone);
    layout->addLayout(buttons);

    connect(btnAdd, &QPushButton::clicked, this,
            [this] { RunGuarded(prompts_, [this] { btnAddClick(); }); });
    connect(lstModifiers, &QListWidget::itemDoubleClicked, this,
            [this] { RunGuarded(prompts_, [this] { btnAddClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this,
            [this] { RunGuarded(prompts_, [this] { btnDeleteClick(); }); });
    connect(edtBarcode, &QLineEdit::returnPressed, this,
            [this] { RunGuarded(prompts_, [this] { edtBarcodeReturnPressed(); }); });
    connect(btnDone, &QPushButton::clicked, this, &QDialog::accept);
    // The first fill happens before the dialog is shown, which also sets Delete's enabled state
    // for the initial list.
    FillChosen();
    if (choice_.BarcodeShown()) edtBarcode->setFocus();
    resize(640, 520);
}

void TfrmChooseModifiers::FillChosen() {
    // The row is read before clear() so the selection can be restored afterwards. qBound clamps it
    // to the new size: deleting row 2 of 3 leaves 2 rows and selects row 1. A previous -1 becomes
    // row 0.
    const int row = lstChosen->currentRow();
    lstChosen->clear();
    for (const TChosenModifier& c : choice_.Chosen())
        new QListWidgetItem(QStringLiteral("%1 x %2").arg(c.qty).arg(c.name), lstChosen);
    if (lstChosen->count() > 0) lstChosen->setCurrentRow(qBound(0, row, lstChosen->count() - 1));
    // Delete is only possible while something is chosen.
    btnDelete->setEnabled(lstChosen->count() > 0);
}

void TfrmChooseModifiers::btnAddClick() {
    choice_.Add(lstModifiers->currentRow());
    FillChosen();
    if (choice_.Closed()) reject();  // the till says so when the chooser is gone
}

void TfrmChooseModifiers::btnDeleteClick() {
    choice_.Delete(lstChosen->currentRow());
    FillChosen();
    if (choice_.Closed()) reject();
}

void TfrmChooseModifiers::edtBarcodeReturnPressed() {
    // The chosen list is rebuilt only when the barcode was accepted. The field is cleared either
    // way, so the next scan starts empty.
    if (choice_.AddBarcode(edtBarcode->text())) FillChosen();
    edtBarcode->clear();
    // The same close check as after Add and Delete: once the choice is closed, the dialog rejects
    // instead of staying open.
    if (choice_.Closed()) reject();
}
