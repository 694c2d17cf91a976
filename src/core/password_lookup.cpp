/*
 * Keeps per-workstation HMAC tags that let password-only login skip the argon2id check for workers
 * whose tag rules the typed password out. TPasswordTags loads or creates its key and tag file on
 * the first Usable call, and computes domain-separated HMACs. Whenever Remember changes an entry,
 * it rewrites the whole tag file. FindWorkerByPassword walks the candidates in order and asks
 * Check about each. It runs argon2id only on Match or NoTag, and records a tag for a NoTag worker
 * that verifies.
 */
#include "core/password_lookup.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "core/log.h"
#include "core/password_hash.h"

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

TPasswordTags::TPasswordTags(const QString& folder) : folder_(folder) {}

bool TPasswordTags::Usable() {
    // One load attempt per object: a failure is remembered as well, and nothing is retried.
    if (!loaded_) {
        loaded_ = true;
        usable_ = Load();
    }
    return usable_;
}

bool TPasswordTags::Load() {
    if (sodium_init() < 0) return false;
    QFile keyFile(KeyPath());
    if (!keyFile.exists()) {
        QDir().mkpath(folder_);
        QByteArray key(crypto_auth_hmacsha256_KEYBYTES, Qt::Uninitialized);
        randombytes_buf(key.data(), static_cast<size_t>(key.size()));
        // Created owner-only from the first byte, and never over a key another process just
        // made: the loser of that race reads the winner's key below.
        if (keyFile.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
            const bool written = keyFile.write(key) == key.size() && keyFile.flush();
            keyFile.close();
            if (!written) {
                // A short or failed write is removed, so that a later start creates a new key
                // instead of reading a broken one.
                keyFile.remove();
                qCWarning(lcApp) << "The login tag key could not be written; password-only "
                                    "login checks every worker.";
                return false;
            }
        }
        // Only the local copy is wiped; the key in use always comes from the file below, on both
        // the creating path and the reading path.
        sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    }
    if (!keyFile.open(QIODevice::ReadOnly)) {
        qCWarning(lcApp) << "The login tag key could not be read; password-only login checks "
                            "every worker.";
        return false;
    }
    key_ = keyFile.readAll();
    // Any other length is refused, so Mac runs only with a key of the full size.
    if (key_.size() != static_cast<qsizetype>(crypto_auth_hmacsha256_KEYBYTES)) {
        qCWarning(lcApp) << "The login tag key is damaged; password-only login checks every "
                            "worker.";
        key_.clear();
        return false;
    }

    QFile tagsFile(TagsPath());
    // A missing tags file is not an error: the table starts empty, and every worker has no tag
    // yet.
    if (tagsFile.open(QIODevice::ReadOnly)) {
        const QJsonObject all = QJsonDocument::fromJson(tagsFile.readAll()).object();
        for (auto it = all.begin(); it != all.end(); ++it) {
            bool ok = false;
            const int id = it.key().toInt(&ok);
            const QJsonObject e = it.value().toObject();
            // Entries whose key is not a worker number are skipped.
            if (!ok) continue;
            entries_.insert(
                id, {QByteArray::fromBase64(e.value(QStringLiteral("h")).toString().toLatin1()),
                     QByteArray::fromBase64(e.value(QStringLiteral("t")).toString().toLatin1())});
        }
    }
    return true;
}

void TPasswordTags::Save() {
    QJsonObject all;
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        all.insert(
            QString::number(it.key()),
            QJsonObject{{QStringLiteral("h"), QString::fromLatin1(it->fingerprint.toBase64())},
                        {QStringLiteral("t"), QString::fromLatin1(it->tag.toBase64())}});
    // QSaveFile writes a temporary file and renames it on commit, so a reader sees the old tags or
    // the new ones, never half of each.
    QSaveFile file(TagsPath());
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly) ||
        file.write(QJsonDocument(all).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        qCWarning(lcApp) << "The login tags could not be written:" << file.errorString();
}

QByteArray TPasswordTags::Mac(const QByteArray& domain, const QString& text) const {
    QByteArray out(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    // The domain and a NUL separator keep the two uses apart, so a password tag and a hash
    // fingerprint of the same text differ.
    QByteArray message = domain + '\0' + text.toUtf8();
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key_.constData()),
                                static_cast<size_t>(key_.size()));
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.constData()),
                                  static_cast<unsigned long long>(message.size()));
    crypto_auth_hmacsha256_final(&st, reinterpret_cast<unsigned char*>(out.data()));
    // Only the message copy is wiped; the returned MAC is not secret in the same way.
    sodium_memzero(message.data(), static_cast<size_t>(message.size()));
    return out;
}

TPasswordTags::TMatch TPasswordTags::Check(int workerId, const QString& storedHash,
                                           const QString& password) {
    if (!Usable()) return TMatch::NoTag;
    const auto it = entries_.constFind(workerId);
    // A fingerprint that differs means the stored hash changed since the tag was made, so the tag
    // is ignored and the worker gets the full check.
    if (it == entries_.cend() || it->fingerprint != Mac("hash", storedHash)) return TMatch::NoTag;
    const QByteArray tag = Mac("password", password);
    const bool same =
        it->tag.size() == tag.size() &&
        sodium_memcmp(it->tag.constData(), tag.constData(), static_cast<size_t>(tag.size())) == 0;
    return same ? TMatch::Match : TMatch::NoMatch;
}

void TPasswordTags::Remember(int workerId, const QString& storedHash, const QString& password) {
    if (!Usable()) return;
    TEntry entry{Mac("hash", storedHash), Mac("password", password)};
    const auto it = entries_.constFind(workerId);
    // An unchanged entry skips the write, so repeated logins do not rewrite the file.
    if (it != entries_.cend() && it->fingerprint == entry.fingerprint && it->tag == entry.tag)
        return;
    entries_.insert(workerId, entry);
    Save();
}

int FindWorkerByPassword(const QList<TPasswordCandidate>& candidates, const QString& password,
                         TPasswordTags* tags, int* argon2idChecks) {
    if (argon2idChecks) *argon2idChecks = 0;
    for (int i = 0; i < candidates.size(); ++i) {
        const TPasswordCandidate& c = candidates[i];
        const TPasswordTags::TMatch match =
            tags ? tags->Check(c.workerId, c.storedHash, password) : TPasswordTags::TMatch::NoTag;
        // The tag rules this worker out at the cost of one HMAC, with no argon2id check.
        if (match == TPasswordTags::TMatch::NoMatch) continue;
        if (argon2idChecks) ++*argon2idChecks;
        if (!VerifyWorkerPassword(password, c.storedHash)) continue;
        // Only a worker without a current tag is recorded; a Match already has one.
        if (tags && match == TPasswordTags::TMatch::NoTag)
            tags->Remember(c.workerId, c.storedHash, password);
        // The first verified candidate wins; later workers with the same password are not
        // examined.
        return i;
    }
    return -1;
}
