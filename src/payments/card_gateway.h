#pragma once

// The card gateways, chosen by CCGateway: 0 posts XML over HTTPS (TXmlCardGateway), 1 hands XML
// commands to a card-processing control (TControlCardGateway). A gateway authorises one
// payment and says how it ended, with the lines the "Processing Card" dialog shows.

#include <QString>
#include <QStringList>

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

    bool Approved() const { return outcome == TOutcome::Approved; }
};

class ICardGateway {
public:
    virtual ~ICardGateway() = default;
    // Authorises card.Amount on the card; an approval fills AuthCode and TransId (and, for a
    // gateway that reads the card itself, AccountNumber and ExpirationDate).
    virtual TCardResult Process(TCardTransData& card) = 0;
    // The gateway reads the card on its own device: the payment window does not.
    virtual bool ReadsCardItself() const { return false; }
};

// "Error" + ": " + text, as the dialogs write a failure.
QString CardErrorLine(const QString& text);
