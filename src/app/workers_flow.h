#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

class TFbConnection;
class IPrompts;
class TPasswordTags;
struct TAppSession;

// The rules of the workers window: the list, adding and editing with the data module's rules,
// deleting with the last-worker and last-administrator refusals, and storing a scanned badge
// or a swiped card on the selected worker. Rows are QVariantMaps keyed by lower-case column
// names, flags "1"/"0". The stored password never leaves the database: rows carry no "pwd";
// a new password is given as "newpassword" and stored hashed.
class TWorkersFlow {
public:
    TWorkersFlow(TFbConnection& connection, IPrompts& prompts, const TAppSession& session)
        : co_(connection), prompts_(prompts), session_(session) {}

    // The prompts the window shows its errors through.
    IPrompts& Prompts() { return prompts_; }
    TFbConnection& Connection() { return co_; }
    // A password set here gets its lookup tag at once on this workstation.
    void SetPasswordTags(TPasswordTags* tags) { tags_ = tags; }

    // Re-reads the list (key order) from its start, a page at a time: a store with many
    // workers never loads them all at once.
    void Reload();
    const QList<QVariantMap>& Workers() const { return workers_; }
    // The next page of the list; false when the whole list is read.
    bool CanFetchMore() const { return more_; }
    void FetchMore();
    // The index of a worker in the list, reading further pages until it shows up; -1 when it
    // is not in the list.
    int IndexOf(int workerId);
    void SetPageSize(int rows) { pageSize_ = rows; }

    // The login field takes only A-Z, a-z, 0-9, "-", "." and "_".
    static bool IsLoginChar(QChar c);
    // The administrator flag as the list shows it: "yes" or "no".
    static QString AdminText(const QVariant& isAdmin);

    // "Is admin?" and the security role are shown to administrators and to workers with the
    // permission to set the admin attribute.
    bool CanEditAdminAndRole() const;
    // Only administrators set or clear the administrator flag.
    bool CanSetAdminFlag() const;
    // An administrator's login, password, badge and card (and the worker itself) are changed
    // only by an administrator. True for a new worker (id 0).
    bool MayChangeCredentialsOf(int workerId) const;

    // A new worker's row (no key yet).
    static QVariantMap NewRow();
    // Saves a row: inserts it when it has no "workerid" (which is then set), updates it
    // otherwise. Refused with its message (row left unsaved) for an empty login, a new worker
    // without "newpassword", an administrator flag cleared on the last administrator (the flag
    // goes back to "1" in row), and, for a non-administrator, a changed administrator flag (put
    // back in row) or a changed login or password of an administrator. "secroleid" is written
    // only by those who may edit it, "isadmin" only by administrators; "iswaitress" keeps its
    // stored value.
    bool Save(QVariantMap& row);

    // "Delete": refused with 601 (last worker) or 602 (no other administrator), and for an
    // administrator deleted by a non-administrator; otherwise asks
    // "Delete worker "login"?" and deletes the worker with its shifts. True when deleted.
    bool Delete(int workerId);

    // A badge scanned or a card swiped while the window is shown: stored on the worker at once.
    // The card is confirmed with message 712. Refused on an administrator for a
    // non-administrator.
    void StoreBarcode(int workerId, const QString& barcode);
    void StoreCardDigest(int workerId, const QString& digest);

private:
    TFbConnection& co_;
    IPrompts& prompts_;
    const TAppSession& session_;
    QList<QVariantMap> workers_;
    bool more_ = false;
    int pageSize_ = 200;
    TPasswordTags* tags_ = nullptr;
};
