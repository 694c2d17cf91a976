#include <gtest/gtest.h>

#include <QStringList>

#include "core/password_hash.h"

namespace {
// A hash written by an earlier version of the program: PBKDF2-HMAC-SHA256 of "pw", 1000
// iterations, salt 00 01 .. 0f.
const QString kOldPbkdf2 = QStringLiteral(
    "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$aevghbexzC3BA5lXCTam+bgliJkC9icwuXWcCKZxj40=");
}  // namespace

TEST(PasswordHash, HashIsArgon2idFitsTheColumnAndVerifies) {
    const QString h = HashWorkerPassword(QStringLiteral("s3cret-Ünï"));
    EXPECT_TRUE(h.startsWith(QStringLiteral("$argon2id$v=19$"))) << h.toStdString();
    EXPECT_FALSE(h.contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(IsWorkerPasswordHash(h));
    EXPECT_FALSE(WorkerPasswordNeedsRehash(h));

    EXPECT_TRUE(VerifyWorkerPassword(QStringLiteral("s3cret-Ünï"), h));
    EXPECT_FALSE(VerifyWorkerPassword(QStringLiteral("s3cret-Uni"), h));
    EXPECT_FALSE(VerifyWorkerPassword(QString(), h));
    EXPECT_FALSE(VerifyWorkerPassword(QStringLiteral("s3cret-Ünï "), h));

    // Fresh salt every time.
    EXPECT_NE(HashWorkerPassword(QStringLiteral("same")),
              HashWorkerPassword(QStringLiteral("same")));
}

TEST(PasswordHash, InteractiveCostFitsWorkerPwdAndWeakerHashesAskForRehash) {
    const QString weak = HashWorkerPassword(QStringLiteral("pw"));  // the tests' minimal cost
    SetWorkerPasswordHashCost(TPasswordHashCost::Interactive);
    const QString plain = QStringLiteral("a much longer password, Ünïcode too");
    const QString h = HashWorkerPassword(plain);
    const bool weakNeedsRehash = WorkerPasswordNeedsRehash(weak);
    const bool strongNeedsRehash = WorkerPasswordNeedsRehash(h);
    SetWorkerPasswordHashCost(TPasswordHashCost::Minimal);

    // Worker.pwd is VARCHAR(128).
    EXPECT_LE(h.size(), 128);
    EXPECT_TRUE(h.contains(QStringLiteral("m=65536,t=2,p=1"))) << h.toStdString();
    EXPECT_TRUE(VerifyWorkerPassword(plain, h));
    EXPECT_TRUE(weakNeedsRehash);
    EXPECT_FALSE(strongNeedsRehash);
}

TEST(PasswordHash, StoredValuesOfEveryShape) {
    const QString good = HashWorkerPassword(QStringLiteral("pw"));
    const QString other = HashWorkerPassword(QStringLiteral("px"));
    QString tampered = good;
    tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == u'A' ? u'B' : u'A';
    struct Case {
        const char* what;
        QString plain;
        QString stored;
        bool matches;
        bool needsRehash;  // after a match (or as stored)
    };
    const Case cases[] = {
        {"empty stored, empty password", "", "", true, false},
        {"empty stored, any password", "x", "", false, false},
        {"empty password hashes to empty", "", HashWorkerPassword(""), true, false},
        {"clear text of an older version", "1234", "1234", true, true},
        {"clear text, wrong password", "12345", "1234", false, true},
        {"clear text is compared exactly", "abc", "ABC", false, true},
        {"earlier PBKDF2 hash", "pw", kOldPbkdf2, true, true},
        {"earlier PBKDF2 hash, wrong password", "px", kOldPbkdf2, false, true},
        {"PBKDF2 with a missing field", "pw", kOldPbkdf2.section(u'$', 0, 2), false, true},
        {"PBKDF2 with a huge iteration count", "pw",
         QString(kOldPbkdf2).replace(QStringLiteral("$1000$"), QStringLiteral("$999999999$")),
         false, true},
        {"argon2id of another password", "pw", other, false, false},
        {"argon2id with a changed digest", "pw", tampered, false, false},
        {"argon2id cut short", "pw", good.left(40), false, true},
        {"the hash text typed as password", good, good, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VerifyWorkerPassword(c.plain, c.stored), c.matches);
        EXPECT_EQ(WorkerPasswordNeedsRehash(c.stored), c.needsRehash);
    }
    EXPECT_FALSE(IsWorkerPasswordHash(QStringLiteral("1234")));
    EXPECT_FALSE(IsWorkerPasswordHash(kOldPbkdf2));
    EXPECT_TRUE(IsWorkerPasswordHash(QString()));
}
