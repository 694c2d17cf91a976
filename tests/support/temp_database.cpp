#include "support/temp_database.h"

#include "data/db_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUuid>

#include "data/schema.h"

namespace {
QString TempRoot() {
    const QString root = qEnvironmentVariable("TILLORA_TEST_TMP");
    if (root.isEmpty()) return QDir::tempPath();
    QDir().mkpath(root);
    return root;
}
}  // namespace

std::optional<TDbParams> TestServerParams() {
    const QString server = qEnvironmentVariable("TILLORA_TEST_SERVER");
    if (server.isEmpty()) return std::nullopt;
    TDbParams p;
    const qsizetype slash = server.indexOf(u'/');
    p.host = slash < 0 ? server : server.left(slash);
    if (slash >= 0) p.port = server.mid(slash + 1).toInt();
    p.user = qEnvironmentVariable("TILLORA_TEST_SERVER_USER", QStringLiteral("SYSDBA"));
    p.password = qEnvironmentVariable("TILLORA_TEST_SERVER_PASSWORD");
    return p;
}

QString TestServerDir() {
    return qEnvironmentVariable("TILLORA_TEST_SERVER_DIR");
}

TTempDatabase::TTempDatabase() {
    dir_ = std::make_unique<QTemporaryDir>(QDir(TempRoot()).filePath(QStringLiteral("db-XXXXXX")));
    if (!dir_->isValid())
        throw EDatabaseError(QStringLiteral("Cannot create a temporary folder: ") +
                             dir_->errorString());
    params_.database = QDir(dir_->path()).filePath(QStringLiteral("test.fdb"));
    params_.user = QStringLiteral("SYSDBA");
    Create();
}

TTempDatabase::TTempDatabase(const TDbParams& server) {
    params_ = server;
    const QString folder = TestServerDir().isEmpty() ? TempRoot() : TestServerDir();
    params_.database = QDir(folder).filePath(
        QStringLiteral("t-%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128)));
    Create();
}

namespace {
// Store templates. With TILLORA_TEST_TMP set (scripts/test), they are shared by every test
// process of the run: named after a digest of the scripts they are built from, built under a
// name of their own and renamed into place, so that two processes building at once never see a
// half-built file. Without it, each process builds its own and removes it at the end.
class StoreTemplates {
public:
    ~StoreTemplates() {
        if (shared_) return;
        for (const QString& path : paths_)
            if (!path.isEmpty()) QFile::remove(path);
    }
    QString PathOf(TTempDatabase::Store store) {
        const int i = static_cast<int>(store);
        if (!paths_[i].isEmpty()) return paths_[i];
        QCryptographicHash digest(QCryptographicHash::Sha1);
        for (const char* script : {"schema_95.sql", "seed.sql", "demo.sql"})
            digest.addData(SqlScript(QString::fromLatin1(script)).toUtf8());
        digest.addData(QByteArray::number(i));
        digest.addData(TTempDatabase::kTestAdminPassword);
        digest.addData("unforced writes");
        const QString name = QStringLiteral("store-template-%1.fdb")
                                 .arg(QString::fromLatin1(digest.result().toHex().left(16)));
        const QString path =
            QDir(TempRoot())
                .filePath(shared_ ? name
                                  : QUuid::createUuid().toString(QUuid::Id128) + u'-' + name);
        if (!QFile::exists(path)) {
            TDbParams p;
            p.database = path + u'.' + QUuid::createUuid().toString(QUuid::Id128);
            p.user = QStringLiteral("SYSDBA");
            TFbConnection c;
            c.CreateDatabase(p);
            BuildStoreDatabase(
                c, TCreateOptions{store == TTempDatabase::Store::Demo,
                                  QString::fromLatin1(TTempDatabase::kTestAdminPassword)});
            c.Close();
            // Tests need no wait for the disk at each commit; the copies keep the setting.
            QString error;
            if (!SetWritesUnforced(p, &error))
                throw EDatabaseError(QStringLiteral("Cannot set the template's writes: ") + error);
            if (!QFile::rename(p.database, path)) QFile::remove(p.database);  // another one won
        }
        paths_[i] = path;
        return path;
    }

private:
    bool shared_ = !qEnvironmentVariableIsEmpty("TILLORA_TEST_TMP");
    QString paths_[2];
};
}  // namespace

TTempDatabase::TTempDatabase(Store store) {
    static StoreTemplates templates;
    dir_ = std::make_unique<QTemporaryDir>(QDir(TempRoot()).filePath(QStringLiteral("db-XXXXXX")));
    if (!dir_->isValid())
        throw EDatabaseError(QStringLiteral("Cannot create a temporary folder: ") +
                             dir_->errorString());
    params_.database = QDir(dir_->path()).filePath(QStringLiteral("test.fdb"));
    params_.user = QStringLiteral("SYSDBA");
    if (!QFile::copy(templates.PathOf(store), params_.database))
        throw EDatabaseError(QStringLiteral("Cannot copy the store template to ") +
                             params_.database);
    QFile(params_.database).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    connection_.Open(params_);
}

void TTempDatabase::Create() {
    connection_.CreateDatabase(params_);
    // Tests need no wait for the disk at each commit.
    QString error;
    if (!SetWritesUnforced(params_, &error))
        throw EDatabaseError(QStringLiteral("Cannot set the database's writes: ") + error);
}

TTempDatabase::~TTempDatabase() {
    // A test may have killed or closed this connection: then drop through a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt > 0 || !connection_.IsOpen()) connection_.Open(params_);
            connection_.DropDatabase();
            return;
        } catch (const EDatabaseError&) {
            connection_.Close();
        }
    }
    if (params_.host.isEmpty()) QFile::remove(params_.database);
}

std::unique_ptr<TFbConnection> TTempDatabase::OpenAnother() const {
    auto c = std::make_unique<TFbConnection>();
    c->Open(params_);
    return c;
}

void TTempDatabase::RunScript(const QString& script) {
    TScriptRunner runner(connection_);
    runner.Run(script, true);
}
