/*
 * Reads and writes the settings file in two forms: plain text, recognised by a "[Main]" section,
 * or a single protected line. The protected line is the Base64 of an 8-byte random IV followed by
 * the Blowfish CBC encryption of the padded UTF-8 text. After it come ';' and the Base64 MD5 of
 * that Base64 text. ConfigPassPhrase picks the key: 96 hex digits from an environment variable
 * when that is set, the built-in 48 bytes otherwise. LoadConfigFile accepts either form and
 * reports problems as a status, while SaveConfigFile always writes the protected form through
 * QSaveFile.
 */
#include "settings/config_file.h"

#include <algorithm>
#include <cctype>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

// The low-level Blowfish interface is deprecated in OpenSSL 3 but is the one that gives plain
// CBC over a 48-byte key without a provider lookup.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/rand.h>

namespace {
// The program's own pass phrase for the protected settings file (48 arbitrary bytes).
constexpr unsigned char kConfigPassPhrase[48] = {
    0x49, 0x6d, 0xb0, 0x77, 0x7b, 0x0b, 0xa1, 0xd1, 0xcf, 0xa9, 0xfc, 0x95, 0x8f, 0x13, 0x10, 0xc1,
    0x15, 0xab, 0xc3, 0xe7, 0xf2, 0x84, 0x73, 0x9b, 0x2e, 0xed, 0x41, 0x52, 0x30, 0x40, 0x08, 0x98,
    0x07, 0x52, 0xc5, 0x9a, 0x5a, 0xca, 0x33, 0xf4, 0xa1, 0x3e, 0x9a, 0xa8, 0xed, 0x70, 0x45, 0xe5};

constexpr int kBlock = 8;  // Blowfish block and IV size
// A settings file is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// The digest covers the encoded text and uses no key, so it detects a damaged or edited line but
// not a wrong key.
QByteArray Digest(const QByteArray& e) {
    return QCryptographicHash::hash(e, QCryptographicHash::Md5).toBase64();
}

void SetKey(BF_KEY* key, const QByteArray& passPhrase) {
    // The whole pass phrase is the key; ConfigPassPhrase only ever returns 48 bytes.
    BF_set_key(key, static_cast<int>(passPhrase.size()),
               reinterpret_cast<const unsigned char*>(passPhrase.constData()));
}

// File bytes as text: UTF-8 (with or without a byte order mark); a file that is not valid
// UTF-8 (an older plain file in a Windows code page) is read as Latin-1 so nothing is lost.
QString DecodeFileText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    return text;
}

QString StatusText(TConfigFileResult::Status s) {
    using S = TConfigFileResult::Status;
    switch (s) {
        case S::Ok:
            return QStringLiteral("ok");
        case S::Missing:
            return QStringLiteral("does not exist");
        case S::Corrupted:
            return QStringLiteral("is corrupted");
        case S::Unreadable:
            return QStringLiteral("cannot be read");
        case S::Unwritable:
            return QStringLiteral("cannot be written");
        case S::BadKey:
            return QStringLiteral("cannot be processed");
    }
    // Reached only for a value outside the enumerators.
    return {};
}
}  // namespace

QString TConfigFileResult::Message() const {
    // Example: a Corrupted status with a digest mismatch reads "settings file F is corrupted: its
    // check digest does not match".
    QString m = QStringLiteral("settings file %1 %2").arg(path, StatusText(status));
    if (!detail.isEmpty()) m += QStringLiteral(": ") + detail;
    return m;
}

bool IsPlainConfigText(const QString& text) {
    // Base64 and ';' never contain '[', so a protected line is never taken for plain text.
    return text.contains(u"[Main]");
}

std::optional<QByteArray> ConfigPassPhrase(QString* error) {
    // Surrounding whitespace in the variable is ignored, and an unset or blank variable means the
    // built-in key.
    const QByteArray env = qgetenv("TILLORA_CONFIG_KEY").trimmed();
    if (env.isEmpty()) {
        return QByteArray(reinterpret_cast<const char*>(kConfigPassPhrase),
                          sizeof kConfigPassPhrase);
    }
    const QByteArray key = QByteArray::fromHex(env);
    bool hexOnly = true;
    // fromHex skips characters that are not hex digits, so the digits are checked separately. 96
    // digits give exactly 48 bytes.
    for (char c : env) hexOnly = hexOnly && std::isxdigit(static_cast<unsigned char>(c));
    if (!hexOnly || env.size() != 96 || key.size() != 48) {
        if (error) *error = QStringLiteral("TILLORA_CONFIG_KEY must be 96 hexadecimal digits");
        return std::nullopt;
    }
    return key;
}

QByteArray ProtectConfigText(const QString& plainText, const QByteArray& passPhrase) {
    QByteArray data = plainText.toUtf8();
    // Padding always adds 1 to 8 bytes, each holding the count: 13 bytes get 3, and 16 bytes get a
    // full block of 8. The last byte therefore always tells the unpadder how much to remove.
    const int pad = kBlock - static_cast<int>(data.size() % kBlock);
    data.append(pad, static_cast<char>(pad));

    unsigned char iv[kBlock];
    if (RAND_bytes(iv, kBlock) != 1) {
        // The system's random source failing is not expected; a fixed IV still gives a file
        // that loads, only with less variation between saves.
        std::fill(iv, iv + kBlock, 0);
    }
    QByteArray sealed(kBlock + data.size(), Qt::Uninitialized);
    // The IV is copied into the output before encrypting, because BF_cbc_encrypt updates iv in
    // place as it goes.
    std::copy(iv, iv + kBlock, sealed.begin());

    BF_KEY key;
    SetKey(&key, passPhrase);
    BF_cbc_encrypt(reinterpret_cast<const unsigned char*>(data.constData()),
                   reinterpret_cast<unsigned char*>(sealed.data() + kBlock), data.size(), &key, iv,
                   BF_ENCRYPT);

    const QByteArray e = sealed.toBase64();
    // The line is Base64, ';', digest and a newline; UnprotectConfigText splits it at the first
    // ';'.
    return e + ';' + Digest(e) + '\n';
}

std::optional<QString> UnprotectConfigText(const QString& protectedText,
                                           const QByteArray& passPhrase,
                                           TUnprotectOutcome* outcome) {
    auto fail = [&](TUnprotectOutcome o) -> std::optional<QString> {
        if (outcome) *outcome = o;
        return std::nullopt;
    };
    const qsizetype semicolon = protectedText.indexOf(u';');
    // Without a ';' the digest part is empty and cannot match, so such text fails as a digest
    // mismatch. The trailing newline is trimmed off the digest.
    const QByteArray e = (semicolon < 0 ? protectedText : protectedText.left(semicolon)).toUtf8();
    const QByteArray d =
        semicolon < 0 ? QByteArray() : protectedText.mid(semicolon + 1).trimmed().toUtf8();
    if (Digest(e) != d) return fail(TUnprotectOutcome::DigestMismatch);

    const auto decoded = QByteArray::fromBase64Encoding(e, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& sealed = decoded.decoded;
    // The data must hold the IV and at least one block, in whole blocks.
    if (!decoded || sealed.size() < 2 * kBlock || sealed.size() % kBlock != 0)
        return fail(TUnprotectOutcome::Undecipherable);

    unsigned char iv[kBlock];
    std::copy(sealed.begin(), sealed.begin() + kBlock, iv);
    // The IV is copied out first, since BF_cbc_encrypt changes it.
    QByteArray data(sealed.size() - kBlock, Qt::Uninitialized);
    BF_KEY key;
    SetKey(&key, passPhrase);
    BF_cbc_encrypt(reinterpret_cast<const unsigned char*>(sealed.constData() + kBlock),
                   reinterpret_cast<unsigned char*>(data.data()), data.size(), &key, iv,
                   BF_DECRYPT);

    const int pad = static_cast<unsigned char>(data.back());
    // A wrong key passes the digest check but usually leaves padding or UTF-8 that fails these
    // checks, so it reports Undecipherable.
    if (pad < 1 || pad > kBlock) return fail(TUnprotectOutcome::Undecipherable);
    for (qsizetype i = data.size() - pad; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data[i]) != pad)
            return fail(TUnprotectOutcome::Undecipherable);
    }
    data.chop(pad);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(data);
    if (utf8.hasError()) return fail(TUnprotectOutcome::Undecipherable);
    if (outcome) *outcome = TUnprotectOutcome::Ok;
    return text;
}

TConfigFileResult LoadConfigFile(const QString& path, SettingsStore& store) {
    using S = TConfigFileResult::Status;
    TConfigFileResult result{S::Ok, path, {}};
    // The store is cleared first, so a missing, unreadable or empty file leaves it empty.
    store.Clear();

    QFile file(path);
    if (!file.exists()) {
        result.status = S::Missing;
        return result;
    }
    // A folder exists but cannot be read as a file, and is reported as such.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        result.status = S::Unreadable;
        result.detail =
            QFileInfo(path).isDir() ? QStringLiteral("it is a folder") : file.errorString();
        return result;
    }
    if (file.size() > kMaxFileSize) {
        result.status = S::Unreadable;
        result.detail = QStringLiteral("it is larger than 16 MB");
        return result;
    }
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        result.status = S::Unreadable;
        result.detail = file.errorString();
        return result;
    }
    const QString text = DecodeFileText(bytes);
    // A file holding only whitespace counts as Ok with no settings.
    if (text.trimmed().isEmpty()) return result;  // an empty file holds no settings
    if (IsPlainConfigText(text)) {
        store.SetText(text);
        return result;
    }

    QString keyError;
    const auto passPhrase = ConfigPassPhrase(&keyError);
    if (!passPhrase) {
        // On BadKey, and on Corrupted below, the store still gets the text as read, alongside the
        // failing status.
        store.SetText(text);
        result.status = S::BadKey;
        result.detail = keyError;
        return result;
    }
    TUnprotectOutcome outcome;
    const auto plain = UnprotectConfigText(text, *passPhrase, &outcome);
    if (!plain) {
        store.SetText(text);
        result.status = S::Corrupted;
        result.detail = outcome == TUnprotectOutcome::DigestMismatch
                            ? QStringLiteral("its check digest does not match")
                            : QStringLiteral("it cannot be deciphered with the key in use");
        return result;
    }
    store.SetText(*plain);
    return result;
}

TConfigFileResult SaveConfigFile(const QString& path, const SettingsStore& store) {
    using S = TConfigFileResult::Status;
    TConfigFileResult result{S::Ok, path, {}};
    QString keyError;
    // The key is checked before any folder or file is touched, so a bad key changes nothing on
    // disk.
    const auto passPhrase = ConfigPassPhrase(&keyError);
    if (!passPhrase) {
        result.status = S::BadKey;
        result.detail = keyError;
        return result;
    }
    const QByteArray data = ProtectConfigText(store.Text(), *passPhrase);

    const QFileInfo info(path);
    // Missing parent folders are created first.
    if (!QDir().mkpath(info.absolutePath())) {
        result.status = S::Unwritable;
        result.detail = QStringLiteral("cannot create folder %1").arg(info.absolutePath());
        return result;
    }
    const bool isNew = !info.exists();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.status = S::Unwritable;
        result.detail = file.errorString();
        return result;
    }
    // The file holds passwords of mail, upload and card services: keep a new one private.
    if (isNew) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write skips the commit, and the unfinished copy is discarded along with the
    // QSaveFile.
    if (file.write(data) != data.size() || !file.commit()) {
        result.status = S::Unwritable;
        result.detail = file.errorString();
        return result;
    }
    return result;
}
