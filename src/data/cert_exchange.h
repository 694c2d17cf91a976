#pragma once

#include <QString>

// Exchanges a database certificate at the connection broker for a connection string: one HTTP
// POST whose body is "data=1|0|" + the certificate exactly as entered; the answer is
// "0|<connection string>|..." on success or "<status>|<error code>|..." otherwise.
struct TCertExchangeResult {
    enum class Outcome {
        Ok,              // connectionString holds the answer's second field
        NoInternet,      // the machine reports no network connection
        TransportError,  // the broker could not be reached (detail holds the client's error text)
        BrokerError,     // the broker answered with an error code (errorCode)
        BadAnswer        // the answer could not be understood (detail says why)
    };
    Outcome outcome = Outcome::BadAnswer;
    QString connectionString;
    int errorCode = 0;
    QString detail;

    bool Ok() const { return outcome == Outcome::Ok; }
    // The message the login shows for a failure (the program's own texts).
    QString Message() const;
};

// brokerUrl: the endpoint (setting "BrokerURL" of section "Database").
TCertExchangeResult ExchangeCertificate(const QString& brokerUrl, const QString& certificate,
                                        int timeoutMs = 15000);
