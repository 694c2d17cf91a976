#pragma once

#include <QDialog>

#include "app/sec_roles_flow.h"

class QLineEdit;
class QListWidget;
class QPushButton;

// The security roles window: the roles on the left, the offered permissions as a check list in
// the editor's order on the right. "Add" appends a role, "Edit" edits the selected one, "Save"
// stores the name and the ticks, "Delete" removes the selected role.
class TfrmSecRoles : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSecRoles(TSecRolesFlow& flow, QWidget* parent = nullptr);

    QListWidget* lstRoles = nullptr;
    QLineEdit* edtName = nullptr;
    QListWidget* lstPermissions = nullptr;  // one checkable item per offered index
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;

    int SelectedRole() const;
    // The permission index of a row of the check list.
    static int PermissionOfRow(int row);

private:
    void FillRoles(int selectRoleId);
    void ShowSelected();
    void SetEditing(bool on);
    void btnAddClick();
    void btnSaveClick();
    void btnDeleteClick();

    TSecRolesFlow& flow_;
    TPermissions shown_;  // the ticks as loaded, reserved indices included
};
