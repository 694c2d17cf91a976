#pragma once

// The connection broker: a small HTTP/1.1 service that exchanges a database certificate for the
// connection string of its database (the peer of ExchangeCertificate, cert_exchange.h).
//
// Protocol: POST /connect with the body "data=1|0|" + certificate (UTF-8, not URL-encoded; the
// certificate is everything after the second "|", so a certificate may contain "|"). The
// request header "X-Tillora-Version" carries the program's version. Answers (text/plain, 200):
//   "0|<connection string>|0"  the certificate is known
//   "0|<connection string>|0|<card key>"
//                              the same, for a store that has a card key (Base64 of 32 bytes:
//                              the key that seals the card data of payments taken offline, the
//                              same on every workstation of the store; older workstations read
//                              the first two fields only)
//   "1|1|"                     the certificate is unknown
//   "1|5|"                     the program's version is older than the configured minimum
//                              (or it sent none, or an unreadable one, while a minimum is set)
// Requests that are not such a POST get 400, 404, 405, 408, 411, 413 or 431 and no body of
// the protocol. Every connection is closed after its answer.
//
// Certificates file (UTF-8): one certificate per line, "certificate<TAB>connection string", and
// optionally "<TAB>card key" (Base64 of 32 random bytes, e.g. "openssl rand -base64 32").
// Lines that are empty or begin with "#" are skipped; a trailing CR is dropped; nothing else is
// trimmed. A certificate cannot contain a TAB or a line break and cannot begin with "#"; a
// connection string cannot contain "|" (the answer is split at "|") nor a TAB. A file with an error
// is refused as a whole, with the line number. The file is read again when it changes; a changed
// file that has an error leaves the previous certificates in force.
//
// The answer carries the database user and password: the service listens on loopback unless
// configured otherwise, and on any other address only with TLS (a certificate and its key), so
// that the answer never crosses the network in the clear. One address holds at most
// MaxConnectionsPerAddress connections at a time (more are closed at once), and every unknown
// certificate from an address delays the next answers to that address (doubling from
// FailureDelayMs up to MaxFailureDelayMs, forgotten after a known certificate or a quiet
// quarter of an hour): guessing certificates is slow, and one peer cannot lock out the others.
//
// Settings file (ini):
//   [Broker]
//   Listen=127.0.0.1          address to listen on (default loopback; "0.0.0.0" or "::" for all,
//                             which need TlsCertificate and TlsKey)
//   Port=8470                 TCP port, 0 for any free port
//   TlsCertificate=broker.pem PEM certificate (chain) of the service, relative to this file
//   TlsKey=broker.key         its PEM private key (unencrypted; keep it readable by the service
//                             only)
//   MaxConnectionsPerAddress=16
//   FailureDelayMs=250        first delay after an unknown certificate; MaxFailureDelayMs=8000
//   Certificates=certs.txt    certificates file, relative to the settings file's folder
//   MinVersion=1.0.0          oldest program version served (empty: no check)
//   RequestTimeoutMs=10000    a request must be complete within this time
//
// Logging never shows a connection string; certificates appear only as a fingerprint ("#" and
// the first 8 hex digits of the SHA-256 of their UTF-8 bytes, see Fingerprint()).

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QVersionNumber>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QSslConfiguration;

inline constexpr quint16 kDefaultBrokerPort = 8470;
inline constexpr char kBrokerEndpointPath[] = "/connect";
// The size of a store's card key.
inline constexpr int kCardKeyBytes = 32;

struct TBrokerConfig {
    QHostAddress listenAddress{QHostAddress::LocalHost};
    quint16 port = kDefaultBrokerPort;
    QString certificatesFile;
    QVersionNumber minVersion;  // null: every version is served
    qsizetype maxHeaderBytes = 8 * 1024;
    qsizetype maxBodyBytes = 8 * 1024;
    int requestTimeoutMs = 10000;
    int maxConnections = 100;
    int maxConnectionsPerAddress = 16;
    int failureDelayMs = 250;
    int maxFailureDelayMs = 8000;
    // Both set: the service speaks only TLS (https). Needed for any address but loopback.
    QString tlsCertificateFile;
    QString tlsKeyFile;

    bool UsesTls() const { return !tlsCertificateFile.isEmpty() || !tlsKeyFile.isEmpty(); }

    // Each setter checks its text and leaves the value unchanged (and *error set) when bad.
    bool SetListenAddress(const QString& text, QString* error);
    bool SetPort(const QString& text, QString* error);
    bool SetMinVersion(const QString& text, QString* error);
    // Reads the settings file; keys that are absent keep their current values.
    bool LoadFile(const QString& path, QString* error);
};

// Certificate -> connection string, read from a certificates file.
class TCertificateTable {
public:
    bool Load(const QString& path, QString* error);
    std::optional<QString> Find(const QString& certificate) const;
    // The store's card key (32 bytes) of a certificate; empty when its line gives none.
    QByteArray CardKey(const QString& certificate) const { return keys_.value(certificate); }
    qsizetype Count() const { return map_.size(); }

private:
    QHash<QString, QString> map_;
    QHash<QString, QByteArray> keys_;
};

class TBrokerService : public QObject {
    Q_OBJECT
public:
    using LogSink = std::function<void(const QString& line)>;

    explicit TBrokerService(const TBrokerConfig& config, QObject* parent = nullptr);
    ~TBrokerService() override;

    // Reads the certificates and starts listening; false and *error when either fails.
    bool Start(QString* error);
    void Stop();
    bool IsListening() const;
    QHostAddress Address() const;
    quint16 Port() const;  // the bound port (useful with port 0)
    QString EndpointUrl() const;
    int CertificateCount() const { return int(certificates_.Count()); }
    int OpenConnections() const { return int(clients_.size()); }

    // Where the log lines go (none by default).
    void SetLogSink(LogSink sink) { log_ = std::move(sink); }

    // A short, one-way tag of a certificate for logs.
    static QString Fingerprint(const QString& certificate);

    // How long the next answer to address waits, after its unknown certificates.
    int FailureDelayMs(const QHostAddress& address) const;

private:
    struct TClient;
    struct TFailures {
        int count = 0;
        qint64 lastMs = 0;  // steady clock of the last unknown certificate
    };
    class TListener;

    void OnNewConnection();
    void OnReadyRead(TClient* client);
    void OnTimeout(TClient* client);
    void OnBytesWritten(TClient* client);
    void Drop(QTcpSocket* socket);
    bool ParseHead(TClient* client, const QByteArray& head);
    void HandleRequest(TClient* client, const QByteArray& body);
    void Answer(TClient* client, const QString& certificate);
    int ConnectionsFrom(const QHostAddress& address) const;
    void Reply(TClient* client, int status, const QByteArray& body,
               const QByteArray& extraHeaders = QByteArray());
    void ReplyError(TClient* client, int status, const QString& why,
                    const QByteArray& extraHeaders = QByteArray());
    void ReloadCertificatesIfChanged();
    void Log(const QString& line) const;

    TBrokerConfig config_;
    TListener* server_ = nullptr;
    std::unique_ptr<QSslConfiguration> tls_;
    QHash<QString, TFailures> failures_;  // by address text
    QElapsedTimer clock_;
    TCertificateTable certificates_;
    QDateTime certificatesStamp_;
    qint64 certificatesSize_ = -1;
    std::map<QTcpSocket*, std::unique_ptr<TClient>> clients_;
    LogSink log_;
};
