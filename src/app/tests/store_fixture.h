#pragma once

#include <gtest/gtest.h>

#include "app/app_session.h"
#include "app/clock_questions.h"
#include "app/login_flow.h"
#include "core/password_hash.h"
#include "data/data_module.h"
#include "data/schema.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

// The broker stand-in of a test: every certificate gets this connection string (and the
// store's card key, when one is given).
inline void AnswerEveryCertificate(TfrmDM& dm, const QString& connectionString,
                                   const QByteArray& cardKey = {}) {
    dm.SetCertificateExchange([connectionString, cardKey](const QString&, const QString&) {
        TCertExchangeResult r;
        r.outcome = TCertExchangeResult::Outcome::Ok;
        r.connectionString = connectionString;
        r.cardKey = cardKey;
        return r;
    });
}

// A new store on the embedded engine (worker "admin", password "s3cret!"), reached through a
// broker stand-in that knows the certificate "STORE-1", with the login flow and the shift
// questions wired as the main window wires them.
struct StoreFixture : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TScriptedPrompts prompts;
    TfrmDM dm{prompts};
    TAppSession session;
    TFakeClock clock;
    TClockQuestions questions{dm.co, prompts, session, clock};
    TLoginFlow flow{dm, prompts, session};

    void SetUp() override {
        TQuery admin(db.Connection(), "update Worker set pwd=:pwd where login='admin'");
        admin.SetParam("pwd", HashWorkerPassword(QStringLiteral("s3cret!")));
        admin.ExecSQL();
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
        flow.SetClockQuestions(&questions);
    }

    TFbConnection& co() { return db.Connection(); }

    // A worker row; pwd is stored as given (hash it first for a hashed one).
    int AddWorker(const QString& login, const QString& pwd, bool admin = false,
                  bool cashier = false, const QVariant& secroleid = {}, const QString& barcode = {},
                  const QString& msrdata = {}) {
        TQuery q(co(),
                 "insert into Worker (fname, lname, login, pwd, isadmin, iscashier, isinvclerk, "
                 "ispurchman, iswaitress, ishostess, secroleid, barcode, msrdata) values "
                 "(:login, 'Test', :login, :pwd, :isadmin, :iscashier, '0', '0', '1', '0', "
                 ":secroleid, :barcode, :msrdata) returning workerid");
        q.SetParam("login", login);
        q.SetParam("pwd", pwd);
        q.SetParam("isadmin", admin ? "1" : "0");
        q.SetParam("iscashier", cashier ? "1" : "0");
        q.SetParam("secroleid", secroleid);
        q.SetParam("barcode", barcode.isEmpty() ? QVariant() : QVariant(barcode));
        q.SetParam("msrdata", msrdata.isEmpty() ? QVariant() : QVariant(msrdata));
        q.ExecSQL();
        return q.FieldByName("workerid").AsInteger();
    }

    // A role; a null value stores NULL.
    int AddRole(const QString& name, const QVariant& paramvalues) {
        TQuery q(co(),
                 "insert into SecRole (name, paramvalues) values (:name, :pv) returning secroleid");
        q.SetParam("name", name);
        q.SetParam("pv", paramvalues);
        q.ExecSQL();
        return q.FieldByName("secroleid").AsInteger();
    }

    QString StoredPwd(int workerId) {
        TQuery q(co(), "select pwd from Worker where workerid=:id");
        q.SetParam("id", workerId);
        q.Open();
        return q.FieldByName("pwd").AsString();
    }

    int OpenShifts(int workerId) {
        TQuery q(co(), "select count(*) from WShift where workerid=:id and edate is null");
        q.SetParam("id", workerId);
        q.Open();
        return q.Field(0).AsInteger();
    }
};
