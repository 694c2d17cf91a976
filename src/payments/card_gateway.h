#pragma once

// The card gateways, chosen by CCGateway: 0 posts XML over HTTPS (TXmlCardGateway), 1 hands XML
// commands to a card-processing control (TControlCardGateway). A gateway authorises one
// payment and says how it ended, with the lines the "Processing Card" dialog shows.

#include <QString>
#include <QStringList>
#include <optional>

#include "payments/card_data.h"

struct TCardResult {
    enum class TOutcome {
        Approved,
        Declined,
        Error,        // refused or failed with the request delivered: nothing was charged
        NotReached,   // nothing left the till: the card may be accepted offline
        Unknown,      // sent, and no answer says what came of it: never accepted offline
        Unavailable,  // the gateway cannot run here
        Voided        // held for review by the processor, and voided
    };
    TOutcome outcome = TOutcome::Error;
    QStringList lines;  // the progress, as the cashier reads it; never card data
    // The kept (sealed) form of a card that did not reach the gateway and is accepted offline;
    // empty otherwise.
    QString sealed;

    bool Approved() const { return outcome == TOutcome::Approved; }
};

class ICardGateway {
public:
    virtual ~ICardGateway() = default;
    // Authorises card.Amount on the card; an approval fills AuthCode and TransId (and, for a
    // gateway that reads the card itself, AccountNumber and ExpirationDate).
    // Never sends an amount that is not above 0: a sale of a negative amount would be a refund
    // nobody asked for.
    virtual TCardResult Process(TCardTransData& card) = 0;
    // Voids an approved charge (card.TransId, under card.Reference); Voided when it is undone.
    // A gateway that cannot void answers Unavailable.
    virtual TCardResult Void(const TCardTransData& card);
    // The gateway reads the card on its own device: the payment window does not.
    virtual bool ReadsCardItself() const { return false; }
};

// "Error" + ": " + text, as the dialogs write a failure.
QString CardErrorLine(const QString& text);

// The refusal of an amount that is not above 0 (nothing is sent), or nullopt when the amount
// may be sent.
std::optional<TCardResult> RefuseCardAmount(double amount);
