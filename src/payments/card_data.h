#pragma once

// The card of one card payment as the payment window, the card capture and the gateways share
// it, and the small rules about card texts: the track a keyboard reader types, the masked
// number, the expiration date sent to a gateway.
//
// Card data lives only in memory while a payment is taken; Wipe() overwrites it. Nothing here
// is ever logged.

#include <QString>
#include <optional>

struct TCardTransData {
    double Amount = 0;
    int RefNo = 0;      // the order (or deposit) the payment is for
    QString Reference;  // unique per payment attempt and the same on a retry of it
    QString Track1;
    QString AccountNumber;
    QString ExpirationDate;  // "MM/YY"
    QString AuthCode;
    QString TransId;

    bool HasTrack() const { return !Track1.isEmpty(); }
    bool HasCard() const { return HasTrack() || !AccountNumber.isEmpty(); }
    // Clears the card fields (not amount and references), overwriting them first.
    void WipeCard();
};

// Every character but the last four as "*"; texts of four characters or less as they are.
QString MaskCardNumber(const QString& number);

// What a keyboard-type reader has typed so far: the text between the first "%" and the next
// "?"; nullopt while the closing "?" has not arrived (or there is no "%").
std::optional<QString> Track1FromTyped(const QString& typed);

// Account number and expiration date ("MM/YY") read from track 1 data (format code, account,
// "^", name, "^", YYMM, ...). False when the track does not have that shape.
bool CardFromTrack1(const QString& track1, QString* account, QString* expiration);

// "MM/YY" of a typed month (1-12) and year (two or four digits); nullopt when they are not.
std::optional<QString> ExpirationText(const QString& month, const QString& year);

// Overwrites a text before it is let go.
void WipeText(QString& text);
