/*
 * Implements the workers window's rules on top of a database connection. Each list read goes
 * through FetchMore, which appends one page of Worker rows (keyed by lower-case column names) to
 * workers_ and uses more_ to record whether another page may follow. Save, Delete, StoreBarcode
 * and StoreCardDigest check the editor's rights from session_ against the worker's stored
 * administrator flag, read fresh through Stored for each call. They write with parameterized SQL
 * and then call Reload, so the cached list is always rebuilt from the first page after a
 * successful write.
 */
#include "app/workers_flow.h"

#include "app/app_session.h"
#include "app/permissions.h"
#include "core/messages.h"
#include "core/password_hash.h"
#include "core/password_lookup.h"
#include "core/prompts.h"
#include "data/fb_database.h"
#include "data/row_rules.h"

namespace {

// Every column of Worker that the window shows or edits, but the password.
const QStringList kColumns{
    QStringLiteral("workerid"),   QStringLiteral("fname"),      QStringLiteral("lname"),
    QStringLiteral("phone"),      QStringLiteral("street1"),    QStringLiteral("street2"),
    QStringLiteral("zip"),        QStringLiteral("city"),       QStringLiteral("email"),
    QStringLiteral("company"),    QStringLiteral("login"),      QStringLiteral("isadmin"),
    QStringLiteral("iscashier"),  QStringLiteral("isinvclerk"), QStringLiteral("ispurchman"),
    QStringLiteral("iswaitress"), QStringLiteral("ishostess"),  QStringLiteral("note"),
    QStringLiteral("tipsrate"),   QStringLiteral("barcode"),    QStringLiteral("msrdata"),
    QStringLiteral("secroleid")};

// Columns a save writes for everyone; "secroleid" and "isadmin" follow the editor's rights.
const QStringList kEditable{
    QStringLiteral("fname"),      QStringLiteral("lname"),     QStringLiteral("phone"),
    QStringLiteral("street1"),    QStringLiteral("street2"),   QStringLiteral("zip"),
    QStringLiteral("city"),       QStringLiteral("email"),     QStringLiteral("company"),
    QStringLiteral("login"),      QStringLiteral("iscashier"), QStringLiteral("isinvclerk"),
    QStringLiteral("ispurchman"), QStringLiteral("ishostess"), QStringLiteral("note"),
    QStringLiteral("tipsrate")};

// Binds every entry of params by name, then returns the first column of the first row, or 0 when
// the query returns no row.
int Count(TFbConnection& co, const QString& sql, const QVariantMap& params) {
    TQuery q(co, sql);
    for (auto it = params.begin(); it != params.end(); ++it) q.SetParam(it.key(), it.value());
    q.Open();
    return q.Eof() ? 0 : q.Field(0).AsInteger();
}

// Only a value whose text is exactly "1" counts as set. An int 1 gives "1", while "yes", an empty
// string or a null value give "0".
QVariant Flag(const QVariant& v) {
    return v.toString() == u"1" ? QStringLiteral("1") : QStringLiteral("0");
}

// The stored login and administrator flag of a worker; empty login when there is no such row.
struct TStoredWorker {
    QString login;
    bool isAdmin = false;
};

// An id with no row yields the default TStoredWorker, so callers treat an unknown worker as a
// non-administrator with an empty login.
TStoredWorker Stored(TFbConnection& co, int workerId) {
    TQuery q(co, QStringLiteral("select login, isadmin from Worker where workerid=:workerid"));
    q.SetParam(QStringLiteral("workerid"), workerId);
    q.Open();
    if (q.Eof()) return {};
    return {q.FieldByName(QStringLiteral("login")).AsString(),
            q.FieldByName(QStringLiteral("isadmin")).AsString() == u"1"};
}

// Shared by Save, StoreBarcode and StoreCardDigest, so all three refusals read the same.
QString AdminCredentialsRefusal() {
    return QStringLiteral(
        "Only an administrator can change the login, password, badge or card of an "
        "administrator.");
}

}  // namespace

// Whoever may create workers must not be able to take over an administrator's account (and
// with it every right) by giving it a password, badge or card of their own.
bool TWorkersFlow::MayChangeCredentialsOf(int workerId) const {
    // The checks are evaluated in order, so an administrator session or id 0 answers without a
    // query; only the remaining case reads the worker's row.
    return session_.isAdmin || workerId == 0 || !Stored(co_, workerId).isAdmin;
}

// Setting more_ back to true is what lets FetchMore read the first page again; a list that had
// been fully read would otherwise stay empty.
void TWorkersFlow::Reload() {
    workers_.clear();
    more_ = true;
    FetchMore();
}

void TWorkersFlow::FetchMore() {
    if (!more_) return;
    // From the last key read on, so a page costs the same wherever it starts.
    const int after = workers_.isEmpty()
                          ? -2147483647
                          : workers_.last().value(QStringLiteral("workerid")).toInt();
    // The page size and column list are formatted into the SQL text; only the lower key bound is a
    // bound parameter. On an empty list that bound is -2147483647.
    TQuery q(co_, QStringLiteral("select first %1 %2 from Worker where workerid > :after order by "
                                 "workerid")
                      .arg(pageSize_)
                      .arg(kColumns.join(u',')));
    q.Param("after", after).Open();
    int read = 0;
    for (; !q.Eof(); q.Next(), ++read) {
        QVariantMap row;
        for (const QString& c : kColumns) row[c] = q.FieldByName(c).Value();
        workers_.append(row);
    }
    // A full page means more rows may exist. With pageSize_ 200, reading 200 rows keeps more_
    // true, and the next call may read 0 rows and stop; reading 137 ends the list at once.
    more_ = read == pageSize_;
}

// For a missing id this reads every remaining page before returning -1, so workers_ then holds the
// whole table.
int TWorkersFlow::IndexOf(int workerId) {
    for (;;) {
        for (int i = 0; i < workers_.size(); ++i)
            if (workers_[i].value(QStringLiteral("workerid")).toInt() == workerId) return i;
        if (!more_) return -1;
        FetchMore();
    }
}

// Only plain ASCII is accepted: "é" or a space returns false, even though both are letters or
// separators elsewhere.
bool TWorkersFlow::IsLoginChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
           u == u'-' || u == u'.' || u == u'_';
}

QString TWorkersFlow::AdminText(const QVariant& isAdmin) {
    return isAdmin.toString() == u"1" ? QStringLiteral("yes") : QStringLiteral("no");
}

bool TWorkersFlow::CanEditAdminAndRole() const {
    return session_.isAdmin || session_.Can(permSetAdmin);
}

bool TWorkersFlow::CanSetAdminFlag() const {
    return session_.isAdmin;
}

QVariantMap TWorkersFlow::NewRow() {
    return NewWorkerRow();
}

// Checks run in a fixed order: the login rule, a password for a new worker, non-administrator
// limits, and the last-administrator rule. Nothing is written until all of them pass.
bool TWorkersFlow::Save(QVariantMap& row) {
    const TRuleCheck login = CheckWorkerLogin(row.value(QStringLiteral("login")).toString());
    if (!login.ok) {
        prompts_.ShowError(login.message);
        return false;
    }
    // A key that is missing, null or 0 all mean insert.
    const bool isNew = !row.contains(QStringLiteral("workerid")) ||
                       row.value(QStringLiteral("workerid")).isNull() ||
                       row.value(QStringLiteral("workerid")).toInt() == 0;
    const bool mayEditAdmin = CanEditAdminAndRole();
    const QString newPassword = row.value(QStringLiteral("newpassword")).toString();
    if (isNew && newPassword.isEmpty()) {
        prompts_.ShowError(QStringLiteral("Enter a password for the new worker."));
        return false;
    }
    // A new worker has no stored row, so stored stays empty with isAdmin false.
    const TStoredWorker stored =
        isNew ? TStoredWorker{} : Stored(co_, row.value(QStringLiteral("workerid")).toInt());
    if (!session_.isAdmin) {
        // Permission 1 lets a worker give roles; making (or unmaking) an administrator stays
        // with administrators, or a role could grant itself every right.
        if (mayEditAdmin &&
            (Flag(row.value(QStringLiteral("isadmin"))).toString() == u"1") != stored.isAdmin) {
            prompts_.ShowError(
                QStringLiteral("Only an administrator can change who is an administrator."));
            // The stored value is put back so the window shows what is actually in the database.
            row[QStringLiteral("isadmin")] =
                stored.isAdmin ? QStringLiteral("1") : QStringLiteral("0");
            return false;
        }
        // A changed login is detected by comparing the row's text with the stored login, so even a
        // case-only change counts.
        if (stored.isAdmin && (!newPassword.isEmpty() ||
                               row.value(QStringLiteral("login")).toString() != stored.login)) {
            prompts_.ShowError(AdminCredentialsRefusal());
            return false;
        }
    }

    // Only clearing the flag on a worker whose stored flag is set asks CheckAdminCanBeCleared.
    // Setting the flag, or a worker already not an administrator, skips it.
    if (!isNew && mayEditAdmin && Flag(row.value(QStringLiteral("isadmin"))).toString() == u"0") {
        const int id = row.value(QStringLiteral("workerid")).toInt();
        if (stored.isAdmin) {
            const TRuleCheck cleared = CheckAdminCanBeCleared(co_, id);
            if (!cleared.ok) {
                prompts_.ShowError(cleared.message);
                row[QStringLiteral("isadmin")] = QStringLiteral("1");
                return false;
            }
        }
    }

    QVariantMap params;
    // The written column set depends on rights. "iswaitress" is added only on insert, so an update
    // never changes it; "isadmin" is written only for administrator sessions.
    QStringList columns = kEditable;
    if (mayEditAdmin) columns += QStringLiteral("secroleid");
    if (session_.isAdmin) columns += QStringLiteral("isadmin");
    if (isNew) columns += QStringLiteral("iswaitress");
    for (const QString& c : columns) {
        QVariant v = row.value(c);
        // Every "is…" column, including "isadmin" and "iswaitress", is normalized to "1" or "0"
        // before binding.
        if (c.startsWith(QStringLiteral("is"))) v = Flag(v);
        // A role id of 0 or null is stored as SQL NULL rather than 0.
        if (c == u"secroleid" && (v.isNull() || v.toInt() == 0)) v = QVariant();
        params[c] = v;
    }
    // A non-administrator's new worker gets "0" explicitly, because "isadmin" is not in its column
    // list.
    if (isNew && !session_.isAdmin) params[QStringLiteral("isadmin")] = QStringLiteral("0");
    // "pwd" is bound only with a new password, so an update without one leaves the stored hash
    // untouched.
    if (!newPassword.isEmpty()) params[QStringLiteral("pwd")] = HashWorkerPassword(newPassword);
    // The tag is keyed by the row's workerid, so on insert it must run only after the returned key
    // is copied into row.
    const auto rememberTag = [&] {
        if (tags_ && !newPassword.isEmpty())
            tags_->Remember(row.value(QStringLiteral("workerid")).toInt(),
                            params.value(QStringLiteral("pwd")).toString(), newPassword);
    };

    if (isNew) {
        QStringList names, values;
        // params is a QVariantMap, so it iterates in key order; the names and values lists are
        // therefore built in the same order.
        for (auto it = params.begin(); it != params.end(); ++it) {
            names << it.key();
            values << u':' + it.key();
        }
        TQuery q(co_, QStringLiteral("insert into Worker (%1) values (%2) returning workerid")
                          .arg(names.join(u','), values.join(u',')));
        for (auto it = params.begin(); it != params.end(); ++it) q.SetParam(it.key(), it.value());
        q.ExecSQL();
        row[QStringLiteral("workerid")] = q.FieldByName(QStringLiteral("workerid")).AsInteger();
        rememberTag();
    } else {
        QStringList sets;
        for (auto it = params.begin(); it != params.end(); ++it)
            sets << it.key() + u'=' + u':' + it.key();
        // The key is added after the SET list is built, so it appears only in the WHERE clause and
        // is never assigned.
        params[QStringLiteral("workerid")] = row.value(QStringLiteral("workerid")).toInt();
        co_.Execute(
            QStringLiteral("update Worker set %1 where workerid=:workerid").arg(sets.join(u',')),
            params);
        rememberTag();
    }
    // Dropping "newpassword" keeps a later Save of the same row from hashing and storing it again.
    row.remove(QStringLiteral("newpassword"));
    Reload();
    return true;
}

bool TWorkersFlow::Delete(int workerId) {
    // An empty table also counts as at most one worker, so it gets the same refusal.
    if (Count(co_, QStringLiteral("select count(*) from Worker"), {}) <= 1) {
        prompts_.ShowError(LookupMessage(
            601, QStringLiteral("You are trying to delete last worker from database.\nYou cannot "
                                "do that. Try to add another worker.\nThen you may try to delete "
                                "this worker.")));
        return false;
    }
    // The refusal applies whenever no other worker has isadmin '1', whether or not the worker
    // being deleted is an administrator.
    if (Count(co_,
              QStringLiteral("select count(*) from Worker where workerid<>:workerid and "
                             "isadmin='1'"),
              {{QStringLiteral("workerid"), workerId}}) == 0) {
        prompts_.ShowError(LookupMessage(
            602, QStringLiteral("This is the only one worker in database who is an "
                                "administrator.\nTry to check Is Admin option for one of other "
                                "workers.\nThen you may try to delete this worker.")));
        return false;
    }
    TQuery q(co_, QStringLiteral("select login from Worker where workerid=:workerid"));
    q.SetParam(QStringLiteral("workerid"), workerId);
    q.Open();
    // A worker that no longer exists returns false with no message.
    if (q.Eof()) return false;
    if (!MayChangeCredentialsOf(workerId)) {
        prompts_.ShowError(QStringLiteral("Only an administrator can delete an administrator."));
        return false;
    }
    const QString question =
        LookupMessage(166, QStringLiteral("Delete worker")) + QStringLiteral(" \"") +
        q.FieldByName(QStringLiteral("login")).AsString() + QStringLiteral("\"?");
    // Any answer other than Yes, including closing the dialog, cancels the delete.
    if (prompts_.ShowMessageDialog(question, TMsgDlgType::Warning, TMsgDlgButtons::YesNo) !=
        TModalResult::Yes)
        return false;
    {
        // The shifts are deleted before the worker, and both deletes are committed together in one
        // transaction.
        TFbTransaction tr(co_);
        co_.Execute(QStringLiteral("DELETE FROM wshift WHERE workerid = :workerid"),
                    {{QStringLiteral("workerid"), workerId}});
        co_.Execute(QStringLiteral("DELETE FROM Worker WHERE workerid = :workerid"),
                    {{QStringLiteral("workerid"), workerId}});
        tr.Commit();
    }
    Reload();
    return true;
}

void TWorkersFlow::StoreBarcode(int workerId, const QString& barcode) {
    // A zero id or an empty value is ignored without a message, and nothing is reloaded.
    if (workerId == 0 || barcode.isEmpty()) return;
    if (!MayChangeCredentialsOf(workerId)) {
        prompts_.ShowError(AdminCredentialsRefusal());
        return;
    }
    co_.Execute(QStringLiteral("update Worker set barcode=:barcode where workerid=:workerid"),
                {{QStringLiteral("barcode"), barcode}, {QStringLiteral("workerid"), workerId}});
    Reload();
}

void TWorkersFlow::StoreCardDigest(int workerId, const QString& digest) {
    if (workerId == 0 || digest.isEmpty()) return;
    if (!MayChangeCredentialsOf(workerId)) {
        prompts_.ShowError(AdminCredentialsRefusal());
        return;
    }
    co_.Execute(QStringLiteral("update Worker set msrdata=:msrdata where workerid=:workerid"),
                {{QStringLiteral("msrdata"), digest}, {QStringLiteral("workerid"), workerId}});
    Reload();
    // Only the card gets a confirmation; a stored barcode is shown only through the reloaded list.
    prompts_.ShowMessage(
        LookupMessage(712, QStringLiteral("Employee Swipe Card has been successfully scanned!")));
}
