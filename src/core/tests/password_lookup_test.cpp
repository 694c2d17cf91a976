#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/password_hash.h"
#include "core/password_lookup.h"

namespace {

QString TempRoot() {
    const QByteArray root = qgetenv("TILLORA_TEST_TMP");
    return root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root);
}

struct PasswordLookup : ::testing::Test {
    QTemporaryDir dir{TempRoot() + QStringLiteral("/tags-XXXXXX")};
    QString folder = dir.path() + u'/';
    QList<TPasswordCandidate> workers;
    void SetUp() override {
        SetWorkerPasswordHashCost(TPasswordHashCost::Minimal);
        for (int i = 1; i <= 6; ++i)
            workers.append({i * 10, HashWorkerPassword(QStringLiteral("pw-%1").arg(i))});
    }
    int Checks(TPasswordTags* tags, const QString& password, int* found = nullptr) {
        int checks = -1;
        const int index = FindWorkerByPassword(workers, password, tags, &checks);
        if (found) *found = index;
        return checks;
    }
};

}  // namespace

TEST_F(PasswordLookup, WrongPasswordCostsNoHashOnceTheWorkersHaveTags) {
    TPasswordTags tags(folder);
    // No tags yet: every hash until the match, all of them for a wrong password.
    int found = -1;
    EXPECT_EQ(Checks(&tags, "pw-4", &found), 4);
    EXPECT_EQ(found, 3);
    EXPECT_EQ(Checks(&tags, "wrong"), 5);  // worker 4 is ruled out by the tag it just got
    for (int i = 1; i <= 6; ++i)
        tags.Remember(i * 10, workers[i - 1].storedHash, QStringLiteral("pw-%1").arg(i));

    EXPECT_EQ(Checks(&tags, "wrong"), 0);
    EXPECT_EQ(Checks(&tags, "pw-6", &found), 1);
    EXPECT_EQ(found, 5);
    EXPECT_EQ(Checks(nullptr, "wrong"), 6);

    // The tags outlive the program; a password changed elsewhere makes that worker untagged
    // (checked the slow way and found), not locked out.
    TPasswordTags again(folder);
    workers[1].storedHash = HashWorkerPassword("new-2");
    EXPECT_EQ(Checks(&again, "wrong"), 1);
    EXPECT_EQ(Checks(&again, "new-2", &found), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(Checks(&again, "new-2"), 1);  // now tagged again: one check for the match only
    EXPECT_EQ(Checks(&again, "pw-2"), 0);
}

TEST_F(PasswordLookup, TwoWorkersWithOnePasswordGiveTheFirst) {
    TPasswordTags tags(folder);
    workers[4].storedHash = HashWorkerPassword("pw-2");
    for (const auto& w : workers) tags.Remember(w.workerId, w.storedHash, "pw-2");
    int found = -1;
    Checks(&tags, "pw-2", &found);
    EXPECT_EQ(found, 1);
}

TEST_F(PasswordLookup, KeyAndTagsAreOwnerOnlyAndHoldNoPassword) {
    TPasswordTags tags(folder);
    ASSERT_TRUE(tags.Usable());
    tags.Remember(10, workers[0].storedHash, "pw-1");
    for (const QString& path : {tags.KeyPath(), tags.TagsPath()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(QFile(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                  QFile::ReadOwner | QFile::WriteOwner);
    }
    QFile f(tags.TagsPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("pw-1"));
    EXPECT_FALSE(text.contains(workers[0].storedHash.toUtf8()));

    // A damaged key: the lookup checks every hash and still finds the worker.
    QFile key(tags.KeyPath());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write("short");
    key.close();
    TPasswordTags broken(folder);
    EXPECT_FALSE(broken.Usable());
    int found = -1;
    EXPECT_EQ(Checks(&broken, "pw-3", &found), 3);
    EXPECT_EQ(found, 2);
}
