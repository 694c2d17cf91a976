/*
 * Drives a card-processing control with XML commands. Process checks that the control exists and
 * the amount is above 0, opens the session through StartSession, sends a Sale through Send, and
 * copies the approved answer's fields into the card. Send builds each command with Command, hands
 * it to the control, and flattens the answer text with AnswerFields. started_ and sequence_ hold
 * the session state: StartSession resets the sequence to 0 and sets started_ only after both the
 * host list and the device set-up succeed.
 */
#include "payments/card_gateway_control.h"

#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Passed as the processControl argument of both control calls.
constexpr int kProcessControl = 1;

using TFields = QList<QPair<QString, QString>>;

// Flattens the answer into a map from element name to text, ignoring nesting; only the first
// non-empty text of a name is kept, so two CmdStatus elements reading "Approved" then "Declined"
// leave "Approved". Every element seen gets a key, even one with no text.
QHash<QString, QString> AnswerFields(const QString& answer) {
    QHash<QString, QString> fields;
    QXmlStreamReader r(answer);
    QString current;  // the element whose text comes next
    while (!r.atEnd()) {
        switch (r.readNext()) {
            case QXmlStreamReader::StartElement:
                current = r.name().toString();
                if (!fields.contains(current)) fields.insert(current, {});
                break;
            case QXmlStreamReader::Characters:
                if (!current.isEmpty() && fields.value(current).isEmpty())
                    fields[current] = r.text().trimmed().toString();
                break;
            case QXmlStreamReader::EndElement:
                current.clear();
                break;
            default:
                break;
        }
    }
    // Malformed XML gives an empty map, which IsApproved reads as not approved, so a garbled
    // answer can never pass as an approval.
    if (r.hasError()) fields.clear();
    return fields;
}

bool IsApproved(const QHash<QString, QString>& answer) {
    const QString status = answer.value(QStringLiteral("CmdStatus"));
    return status == u"Approved" || status == u"Success";
}

// "MMYY" as the card reader gives it, as "MM/YY".
QString Expiration(const QString& text) {
    // Only a four-character value without a slash is split: "0927" becomes "09/27", while "09/27"
    // or an empty string pass through unchanged.
    return text.size() == 4 && !text.contains(u'/') ? text.left(2) + u'/' + text.mid(2) : text;
}

}  // namespace

// The common fields come first, then the caller's in list order. A name with slashes opens one
// element per part, so "Amount/Purchase" with "12.50" writes
// <Amount><Purchase>12.50</Purchase></Amount>. The sequence is padded to eight digits, so 7 gives
// "00000007", and with no OperatorId function set, 0 is sent.
QString TControlCardGateway::Command(const QString& kind, const TFields& fields) const {
    QString out = QStringLiteral("<?xml version=\"1.0\"?>");
    QXmlStreamWriter w(&out);
    w.writeStartElement(QStringLiteral("TStream"));
    w.writeStartElement(kind);
    const TFields common = {
        {QStringLiteral("MerchantID"), settings_.MerchantId},
        {QStringLiteral("TerminalID"), settings_.TerminalId},
        {QStringLiteral("OperatorID"),
         QString::number(settings_.OperatorId ? settings_.OperatorId() : 0)},
        {QStringLiteral("SecureDevice"), settings_.SecureDevice},
        {QStringLiteral("ComPort"), QString::number(settings_.ComPort)},
        {QStringLiteral("SequenceNo"), QStringLiteral("%1").arg(sequence_, 8, 10, QChar(u'0'))},
        {QStringLiteral("TerminalName"), QString::number(settings_.WorkstationId)},
    };
    for (const TFields* list : {&common, &fields}) {
        for (const auto& [name, value] : *list) {
            // "Outer/Inner" is an element inside another.
            const QStringList path = name.split(u'/');
            for (int i = 0; i + 1 < path.size(); ++i) w.writeStartElement(path[i]);
            w.writeTextElement(path.last(), value);
            for (int i = 0; i + 1 < path.size(); ++i) w.writeEndElement();
        }
    }
    w.writeEndElement();
    w.writeEndElement();
    return out;
}

std::optional<QHash<QString, QString>> TControlCardGateway::Send(const QString& kind,
                                                                 const TFields& fields,
                                                                 TCardResult& result) {
    // The command is built before the increment, so the first command of a session carries
    // 00000000.
    const QString command = Command(kind, fields);
    ++sequence_;  // the command went to the control, answered or not
    const std::optional<QString> answer =
        control_.Transact(command, kProcessControl, settings_.Password);
    // With no answer after the command went out, the sale may still have gone through, hence
    // Unknown rather than Error.
    if (!answer) {
        result.outcome = TCardResult::TOutcome::Unknown;
        result.lines << CardErrorLine(
            QStringLiteral("the card-processing control did not answer."));
        return std::nullopt;
    }
    QHash<QString, QString> fieldsOf = AnswerFields(*answer);
    // Only the exact status "Declined" becomes Declined; any other non-approval, such as the empty
    // status of an unreadable answer, is Error.
    if (!IsApproved(fieldsOf)) {
        result.outcome = fieldsOf.value(QStringLiteral("CmdStatus")) == u"Declined"
                             ? TCardResult::TOutcome::Declined
                             : TCardResult::TOutcome::Error;
        result.lines << QStringLiteral("Card server error:\n") +
                            fieldsOf.value(QStringLiteral("TextResponse"));
        return std::nullopt;
    }
    return fieldsOf;
}

bool TControlCardGateway::StartSession(TCardResult& result) {
    // A started session is reused, so its sequence keeps counting across payments.
    if (started_) return true;
    sequence_ = 0;
    const std::optional<QString> hosts =
        control_.ConfigureHosts(settings_.HostList, kProcessControl);
    // A failed host call is treated like an answer without an approved status.
    const QHash<QString, QString> answer = hosts ? AnswerFields(*hosts) : QHash<QString, QString>{};
    if (!IsApproved(answer)) {
        result.outcome = TCardResult::TOutcome::Error;
        result.lines << QStringLiteral("Card server error:\n") +
                            answer.value(QStringLiteral("TextResponse"));
        return false;
    }
    const auto setup = Send(QStringLiteral("Admin"),
                            {{QStringLiteral("TranCode"), QStringLiteral("SecureDeviceInit")},
                             {QStringLiteral("TranType"), QStringLiteral("Setup")},
                             {QStringLiteral("PadType"), settings_.PadType}},
                            result);
    // started_ stays false, so the next payment repeats the whole start, host list included.
    if (!setup) {
        if (result.outcome == TCardResult::TOutcome::Unknown)
            result.outcome = TCardResult::TOutcome::Error;  // a set-up charges nothing
        return false;
    }
    started_ = true;
    return true;
}

TCardResult TControlCardGateway::Process(TCardTransData& card) {
    TCardResult result;
    if (!control_.Available()) {
        result.outcome = TCardResult::TOutcome::Unavailable;
        result.lines << CardErrorLine(
            QStringLiteral("this card gateway is not available on this platform."));
        return result;
    }
    // Availability is checked first, so an unusable control answers Unavailable even for a zero
    // amount. The amount refusal comes before the session, so a bad amount sends nothing at all.
    if (auto refused = RefuseCardAmount(card.Amount)) return *refused;
    if (!StartSession(result)) return result;
    // RefNo serves as the invoice number, and also as the reference when the card has none.
    const QString ref = QString::number(card.RefNo);
    // The amount goes with two decimals: 12.5 is sent as "12.50".
    const auto sale =
        Send(QStringLiteral("Transaction"),
             {{QStringLiteral("TranCode"), QStringLiteral("Sale")},
              {QStringLiteral("TranType"), QStringLiteral("Credit")},
              {QStringLiteral("InvoiceNo"), ref},
              {QStringLiteral("RefNo"), card.Reference.isEmpty() ? ref : card.Reference},
              {QStringLiteral("Account/AcctNo"), QStringLiteral("SecureDevice")},
              {QStringLiteral("Amount/Purchase"), QString::number(card.Amount, 'f', 2)}},
             result);
    if (!sale) return result;
    result.outcome = TCardResult::TOutcome::Approved;
    // The account number and expiration come from the answer, since this gateway reads the card
    // itself.
    card.AccountNumber = sale->value(QStringLiteral("AcctNo"));
    card.ExpirationDate = Expiration(sale->value(QStringLiteral("ExpDate")));
    card.TransId = sale->value(QStringLiteral("RefNo"));
    card.AuthCode = sale->value(QStringLiteral("AuthCode"));
    result.lines << QStringLiteral("Card was successfully processed.");
    return result;
}
