/*
 * Carries out the "db" commands of tillora-admin: create, version, upgrade, backup, restore and
 * check. RunDbCommand takes the first word as the command and hands the remaining words to its
 * handler. Each handler parses its words, builds connection parameters from them and the
 * environment, and does its work. Results go to out and failures go to err through Fail. The exit
 * codes are 0 for success, 1 when the work failed and 2 when the words were not usable.
 */
#include "data/db_command.h"

#include <QSet>

#include <optional>

#include "data/admin_args.h"
#include "data/db_service.h"
#include "data/fb_database.h"
#include "data/schema.h"
#include "data/schema_upgrade.h"

namespace {

// Exit codes: a command that ran but did not succeed gives kFailed, and bad or missing words give
// kUsage.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct TDbArgs {
    QString database;
    bool demo = false;
    // Set only for create, and only when the variable exists; unset means create makes up a
    // password and prints it.
    std::optional<QString> adminPassword;  // TILLORA_ADMIN_PASSWORD
    std::optional<QString> user;
};

// The message is prefixed with the program name and flushed, so it is written before the caller
// exits with the returned code.
int Fail(QTextStream& err, int code, const QString& message) {
    err << "tillora-admin: " << message << "\n";
    err.flush();
    return code;
}

// Reads the words after the command; options may be written "--name value" or "--name=value".
std::optional<TDbArgs> ParseArgs(const QStringList& words, bool allowCreateOptions,
                                 const QProcessEnvironment& env, QString* error) {
    QSet<QString> flags;
    // --demo is known only to create; for the other commands it falls to ParseAdminArgs' unknown
    // option error.
    if (allowCreateOptions) flags.insert(QStringLiteral("--demo"));
    const auto parsed = ParseAdminArgs(words, kAdminLoginOptions, flags, error);
    if (!parsed) return std::nullopt;
    TDbArgs a;
    a.demo = parsed->flags.contains(QStringLiteral("--demo"));
    const QString adminVariable = QStringLiteral("TILLORA_ADMIN_PASSWORD");
    // The variable is read only when it exists, so unset and set-but-empty are different: unset
    // lets create generate a password, while empty is refused below.
    if (allowCreateOptions && env.contains(adminVariable)) {
        a.adminPassword = env.value(adminVariable);
        if (a.adminPassword->isEmpty()) {
            *error = adminVariable + QStringLiteral(" must not be empty");
            return std::nullopt;
        }
    }
    a.user = parsed->Value(QStringLiteral("--user"));
    // Exactly one positional word is allowed, and it is the DATABASE argument; "db version a b" is
    // refused.
    if (parsed->positional.size() != 1) {
        *error = parsed->positional.isEmpty() ? QStringLiteral("no database given")
                                              : QStringLiteral("more than one database given");
        return std::nullopt;
    }
    a.database = parsed->positional.first();
    return a;
}

std::optional<TDbParams> ConnectionParams(const TDbArgs& a, const QProcessEnvironment& env,
                                          QString* error) {
    return AdminDatabaseParams(a.database, a.user, env, error);
}

int Create(const QStringList& words, const QProcessEnvironment& env, QTextStream& out,
           QTextStream& err) {
    QString error;
    const auto a = ParseArgs(words, true, env, &error);
    // Bad words and unusable connection parameters are both usage errors, exit code 2.
    if (!a) return Fail(err, kUsage, QStringLiteral("db create: ") + error);
    const auto params = ConnectionParams(*a, env, &error);
    if (!params) return Fail(err, kUsage, QStringLiteral("db create: ") + error);

    TCreateOptions options;
    options.demo = a->demo;
    // An empty password here goes with adminPassword unset; on that path create's own password is
    // the one printed below.
    options.adminPassword = a->adminPassword.value_or(QString());
    const TCreateResult r = CreateStoreDatabase(*params, options);
    if (!r.ok) return Fail(err, kFailed, QStringLiteral("db create: ") + r.error);

    out << "Created " << params->AttachString() << " at schema version " << CurrentSchemaVersion
        << (a->demo ? " with the demo store" : "") << ".\n";
    // The administrator password is printed only when it was made up by create; one taken from the
    // environment is never echoed.
    if (!a->adminPassword)
        out << "Administrator login: admin, password: " << r.adminPassword << "\n";
    if (a->demo) out << "Demo cashier login: cashier, password: " << r.cashierPassword << "\n";
    out.flush();
    return kOk;
}

int Version(const QStringList& words, const QProcessEnvironment& env, QTextStream& out,
            QTextStream& err) {
    QString error;
    const auto a = ParseArgs(words, false, env, &error);
    if (!a) return Fail(err, kUsage, QStringLiteral("db version: ") + error);
    const auto params = ConnectionParams(*a, env, &error);
    if (!params) return Fail(err, kUsage, QStringLiteral("db version: ") + error);

    TFbConnection connection;
    std::optional<QString> text;
    // Both the open and the read are inside the try, so a database without the version table is
    // also reported with the attach string.
    try {
        connection.Open(*params);
        text = ReadSchemaVersionText(connection);
    } catch (const EDatabaseError& e) {
        return Fail(err, kFailed,
                    QStringLiteral("db version: %1: %2")
                        .arg(params->AttachString(), e.Message().simplified()));
    }
    // A missing version row and a version that does not parse are reported separately; both give
    // exit code 1.
    if (!text)
        return Fail(err, kFailed, QStringLiteral("db version: the database has no version row"));
    const auto version = ParseSchemaVersion(*text);
    if (!version)
        return Fail(
            err, kFailed,
            QStringLiteral("db version: the stored version '%1' is not a number").arg(*text));
    out << *version << "\n";
    out.flush();
    return kOk;
}

int Upgrade(const QStringList& words, const QProcessEnvironment& env, QTextStream& out,
            QTextStream& err, IStockMigration* migration) {
    QString error;
    const auto a = ParseArgs(words, false, env, &error);
    if (!a) return Fail(err, kUsage, QStringLiteral("db upgrade: ") + error);
    const auto params = ConnectionParams(*a, env, &error);
    if (!params) return Fail(err, kUsage, QStringLiteral("db upgrade: ") + error);

    TFbConnection connection;
    try {
        connection.Open(*params);
    } catch (const EDatabaseError& e) {
        return Fail(err, kFailed,
                    QStringLiteral("db upgrade: %1: %2")
                        .arg(params->AttachString(), e.Message().simplified()));
    }
    TDbUpgrader upgrader(connection, nullptr, migration);
    const TSchemaVersionRead read = upgrader.ReadSchemaVersion();
    if (!read.version)
        return Fail(err, kFailed, QStringLiteral("db upgrade: ") + read.error.simplified());
    const int from = *read.version;
    // A database newer than this program is refused before any step runs, because the upgrader
    // only moves forward.
    if (from > CurrentSchemaVersion)
        return Fail(err, kFailed,
                    QStringLiteral("db upgrade: the database has schema version %1, made by a "
                                   "newer program than this one (%2)")
                        .arg(from)
                        .arg(CurrentSchemaVersion));
    // Already current is success with nothing written to the database.
    if (from == CurrentSchemaVersion) {
        out << "Nothing to do. Schema version " << from << ".\n";
        out.flush();
        return kOk;
    }
    out << "Upgrading " << params->AttachString() << " from schema version " << from << " to "
        << CurrentSchemaVersion << ".\n";
    out.flush();
    const TUpgradeResult r = upgrader.UpgradeSchema(from, CurrentSchemaVersion);
    // Errors of single steps go to out. Only a fatal stop is repeated on err, so the upgrade may
    // go on past a step that failed.
    for (const TUpgradeError& e : r.errors)
        out << "step " << e.step << ": " << e.message.simplified() << "\n";
    if (r.stopped && r.fatal)
        err << "tillora-admin: db upgrade: step " << r.fatal->step
            << " stopped the upgrade: " << r.fatal->message.simplified() << "\n";
    out << "Schema version " << r.version << ".\n";
    out.flush();
    err.flush();
    // Success only when the upgrade reached the program's version; for example, from 5 towards 7
    // but stopped at 6, it prints "Schema version 6." and returns 1.
    return r.version == CurrentSchemaVersion ? kOk : kFailed;
}

// The words of backup, restore and check: `positional` words, the one at `database` naming the
// database, the server login and the flags given; --verbose is always one of them.
struct TServiceCall {
    TAdminArgs args;
    TDbParams db;
    bool verbose = false;
};

// positional is how many words the command takes and database is the index of the DATABASE word
// among them. flags is taken by value, so adding --verbose does not change the caller's set.
std::optional<TServiceCall> ParseServiceCall(const QStringList& words, int positional, int database,
                                             QSet<QString> flags, const QProcessEnvironment& env,
                                             QString* error) {
    flags.insert(QStringLiteral("--verbose"));
    auto parsed = ParseAdminArgs(words, kAdminLoginOptions, flags, error);
    if (!parsed) return std::nullopt;
    // The count must match exactly; "db backup x.fdb" with one word is refused with "expected 2
    // argument(s), got 1".
    if (parsed->positional.size() != positional) {
        *error = QStringLiteral("expected %1 argument(s), got %2")
                     .arg(positional)
                     .arg(parsed->positional.size());
        return std::nullopt;
    }
    // The --user of the parsed words and the environment give the user and password, as for the
    // other commands.
    const auto db = AdminDatabaseParams(*parsed, parsed->positional[database], env, error);
    if (!db) return std::nullopt;
    const bool verbose = parsed->flags.contains(QStringLiteral("--verbose"));
    return TServiceCall{std::move(*parsed), *db, verbose};
}

void PrintLines(QTextStream& out, const TServiceResult& r) {
    for (const QString& line : r.lines) out << line << "\n";
}

int Backup(const QStringList& words, const QProcessEnvironment& env, QTextStream& out,
           QTextStream& err) {
    QString error;
    // Backup takes the database first and the backup file second.
    const auto c = ParseServiceCall(words, 2, 0, {}, env, &error);
    if (!c) return Fail(err, kUsage, QStringLiteral("db backup: ") + error);
    const QString& file = c->args.positional[1];
    const TServiceResult r = BackupDatabase(c->db, file);
    // The service's own output lines are printed before the result check, so with --verbose a
    // failed run still shows them.
    if (c->verbose) PrintLines(out, r);
    if (!r.ok) return Fail(err, kFailed, QStringLiteral("db backup: ") + r.error.simplified());
    out << "Backup of " << c->db.AttachString() << " written to " << file << ".\n";
    out.flush();
    return kOk;
}

int Restore(const QStringList& words, const QProcessEnvironment& env, QTextStream& out,
            QTextStream& err) {
    QString error;
    // Restore takes the backup file first and the target database second, the reverse of backup;
    // --replace is its only extra flag.
    const auto c = ParseServiceCall(words, 2, 1, {QStringLiteral("--replace")}, env, &error);
    if (!c) return Fail(err, kUsage, QStringLiteral("db restore: ") + error);
    const QString& file = c->args.positional[0];
    const TServiceResult r =
        RestoreDatabase(file, c->db, c->args.flags.contains(QStringLiteral("--replace")));
    if (c->verbose) PrintLines(out, r);
    if (!r.ok) return Fail(err, kFailed, QStringLiteral("db restore: ") + r.error.simplified());
    out << "Restored " << file << " into " << c->db.AttachString() << ".\n";
    out.flush();
    return kOk;
}

int Check(const QStringList& words, const QProcessEnvironment& env, QTextStream& out,
          QTextStream& err) {
    QString error;
    const auto c = ParseServiceCall(words, 1, 0, {}, env, &error);
    if (!c) return Fail(err, kUsage, QStringLiteral("db check: ") + error);
    const TValidation v = ValidateDatabase(c->db);
    // A run that could not be done at all is a failure of the command, not a verdict on the
    // database.
    if (!v.run.ok)
        return Fail(err, kFailed, QStringLiteral("db check: ") + v.run.error.simplified());
    if (c->verbose) {
        PrintLines(out, v.run);
    } else if (!v.sound) {
        for (const QString& line : v.run.lines)
            if (line.contains(QStringLiteral("error"), Qt::CaseInsensitive) ||
                line.contains(QStringLiteral("warning"), Qt::CaseInsensitive))
                out << line.trimmed() << "\n";
    }
    if (v.sound)
        out << "The database " << c->db.AttachString() << " is sound.\n";
    else
        out << "The database " << c->db.AttachString() << " is damaged: " << v.errors
            << " error(s) found. Restore the latest backup, or back it up and restore it to "
               "rebuild it.\n";
    out.flush();
    // A damaged database gives exit code 1 even though the check itself ran.
    return v.sound ? kOk : kFailed;
}

}  // namespace

int RunDbCommand(const QStringList& args, const QProcessEnvironment& env, QTextStream& out,
                 QTextStream& err, IStockMigration* migration) {
    // With no words at all, the usage message lists the six command names.
    if (args.isEmpty())
        return Fail(err, kUsage,
                    QStringLiteral("db: no command given (create, version, upgrade, backup, "
                                   "restore, check)"));
    const QString command = args.first();
    const QStringList rest = args.mid(1);
    // Command names are matched exactly and are case-sensitive; anything else gives a usage error
    // that names it.
    if (command == u"create") return Create(rest, env, out, err);
    if (command == u"version") return Version(rest, env, out, err);
    if (command == u"upgrade") return Upgrade(rest, env, out, err, migration);
    if (command == u"backup") return Backup(rest, env, out, err);
    if (command == u"restore") return Restore(rest, env, out, err);
    if (command == u"check") return Check(rest, env, out, err);
    return Fail(err, kUsage,
                QStringLiteral("db: unknown command '%1' (create, version, upgrade, backup, "
                               "restore, check)")
                    .arg(command));
}
