/*
 * Message returns the detail text unchanged, and ExchangeCertificate ignores its arguments and
 * returns a TransportError result with a fixed detail.
 */
#include "data/cert_exchange.h"

QString TCertExchangeResult::Message() const {
    return detail;
}

TCertExchangeResult ExchangeCertificate(const QString&, const QString&, int) {
    TCertExchangeResult r;
    r.outcome = TCertExchangeResult::Outcome::TransportError;
    r.detail = QStringLiteral("Error: the connection broker client is not built yet");
    return r;
}
