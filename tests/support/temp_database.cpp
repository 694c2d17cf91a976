#include "support/temp_database.h"

#include <QDir>
#include <QFile>
#include <QUuid>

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

void TTempDatabase::Create() {
    connection_.CreateDatabase(params_);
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
