// Two workstations obtain the store's server connection from the broker and share its data.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "broker/broker_service.h"
#include "broker/tests/broker_test_util.h"
#include "data/data_module.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

// Starts a broker on port 0 whose certificate file maps "STORE-SRV" to the temporary store's
// connection string. Two data modules connect through it, and a row inserted through one is read
// through the other.
TEST(BrokerToServer, WorkstationsConnectWithTheHandedOutStringAndSeeEachOthersRows) {
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";

    TTempDatabase store(*server);
    store.Connection().Execute(
        QStringLiteral("create table Note (noteid integer not null primary key, txt varchar(50))"));

    QTemporaryDir dir;
    const QString certificates = dir.filePath(QStringLiteral("certificates.txt"));
    // The connection string is database;host;port;user;password, and the file line is the
    // certificate, a tab, that string and a newline.
    const QString cs = QStringLiteral("%1;%2;%3;%4;%5")
                           .arg(store.Params().database, store.Params().host)
                           .arg(store.Params().port)
                           .arg(store.Params().user, store.Params().password);
    WriteFile(certificates, (QStringLiteral("STORE-SRV\t") + cs + u'\n').toUtf8());
    TBrokerConfig config;
    config.port = 0;
    config.certificatesFile = certificates;
    TBrokerService broker(config);
    QString error;
    ASSERT_TRUE(broker.Start(&error)) << error.toStdString();

    TScriptedPrompts prompts;
    TfrmDM till1(prompts, broker.EndpointUrl());
    TfrmDM till2(prompts, broker.EndpointUrl());
    // If the first connect fails, all prompt messages joined by "|" are printed with the failure.
    ASSERT_TRUE(RunWhileServing([&] { return till1.ConnectDatabase(QStringLiteral("STORE-SRV")); }))
        << prompts.Messages().join(u'|').toStdString();
    ASSERT_TRUE(
        RunWhileServing([&] { return till2.ConnectDatabase(QStringLiteral("STORE-SRV")); }));
    EXPECT_EQ(till1.co.Params().host, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(till1.ReconnectEnabled());

    till1.qryBatch.SetSQL(
        QStringLiteral("insert into Note (noteid, txt) values (1, :t) returning noteid"));
    till1.qryBatch.SetParam(QStringLiteral("t"), QStringLiteral("from till 1"));
    till1.qryBatch.ExecSQL();

    till2.qryBatch.SetSQL(QStringLiteral("select txt from Note where noteid=1"));
    till2.qryBatch.Open();
    // Both modules reach the same database, so till 2 sees till 1's committed insert.
    ASSERT_FALSE(till2.qryBatch.Eof());
    EXPECT_EQ(till2.qryBatch.FieldByName(QStringLiteral("txt")).AsString(),
              QStringLiteral("from till 1"));
    till1.Disconnect();
    till2.Disconnect();
}
