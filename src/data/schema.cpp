/*
 * Creates a new store database from SQL scripts compiled into the program's resources, and reads
 * and parses the schema version stored in it. CreateStoreDatabase checks the path, settles the
 * passwords, creates the database file, then hands the open connection to BuildStoreDatabase. That
 * runs the schema, seed and optional demo scripts and adds the "admin" worker. A build failure
 * drops the half-built database again. SqlScript registers the resources once before its first
 * read.
 */
#include "data/schema.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "core/password_hash.h"

// The scripts live in a static library; a static library's resources must be registered by
// hand (outside any namespace).
static void EnsureSqlResources() {
    // A function-local static is initialised once, so the resources are registered only on the
    // first call, even with several threads calling.
    static const bool done = [] {
        Q_INIT_RESOURCE(tillora_data);
        return true;
    }();
    (void)done;
}

QString SqlScript(const QString& name) {
    EnsureSqlResources();
    QFile f(QStringLiteral(":/data/sql/") + name);
    // A missing or unreadable resource gives an empty string, which RunScript turns into an
    // EDatabaseError.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

namespace {

void RunScript(TFbConnection& connection, const QString& name) {
    const QString script = SqlScript(name);
    if (script.isEmpty())
        throw EDatabaseError(
            QStringLiteral("The script %1 is missing from the program.").arg(name));
    TScriptRunner runner(connection);
    runner.Run(script, true);
}

void AddWorker(TFbConnection& connection, const QString& login, const QString& fname,
               const QString& lname, const QString& password) {
    // The new worker gets the admin, cashier, inventory-clerk and purchase-manager flags but not
    // waitress or hostess, and only the hash of the password is stored.
    connection.Execute(
        "insert into Worker (fname, lname, login, pwd, isadmin, iscashier, isinvclerk, "
        "ispurchman, iswaitress, ishostess) values (:fname, :lname, :login, :pwd, '1', '1', "
        "'1', '1', '0', '0')",
        {{"fname", fname},
         {"lname", lname},
         {"login", login},
         {"pwd", HashWorkerPassword(password)}});
}

}  // namespace

void BuildStoreDatabase(TFbConnection& connection, const TCreateOptions& options,
                        const QString& cashierPassword) {
    // The order matters: the schema must exist before the seed rows, and the seed must supply the
    // SecRole rows that the admin update below looks up. Without an 'Administrators' role, min()
    // yields NULL and secroleid stays empty.
    RunScript(connection, QStringLiteral("schema_95.sql"));
    RunScript(connection, QStringLiteral("seed.sql"));
    AddWorker(connection, QStringLiteral("admin"), QStringLiteral("Administrator"), QString(),
              options.adminPassword);
    connection.Execute(
        "update Worker set secroleid = (select min(secroleid) from SecRole where "
        "name = 'Administrators') where login = 'admin'");
    if (options.demo) {
        RunScript(connection, QStringLiteral("demo.sql"));
        // This relies on demo.sql having inserted a worker with login 'cashier'; without that row
        // the update changes nothing.
        connection.Execute("update Worker set pwd = :pwd where login = 'cashier'",
                           {{"pwd", HashWorkerPassword(cashierPassword)}});
    }
}

TCreateResult CreateStoreDatabase(const TDbParams& params, const TCreateOptions& options) {
    TCreateResult result;
    if (params.database.trimmed().isEmpty()) {
        result.error = QStringLiteral("no database path given");
        return result;
    }
    // The existence check only makes sense for an embedded database, whose path is local; with a
    // host the path names a file on the server.
    if (params.host.isEmpty() && QFileInfo::exists(params.database)) {
        result.error = QStringLiteral("%1 already exists").arg(params.database);
        return result;
    }
    result.adminPassword =
        options.adminPassword.isEmpty() ? GenerateWorkerPassword() : options.adminPassword;
    if (options.demo) result.cashierPassword = GenerateWorkerPassword();
    // The copy carries the same password that the result returns, so the caller shows exactly the
    // one whose hash was stored.
    TCreateOptions effective = options;
    effective.adminPassword = result.adminPassword;

    TFbConnection connection;
    try {
        connection.CreateDatabase(params);
    } catch (const EDatabaseError& e) {
        result.error = QStringLiteral("cannot create %1: %2")
                           .arg(params.AttachString(), e.Message().simplified());
        return result;
    }
    try {
        BuildStoreDatabase(connection, effective, result.cashierPassword);
    } catch (const EDatabaseError& e) {
        result.error =
            QStringLiteral("building the schema failed: %1").arg(e.Message().simplified());
        // If the drop fails as well, the connection is only closed and the partial file stays,
        // while the build error is still reported.
        try {
            connection.DropDatabase();
        } catch (const EDatabaseError&) {
            connection.Close();
        }
        return result;
    }
    connection.Close();
    result.ok = true;
    return result;
}

std::optional<QString> ReadSchemaVersionText(TFbConnection& connection) {
    TQuery q(connection, "select val from DbInfo where param = 'version'");
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    return q.FieldByName("val").AsString();
}

std::optional<int> ParseSchemaVersion(const QString& text) {
    // For example "95, note" becomes "95" and then 95; an empty or non-numeric text makes toInt
    // fail and gives nullopt.
    const qsizetype comma = text.indexOf(u',');
    const QString number = (comma < 0 ? text : text.left(comma)).trimmed();
    bool ok = false;
    const int v = number.toInt(&ok);
    if (!ok) return std::nullopt;
    return v;
}

QString GenerateWorkerPassword() {
    // No 0/O, 1/l/I: the password is read off a screen and typed at a till.
    static const QString kAlphabet =
        QStringLiteral("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString out;
    auto* rng = QRandomGenerator::system();
    for (int i = 0; i < 12; ++i)
        out +=
            kAlphabet.at(static_cast<qsizetype>(rng->bounded(static_cast<int>(kAlphabet.size()))));
    return out;
}
