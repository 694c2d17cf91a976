/*
 * Implements the "worker" subcommand of the admin tool: list, add and passwd. RunWorkerCommand
 * picks the action by its first word. Parse checks the options and the positional count and builds
 * the database parameters, and each action then opens its own connection. Results go to out.
 * Errors go to err as one line starting "tillora-admin: worker ", with exit code 0 for success, 1
 * for failure and 2 for wrong usage. Database errors thrown by any action are caught and reported
 * as failures.
 */
#include "app/worker_command.h"

#include "app/workers_flow.h"
#include "core/password_hash.h"
#include "data/admin_args.h"
#include "data/db_transaction.h"

namespace {

// Exit codes: 0 success, 1 a database or lookup failure, 2 wrong usage.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Writes the message and returns the code, so callers can write return Fail(...). For example,
// Fail(err, 2, "list: expects DATABASE") prints "tillora-admin: worker list: expects DATABASE" and
// returns 2.
int Fail(QTextStream& err, int code, const QString& message) {
    err << "tillora-admin: worker " << message << "\n";
    err.flush();
    return code;
}

struct TWorkerArgs {
    TDbParams db;
    QString login;
    TAdminArgs words;
};

std::optional<TWorkerArgs> Parse(const QStringList& words, int positional,
                                 const QSet<QString>& values, const QSet<QString>& flags,
                                 const QProcessEnvironment& env, QString* error) {
    // Every command accepts the shared login options on top of its own value options.
    const auto parsed = ParseAdminArgs(words, values + kAdminLoginOptions, flags, error);
    if (!parsed) return std::nullopt;
    // list takes only DATABASE (positional 1); add and passwd also take LOGIN (positional 2), and
    // the error names what was expected.
    if (parsed->positional.size() != positional) {
        *error = positional == 1 ? QStringLiteral("expects DATABASE")
                                 : QStringLiteral("expects DATABASE LOGIN");
        return std::nullopt;
    }
    TWorkerArgs a;
    a.words = *parsed;
    // The first positional word is the database; the parsed options and the environment complete
    // its connection parameters.
    const auto db = AdminDatabaseParams(*parsed, parsed->positional[0], env, error);
    if (!db) return std::nullopt;
    a.db = *db;
    if (positional > 1) a.login = parsed->positional[1];
    return a;
}

int List(const TWorkerArgs& a, QTextStream& out) {
    TFbConnection co;
    co.Open(a.db);
    // The left join keeps workers without a role, which print an empty role column; rows come in
    // workerid order.
    TQuery q(co,
             "select w.workerid, w.login, w.fname, w.lname, w.isadmin, r.name from Worker w "
             "left join SecRole r on r.secroleid = w.secroleid order by w.workerid");
    q.Open();
    // Output is one tab-separated header line and then one line per worker.
    out << "workerid\tlogin\tfirst name\tlast name\tadmin\trole\n";
    for (; !q.Eof(); q.Next())
        out << q.Field(0).AsInteger() << '\t' << q.Field(1).AsString() << '\t'
            << q.Field(2).AsString() << '\t' << q.Field(3).AsString() << '\t'
            << TWorkersFlow::AdminText(q.Field(4).Value()) << '\t' << q.Field(5).AsString() << '\n';
    out.flush();
    return kOk;
}

bool ValidLogin(const QString& login) {
    // A login must be 1 to 50 characters, each accepted by IsLoginChar.
    if (login.isEmpty() || login.size() > 50) return false;
    for (QChar c : login)
        if (!TWorkersFlow::IsLoginChar(c)) return false;
    return true;
}

int Add(const TWorkerArgs& a, INewPassword& passwords, QTextStream& out, QTextStream& err) {
    // The login is checked before any connection is opened, and a bad login is a usage error (2).
    if (!ValidLogin(a.login))
        return Fail(err, kUsage,
                    QStringLiteral("add: a login is 1 to 50 of A-Z, a-z, 0-9, \"-\", \".\" and "
                                   "\"_\""));
    TFbConnection co;
    co.Open(a.db);
    const auto roleName = a.words.Value(QStringLiteral("--role"));
    QVariant roleId;
    // Without --role, roleId stays a null QVariant and the worker gets no role; an unknown role
    // name fails with 1.
    if (roleName) {
        TQuery r(co, "select secroleid from SecRole where name = :name");
        r.Param("name", *roleName).Open();
        if (r.IsEmpty())
            return Fail(err, kFailed, QStringLiteral("add: no role named \"%1\"").arg(*roleName));
        roleId = r.Field(0).AsInteger();
    }
    // The comparison ignores case: "Admin" counts as taken when "admin" exists.
    TQuery same(co, "select count(*) from Worker where upper(login) = upper(:login)");
    same.Param("login", a.login).Open();
    if (same.Field(0).AsInteger() > 0)
        return Fail(err, kFailed, QStringLiteral("add: the login \"%1\" is taken").arg(a.login));
    // The password is asked for only after every check has passed; when Read returns nothing, the
    // command fails with 1 and prints nothing more.
    const auto password = passwords.Read(a.login, err);
    if (!password) return kFailed;

    const bool admin = a.words.flags.contains(QStringLiteral("--admin"));
    // New workers are always cashiers ('1'); the first name defaults to the login and the last
    // name to empty.
    TQuery ins(co,
               "insert into Worker (login, pwd, fname, lname, isadmin, iscashier, secroleid) "
               "values (:login, :pwd, :fname, :lname, :isadmin, '1', :secroleid) "
               "returning workerid");
    ins.Param("login", a.login)
        .Param("pwd", HashWorkerPassword(*password))
        .Param("fname", a.words.Value(QStringLiteral("--first")).value_or(a.login))
        .Param("lname", a.words.Value(QStringLiteral("--last")).value_or(QString()))
        .Param("isadmin", admin ? QStringLiteral("1") : QStringLiteral("0"))
        .Param("secroleid", roleId);
    ins.ExecSQL();
    // The new workerid comes from the insert's returning clause.
    out << "Worker " << a.login << " added (workerid " << ins.Field(0).AsInteger() << ")"
        << (admin ? ", an administrator" : "") << ".\n";
    out.flush();
    return kOk;
}

int Passwd(const TWorkerArgs& a, INewPassword& passwords, QTextStream& out, QTextStream& err) {
    TFbConnection co;
    co.Open(a.db);
    // The login is matched with a plain =, not with the upper() comparison that Add uses.
    TQuery find(co, "select workerid from Worker where login = :login");
    find.Param("login", a.login).Open();
    if (find.IsEmpty())
        return Fail(err, kFailed,
                    QStringLiteral("passwd: no worker with the login \"%1\"").arg(a.login));
    const int workerId = find.Field(0).AsInteger();
    const auto password = passwords.Read(a.login, err);
    if (!password) return kFailed;
    // The stored password is replaced by the new hash.
    co.Execute("update Worker set pwd = :pwd where workerid = :workerid",
               {{"pwd", HashWorkerPassword(*password)}, {"workerid", workerId}});
    out << "Password of " << a.login << " changed.\n";
    out.flush();
    return kOk;
}

}  // namespace

int RunWorkerCommand(const QStringList& args, const QProcessEnvironment& env,
                     INewPassword& passwords, QTextStream& out, QTextStream& err) {
    // With no words at all, the command is a usage error.
    if (args.isEmpty())
        return Fail(err, kUsage, QStringLiteral(": no command given (list, add, passwd)"));
    const QString command = args.first();
    const QStringList rest = args.mid(1);
    QString error;
    try {
        if (command == u"list") {
            // list takes no extra options; add accepts --role, --first and --last with values, and
            // --admin as a flag.
            const auto a = Parse(rest, 1, {}, {}, env, &error);
            if (!a) return Fail(err, kUsage, QStringLiteral("list: ") + error);
            return List(*a, out);
        }
        if (command == u"add") {
            const auto a = Parse(
                rest, 2,
                {QStringLiteral("--role"), QStringLiteral("--first"), QStringLiteral("--last")},
                {QStringLiteral("--admin")}, env, &error);
            if (!a) return Fail(err, kUsage, QStringLiteral("add: ") + error);
            return Add(*a, passwords, out, err);
        }
        if (command == u"passwd") {
            const auto a = Parse(rest, 2, {}, {}, env, &error);
            if (!a) return Fail(err, kUsage, QStringLiteral("passwd: ") + error);
            return Passwd(*a, passwords, out, err);
        }
    } catch (const EDatabaseError& e) {
        // Only database errors are caught; the message is flattened to a single line and the
        // result is 1.
        return Fail(err, kFailed, command + QStringLiteral(": ") + e.Message().simplified());
    }
    // A command word not matched above ends here as a usage error.
    return Fail(err, kUsage,
                QStringLiteral(": unknown command '%1' (list, add, passwd)").arg(command));
}
