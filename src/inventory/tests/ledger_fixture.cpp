#include "ledger_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

namespace ledger_test {
namespace {

// CTest runs every test in a process of its own, and building a store on the embedded engine
// takes a while: the store is built once into a template file (named after the scripts it was
// built from) and each process works on a copy of it.
QString TempRoot() {
    const QString root = qEnvironmentVariable("TILLORA_TEST_TMP");
    if (root.isEmpty()) return QDir::tempPath();
    QDir().mkpath(root);
    return root;
}

QString TemplatePath() {
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(SqlScript(QStringLiteral("schema_90.sql")).toUtf8());
    h.addData(SqlScript(QStringLiteral("seed.sql")).toUtf8());
    return QDir(TempRoot())
        .filePath(QStringLiteral("ledger-store-%1.fdb")
                      .arg(QString::fromLatin1(h.result().toHex().left(16))));
}

void BuildTemplate(const QString& path) {
    // Built under a name of its own and renamed when complete, so that a process running at
    // the same time never copies a half-built file.
    TDbParams p;
    p.user = QStringLiteral("SYSDBA");
    p.database = path + QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::Id128));
    {
        TFbConnection co;
        co.CreateDatabase(p);
        TCreateOptions options;
        options.adminPassword = QStringLiteral("ledger-test");
        BuildStoreDatabase(co, options);
        co.Close();
    }
    if (!QFile::rename(p.database, path)) QFile::remove(p.database);  // another one won
}

struct TStore {
    QTemporaryDir dir{QDir(TempRoot()).filePath(QStringLiteral("ledger-XXXXXX"))};
    TDbParams params;
    TFbConnection connection;
};

class TStoreEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (store) store->connection.Close();
        store.reset();
    }
    std::unique_ptr<TStore> store;
};

TStoreEnvironment* const storeEnv =
    static_cast<TStoreEnvironment*>(::testing::AddGlobalTestEnvironment(new TStoreEnvironment));

}  // namespace

TFbConnection& SharedStore() {
    if (!storeEnv->store) {
        const QString templ = TemplatePath();
        if (!QFile::exists(templ)) BuildTemplate(templ);
        auto store = std::make_unique<TStore>();
        store->params.user = QStringLiteral("SYSDBA");
        store->params.database = QDir(store->dir.path()).filePath(QStringLiteral("store.fdb"));
        if (!QFile::copy(templ, store->params.database))
            throw EDatabaseError(QStringLiteral("Cannot copy the store template ") + templ);
        QFile::setPermissions(store->params.database,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        store->connection.Open(store->params);
        storeEnv->store = std::move(store);
    }
    return storeEnv->store->connection;
}

}  // namespace ledger_test
