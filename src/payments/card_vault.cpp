/*
 * Seals and opens the card data of offline payments with AES-256-GCM. Keys gathers the store key
 * and then the key-file key, reading the file once and caching it; the old per-workstation key is
 * loaded there too but is used only by Open. Seal encrypts "CCA;account;expiration" under the
 * first key with a random 12-byte nonce and a fixed associated text, and prefixes the Base64 of
 * nonce, ciphertext and tag. Open checks the prefix, tries each known key in turn and splits the
 * plain text back into its three fields. Buffers holding keys or plain text are zeroed once they
 * are no longer needed.
 */
#include "payments/card_vault.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QFile>
#include <QStandardPaths>
#include <memory>

namespace {

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
const QByteArray kPrefix = QByteArrayLiteral("v1:");
// Bound into every tag: a sealed text of another kind (or version) does not open as card data.
const QByteArray kAad = QByteArrayLiteral("tillora card data v1");

using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Overwrites the array's bytes with zeros and then empties it, so a later isEmpty() check treats
// it as having no key.
void Wipe(QByteArray& bytes) {
    bytes.fill('\0');
    bytes.clear();
}

// A key file's 32 bytes; empty (with *error) when it is missing or holds no key. A key file
// that others may read is refused: it opens every held card of the store.
QByteArray ReadKeyFile(const QString& path, QString* error) {
    QFile f(path);
    if (!f.exists()) {
        *error = QStringLiteral("The card key file %1 does not exist.").arg(path);
        return {};
    }
    // A file that other users may read or write is refused even when it holds a valid key.
    if (f.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther)) {
        *error =
            QStringLiteral("The card key file %1 may be read by anyone: it is not used.").arg(path);
        return {};
    }
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The card key file %1 cannot be read.").arg(path);
        return {};
    }
    // One byte more than a key is read so that a longer file can be told apart: a 33-byte file
    // reads 33 bytes and is rejected, a 32-byte file passes.
    QByteArray key = f.read(kKeySize + 1);
    if (key.size() != kKeySize) {
        Wipe(key);
        *error = QStringLiteral("The card key file %1 does not hold a key.").arg(path);
        return {};
    }
    return key;
}

}  // namespace

TCardVault::~TCardVault() {
    // The three cached keys are zeroed when the vault goes away.
    Wipe(storeKey_);
    Wipe(fileKey_);
    Wipe(oldKey_);
}

QString TCardVault::OldKeyFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tillora/card.key");
}

// The previous store key is wiped first, so a key of the wrong size, such as 16 bytes, leaves the
// vault with no store key at all rather than the old one.
void TCardVault::SetStoreKey(const QByteArray& key) {
    Wipe(storeKey_);
    if (key.size() == kKeySize) storeKey_ = key;
}

QList<QByteArray> TCardVault::Keys() {
    // error_ is reset on each call, so it reflects only this lookup.
    error_.clear();
    QList<QByteArray> keys;
    if (!storeKey_.isEmpty()) keys << storeKey_;
    if (!keyFile_.isEmpty()) {
        // The file key is read on first need and cached; after a failed read it stays empty and
        // the file is read again on the next call.
        if (fileKey_.isEmpty()) fileKey_ = ReadKeyFile(keyFile_, &error_);
        if (!fileKey_.isEmpty()) keys << fileKey_;
    }
    // The old key is loaded only when its file exists, its read errors are ignored, and it is not
    // added to the list: only Open appends it, so it can never seal.
    if (!oldKeyFile_.isEmpty() && oldKey_.isEmpty() && QFile::exists(oldKeyFile_)) {
        QString ignored;
        oldKey_ = ReadKeyFile(oldKeyFile_, &ignored);
    }
    // The generic message is used only when no more specific error, such as a key file refusal,
    // was set.
    if (keys.isEmpty() && error_.isEmpty())
        error_ = QStringLiteral(
            "This store has no card key, so card data cannot be kept: the connection broker "
            "gives none and no card key file (CCKeyFile) is set.");
    return keys;
}

std::optional<QString> TCardVault::Seal(const TCardTransData& card) {
    QString account = card.AccountNumber, expiration = card.ExpirationDate;
    // Track data is never kept: the track is turned into an account number and expiration date
    // first, and a track that cannot be parsed refuses the seal.
    if (card.HasTrack() && !CardFromTrack1(card.Track1, &account, &expiration)) {
        error_ = QStringLiteral("The card's track cannot be read.");
        return std::nullopt;
    }
    if (account.isEmpty()) {
        error_ = QStringLiteral("There is no card number to keep.");
        return std::nullopt;
    }
    const QList<QByteArray> keys = Keys();
    if (keys.isEmpty()) return std::nullopt;
    const QByteArray& key = keys.first();
    // The "CCA" marker and the two semicolons are what Open checks to accept a plain text as card
    // data.
    QByteArray plain = (QStringLiteral("CCA;") + account + u';' + expiration).toUtf8();
    WipeText(account);
    WipeText(expiration);
    // Layout is nonce, ciphertext, tag; GCM ciphertext is as long as the plain text. For "CCA;"
    // plus a 16-digit number, ";" and "12/27" (26 bytes) the buffer is 12 + 26 + 16 = 54 bytes,
    // which is 72 Base64 characters.
    QByteArray out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    auto* body = nonce + kNonceSize;
    // A fresh random nonce is drawn for each seal, so sealing the same card twice gives different
    // texts.
    bool ok = RAND_bytes(nonce, kNonceSize) == 1;
    TCipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    // Each step runs only if all earlier ones succeeded; the update with a null output feeds the
    // associated text, and the tag is written just after the ciphertext.
    ok = ok && ctx &&
         EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
         EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                            reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1 &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &n,
                           reinterpret_cast<const unsigned char*>(kAad.constData()),
                           int(kAad.size())) == 1 &&
         EVP_EncryptUpdate(ctx.get(), body, &n,
                           reinterpret_cast<const unsigned char*>(plain.constData()),
                           int(plain.size())) == 1 &&
         EVP_EncryptFinal_ex(ctx.get(), body + n, &n) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + plain.size()) == 1;
    // The plain text is wiped whether encryption succeeded or not.
    Wipe(plain);
    if (!ok) {
        error_ = QStringLiteral("Card data cannot be encrypted.");
        return std::nullopt;
    }
    return QString::fromLatin1(kPrefix + out.toBase64());
}

// The plain text of a sealed body under key; empty when it does not open with it.
static QByteArray OpenWith(const QByteArray& key, const QByteArray& raw) {
    const auto* nonce = reinterpret_cast<const unsigned char*>(raw.constData());
    const auto* body = nonce + kNonceSize;
    // Open has already checked that raw is longer than nonce plus tag, so bodySize is at least 1.
    const int bodySize = int(raw.size()) - kNonceSize - kTagSize;
    QByteArray plain(bodySize, '\0');
    QByteArray tag = raw.right(kTagSize);
    TCipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &n,
                          reinterpret_cast<const unsigned char*>(kAad.constData()),
                          int(kAad.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n, body,
                          bodySize) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + n, &n) == 1;
    // A wrong key or a changed text fails the tag check in the final step; the output is then
    // wiped, and an empty result means "did not open".
    if (!ok) Wipe(plain);
    return plain;
}

bool TCardVault::Open(const QString& sealed, TCardTransData& card) {
    // The card is cleared first, so a failed open never leaves an earlier card in it.
    card.WipeCard();
    error_.clear();
    const QByteArray text = sealed.trimmed().toLatin1();
    const QByteArray raw = QByteArray::fromBase64(text.mid(kPrefix.size()));
    // The text needs the prefix and at least one byte beyond nonce and tag, otherwise there is
    // nothing to decrypt.
    if (!text.startsWith(kPrefix) || raw.size() <= kNonceSize + kTagSize) {
        error_ = QStringLiteral("The kept card data cannot be read.");
        return false;
    }
    QList<QByteArray> keys = Keys();
    // The old workstation key is tried last, after every key that can also seal.
    if (!oldKey_.isEmpty()) keys << oldKey_;
    // Keys has already set error_ when it found none.
    if (keys.isEmpty()) return false;
    QByteArray plain;
    // The first key whose plain text comes out non-empty is taken.
    for (const QByteArray& key : keys) {
        plain = OpenWith(key, raw);
        if (!plain.isEmpty()) break;
    }
    QString fields = QString::fromUtf8(plain);
    Wipe(plain);
    const QStringList parts = fields.split(u';');
    WipeText(fields);
    // When no key opened the text, plain is empty and splits into a single part, so it fails here
    // with the same message as a changed text.
    if (parts.size() != 3 || parts[0] != u"CCA" || parts[1].isEmpty()) {
        error_ = QStringLiteral(
            "The kept card data cannot be read: it was changed, or sealed under a key this "
            "workstation does not have.");
        return false;
    }
    // Clears any key-file error left by Keys when another key opened the text.
    error_.clear();
    card.AccountNumber = parts[1];
    card.ExpirationDate = parts[2];
    return true;
}
