#pragma once

#include <QString>
#include <functional>

// Exchanges a database certificate at the connection broker for a connection string: one HTTP
// POST whose body is "data=1|0|" + the certificate exactly as entered (UTF-8, not URL-encoded);
// the answer is "0|<connection string>|0" on success, "0|<connection string>|0|<card key>" for a
// store with a card key (Base64 of its 32 bytes), or "<status>|<error code>|..." otherwise.
//
// The program tells the broker its version in the request header "X-Tillora-Version"
// (TILLORA_VERSION, e.g. "1.0.0"); the User-Agent is "Tillora/<version>". The body never
// carries it, so that it stays exactly what the broker protocol expects.
struct TCertExchangeResult {
    enum class Outcome {
        Ok,              // connectionString holds the answer's second field
        NoInternet,      // the machine reports no network connection
        TransportError,  // the broker could not be reached (detail holds the client's error text)
        BrokerError,     // the broker answered with an error code (errorCode)
        BadAnswer,       // the answer could not be understood (detail says why)
        Insecure         // plain http to another machine: nothing was sent (detail says why)
    };
    Outcome outcome = Outcome::BadAnswer;
    QString connectionString;  // holds the database password: never log or show it
    QByteArray cardKey;        // the store's card key (32 bytes), empty when the broker gave none
    int errorCode = 0;
    QString detail;
    int httpStatus = 0;  // the HTTP status of the answer, 0 when there was none

    bool Ok() const { return outcome == Outcome::Ok; }
    // The message the login shows for a failure (the program's own texts); empty for Ok.
    QString Message() const;
};

// The broker error codes that have their own explanation.
inline constexpr int kBrokerErrorUnknownCertificate = 1;
inline constexpr int kBrokerErrorOldVersion = 5;

struct TCertExchangeOptions {
    int timeoutMs = 15000;  // the whole exchange, connecting included
    // The version sent in "X-Tillora-Version"; empty means TILLORA_VERSION.
    QString programVersion;
    // Whether the machine has a network connection; empty means HasNetworkConnection().
    std::function<bool(const QString& brokerUrl)> isConnected;
    // PEM file of the authorities an https broker's certificate is checked against; empty: the
    // system's authorities. The peer and its host name are always verified.
    QString caFile;
};

// The answer carries the database password (and the certificate is worth as much): a broker
// that is neither on this machine nor reached over https is refused before anything is sent,
// as the broker itself refuses to listen beyond loopback without TLS. The reason, or empty
// when the address may be used.
QString InsecureBrokerReason(const QString& brokerUrl);

// brokerUrl: the endpoint (setting "BrokerURL" of section "Database"). Blocks the calling
// thread for at most timeoutMs.
TCertExchangeResult ExchangeCertificate(const QString& brokerUrl, const QString& certificate,
                                        int timeoutMs = 15000);
TCertExchangeResult ExchangeCertificate(const QString& brokerUrl, const QString& certificate,
                                        const TCertExchangeOptions& options);

// The "is this computer connected" check made before contacting the broker. A broker on the
// loopback interface is always reachable. Otherwise the machine counts as connected when the
// system's network information (QNetworkInformation, asked only on the application's thread)
// reports a local, site or Internet connection, or when a non-loopback interface is up and has
// an address: a false "not connected" would lock the user out, a false "connected" only turns
// into a transport error a moment later.
bool HasNetworkConnection(const QString& brokerUrl);
