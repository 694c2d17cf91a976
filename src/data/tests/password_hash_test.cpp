/*
 * Tests the worker password helpers. HashWorkerPassword builds a text of four fields joined by
 * '$'. VerifyWorkerPassword checks a typed password against a stored hash, an empty stored value
 * or older clear text. IsWorkerPasswordHash tells stored hashes apart from clear text. The
 * malformed stored values are made by replacing one field of a good hash at a time, so each case
 * fails for a single reason.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include "data/password_hash.h"

TEST(PasswordHash, HashHasTheStoredFormAndVerifies) {
    const QString h = HashWorkerPassword("s3cret-Ünï");
    const QStringList parts = h.split(u'$');
    ASSERT_EQ(parts.size(), 4) << h.toStdString();
    EXPECT_EQ(parts[0], "pbkdf2-sha256");
    EXPECT_EQ(parts[1].toInt(), WorkerPasswordIterations);
    // Salt and digest are Base64 and must decode to 16 and 32 bytes.
    EXPECT_EQ(QByteArray::fromBase64(parts[2].toLatin1()).size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(parts[3].toLatin1()).size(), 32);
    EXPECT_FALSE(h.contains("s3cret"));
    EXPECT_TRUE(IsWorkerPasswordHash(h));

    EXPECT_TRUE(VerifyWorkerPassword("s3cret-Ünï", h));
    // Verification is exact: a password without the accents, an empty password or one with a
    // trailing space all fail.
    EXPECT_FALSE(VerifyWorkerPassword("s3cret-Uni", h));
    EXPECT_FALSE(VerifyWorkerPassword("", h));
    EXPECT_FALSE(VerifyWorkerPassword("s3cret-Ünï ", h));
}

TEST(PasswordHash, SaltIsFreshForEveryHash) {
    const QString a = HashWorkerPassword("same");
    const QString b = HashWorkerPassword("same");
    // Each hash gets a fresh salt, so two hashes of the same password differ, yet both verify.
    EXPECT_NE(a, b);
    EXPECT_TRUE(VerifyWorkerPassword("same", a));
    EXPECT_TRUE(VerifyWorkerPassword("same", b));
}

TEST(PasswordHash, StoredValuesOfEveryShape) {
    const QString good = HashWorkerPassword("pw");
    const QStringList parts = good.split(u'$');
    struct Case {
        const char* what;
        QString plain;
        QString stored;
        bool matches;
    };
    // An empty stored value accepts only an empty password. Clear text from before hashing is
    // compared directly. A hash whose field count, iteration text, iteration range, salt,
    // iteration value or digest differs from the good one is rejected. So is the hash text itself
    // typed as a password.
    const Case cases[] = {
        {"empty stored, empty password", "", "", true},
        {"empty stored, any password", "x", "", false},
        {"empty password hashes to empty", "", HashWorkerPassword(""), true},
        {"clear text of an older version", "1234", "1234", true},
        {"clear text, wrong password", "12345", "1234", false},
        {"missing field", "pw", parts.mid(0, 3).join('$'), false},
        {"iterations not a number", "pw",
         QStringList{parts[0], "many", parts[2], parts[3]}.join('$'), false},
        {"iterations out of range", "pw", QStringList{parts[0], "0", parts[2], parts[3]}.join('$'),
         false},
        {"salt not Base64", "pw", QStringList{parts[0], parts[1], "**", parts[3]}.join('$'), false},
        {"other iteration count", "pw",
         QStringList{parts[0], "20001", parts[2], parts[3]}.join('$'), false},
        {"digest of another password", "pw",
         QStringList{parts[0], parts[1], parts[2], HashWorkerPassword("px").split('$')[3]}.join(
             '$'),
         false},
        {"the hash text typed as password", good, good, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerifyWorkerPassword(c.plain, c.stored), c.matches) << c.what;
    // An empty stored value counts as a hash, but clear text such as 1234 does not.
    EXPECT_FALSE(IsWorkerPasswordHash("1234"));
    EXPECT_TRUE(IsWorkerPasswordHash(""));
}
