/*
 * Edits the payment methods kept by TPaymentMethods in a modal dialog. A read-only two-column grid
 * lists each method's name and media type, with the method's key stored in the name cell's
 * UserRole. A form below it edits one method at a time. Add clears the form, Edit (or a double
 * click) fills it from the selected row, and Save writes through Add or Update, then reloads the
 * grid with the saved key selected. editingId_ carries the choice from Add or Edit to Save.
 * Database errors from Save or Delete are shown through the prompts and leave the window as it
 * was.
 */
#include "payments/ui/payment_methods_window.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "data/fb_database.h"
#include "data/row_rules.h"

TfrmPaymentMethods::TfrmPaymentMethods(TPaymentMethods& methods, IPrompts& prompts)
    : QDialog(nullptr), methods_(methods), prompts_(prompts) {
    setWindowTitle("Payment Methods");
    // Application modal: no other window of the program takes input while this one is open.
    setWindowModality(Qt::ApplicationModal);
    auto* root = new QVBoxLayout(this);
    grdMethods = new QTableWidget(0, 2, this);
    grdMethods->setHorizontalHeaderLabels({"Name", "Media Type"});
    grdMethods->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdMethods->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited in place; every change goes through the form and Save.
    grdMethods->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdMethods->verticalHeader()->hide();
    grdMethods->verticalHeader()->setDefaultSectionSize(40);
    grdMethods->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    root->addWidget(grdMethods, 1);

    auto* form = new QFormLayout;
    edtName = new QLineEdit(this);
    edtName->setMaxLength(50);
    cbxMediaType = new QComboBox(this);
    // Each entry keeps its media type number as item data: Save reads it with currentData, and
    // Edit finds the entry with findData.
    for (int type : TPaymentMethods::MediaTypes()) cbxMediaType->addItem(MediaTypeName(type), type);
    form->addRow("Name", edtName);
    form->addRow("Media Type", cbxMediaType);
    root->addLayout(form);

    auto* buttons = new QHBoxLayout;
    btnAdd = new QPushButton("Add", this);
    btnEdit = new QPushButton("Edit", this);
    btnSave = new QPushButton("Save", this);
    btnDelete = new QPushButton("Delete", this);
    btnClose = new QPushButton("Close", this);
    for (QPushButton* b : {btnAdd, btnEdit, btnSave, btnDelete, btnClose}) {
        b->setMinimumHeight(48);
        // No button becomes the default by having focus, so Enter in the name field presses Save
        // (set below) and not whichever button was clicked last.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    btnSave->setDefault(true);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmPaymentMethods::btnAddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmPaymentMethods::btnEditClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmPaymentMethods::btnSaveClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmPaymentMethods::btnDeleteClick);
    // Close only accepts the dialog; whatever is still in the form is not written.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(grdMethods, &QTableWidget::cellDoubleClicked, this, [this] { btnEditClick(); });
    resize(520, 480);
    // The form stays locked until Add or Edit unlocks it.
    SetEditing(false);
    LoadMethods();
}

// Rebuilds every row from a fresh List(); setRowCount drops surplus rows and setItem replaces the
// old items. The key goes into column 0's UserRole, where SelectedId reads it.
void TfrmPaymentMethods::LoadMethods(int selectId) {
    const QList<TPayMethod> list = methods_.List();
    grdMethods->setRowCount(static_cast<int>(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        auto* name = new QTableWidgetItem(list[i].Name);
        name->setData(Qt::UserRole, list[i].PayOptionId);
        grdMethods->setItem(i, 0, name);
        grdMethods->setItem(i, 1, new QTableWidgetItem(MediaTypeName(list[i].MediaType)));
        if (list[i].PayOptionId == selectId) grdMethods->selectRow(i);
    }
}

int TfrmPaymentMethods::SelectedId() const {
    const int row = grdMethods->currentRow();
    // 0 means "nothing selected" to both callers: no current row, or a row without a name item.
    if (row < 0 || !grdMethods->item(row, 0)) return 0;
    return grdMethods->item(row, 0)->data(Qt::UserRole).toInt();
}

void TfrmPaymentMethods::SetEditing(bool editing) {
    edtName->setEnabled(editing);
    cbxMediaType->setEnabled(editing);
    btnSave->setEnabled(editing);
}

void TfrmPaymentMethods::btnAddClick() {
    editingId_ = 0;
    edtName->clear();
    cbxMediaType->setCurrentIndex(0);
    SetEditing(true);
    edtName->setFocus();
}

void TfrmPaymentMethods::btnEditClick() {
    const int id = SelectedId();
    if (id == 0) return;
    // Reads the stored method again rather than the grid text. If the key is no longer in the
    // list, nothing happens and the form keeps its state.
    for (const TPayMethod& m : methods_.List()) {
        if (m.PayOptionId != id) continue;
        editingId_ = id;
        edtName->setText(m.Name);
        const int index = cbxMediaType->findData(m.MediaType);
        // A media type that is not in the combo falls back to the entry whose data is 0.
        cbxMediaType->setCurrentIndex(index >= 0 ? index : cbxMediaType->findData(0));
        SetEditing(true);
        edtName->setFocus();
    }
}

void TfrmPaymentMethods::btnSaveClick() {
    // Trimmed, so a name of spaces only counts as empty and is refused.
    const QString name = edtName->text().trimmed();
    if (name.isEmpty()) {
        prompts_.ShowError("Enter the name of the payment method.");
        return;
    }
    const int type = cbxMediaType->currentData().toInt();
    try {
        int id = editingId_;
        // A new method takes the key Add returns, so the reload below can select it; Update keeps
        // the existing key.
        if (id == 0)
            id = methods_.Add(name, type);
        else
            methods_.Update(id, name, type);
        // The form locks only after a successful write. On EDatabaseError it stays editable with
        // what was typed, so the user can correct it and save again.
        SetEditing(false);
        LoadMethods(id);
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
    }
}

void TfrmPaymentMethods::btnDeleteClick() {
    const int id = SelectedId();
    if (id == 0) return;
    try {
        // Delete is handed the prompts to talk to the user itself. The form locks and the grid
        // reloads (with nothing selected) only on Deleted; any other result leaves the window
        // unchanged.
        if (methods_.Delete(id, prompts_) == TPaymentMethods::TDeleteResult::Deleted) {
            SetEditing(false);
            LoadMethods();
        }
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
    }
}
