#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// Password-only login has to find the worker a typed password belongs to. Checking it against
// every worker's argon2id hash costs a tenth of a second per worker, so a wrong password would
// freeze the till for seconds in a store with many workers. Each workstation therefore keeps
// lookup tags: per worker, an HMAC-SHA256 of the password under a key of this workstation, next
// to a fingerprint of the stored hash the tag was made for. A tag rules a worker out at the cost
// of one HMAC; only the worker whose tag matches, and workers without a current tag (never
// logged in here, or whose password changed since), still need their argon2id hash checked.
//
// The key and the tags live in the data folder, readable by their owner only, never in the
// database: a copy of the database gives nothing that is faster to guess than the argon2id
// hashes. The stored hashes stay exactly as they are.
class TPasswordTags {
public:
    // folder ends with a separator. The key file is created on first use.
    explicit TPasswordTags(const QString& folder);

    QString KeyPath() const { return folder_ + QStringLiteral("login-tag.key"); }
    QString TagsPath() const { return folder_ + QStringLiteral("login-tags.json"); }

    // False when the key could neither be read nor created; every worker then counts as
    // having no tag, and the login still works the slow way.
    bool Usable();

    enum class TMatch { NoTag, Match, NoMatch };
    // What the tag of workerId says about password, for the worker's stored hash.
    TMatch Check(int workerId, const QString& storedHash, const QString& password);
    // Records the tag after the password was verified or set. Failures to write are logged; the
    // worker is then simply checked the slow way again.
    void Remember(int workerId, const QString& storedHash, const QString& password);

private:
    struct TEntry {
        QByteArray fingerprint;
        QByteArray tag;
    };
    bool Load();
    void Save();
    QByteArray Mac(const QByteArray& domain, const QString& text) const;

    QString folder_;
    bool loaded_ = false;
    bool usable_ = false;
    QByteArray key_;
    QHash<int, TEntry> entries_;
};

// A worker as the password-only lookup sees it, in the order the login takes them.
struct TPasswordCandidate {
    int workerId = 0;
    QString storedHash;
};

// Index into candidates of the first worker whose password is password, -1 for none. With tags
// (may be null: every hash is checked), workers ruled out by their tag are skipped, and a match
// found the slow way gets its tag. argon2idChecks, when given, counts the hashes checked.
int FindWorkerByPassword(const QList<TPasswordCandidate>& candidates, const QString& password,
                         TPasswordTags* tags, int* argon2idChecks = nullptr);
