/*
 * Builds the security roles dialog and keeps its lists in step with the roles held by the flow. A
 * row of the role list is an index into flow_.Roles(). FillRoles rebuilds the list and
 * ShowSelected copies the selected role's name and ticks into the editor, which stays disabled
 * until Edit or Add. Add, Save and Delete go through RunGuarded to the flow, then refill the list
 * with the role to keep selected.
 */
#include "app/ui/sec_roles_window.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/button_row.h"
#include "widgets/guarded_command.h"

TfrmSecRoles::TfrmSecRoles(TSecRolesFlow& flow, QWidget* parent) : QDialog(parent), flow_(flow) {
    setObjectName(QStringLiteral("frmSecRoles"));
    setWindowTitle(QStringLiteral("Security Roles"));
    resize(820, 640);
    // Finger-sized rows in both lists.
    setStyleSheet(QStringLiteral("QListWidget::item { min-height: 32px; }"));
    auto* layout = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    lstRoles = new QListWidget(this);
    lstRoles->setObjectName(QStringLiteral("lstRoles"));
    lists->addWidget(lstRoles, 1);

    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    form->addRow(QStringLiteral("Name:"), edtName);
    right->addLayout(form);
    lstPermissions = new QListWidget(this);
    lstPermissions->setObjectName(QStringLiteral("lstPermissions"));
    // Rows follow PermissionEditorOrder, so a row's position maps back to its permission index
    // through PermissionOfRow.
    for (int index : PermissionEditorOrder()) {
        auto* item = new QListWidgetItem(PermissionText(index), lstPermissions);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    right->addWidget(lstPermissions, 1);
    lists->addLayout(right, 2);
    layout->addLayout(lists, 1);

    auto* buttons = new QHBoxLayout;
    btnAdd = AddRowButton(this, buttons, "btnAdd", QStringLiteral("Add"));
    btnEdit = AddRowButton(this, buttons, "btnEdit", QStringLiteral("Edit"));
    btnSave = AddRowButton(this, buttons, "btnSave", QStringLiteral("Save"));
    btnDelete = AddRowButton(this, buttons, "btnDelete", QStringLiteral("Delete"));
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(btnAdd, &QPushButton::clicked, this,
            [this] { RunGuarded(flow_.Prompts(), [this] { btnAddClick(); }); });
    connect(btnEdit, &QPushButton::clicked, this, [this] {
        if (SelectedRole() != 0) SetEditing(true);
    });
    connect(btnSave, &QPushButton::clicked, this,
            [this] { RunGuarded(flow_.Prompts(), [this] { btnSaveClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this,
            [this] { RunGuarded(flow_.Prompts(), [this] { btnDeleteClick(); }); });
    connect(lstRoles, &QListWidget::currentRowChanged, this, &TfrmSecRoles::ShowSelected);

    // The flow is reloaded before the first fill. A role id of 0 finds no role, so the first row
    // is selected.
    flow_.Reload();
    FillRoles(0);
    SetEditing(false);
}

int TfrmSecRoles::PermissionOfRow(int row) {
    // A row outside the editor order gives -1.
    return PermissionEditorOrder().value(row, -1);
}

int TfrmSecRoles::SelectedRole() const {
    const int row = lstRoles->currentRow();
    // Row -1 (no selection) or a row past the flow's list gives 0, which every caller treats as no
    // role.
    return row >= 0 && row < flow_.Roles().size() ? flow_.Roles()[row].secRoleId : 0;
}

void TfrmSecRoles::FillRoles(int selectRoleId) {
    {
        // Signals are blocked while the list is rebuilt, so currentRowChanged does not run
        // ShowSelected for each intermediate row; it runs once afterwards.
        const QSignalBlocker block(lstRoles);
        lstRoles->clear();
        for (const auto& r : flow_.Roles()) lstRoles->addItem(r.name);
        const int index = flow_.IndexOf(selectRoleId);
        // An id not found selects the first row, or no row when there are no roles. For example,
        // selectRoleId 0 with three roles selects row 0.
        lstRoles->setCurrentRow(index >= 0 ? index : (flow_.Roles().isEmpty() ? -1 : 0));
    }
    ShowSelected();
}

void TfrmSecRoles::ShowSelected() {
    const int id = SelectedRole();
    const int index = flow_.IndexOf(id);
    edtName->setText(index >= 0 ? flow_.Roles()[index].name : QString());
    // With no role selected, the editor shows every permission unticked.
    shown_ = index >= 0 ? flow_.PermissionsOf(id) : TPermissions(kPermissionCount, false);
    for (int row = 0; row < lstPermissions->count(); ++row)
        lstPermissions->item(row)->setCheckState(shown_[PermissionOfRow(row)] ? Qt::Checked
                                                                              : Qt::Unchecked);
    SetEditing(false);
}

void TfrmSecRoles::SetEditing(bool on) {
    edtName->setEnabled(on);
    lstPermissions->setEnabled(on);
    btnSave->setEnabled(on);
    // Delete and Edit are offered only outside editing and only with a role selected.
    btnDelete->setEnabled(!on && SelectedRole() != 0);
    btnEdit->setEnabled(!on && SelectedRole() != 0);
}

void TfrmSecRoles::btnAddClick() {
    const int id = flow_.Add(QStringLiteral("New Role"));
    FillRoles(id);
    SetEditing(true);
    edtName->setFocus();
    edtName->selectAll();
}

void TfrmSecRoles::btnSaveClick() {
    const int id = SelectedRole();
    if (id == 0) return;
    // Starting from the loaded ticks keeps indices that have no row, the reserved ones, as they
    // were. Only the offered rows are overwritten.
    TPermissions p = shown_;
    for (int row = 0; row < lstPermissions->count(); ++row)
        p[PermissionOfRow(row)] = lstPermissions->item(row)->checkState() == Qt::Checked;
    // The refill reselects the saved role, and ShowSelected then ends editing.
    flow_.Save(id, edtName->text(), p);
    FillRoles(id);
}

void TfrmSecRoles::btnDeleteClick() {
    const int id = SelectedRole();
    // After a successful delete, the list refills with its first row selected.
    if (id != 0 && flow_.Delete(id)) FillRoles(0);
}
