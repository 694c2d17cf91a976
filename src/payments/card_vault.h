#pragma once

// The card data a payment accepted offline keeps until it is processed (OrderPmnt.MEDIAINFO):
// the account number and the expiration date, never track data, sealed with AES-256-GCM.
//
// The key is 32 random bytes in a key file of the workstation (never in the database nor in the
// program), created readable by its owner only on first use. A sealed text is
// "v1:" + Base64(nonce(12) || ciphertext || tag(16)); a text that was changed, or sealed under
// another key, does not open.

#include <QByteArray>
#include <QString>
#include <optional>

#include "payments/card_data.h"

class TCardVault {
public:
    // The key file; it is read (or made) on the first Seal or Open.
    explicit TCardVault(QString keyFile) : keyFile_(std::move(keyFile)) {}
    ~TCardVault();

    // The sealed text of the card's account number and expiration date (a track read is
    // turned into those first); nullopt with Error() when the key is not usable or there is
    // no card.
    std::optional<QString> Seal(const TCardTransData& card);
    // Clears the card fields of card, then fills account number and expiration date from a
    // sealed text; false with Error() when it does not open.
    bool Open(const QString& sealed, TCardTransData& card);

    QString Error() const { return error_; }
    QString KeyFile() const { return keyFile_; }

    // The default key file: "card.key" in the user's configuration folder for this program.
    static QString DefaultKeyFile();

private:
    bool LoadKey();

    QString keyFile_;
    QByteArray key_;
    QString error_;
};
