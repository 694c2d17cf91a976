/*
 * Hashes worker passwords with PBKDF2-HMAC-SHA256 through OpenSSL and checks a typed password
 * against a stored value. HashWorkerPassword draws a random salt, derives the digest, and packs
 * prefix, iteration count, salt and digest into one '$'-separated text. VerifyWorkerPassword
 * splits that text back, derives a digest of the same length again and compares the bytes in
 * constant time. It also still accepts values kept in the clear.
 */
#include "data/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <QStringList>
#include <stdexcept>

namespace {

const QString kPrefix = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kDigestBytes = 32;
// Stored values are read from the database; a huge iteration count would stall the login.
constexpr int kMaxIterations = 10'000'000;

QByteArray Pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations, int length) {
    QByteArray out(length, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()),
                                     static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                     length, reinterpret_cast<unsigned char*>(out.data()));
    // OpenSSL reports success with 1; any other result throws, so a caller never receives the
    // zero-filled buffer as a digest.
    if (ok != 1) throw std::runtime_error("PBKDF2 failed");
    return out;
}

bool SameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    // Two empty arrays are equal without calling CRYPTO_memcmp.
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

}  // namespace

QString HashWorkerPassword(const QString& plain) {
    if (plain.isEmpty()) return QString();
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("No random bytes for the password salt");
    const QByteArray digest = Pbkdf2(plain.toUtf8(), salt, WorkerPasswordIterations, kDigestBytes);
    // With the defaults this gives "pbkdf2-sha256$20000$", then 24 Base64 characters of salt, a
    // '$' and 44 characters of digest.
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kPrefix)
        .arg(WorkerPasswordIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(digest.toBase64()));
}

bool IsWorkerPasswordHash(const QString& stored) {
    return stored.isEmpty() || stored.startsWith(kPrefix + u'$');
}

bool VerifyWorkerPassword(const QString& plain, const QString& stored) {
    if (stored.isEmpty()) return plain.isEmpty();
    if (!stored.startsWith(kPrefix + u'$')) return SameBytes(plain.toUtf8(), stored.toUtf8());

    // Base64 text never contains '$', so a well-formed value splits into exactly four parts:
    // prefix, count, salt and digest.
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations) return false;
    QByteArray salt, digest;
    if (!DecodeBase64(parts[2], &salt) || !DecodeBase64(parts[3], &digest)) return false;
    if (salt.isEmpty() || digest.size() < 16 || digest.size() > 64) return false;
    // The digest is derived at the stored length, anywhere from 16 to 64 bytes, so a value made
    // with another digest size still verifies.
    return SameBytes(Pbkdf2(plain.toUtf8(), salt, iterations, static_cast<int>(digest.size())),
                     digest);
}
