#include <gtest/gtest.h>

#include "app/app_session.h"
#include "app/login_flow.h"
#include "data/data_module.h"
#include "data/schema.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

namespace {
// A new store on the embedded engine, reached through a broker stand-in that knows one
// certificate.
struct LoginFixture : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TScriptedPrompts prompts;
    TfrmDM dm{prompts};
    TAppSession session;
    TLoginFlow flow{dm, prompts, session};

    void SetUp() override {
        db.Connection().Close();
        const QString cs = db.Path() + QStringLiteral(";;;SYSDBA;");
        dm.SetCertificateExchange([cs](const QString&, const QString& cert) {
            TCertExchangeResult r;
            if (cert == u"STORE-1") {
                r.outcome = TCertExchangeResult::Outcome::Ok;
                r.connectionString = cs;
            } else {
                r.outcome = TCertExchangeResult::Outcome::BrokerError;
                r.errorCode = 1;
            }
            return r;
        });
    }
};
}  // namespace

TEST_F(LoginFixture, RightPasswordLogsInAndRegistersTheWorkstation) {
    ASSERT_EQ(flow.Login(QStringLiteral("STORE-1"), QStringLiteral("admin"),
                         QString::fromLatin1(TTempDatabase::kTestAdminPassword)),
              TLoginFlow::Outcome::LoggedIn);
    EXPECT_TRUE(prompts.Messages().isEmpty());
    EXPECT_TRUE(session.LoggedIn());
    EXPECT_TRUE(session.isAdmin);
    EXPECT_GT(session.workstationId, 0);
    EXPECT_EQ(session.stockLocId, 1);
}

TEST_F(LoginFixture, WrongUserOrPasswordOrCertificateIsRefusedWithItsMessage) {
    struct Case {
        const char* cert;
        const char* user;
        const char* password;
        TLoginFlow::Outcome outcome;
        const char* message;
    } cases[] = {
        {"STORE-1", "nobody", TTempDatabase::kTestAdminPassword, TLoginFlow::Outcome::UnknownWorker,
         "UserName is incorrect!"},
        {"STORE-1", "admin", "wrong", TLoginFlow::Outcome::UnknownWorker, "Password is incorrect!"},
        {"STORE-1", "admin", "", TLoginFlow::Outcome::UnknownWorker, "Password is incorrect!"},
        {"OTHER", "admin", TTempDatabase::kTestAdminPassword, TLoginFlow::Outcome::ConnectFailed,
         "Database certificate not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        prompts.Reset();
        session = TAppSession();
        EXPECT_EQ(flow.Login(QString::fromUtf8(c.cert), QString::fromUtf8(c.user),
                             QString::fromUtf8(c.password)),
                  c.outcome);
        EXPECT_FALSE(session.LoggedIn());
        EXPECT_TRUE(prompts.WasAsked(QString::fromUtf8(c.message)))
            << prompts.Messages().join('|').toStdString();
    }
}

TEST_F(LoginFixture, DatabaseAtAnotherSchemaVersionIsNotUsed) {
    {
        TFbConnection c;
        c.Open(db.Params());
        c.Execute(QStringLiteral("update DbInfo set val='89' where param='version'"));
    }
    EXPECT_EQ(flow.Login(QStringLiteral("STORE-1"), QStringLiteral("admin"),
                         QString::fromLatin1(TTempDatabase::kTestAdminPassword)),
              TLoginFlow::Outcome::WrongSchema);
    EXPECT_FALSE(session.LoggedIn());
}
