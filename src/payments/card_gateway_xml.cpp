/*
 * Speaks the processor's XML over HTTPS and also holds the helpers that gateways share: the error
 * line, the refusal of amounts not above 0, and the default Void that answers Unavailable. Process
 * builds the sale with BuildSaleRequest and posts it. It then decides the outcome in stages: first
 * whether the request left, then the HTTP status, then the response code parsed by
 * ReadGatewayAnswer. A held transaction goes on to VoidHeld, which, like Void, posts a request
 * from BuildVoidRequest. Both requests share Request, which wraps any body in the declaration, the
 * credentials and an optional refId.
 */
#include "payments/card_gateway_xml.h"

#include <QBuffer>
#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "core/messages.h"

QString CardErrorLine(const QString& text) {
    return LookupMessage(776, QStringLiteral("Error")) + QStringLiteral(": ") + text;
}

std::optional<TCardResult> RefuseCardAmount(double amount) {
    // Zero, negatives and NaN all fail this test, so each is refused with Error and nothing is
    // sent.
    if (amount > 0) return std::nullopt;
    TCardResult r;
    r.outcome = TCardResult::TOutcome::Error;
    r.lines << CardErrorLine(
        QStringLiteral("a card sale must be of an amount above 0; a refund goes through the card "
                       "processor."));
    return r;
}

// A gateway that does not override this, such as the control gateway, reports Unavailable without
// contacting anything.
TCardResult ICardGateway::Void(const TCardTransData&) {
    TCardResult r;
    r.outcome = TCardResult::TOutcome::Unavailable;
    r.lines << CardErrorLine(QStringLiteral("this card gateway cannot void a charge."));
    return r;
}

namespace {

const QByteArray kContentType = QByteArrayLiteral("text/xml; charset=utf-8");

// Writes the declaration as the processor expects it, then the request element around body.
template <class F>
QByteArray Request(const TXmlGatewaySettings& s, const QString& reference, F body) {
    // The declaration is written by hand and the buffer is opened to append, so the writer's
    // output lands after it; writeStartDocument is never called, so the writer adds no declaration
    // of its own.
    QByteArray out = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly | QIODevice::Append);
    QXmlStreamWriter w(&buffer);
    w.writeStartElement(QStringLiteral("createTransactionRequest"));
    w.writeAttribute(QStringLiteral("xmlns"),
                     QStringLiteral("AnetApi/xml/v1/schema/AnetApiSchema.xsd"));
    w.writeStartElement(QStringLiteral("merchantAuthentication"));
    w.writeTextElement(QStringLiteral("name"), s.LoginId);
    w.writeTextElement(QStringLiteral("transactionKey"), s.TransKey);
    w.writeEndElement();
    // An empty reference leaves refId out entirely.
    if (!reference.isEmpty()) w.writeTextElement(QStringLiteral("refId"), reference);
    w.writeStartElement(QStringLiteral("transactionRequest"));
    body(w);
    w.writeEndElement();
    w.writeEndElement();
    return out;
}

// Writes the shortest decimal form that reads back exactly: 12.5 gives "12.5" and 10 gives "10",
// with no grouping and no exponent.
QString AmountText(double amount) {
    return QString::number(amount, 'f', QLocale::FloatingPointShortest);
}

// The code and text come from ReadGatewayAnswer, which falls back to the general message when the
// answer has no error fields.
QStringList ReasonLines(const TXmlGatewayAnswer& a) {
    return {LookupMessage(782, QStringLiteral("Reason code")) + QStringLiteral(": ") + a.ErrorCode,
            LookupMessage(783, QStringLiteral("Reason text")) + QStringLiteral(": ") + a.ErrorText};
}

QString UnknownLine() {
    return QStringLiteral(
        "The card data were sent and no answer came: whether the card was charged is not known. "
        "Check with the card processor before taking this card again.");
}

}  // namespace

QByteArray BuildSaleRequest(const TXmlGatewaySettings& s, const TCardTransData& card) {
    return Request(s, card.Reference, [&](QXmlStreamWriter& w) {
        w.writeTextElement(QStringLiteral("transactionType"),
                           QStringLiteral("authCaptureTransaction"));
        w.writeTextElement(QStringLiteral("amount"), AmountText(card.Amount));
        w.writeStartElement(QStringLiteral("payment"));
        // Track data, when the card has it, replace the card number and expiration entirely.
        if (card.HasTrack()) {
            w.writeStartElement(QStringLiteral("trackData"));
            w.writeTextElement(QStringLiteral("track1"), card.Track1);
        } else {
            w.writeStartElement(QStringLiteral("creditCard"));
            w.writeTextElement(QStringLiteral("cardNumber"), card.AccountNumber);
            w.writeTextElement(QStringLiteral("expirationDate"), card.ExpirationDate);
        }
        w.writeEndElement();
        w.writeEndElement();
        // The processor's duplicate check looks at the invoice number: the payment's reference
        // makes a repeat of this payment a duplicate, and the order's next card payment not.
        const QString invoice =
            card.Reference.isEmpty() ? QString::number(card.RefNo) : card.Reference;
        // With an empty reference and RefNo 0, the invoice is "0", and the order element is left
        // out.
        if (!invoice.isEmpty() && invoice != u"0") {
            w.writeStartElement(QStringLiteral("order"));
            w.writeTextElement(QStringLiteral("invoiceNumber"), invoice);
            w.writeEndElement();
        }
        w.writeStartElement(QStringLiteral("retail"));
        w.writeTextElement(QStringLiteral("marketType"), s.MarketType);
        w.writeTextElement(QStringLiteral("deviceType"), QStringLiteral("5"));
        w.writeEndElement();
    });
}

QByteArray BuildVoidRequest(const TXmlGatewaySettings& s, const QString& reference,
                            const QString& transId) {
    return Request(s, reference, [&](QXmlStreamWriter& w) {
        w.writeTextElement(QStringLiteral("transactionType"), QStringLiteral("voidTransaction"));
        w.writeTextElement(QStringLiteral("refTransId"), transId);
    });
}

TXmlGatewayAnswer ReadGatewayAnswer(const QByteArray& body) {
    TXmlGatewayAnswer a;
    // The first element of each name counts; an error's code and text, else the general
    // message's.
    QString messageCode, messageText;
    const auto first = [](QString& target, QXmlStreamReader& r) {
        // readElementText consumes the whole element, children included, so names nested inside a
        // matched element are not visited on their own. An element with empty text leaves its
        // target empty for a later one, so the first non-empty value wins.
        const QString text = r.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        if (target.isEmpty()) target = text;
    };
    QXmlStreamReader r(body);
    bool any = false;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement) continue;
        any = true;
        const QStringView name = r.name();
        if (name == u"responseCode")
            first(a.ResponseCode, r);
        else if (name == u"authCode")
            first(a.AuthCode, r);
        else if (name == u"transId")
            first(a.TransId, r);
        else if (name == u"errorCode")
            first(a.ErrorCode, r);
        else if (name == u"errorText")
            first(a.ErrorText, r);
        else if (name == u"code")
            first(messageCode, r);
        else if (name == u"text")
            first(messageText, r);
    }
    // An empty body has no start element, so it is unreadable even without a parse error.
    a.Readable = any && !r.hasError();
    // The general message is used only when neither error field was found, so a real error code is
    // never overwritten.
    if (a.ErrorCode.isEmpty() && a.ErrorText.isEmpty()) {
        a.ErrorCode = messageCode;
        a.ErrorText = messageText;
    }
    return a;
}

TCardResult TXmlCardGateway::Process(TCardTransData& card) {
    // Cleared first, so any result other than approval leaves no codes from an earlier attempt on
    // the card.
    card.AuthCode.clear();
    card.TransId.clear();
    if (auto refused = RefuseCardAmount(card.Amount)) return *refused;
    TCardResult result;
    result.lines << LookupMessage(778, QStringLiteral("Sending card data to card processor..."));
    QByteArray request = BuildSaleRequest(settings_, card);
    const THttpsAnswer answer = poster_->Post(settings_.PostUrl, request, kContentType);
    // Overwrites this buffer's bytes once the post returns, so the card data it held do not stay
    // in it.
    request.fill('\0');
    switch (answer.stage) {
        case THttpsAnswer::TStage::NotSent:
            // Nothing left the till, so this outcome allows the card to be accepted offline.
            result.outcome = TCardResult::TOutcome::NotReached;
            result.lines << CardErrorLine(
                QStringLiteral("the card processor cannot be reached (%1).").arg(answer.error));
            return result;
        case THttpsAnswer::TStage::SentNoAnswer:
            result.outcome = TCardResult::TOutcome::Unknown;
            result.lines << CardErrorLine(answer.error) << UnknownLine();
            return result;
        case THttpsAnswer::TStage::Answered:
            break;
    }
    // A 4xx status is the only HTTP failure that ends as Error, the outcome meaning nothing was
    // charged.
    if (answer.status >= 400 && answer.status < 500) {
        // Refused before it was processed.
        result.outcome = TCardResult::TOutcome::Error;
        result.lines << LookupMessage(781, QStringLiteral("Error during card processing."))
                     << QStringLiteral("The card processor refused the request (HTTP %1).")
                            .arg(answer.status);
        return result;
    }
    const TXmlGatewayAnswer a = ReadGatewayAnswer(answer.body);
    // Any other status, such as 302 or 503, or a 200 body that cannot be read, leaves the charge
    // in doubt. The outcome is Unknown, with the warning to check with the processor.
    if (answer.status != 200 || !a.Readable) {
        result.outcome = TCardResult::TOutcome::Unknown;
        result.lines
            << CardErrorLine(
                   answer.status != 200
                       ? QStringLiteral("the card processor failed (HTTP %1).").arg(answer.status)
                       : QStringLiteral("the card processor's answer cannot be read."))
            << UnknownLine();
        return result;
    }
    // Response code "1" is an approval; its auth code and transaction id go onto the card.
    if (a.ResponseCode == u"1") {
        result.outcome = TCardResult::TOutcome::Approved;
        result.lines << LookupMessage(779, QStringLiteral("Card was successfully processed."));
        card.AuthCode = a.AuthCode;
        card.TransId = a.TransId;
        return result;
    }
    if (a.ResponseCode == u"4") {
        TCardResult voided = VoidHeld(card, a.TransId);
        // The sending line is kept at the top, so the cashier sees the whole progress.
        voided.lines.prepend(result.lines.first());
        return voided;
    }
    if (a.ResponseCode == u"2") {
        result.outcome = TCardResult::TOutcome::Declined;
        result.lines << LookupMessage(780, QStringLiteral("Card was declined."));
    } else {
        result.outcome = TCardResult::TOutcome::Error;
        result.lines << LookupMessage(781, QStringLiteral("Error during card processing."));
    }
    // Declines and errors both end with the reason code and text.
    result.lines << ReasonLines(a);
    return result;
}

TCardResult TXmlCardGateway::Void(const TCardTransData& card) {
    // The "V" suffix gives the void a refId of its own, apart from the sale's.
    const THttpsAnswer answer = poster_->Post(
        settings_.PostUrl,
        BuildVoidRequest(settings_, card.Reference + QStringLiteral("V"), card.TransId),
        kContentType);
    // Only a 200 answer is parsed; anything else leaves the default, which is unreadable and so
    // counts as failure.
    const TXmlGatewayAnswer a =
        answer.stage == THttpsAnswer::TStage::Answered && answer.status == 200
            ? ReadGatewayAnswer(answer.body)
            : TXmlGatewayAnswer{};
    TCardResult result;
    if (a.Readable && a.ResponseCode == u"1") {
        result.outcome = TCardResult::TOutcome::Voided;
        result.lines << QStringLiteral("Transaction %1 has been voided.").arg(card.TransId);
        return result;
    }
    // A void that never left the till is NotReached. A sent void without a readable approval is
    // Unknown, since it may still have been done.
    result.outcome = answer.stage == THttpsAnswer::TStage::NotSent
                         ? TCardResult::TOutcome::NotReached
                         : TCardResult::TOutcome::Unknown;
    result.lines << CardErrorLine(
        QStringLiteral("transaction %1 could not be voided.").arg(card.TransId));
    return result;
}

TCardResult TXmlCardGateway::VoidHeld(const TCardTransData& card, const QString& transId) {
    TCardResult result;
    result.lines << QStringLiteral(
                        "The card processor held the payment for review (transaction %1).")
                        .arg(transId);
    const THttpsAnswer answer = poster_->Post(
        settings_.PostUrl,
        BuildVoidRequest(settings_, card.Reference + QStringLiteral("V"), transId), kContentType);
    const TXmlGatewayAnswer a =
        answer.stage == THttpsAnswer::TStage::Answered && answer.status == 200
            ? ReadGatewayAnswer(answer.body)
            : TXmlGatewayAnswer{};
    // Unlike Void, every failure here is Unknown, even when the void request never left the till.
    if (a.Readable && a.ResponseCode == u"1") {
        result.outcome = TCardResult::TOutcome::Voided;
        result.lines << QStringLiteral("It has been voided: nothing was charged.");
        return result;
    }
    // Still held at the processor: the cashier must see to it there.
    result.outcome = TCardResult::TOutcome::Unknown;
    result.lines << CardErrorLine(
        QStringLiteral("the held payment could not be voided. Void transaction %1 with the card "
                       "processor.")
            .arg(transId));
    return result;
}
