/*
 * Logs a worker in against the database. IdentifyWorker connects, runs the schema check and
 * FindWorker. FindWorker reads Worker rows joined to their SecRole, takes the first exact match,
 * checks the password and fills the shared session. FinishLogin then registers the workstation and
 * positions the shared workers query, and Login chains the two for a typed login. Each public step
 * catches database errors, shows them through the prompts and returns an Outcome instead of
 * throwing.
 */
#include "app/login_flow.h"

#include <QCryptographicHash>

#include "app/app_session.h"
#include "app/clock_questions.h"
#include "app/permissions.h"
#include "core/messages.h"
#include "core/password_hash.h"
#include "core/password_lookup.h"
#include "core/prompts.h"
#include "data/data_module.h"
#include "data/schema.h"

namespace {

// The left join keeps workers whose role row is missing. Aliasing r.secroleid as roleid lets
// WorkerRoleValue tell "no role named" from "role named but gone". The trailing space lets a where
// or order by clause be appended directly.
const QString kWorkerSelect = QStringLiteral(
    "select w.workerid, w.login, w.fname, w.lname, w.pwd, w.isadmin, w.iscashier, w.isinvclerk, "
    "w.ispurchman, w.barcode, w.msrdata, w.secroleid, r.secroleid as roleid, "
    "r.paramvalues as secroleparams "
    "from Worker w left join SecRole r on r.secroleid = w.secroleid ");

}  // namespace

// Three cases. With no secroleid, an empty string is returned, which DecodePermissions reads as
// nothing granted. A secroleid with no SecRole row (roleid NULL from the join) gives nullopt and
// so the default permissions. An existing role whose paramvalues is NULL also gives nullopt.
std::optional<QString> WorkerRoleValue(const TQuery& q) {
    if (q.FieldByName(QStringLiteral("secroleid")).IsNull()) return QString();
    if (q.FieldByName(QStringLiteral("roleid")).IsNull()) return std::nullopt;
    const TField value = q.FieldByName(QStringLiteral("secroleparams"));
    if (value.IsNull()) return std::nullopt;
    return value.AsString();
}

// The tracks are joined without a separator, so ("ab", "c", "") and ("a", "bc", "") give the same
// digest. An MD5 digest in Base64 is 24 characters, so the cut at 50 never shortens it.
QString CardDigest(const QString& track1, const QString& track2, const QString& track3) {
    const QByteArray digest =
        QCryptographicHash::hash((track1 + track2 + track3).toUtf8(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toBase64()).left(50);
}

// A version text that is missing or does not parse fails exactly like a wrong version. The message
// shows "?" when no text could be read.
bool TLoginFlow::CheckSchemaVersion(TfrmDM& dm, IPrompts& prompts) {
    const auto text = ReadSchemaVersionText(dm.co);
    const auto version = text ? ParseSchemaVersion(*text) : std::nullopt;
    if (version && *version == CurrentSchemaVersion) return true;
    prompts.ShowError(
        QStringLiteral("The database is at schema version %1; this program needs version %2.\n"
                       "Upgrade it with: tillora-admin db upgrade DATABASE")
            .arg(text ? *text : QStringLiteral("?"))
            .arg(CurrentSchemaVersion));
    return false;
}

// A failed connect returns before the try block. Database errors during the schema check or the
// worker lookup are shown and give DatabaseError. A check set with SetSchemaCheck fully replaces
// the default one.
TLoginFlow::Outcome TLoginFlow::IdentifyWorker(TLoginMethod method, const QString& certificate,
                                               const QString& userName, const QString& password,
                                               const QString& scanned) {
    if (!dm_.ConnectDatabase(certificate)) return Outcome::ConnectFailed;
    try {
        const bool schemaOk =
            schemaCheck_ ? schemaCheck_(dm_, prompts_) : CheckSchemaVersion(dm_, prompts_);
        if (!schemaOk) return Outcome::WrongSchema;
        return FindWorker(method, userName, password, scanned);
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
        return Outcome::DatabaseError;
    }
}

TLoginFlow::Outcome TLoginFlow::FindWorker(TLoginMethod method, const QString& userName,
                                           const QString& password, const QString& scanned) {
    // This is the data module's shared batch query. Each path below that returns normally closes
    // it first.
    TQuery& q = dm_.qryBatch;
    // The database compares without trailing blanks; the row must match exactly, so the
    // candidates are compared again here.
    QString column, wanted;
    // Password-only mode applies to typed logins alone; badge and card logins still match on their
    // column.
    const bool byPasswordOnly = method == TLoginMethod::Typed && passwordOnly_;
    switch (method) {
        case TLoginMethod::Barcode:
            column = QStringLiteral("barcode");
            wanted = scanned;
            break;
        case TLoginMethod::Card:
            column = QStringLiteral("msrdata");
            wanted = scanned;
            break;
        case TLoginMethod::Typed:
            if (!byPasswordOnly) {
                column = QStringLiteral("login");
                wanted = userName;
            }
            break;
    }
    // Password-only reads every worker, because the stored hashes are compared in code, not in
    // SQL. The column name always comes from the switch above, so only barcode, msrdata or login
    // is put into the SQL text.
    if (byPasswordOnly) {
        q.SetSQL(kWorkerSelect + QStringLiteral("order by w.workerid"));
    } else {
        q.SetSQL(kWorkerSelect +
                 QStringLiteral("where w.%1 = :value order by w.workerid").arg(column));
        q.SetParam(QStringLiteral("value"), wanted);
    }
    q.Open();

    // The first row that matches, in the query's order.
    int row = -1;
    // The two lists are filled in step, so the index FindWorkerByPassword returns maps back to a
    // record number. A null tags_ is passed on as it is.
    if (byPasswordOnly) {
        QList<TPasswordCandidate> candidates;
        QList<int> recNos;
        for (q.First(); !q.Eof(); q.Next()) {
            candidates.append({q.FieldByName(QStringLiteral("workerid")).AsInteger(),
                               q.FieldByName(QStringLiteral("pwd")).AsString()});
            recNos.append(q.RecNo());
        }
        const int found = FindWorkerByPassword(candidates, password, tags_);
        if (found >= 0) row = recNos[found];
    } else {
        for (q.First(); !q.Eof(); q.Next()) {
            // An empty wanted value never matches, so a blank scan or user name ends as
            // UnknownWorker. The comparison is exact, so a stored value with trailing blanks is
            // rejected even though the database returned it.
            if (!wanted.isEmpty() && q.FieldByName(column).AsString() == wanted) {
                row = q.RecNo();
                break;
            }
        }
    }

    if (row < 0) {
        q.Close();
        switch (method) {
            case TLoginMethod::Barcode:
                prompts_.ShowMessageDialog(QStringLiteral("No worker has this badge."),
                                           TMsgDlgType::Warning, TMsgDlgButtons::OK);
                return Outcome::UnknownWorker;
            case TLoginMethod::Card:
                prompts_.ShowMessageDialog(QStringLiteral("No worker has this card."),
                                           TMsgDlgType::Warning, TMsgDlgButtons::OK);
                return Outcome::UnknownWorker;
            case TLoginMethod::Typed:
                // With no user name given, a password-only miss is reported as a wrong password
                // rather than an unknown worker.
                if (byPasswordOnly) {
                    prompts_.ShowError(LookupMessage(61, QStringLiteral("Password is incorrect!")));
                    return Outcome::WrongPassword;
                }
                prompts_.ShowMessageDialog(
                    LookupMessage(178, QStringLiteral("UserName is incorrect!")),
                    TMsgDlgType::Warning, TMsgDlgButtons::OK);
                return Outcome::UnknownWorker;
        }
    }
    q.MoveTo(row);
    const QString stored = q.FieldByName(QStringLiteral("pwd")).AsString();
    // Password-only logins were already matched by their password, and badge or card logins take
    // none, so only a typed user name login checks the password here.
    if (method == TLoginMethod::Typed && !byPasswordOnly &&
        !VerifyWorkerPassword(password, stored)) {
        q.Close();
        prompts_.ShowError(LookupMessage(61, QStringLiteral("Password is incorrect!")));
        return Outcome::WrongPassword;
    }

    session_.LogOff();  // nothing of an earlier worker stays
    session_.workerId = q.FieldByName(QStringLiteral("workerid")).AsInteger();
    session_.workerLogin = q.FieldByName(QStringLiteral("login")).AsString();
    session_.workerName = (q.FieldByName(QStringLiteral("fname")).AsString() + u' ' +
                           q.FieldByName(QStringLiteral("lname")).AsString())
                              .trimmed();
    // A flag is set only when its field's text is exactly "1".
    const auto flag = [&q](const char* name) {
        return q.FieldByName(QString::fromLatin1(name)).AsString() == u"1";
    };
    session_.isAdmin = flag("isadmin");
    session_.isCashier = flag("iscashier");
    session_.isInvClerk = flag("isinvclerk");
    session_.isPurchMan = flag("ispurchman");
    // The permissions are read from the role at login, so a role edit takes effect at the worker's
    // next login.
    session_.permissions = DecodePermissions(WorkerRoleValue(q));
    q.Close();

    // A password kept in the clear (or under an outdated hash) by an earlier version is
    // replaced now that it is known. The login goes ahead if the store refuses the write.
    QString current = stored;
    // Only a typed login knows the password, so only it can rehash. current follows the hash
    // actually in the store, so the tags below remember the stored hash even when the update
    // failed.
    if (method == TLoginMethod::Typed && WorkerPasswordNeedsRehash(stored)) {
        try {
            const QString rehashed = HashWorkerPassword(password);
            dm_.co.Execute(
                QStringLiteral("update Worker set pwd = :pwd where workerid = :workerid"),
                {{QStringLiteral("pwd"), rehashed},
                 {QStringLiteral("workerid"), session_.workerId}});
            current = rehashed;
        } catch (const std::exception&) {
            // The store refused the write (or no hash could be made): next time, then.
        }
    }
    if (method == TLoginMethod::Typed && tags_)
        tags_->Remember(session_.workerId, current, password);
    return Outcome::LoggedIn;
}

// The clock-in flag is set before asking, so it is set even without clock questions. If the worker
// is not found in qryWorkers, the query is left at its end.
TLoginFlow::Outcome TLoginFlow::FinishLogin(const QString& certificate) {
    try {
        const TLoginValues& v = dm_.RegisterWorkstation(certificate);
        session_.workstationId = v.workstationId;
        session_.salesLocId = v.salesLocId;
        session_.stockLocId = v.stockLocId;
        // The shared workers query stays on the logged-in worker; other parts read the row there.
        TQuery& workers = dm_.Query(QStringLiteral("qryWorkers"));
        workers.Open();
        while (!workers.Eof() &&
               workers.FieldByName(QStringLiteral("workerid")).AsInteger() != session_.workerId)
            workers.Next();
        session_.clockInPending = true;
        if (clock_) clock_->AskClockIn();
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
        return Outcome::DatabaseError;
    }
    return Outcome::LoggedIn;
}

// An error during the clock-out question is shown, but it does not stop the login that follows.
void TLoginFlow::BeforeLogOffLogin() {
    if (!clock_) return;
    try {
        clock_->AskClockOut();
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
    }
}

// FinishLogin runs only after the worker was identified; every other outcome is returned
// unchanged.
TLoginFlow::Outcome TLoginFlow::Login(const QString& certificate, const QString& userName,
                                      const QString& password) {
    const Outcome identified = IdentifyWorker(TLoginMethod::Typed, certificate, userName, password);
    if (identified != Outcome::LoggedIn) return identified;
    return FinishLogin(certificate);
}
