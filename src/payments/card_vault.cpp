#include "payments/card_vault.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

void Wipe(QByteArray& bytes) {
    bytes.fill('\0');
    bytes.clear();
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

TCardVault::~TCardVault() {
    Wipe(key_);
}

QString TCardVault::DefaultKeyFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tillora/card.key");
}

bool TCardVault::LoadKey() {
    if (key_.size() == kKeySize) return true;
    error_.clear();
    if (keyFile_.isEmpty()) {
        error_ = QStringLiteral("No key file is set for card data.");
        return false;
    }
    QFile f(keyFile_);
    if (!f.exists()) {
        // Made aside and linked into place: two programs starting together end up with the
        // one key that was linked first, and nobody reads a half-written file.
        if (!QDir().mkpath(QFileInfo(keyFile_).absolutePath())) {
            error_ =
                QStringLiteral("The folder of the card key file %1 cannot be made.").arg(keyFile_);
            return false;
        }
        QByteArray fresh(kKeySize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kKeySize) != 1) {
            error_ = QStringLiteral("No random bytes for the card key.");
            return false;
        }
        const QByteArray path = QFile::encodeName(keyFile_);
        const QByteArray temp = path + ".new" + QByteArray::number(::getpid());
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool written = fd >= 0 && WriteAll(fd, fresh) && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        Wipe(fresh);
        if (written && ::link(temp.constData(), path.constData()) != 0 && errno != EEXIST) {
            ::unlink(temp.constData());
            error_ = QStringLiteral("The card key file %1 cannot be written.").arg(keyFile_);
            return false;
        }
        ::unlink(temp.constData());
        if (!written) {
            error_ = QStringLiteral("The card key file %1 cannot be written.").arg(keyFile_);
            return false;
        }
    }
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("The card key file %1 cannot be read.").arg(keyFile_);
        return false;
    }
    QByteArray key = f.read(kKeySize + 1);
    if (key.size() != kKeySize) {
        Wipe(key);
        error_ = QStringLiteral("The card key file %1 does not hold a key.").arg(keyFile_);
        return false;
    }
    key_ = key;
    Wipe(key);
    return true;
}

std::optional<QString> TCardVault::Seal(const TCardTransData& card) {
    QString account = card.AccountNumber, expiration = card.ExpirationDate;
    if (card.HasTrack() && !CardFromTrack1(card.Track1, &account, &expiration)) {
        error_ = QStringLiteral("The card's track cannot be read.");
        return std::nullopt;
    }
    if (account.isEmpty()) {
        error_ = QStringLiteral("There is no card number to keep.");
        return std::nullopt;
    }
    if (!LoadKey()) return std::nullopt;
    QByteArray plain = (QStringLiteral("CCA;") + account + u';' + expiration).toUtf8();
    WipeText(account);
    WipeText(expiration);
    QByteArray out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    auto* body = nonce + kNonceSize;
    bool ok = RAND_bytes(nonce, kNonceSize) == 1;
    TCipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    ok = ok && ctx &&
         EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
         EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                            reinterpret_cast<const unsigned char*>(key_.constData()), nonce) == 1 &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &n,
                           reinterpret_cast<const unsigned char*>(kAad.constData()),
                           int(kAad.size())) == 1 &&
         EVP_EncryptUpdate(ctx.get(), body, &n,
                           reinterpret_cast<const unsigned char*>(plain.constData()),
                           int(plain.size())) == 1 &&
         EVP_EncryptFinal_ex(ctx.get(), body + n, &n) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + plain.size()) == 1;
    Wipe(plain);
    if (!ok) {
        error_ = QStringLiteral("Card data cannot be encrypted.");
        return std::nullopt;
    }
    return QString::fromLatin1(kPrefix + out.toBase64());
}

bool TCardVault::Open(const QString& sealed, TCardTransData& card) {
    card.WipeCard();
    error_.clear();
    const QByteArray text = sealed.trimmed().toLatin1();
    const QByteArray raw = QByteArray::fromBase64(text.mid(kPrefix.size()));
    if (!text.startsWith(kPrefix) || raw.size() <= kNonceSize + kTagSize) {
        error_ = QStringLiteral("The kept card data cannot be read.");
        return false;
    }
    if (!LoadKey()) return false;
    const auto* nonce = reinterpret_cast<const unsigned char*>(raw.constData());
    const auto* body = nonce + kNonceSize;
    const int bodySize = int(raw.size()) - kNonceSize - kTagSize;
    QByteArray plain(bodySize, '\0');
    QByteArray tag = raw.right(kTagSize);
    TCipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key_.constData()), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &n,
                          reinterpret_cast<const unsigned char*>(kAad.constData()),
                          int(kAad.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n, body,
                          bodySize) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + n, &n) == 1;
    QString fields = ok ? QString::fromUtf8(plain) : QString();
    Wipe(plain);
    const QStringList parts = fields.split(u';');
    WipeText(fields);
    if (!ok || parts.size() != 3 || parts[0] != u"CCA" || parts[1].isEmpty()) {
        error_ = QStringLiteral("The kept card data cannot be read.");
        return false;
    }
    card.AccountNumber = parts[1];
    card.ExpirationDate = parts[2];
    return true;
}
