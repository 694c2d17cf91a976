#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "app/permissions.h"

class TFbConnection;
class IPrompts;

// The rules of the security roles window: the roles in key order, the permissions a role
// grants (a role without a value shows the default permissions), adding, renaming, saving the
// ticked permissions and deleting. A worker's permissions change at the worker's next login.
class TSecRolesFlow {
public:
    struct TRole {
        int secRoleId = 0;
        QString name;
        std::optional<QString> paramValues;  // nullopt: NULL in the database
    };

    TSecRolesFlow(TFbConnection& connection, IPrompts& prompts)
        : co_(connection), prompts_(prompts) {}

    // The prompts the window shows its errors through.
    IPrompts& Prompts() { return prompts_; }

    void Reload();
    const QList<TRole>& Roles() const { return roles_; }
    int IndexOf(int secRoleId) const;

    // The ticks shown for a role.
    TPermissions PermissionsOf(int secRoleId) const;

    // "Add": a new role with that name and no permission granted; its key.
    int Add(const QString& name);
    // "Save": the name and the ticked permissions, encoded in increasing index order.
    void Save(int secRoleId, const QString& name, const TPermissions& permissions);
    // "Delete": the role goes; workers that named it get the default permissions at their
    // next login. False when there is no such role.
    bool Delete(int secRoleId);

private:
    TFbConnection& co_;
    IPrompts& prompts_;
    QList<TRole> roles_;
};
