#include "app/login_flow.h"

#include "app/app_session.h"
#include "core/messages.h"
#include "core/prompts.h"
#include "data/data_module.h"
#include "data/password_hash.h"
#include "data/schema.h"

TLoginFlow::Outcome TLoginFlow::Login(const QString& certificate, const QString& userName,
                                      const QString& password) {
    if (!dm_.ConnectDatabase(certificate)) return Outcome::ConnectFailed;
    try {
        if (!CheckSchema()) return Outcome::WrongSchema;
        if (!IdentifyWorker(userName, password)) return Outcome::UnknownWorker;
        const TLoginValues& v = dm_.RegisterWorkstation(certificate);
        session_.workstationId = v.workstationId;
        session_.salesLocId = v.salesLocId;
        session_.stockLocId = v.stockLocId;
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
        return Outcome::DatabaseError;
    }
    return Outcome::LoggedIn;
}

bool TLoginFlow::CheckSchema() {
    const auto text = ReadSchemaVersionText(dm_.co);
    const int version = text ? text->section(u',', 0, 0).trimmed().toInt() : 0;
    if (version == CurrentSchemaVersion) return true;
    prompts_.ShowError(
        QStringLiteral("The database is at schema version %1; this program needs version %2.\n"
                       "Upgrade it with: tillora-admin db upgrade DATABASE")
            .arg(text ? *text : QStringLiteral("?"))
            .arg(CurrentSchemaVersion));
    return false;
}

bool TLoginFlow::IdentifyWorker(const QString& userName, const QString& password) {
    TQuery& q = dm_.qryBatch;
    q.SetSQL(QStringLiteral(
        "select workerid, login, fname, lname, pwd, isadmin, iscashier, isinvclerk, ispurchman "
        "from Worker where login=:login order by workerid"));
    q.SetParam(QStringLiteral("login"), userName);
    q.Open();
    // The first worker with that user name.
    if (q.Eof()) {
        q.Close();
        prompts_.ShowMessageDialog(LookupMessage(178, QStringLiteral("UserName is incorrect!")),
                                   TMsgDlgType::Warning, TMsgDlgButtons::OK);
        return false;
    }
    if (!VerifyWorkerPassword(password, q.FieldByName(QStringLiteral("pwd")).AsString())) {
        q.Close();
        prompts_.ShowError(LookupMessage(61, QStringLiteral("Password is incorrect!")));
        return false;
    }
    session_.workerId = q.FieldByName(QStringLiteral("workerid")).AsInteger();
    session_.workerLogin = q.FieldByName(QStringLiteral("login")).AsString();
    session_.workerName = (q.FieldByName(QStringLiteral("fname")).AsString() + u' ' +
                           q.FieldByName(QStringLiteral("lname")).AsString())
                              .trimmed();
    const auto flag = [&q](const char* name) {
        return q.FieldByName(QString::fromLatin1(name)).AsString() == u"1";
    };
    session_.isAdmin = flag("isadmin");
    session_.isCashier = flag("iscashier");
    session_.isInvClerk = flag("isinvclerk");
    session_.isPurchMan = flag("ispurchman");
    q.Close();
    return true;
}
