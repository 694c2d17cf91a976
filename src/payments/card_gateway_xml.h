#pragma once

// Gateway 0: a createTransactionRequest posted as XML over HTTPS to CCPOSTtoURL.
//
// Every request carries the payment's reference (as refId and as invoice number), so the
// processor's duplicate check refuses a second charge when the same payment is sent again. A
// transaction the processor holds for review is voided at once and reported: it is never left open,
// and never recorded as paid.

#include <QByteArray>
#include <memory>

#include "payments/card_gateway.h"
#include "payments/https_poster.h"

struct TXmlGatewaySettings {
    QString LoginId;   // CCAPILoginID
    QString TransKey;  // CCTransKey
    QString MarketType = QStringLiteral("2");
    QString PostUrl;  // CCPOSTtoURL
};

// The request for a sale of card.Amount (the expiration date as "MM/YY").
QByteArray BuildSaleRequest(const TXmlGatewaySettings& settings, const TCardTransData& card);
// The request that voids a transaction.
QByteArray BuildVoidRequest(const TXmlGatewaySettings& settings, const QString& reference,
                            const QString& transId);

// The values of an answer; Readable false when it is not well-formed XML.
struct TXmlGatewayAnswer {
    bool Readable = false;
    QString ResponseCode, AuthCode, TransId, ErrorCode, ErrorText;
};
TXmlGatewayAnswer ReadGatewayAnswer(const QByteArray& body);

class TXmlCardGateway : public ICardGateway {
public:
    TXmlCardGateway(TXmlGatewaySettings settings, std::unique_ptr<IHttpsPoster> poster)
        : settings_(std::move(settings)), poster_(std::move(poster)) {}
    TCardResult Process(TCardTransData& card) override;
    TCardResult Void(const TCardTransData& card) override;

private:
    // Voids a transaction held for review; the lines say how it went.
    TCardResult VoidHeld(const TCardTransData& card, const QString& transId);

    TXmlGatewaySettings settings_;
    std::unique_ptr<IHttpsPoster> poster_;
};
