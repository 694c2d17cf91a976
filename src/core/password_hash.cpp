/*
 * Hashes worker passwords into libsodium's argon2id text form. It checks typed passwords against
 * stored values that may be argon2id hashes, PBKDF2-SHA256 strings or clear text. The process-wide
 * cost in gCost sets the limits for new hashes and for the rehash test, while verification takes
 * the cost from the stored text. libsodium is initialised on first need, and each UTF-8 copy of a
 * password is wiped with sodium_memzero after use.
 */
#include "core/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <stdexcept>

namespace {

const QString kArgon2Prefix = QStringLiteral("$argon2id$");
const QString kPbkdf2Prefix = QStringLiteral("pbkdf2-sha256$");
// Stored values are read from the database; a huge iteration count would stall the login.
constexpr int kMaxPbkdf2Iterations = 10'000'000;

// Atomic, so setting the cost on one thread while another hashes is not a data race.
std::atomic<TPasswordHashCost> gCost{TPasswordHashCost::Interactive};

void InitSodium() {
    // The static is initialised once, thread-safely; a failure is remembered, and every later call
    // throws again.
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw std::runtime_error("libsodium could not be initialised");
}

unsigned long long OpsLimit() {
    return gCost == TPasswordHashCost::Minimal ? crypto_pwhash_OPSLIMIT_MIN
                                               : crypto_pwhash_OPSLIMIT_INTERACTIVE;
}

size_t MemLimit() {
    // The minimum memory limit of libsodium (8 KiB) is accepted by every build; interactive
    // is 64 MiB.
    return gCost == TPasswordHashCost::Minimal ? crypto_pwhash_MEMLIMIT_MIN
                                               : crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

bool SameBytes(const QByteArray& a, const QByteArray& b) {
    // The lengths are compared openly; only the comparison of the contents runs in constant time.
    if (a.size() != b.size()) return false;
    if (a.isEmpty()) return true;
    return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

bool DecodeBase64(const QString& text, QByteArray* out) {
    auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return false;
    *out = *result;
    return true;
}

// "pbkdf2-sha256$<iterations>$<salt, Base64>$<digest, Base64>", written by earlier versions.
bool VerifyPbkdf2(const QByteArray& password, const QString& stored) {
    const QStringList parts = stored.split(u'$');
    // Exactly four fields are required: prefix, iterations, salt and digest. One more $ anywhere
    // makes it a malformed hash.
    if (parts.size() != 4) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxPbkdf2Iterations) return false;
    QByteArray salt, digest;
    if (!DecodeBase64(parts[2], &salt) || !DecodeBase64(parts[3], &digest)) return false;
    if (salt.isEmpty() || digest.size() < 16 || digest.size() > 64) return false;
    // The derived key is as long as the stored digest, so SameBytes compares equal sizes.
    QByteArray out(digest.size(), '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return false;
    return SameBytes(out, digest);
}

}  // namespace

void SetWorkerPasswordHashCost(TPasswordHashCost cost) {
    gCost = cost;
}

TPasswordHashCost WorkerPasswordHashCost() {
    return gCost;
}

QString HashWorkerPassword(const QString& plain) {
    // No hashing for an empty password: the empty text means no password is set.
    if (plain.isEmpty()) return QString();
    InitSodium();
    QByteArray password = plain.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // libsodium picks the random salt and writes a NUL-terminated text into out.
    const int rc = crypto_pwhash_str_alg(out, password.constData(),
                                         static_cast<unsigned long long>(password.size()),
                                         OpsLimit(), MemLimit(), crypto_pwhash_ALG_ARGON2ID13);
    // Wiped before a failure throws, so the bytes are cleared on both paths.
    sodium_memzero(password.data(), static_cast<size_t>(password.size()));
    if (rc != 0) throw std::runtime_error("The password hash could not be computed");
    return QString::fromLatin1(out);
}

bool IsWorkerPasswordHash(const QString& stored) {
    return stored.isEmpty() || stored.startsWith(kArgon2Prefix);
}

bool VerifyWorkerPassword(const QString& plain, const QString& stored) {
    // An empty stored value never reaches a hash check and matches only an empty password.
    if (stored.isEmpty()) return plain.isEmpty();
    QByteArray password = plain.toUtf8();
    bool match = false;
    if (stored.startsWith(kArgon2Prefix)) {
        InitSodium();
        const QByteArray hash = stored.toLatin1();
        // libsodium wants the text NUL-terminated within crypto_pwhash_STRBYTES.
        if (hash.size() < static_cast<qsizetype>(crypto_pwhash_STRBYTES))
            match = crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                             static_cast<unsigned long long>(password.size())) == 0;
    } else if (stored.startsWith(kPbkdf2Prefix)) {
        match = VerifyPbkdf2(password, stored);
    } else {
        // Neither known prefix: the stored text is a clear password, compared byte for byte as
        // UTF-8.
        match = SameBytes(password, stored.toUtf8());
    }
    sodium_memzero(password.data(), static_cast<size_t>(password.size()));
    return match;
}

bool WorkerPasswordNeedsRehash(const QString& stored) {
    if (stored.isEmpty()) return false;
    if (!stored.startsWith(kArgon2Prefix)) return true;
    InitSodium();
    const QByteArray hash = stored.toLatin1();
    // An over-long text cannot be a valid libsodium string, so it is counted for rehash without
    // being passed on.
    if (hash.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES)) return true;
    // 1: weaker than the current limits; -1: not a valid hash of this algorithm.
    return crypto_pwhash_str_needs_rehash(hash.constData(), OpsLimit(), MemLimit()) != 0;
}
