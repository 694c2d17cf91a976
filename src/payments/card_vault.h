#pragma once

// The card data a payment accepted offline keeps until it is processed (OrderPmnt.MEDIAINFO):
// the account number and the expiration date, never track data, sealed with AES-256-GCM.
//
// The key is the store's, the same on every workstation, so that a held card can be processed
// on any till and survives a reinstall: the broker hands it out with the connection (its
// certificates file keeps it), or, for a store whose broker gives none, it is read from a key
// file that every workstation of the store reads (CCKeyFile; 32 bytes, made by the
// administrator, never by the till). It is never in the database nor in the program. With
// neither, nothing is sealed (no card is taken offline).
//
// A sealed text is "v1:" + Base64(nonce(12) || ciphertext || tag(16)); a text that was changed,
// or sealed under another key, does not open. Opening tries every key the vault knows, so that
// cards sealed under a key of an earlier version (one per workstation) still open.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "payments/card_data.h"

class TCardVault {
public:
    TCardVault() = default;
    // A vault whose key is read from keyFile (on the first Seal or Open).
    explicit TCardVault(QString keyFile) : keyFile_(std::move(keyFile)) {}
    ~TCardVault();
    TCardVault(const TCardVault&) = delete;
    TCardVault& operator=(const TCardVault&) = delete;

    // The store's key, as the broker gave it (32 bytes; anything else is not a key). It seals
    // before the key file does.
    void SetStoreKey(const QByteArray& key);
    // A key file that only opens what it sealed (the workstation's own key of earlier
    // versions); it is read when present and never made.
    void SetOldKeyFile(const QString& file) { oldKeyFile_ = file; }

    // The sealed text of the card's account number and expiration date (a track read is
    // turned into those first); nullopt with Error() when there is no key or no card.
    std::optional<QString> Seal(const TCardTransData& card);
    // Clears the card fields of card, then fills account number and expiration date from a
    // sealed text; false with Error() when it does not open.
    bool Open(const QString& sealed, TCardTransData& card);

    QString Error() const { return error_; }
    QString KeyFile() const { return keyFile_; }
    bool HasStoreKey() const { return !storeKey_.isEmpty(); }

    // The key file each workstation user had in earlier versions: "card.key" in the user's
    // configuration folder for this program.
    static QString OldKeyFile();

private:
    // The keys known, the sealing one first; Error() says why when there is none.
    QList<QByteArray> Keys();

    QByteArray storeKey_;
    QString keyFile_;
    QString oldKeyFile_;
    QByteArray fileKey_, oldKey_;
    QString error_;
};
