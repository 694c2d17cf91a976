// The data module: the login's connect step, reconnection, workstation registration and the
// shared query catalogue.
#include <gtest/gtest.h>

#include <QDir>

#include "data/data_module.h"
#include "data/db_transaction.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

namespace {

// Run through the script runner. SET TERM switches the terminator to "^" for the trigger, whose
// inner ";" would otherwise end the statement too early. The trigger gives a WorkStation row
// without an id the next generator value, so inserted rows get 1, 2 and so on.
const char* const kLocationsScript =
    "CREATE TABLE StockLoc (stocklocid INTEGER NOT NULL PRIMARY KEY, name VARCHAR(50));\n"
    "CREATE TABLE SalesLoc (saleslocid INTEGER NOT NULL PRIMARY KEY, name VARCHAR(50),\n"
    "  stocklocid INTEGER);\n"
    "CREATE GENERATOR GEN_WORKSTATIONID;\n"
    "CREATE TABLE WorkStation (workstationid INTEGER NOT NULL PRIMARY KEY,\n"
    "  name VARCHAR(50), notes VARCHAR(250), saleslocid INTEGER);\n"
    "SET TERM ^ ;\n"
    "CREATE TRIGGER workstation_bi FOR WorkStation ACTIVE BEFORE INSERT AS\n"
    "BEGIN\n"
    "  IF (NEW.workstationid IS NULL) THEN\n"
    "    NEW.workstationid = GEN_ID(GEN_WORKSTATIONID, 1);\n"
    "END^\n"
    "SET TERM ; ^\n";

// Each test gets a temporary database, a computer name of "till-7", and a fake certificate
// exchange that answers with that database's connection string.
class DataModule : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TILLORA_COMPUTER_NAME", "till-7");
        exchange.Answer(db.Params());
        // Records each URL and certificate the module sends and returns whatever result the test
        // has set.
        dm.SetCertificateExchange([this](const QString& url, const QString& cert) {
            exchange.urls << url;
            exchange.certificates << cert;
            return exchange.result;
        });
    }
    void TearDown() override { qunsetenv("TILLORA_COMPUTER_NAME"); }

    struct TFakeExchange {
        TCertExchangeResult result;
        QStringList urls, certificates;
        // Writes database;host;port;user;password, with the port empty when it is 0.
        void Answer(const TDbParams& p) {
            result.outcome = TCertExchangeResult::Outcome::Ok;
            result.connectionString =
                QStringList{p.database, p.host, p.port ? QString::number(p.port) : QString(),
                            p.user, p.password}
                    .join(u';');
        }
    } exchange;

    // Returns the first column of the first row as an integer.
    int Count(const QString& sql) {
        TQuery q(db.Connection(), sql);
        q.Open();
        return q.Field(0).AsInteger();
    }

    TTempDatabase db;
    TScriptedPrompts prompts;
    TfrmDM dm{prompts, "https://broker.test/exchange"};
};

// An empty certificate never reaches the exchange, opens no URL and shows exactly one message.
TEST_F(DataModule, EmptyCertificateSendsToTheAdministratorWithoutBrokerOrBrowser) {
    EXPECT_FALSE(dm.ConnectDatabase(""));
    EXPECT_EQ(dm.LastConnectOutcome(), TfrmDM::TConnectOutcome::NoCertificate);
    EXPECT_TRUE(exchange.certificates.isEmpty());
    ASSERT_EQ(prompts.Messages().size(), 1);
    EXPECT_EQ(prompts.Messages()[0],
              "Press More button to specify database certificate.\nAsk the store's "
              "administrator for the database certificate of this store.");
    EXPECT_TRUE(prompts.OpenedUrls().isEmpty());
    EXPECT_FALSE(dm.co.IsOpen());
}

// The certificate goes to the exchange unchanged, special characters included. Reconnection is
// switched on only while connected.
TEST_F(DataModule, ConnectsWithTheBrokersConnectionString) {
    EXPECT_FALSE(dm.ReconnectEnabled());
    ASSERT_TRUE(dm.ConnectDatabase("CERT|with spaces & more"));
    EXPECT_EQ(exchange.urls, QStringList{"https://broker.test/exchange"});
    EXPECT_EQ(exchange.certificates, QStringList{"CERT|with spaces & more"});
    EXPECT_TRUE(prompts.Messages().isEmpty());
    EXPECT_TRUE(dm.co.IsOpen());
    EXPECT_TRUE(dm.ReconnectEnabled());
    EXPECT_EQ(dm.co.Params().database, db.Path());
    dm.qryBatch.SetSQL("select 1 from rdb$database");
    dm.qryBatch.Open();
    EXPECT_EQ(dm.qryBatch.Field(0).AsInteger(), 1);

    // A new login disconnects first and connects anew.
    ASSERT_TRUE(dm.ConnectDatabase("CERT"));
    EXPECT_TRUE(dm.co.IsOpen());
    dm.Disconnect();
    EXPECT_FALSE(dm.ReconnectEnabled());
    EXPECT_FALSE(dm.co.IsOpen());
}

// Each case resets the prompts and the exchange result. A broker error must show the result's own
// Message(). "30x" in the port field is not an integer, which makes the string bad. A missing file
// next to the temporary database, with host and port empty, makes the open fail.
TEST_F(DataModule, ConnectFailuresShowTheirMessage) {
    struct {
        TCertExchangeResult::Outcome outcome;
        QString connectionString;
        TfrmDM::TConnectOutcome expected;
        QString message;  // start of the message shown
    } cases[] = {
        {TCertExchangeResult::Outcome::BrokerError, "", TfrmDM::TConnectOutcome::ExchangeFailed,
         ""},
        {TCertExchangeResult::Outcome::Ok, "/x.fdb;host;30x;u;p",
         TfrmDM::TConnectOutcome::BadConnectionString, "'30x' is not a valid integer value"},
        {TCertExchangeResult::Outcome::Ok,
         QDir(QFileInfo(db.Path()).path()).filePath("missing.fdb") + ";;;SYSDBA;",
         TfrmDM::TConnectOutcome::OpenFailed, "Error when trying to connect to DB: "},
    };
    for (const auto& c : cases) {
        prompts.Reset();
        exchange.result = {};
        exchange.result.outcome = c.outcome;
        exchange.result.errorCode = 1;
        exchange.result.detail = "broker detail";
        exchange.result.connectionString = c.connectionString;
        EXPECT_FALSE(dm.ConnectDatabase("CERT"));
        EXPECT_EQ(dm.LastConnectOutcome(), c.expected);
        ASSERT_EQ(prompts.Messages().size(), 1);
        const QString expected = c.message.isEmpty() ? exchange.result.Message() : c.message;
        EXPECT_TRUE(prompts.Messages()[0].startsWith(expected))
            << prompts.Messages()[0].toStdString();
        EXPECT_FALSE(dm.co.IsOpen());
        EXPECT_FALSE(dm.ReconnectEnabled());
    }
}

TEST_F(DataModule, RegistersWorkstationOnceAndReadsItsLocations) {
    // The trigger gives the "TILL-7" row id 1. Its name does not exactly match "till-7", so
    // registration adds a new row with id 2.
    db.RunScript(kLocationsScript);
    db.Connection().Execute("insert into WorkStation (name) values ('TILL-7')");  // not exact
    ASSERT_TRUE(dm.OpenDatabase(db.Params()));

    TLoginValues first = dm.RegisterWorkstation("");
    EXPECT_EQ(first.workstationId, 2);
    EXPECT_EQ(first.salesLocId, 0);
    EXPECT_EQ(first.stockLocId, 1);
    EXPECT_EQ(Count("select count(*) from WorkStation where name = 'till-7'"), 1);

    // Second login: found, not added again; its sales location gives the stock location.
    db.RunScript(
        "INSERT INTO StockLoc VALUES (5, 'Back room');\n"
        "INSERT INTO SalesLoc VALUES (3, 'Front', 5);\n"
        "UPDATE WorkStation SET saleslocid = 3 WHERE name = 'till-7';\n");
    // A second module opens the same database and must find the existing row rather than add one.
    TfrmDM again(prompts);
    ASSERT_TRUE(again.OpenDatabase(db.Params()));
    const TLoginValues second = again.RegisterWorkstation("");
    EXPECT_EQ(second.workstationId, first.workstationId);
    EXPECT_EQ(second.salesLocId, 3);
    EXPECT_EQ(second.stockLocId, 5);
    EXPECT_EQ(again.LoginValues().stockLocId, 5);
    // Two rows: the "TILL-7" one and this computer's.
    EXPECT_EQ(Count("select count(*) from WorkStation"), 2);
}

// A head office holds its stores' workstations (STOREID set); one that bears this computer's name
// is a store's till, never this one.
TEST_F(DataModule, RegistersNoWorkstationOfAStore) {
    // The store's row named "till-7" gets id 1. Because its storeid is set, it is passed over and
    // a row with id 2 and storeid null is added.
    db.RunScript(kLocationsScript);
    db.Connection().ExecuteDirect("alter table WorkStation add storeid varchar(36)");
    db.Connection().Execute(
        "insert into WorkStation (name, saleslocid, storeid) values ('till-7', 4, 'a-store')");
    ASSERT_TRUE(dm.OpenDatabase(db.Params()));
    const TLoginValues v = dm.RegisterWorkstation("");
    EXPECT_EQ(v.workstationId, 2);
    EXPECT_EQ(v.salesLocId, 0);
    EXPECT_EQ(Count("select count(*) from WorkStation where name = 'till-7' and storeid is null"),
              1);
}

// "DEV2" gets id 1 and "OTHER" id 2. With the sample database path, id 1 comes back while the
// total stays 2, so the DEV2 row was renamed, not replaced.
TEST_F(DataModule, SampleDatabaseWorkstationTakesThisComputersName) {
    db.RunScript(kLocationsScript);
    db.Connection().Execute("insert into WorkStation (name) values ('DEV2')");
    db.Connection().Execute("insert into WorkStation (name) values ('OTHER')");
    ASSERT_TRUE(dm.OpenDatabase(db.Params()));
    const TLoginValues v = dm.RegisterWorkstation("C:\\Tillora\\Data\\tilvex-test.fdb");
    EXPECT_EQ(v.workstationId, 1);
    EXPECT_EQ(Count("select count(*) from WorkStation where name = 'DEV2'"), 0);
    EXPECT_EQ(Count("select count(*) from WorkStation"), 2);

    // Any other database keeps a DEV2 row as it is.
    db.Connection().Execute("insert into WorkStation (name) values ('DEV2')");
    // This computer's row already exists, so the new DEV2 row stays.
    dm.RegisterWorkstation("/srv/store.fdb");
    EXPECT_EQ(Count("select count(*) from WorkStation where name = 'DEV2'"), 1);
}

// The server side ends this workstation's attachment; the module opens it again at once.
void ExpectReconnectAfterKill(TTempDatabase& db, TScriptedPrompts& prompts) {
    db.Connection().ExecuteDirect("create table r (id integer)");
    TfrmDM dm(prompts);
    ASSERT_TRUE(dm.OpenDatabase(db.Params()));
    auto admin = db.OpenAnother();
    // Reads dm's own attachment id through current_connection; deleting that row from
    // mon$attachments on the admin attachment ends dm's attachment.
    auto kill = [&] {
        TQuery me(dm.co, "select current_connection from rdb$database");
        me.Open();
        admin->Execute("delete from mon$attachments where mon$attachment_id = :id",
                       {{"id", me.Field(0).AsInt64()}});
    };

    // A read is simply run again on the new attachment.
    kill();
    dm.qryBatch.SetSQL("select count(*) from r");
    dm.qryBatch.Open();
    EXPECT_EQ(dm.qryBatch.Field(0).AsInteger(), 0);
    EXPECT_TRUE(prompts.Messages().isEmpty());

    // So are reads that belong together (a screen's refresh), as a whole.
    kill();
    const int counted = InReadTransaction(dm.co, [&] {
        TQuery q(dm.co, "select count(*) from r");
        q.Open();
        TQuery again(dm.co, "select count(*) from r where id is not null");
        again.Open();
        return q.Field(0).AsInteger() + again.Field(0).AsInteger();
    });
    EXPECT_EQ(counted, 0);
    EXPECT_TRUE(prompts.Messages().isEmpty());

    // A write is not run again behind the caller's back: it fails, the connection is back.
    kill();
    dm.cmdBatch.SetSQL("insert into r values (1)");
    try {
        dm.cmdBatch.ExecSQL();
        ADD_FAILURE() << "the write ran on a killed attachment";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.IsConnectionLost()) << e.Message().toStdString();
    }
    ASSERT_TRUE(dm.co.IsOpen());
    dm.cmdBatch.ExecSQL();
    dm.qryBatch.Open();
    EXPECT_EQ(dm.qryBatch.Field(0).AsInteger(), 1);

    // Inside a transaction the unfinished change goes with the attachment; the guard ends.
    {
        // The guard's insert of 2 is lost with the killed attachment.
        TFbTransaction tr(dm.co);
        dm.co.Execute("insert into r values (2)");
        kill();
        EXPECT_THROW(dm.co.Execute("insert into r values (3)"), EDatabaseError);
        EXPECT_FALSE(tr.IsActive());
        EXPECT_FALSE(dm.co.InTransaction());
    }
    dm.qryBatch.Open();
    // Count is 1: only the row written after the failed write survives.
    EXPECT_EQ(dm.qryBatch.Field(0).AsInteger(), 1);
    EXPECT_TRUE(prompts.Messages().isEmpty());

    // Without reconnection the loss is final.
    dm.SetReconnectEnabled(false);
    kill();
    EXPECT_THROW(dm.qryBatch.Open(), EDatabaseError);
    EXPECT_FALSE(dm.co.IsOpen());
    EXPECT_TRUE(prompts.Messages().isEmpty());

    // A reconnection that fails says so and leaves the connection closed.
    ASSERT_TRUE(dm.OpenDatabase(db.Params()));
    admin->Execute("delete from mon$attachments where mon$attachment_id <> current_connection");
    admin->DropDatabase();
    EXPECT_THROW(dm.qryBatch.Open(), EDatabaseError);
    EXPECT_FALSE(dm.co.IsOpen());
    ASSERT_EQ(prompts.Messages().size(), 1);
    EXPECT_TRUE(prompts.Messages()[0].startsWith("Error when trying to connect to DB: "))
        << prompts.Messages()[0].toStdString();
}

TEST_F(DataModule, ReconnectsAfterTheAttachmentIsKilled) {
    ExpectReconnectAfterKill(db, prompts);
}

// The same scenario as above, against the server from the test settings instead of a local
// temporary database.
TEST(DataModuleServer, ReconnectsAfterTheServerKillsTheAttachment) {
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "TILLORA_TEST_SERVER not set";
    TTempDatabase db(*server);
    TScriptedPrompts prompts;
    ExpectReconnectAfterKill(db, prompts);
}

// The catalogue has at least 43 names, including the ones listed. qryReport* entries have empty
// SQL, and the others contain no "[" or " Table.". tblOrderPmnt's parameters come out upper-cased
// and in order, and an unknown name gives empty text.
TEST(QueryCatalogue, StatementsAreUsableAsTheyStand) {
    const QStringList names = TfrmDM::CatalogueNames();
    EXPECT_GE(names.size(), 43);
    for (const char* n : {"qryOrders", "qryOrder", "qryBill", "tblOrderPmnt", "qryWorkStation",
                          "qryFlaggedOrderItems", "qryReports"})
        EXPECT_TRUE(names.contains(n)) << n;
    for (const QString& n : names) {
        const QString sql = TfrmDM::CatalogueSQL(n);
        if (n.startsWith("qryReport")) {
            EXPECT_TRUE(sql.isEmpty());
            continue;
        }
        EXPECT_FALSE(sql.contains(u'[')) << n.toStdString();
        EXPECT_FALSE(sql.contains(" Table.")) << n.toStdString();
    }
    QStringList params;
    TranslateNamedParams(TfrmDM::CatalogueSQL("tblOrderPmnt"), &params);
    EXPECT_EQ(params, (QStringList{"ORDERID", "PAIDFORID"}));
    EXPECT_TRUE(TfrmDM::CatalogueSQL("nosuch").isEmpty());
}

// Query returns the same object for the same name and throws EDatabaseError for an unknown one.
TEST_F(DataModule, CatalogueQueriesRunOnTheModulesConnection) {
    db.RunScript(kLocationsScript);
    db.Connection().Execute("insert into WorkStation (name) values ('A')");
    ASSERT_TRUE(dm.OpenDatabase(db.Params()));
    TQuery& q = dm.Query("qryWorkStation");
    EXPECT_EQ(&q, &dm.Query("qryWorkStation"));
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_THROW(dm.Query("qryNoSuch"), EDatabaseError);
}

}  // namespace
