/*
 * Keeps a copy of the SecRole table in key order for the roles window and writes each edit
 * straight to the database. Every write reloads the copy, so Roles, IndexOf and PermissionsOf
 * reflect what is stored.
 */
#include "app/sec_roles_flow.h"

#include "core/prompts.h"
#include "data/fb_database.h"

// A NULL paramvalues stays nullopt here, so PermissionsOf shows the defaults for that role, as a
// login would.
void TSecRolesFlow::Reload() {
    roles_.clear();
    TQuery q(co_, QStringLiteral("select secroleid, name, paramvalues from SecRole "
                                 "order by secroleid"));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        TRole r;
        r.secRoleId = q.FieldByName(QStringLiteral("secroleid")).AsInteger();
        r.name = q.FieldByName(QStringLiteral("name")).AsString();
        const TField v = q.FieldByName(QStringLiteral("paramvalues"));
        if (!v.IsNull()) r.paramValues = v.AsString();
        roles_.append(r);
    }
}

int TSecRolesFlow::IndexOf(int secRoleId) const {
    for (int i = 0; i < roles_.size(); ++i)
        if (roles_[i].secRoleId == secRoleId) return i;
    return -1;
}

// An unknown key also gives the defaults, matching a login whose role no longer exists.
TPermissions TSecRolesFlow::PermissionsOf(int secRoleId) const {
    const int i = IndexOf(secRoleId);
    return DecodePermissions(i < 0 ? std::nullopt : roles_[i].paramValues);
}

// The value is inserted as '' rather than NULL, so a new role grants nothing instead of the
// defaults. The key is read from the returning clause before Reload.
int TSecRolesFlow::Add(const QString& name) {
    TQuery q(co_, QStringLiteral("insert into SecRole (name, paramvalues) values (:name, '') "
                                 "returning secroleid"));
    q.SetParam(QStringLiteral("name"), name);
    q.ExecSQL();
    const int id = q.FieldByName(QStringLiteral("secroleid")).AsInteger();
    Reload();
    return id;
}

// Saving always writes a value, even with nothing ticked, so a role that showed the defaults
// grants exactly its ticks afterwards.
void TSecRolesFlow::Save(int secRoleId, const QString& name, const TPermissions& permissions) {
    co_.Execute(QStringLiteral("update SecRole set name=:name, paramvalues=:paramvalues "
                               "where secroleid=:secroleid"),
                {{QStringLiteral("name"), name},
                 {QStringLiteral("paramvalues"), EncodePermissions(permissions)},
                 {QStringLiteral("secroleid"), secRoleId}});
    Reload();
}

// The copy is reloaded whether or not a row was deleted.
bool TSecRolesFlow::Delete(int secRoleId) {
    const int n = co_.Execute(QStringLiteral("delete from SecRole where secroleid=:secroleid"),
                              {{QStringLiteral("secroleid"), secRoleId}});
    Reload();
    return n > 0;
}
