/*
 * Serves a broker endpoint over HTTP or HTTPS. A workstation POSTs "data=1|0|" followed by its
 * certificate text, and the broker answers with a "|"-separated status and, for a known
 * certificate, the connection string and an optional card key from a TAB-separated table file.
 * TBrokerConfig is filled from the "Broker" group of an ini file, and TCertificateTable parses the
 * table. TBrokerService listens through TListener and keeps one TClient per socket in clients_.
 * Each request runs OnReadyRead, then ParseHead, then HandleRequest, then Answer or Reply, with a
 * single-shot timer bounding every phase. Unknown certificates are counted per address in
 * failures_, which delays later answers to that address.
 */
#include "broker/broker_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <tuple>
#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
// Maps the platform's "stop sending" constant for shutdown() in OnBytesWritten.
#define TILLORA_SHUT_WR SD_SEND
#else
#include <sys/socket.h>
#define TILLORA_SHUT_WR SHUT_WR
#endif

namespace {

// Every valid body starts with these bytes; the rest of the body is taken as the certificate text.
const QByteArray kRequestPrefix = QByteArrayLiteral("data=1|0|");

// Any status not listed gets the phrase "Error".
QByteArray ReasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

// Decodes UTF-8, refusing invalid byte sequences instead of replacing them.
std::optional<QString> DecodeUtf8(const QByteArray& bytes) {
    // Stateless mode means no partial sequence is carried over, so a truncated trailing sequence
    // also sets hasError.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The suffix index must reach the end of the text. "1.2.3" passes; "1.2.3-beta" stops at index 5
// of 10 and is refused; an empty text is null and refused.
std::optional<QVersionNumber> ParseWholeVersion(const QString& text) {
    qsizetype suffix = 0;
    const QVersionNumber v = QVersionNumber::fromString(text, &suffix);
    if (v.isNull() || suffix != text.size()) return std::nullopt;
    return v;
}

// What a peer sent, fit for a log line: at most max characters, controls and non-ASCII as "?".
QString Printable(const QByteArray& bytes, qsizetype max) {
    QString text;
    for (const char ch : bytes.left(max)) text += (ch >= 0x20 && ch < 0x7f) ? QChar(ch) : u'?';
    return text;
}

// IPv6 hosts are bracketed so the port stays unambiguous, as in "[::1]:5000".
QString PeerOf(const QTcpSocket* socket) {
    const QHostAddress a = socket->peerAddress();
    QString host = a.toString();
    if (a.protocol() == QAbstractSocket::IPv6Protocol) host = u'[' + host + u']';
    return host + u':' + QString::number(socket->peerPort());
}

}  // namespace

// ---- settings ----

bool TBrokerConfig::SetListenAddress(const QString& text, QString* error) {
    // Only the word "localhost" is resolved, to the IPv4 loopback. Any other host name fails
    // setAddress, and the error quotes the untrimmed text.
    const QString t = text.trimmed();
    QHostAddress a;
    if (t.compare(u"localhost", Qt::CaseInsensitive) == 0)
        a = QHostAddress(QHostAddress::LocalHost);
    else if (!a.setAddress(t)) {
        if (error) *error = QStringLiteral("\"%1\" is not an IP address to listen on").arg(text);
        return false;
    }
    listenAddress = a;
    return true;
}

bool TBrokerConfig::SetPort(const QString& text, QString* error) {
    bool ok = false;
    // Base 10 only, so "-1", "0x50" and "70000" are refused. 0 is accepted and leaves the port
    // choice to listen().
    const uint p = text.trimmed().toUInt(&ok, 10);
    if (!ok || p > 65535) {
        if (error) *error = QStringLiteral("\"%1\" is not a TCP port (0 to 65535)").arg(text);
        return false;
    }
    port = quint16(p);
    return true;
}

bool TBrokerConfig::SetMinVersion(const QString& text, QString* error) {
    const QString t = text.trimmed();
    // An empty value clears minVersion, which turns off the version check in HandleRequest.
    if (t.isEmpty()) {
        minVersion = QVersionNumber();
        return true;
    }
    const auto v = ParseWholeVersion(t);
    if (!v) {
        if (error) *error = QStringLiteral("\"%1\" is not a version like 1.2.3").arg(text);
        return false;
    }
    minVersion = *v;
    return true;
}

// Only keys present in the file change fields; absent keys keep their earlier values. The first
// bad key stops the load, but fields set before it stay changed.
bool TBrokerConfig::LoadFile(const QString& path, QString* error) {
    QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        if (error) *error = QStringLiteral("cannot read the settings file %1").arg(path);
        return false;
    }
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("the settings file %1 is not a valid ini file").arg(path);
        return false;
    }
    ini.beginGroup(QStringLiteral("Broker"));
    // QSettings reads an unquoted value with "," as a list; the values here are single texts.
    auto text = [&](const char* key) {
        const QVariant v = ini.value(QLatin1String(key));
        return v.typeId() == QMetaType::QStringList ? v.toStringList().join(u',') : v.toString();
    };
    auto fail = [&](const char* key, const QString& why) {
        if (error) *error = QStringLiteral("%1: Broker/%2: %3").arg(path, QLatin1String(key), why);
        return false;
    };
    QString why;
    if (ini.contains(QStringLiteral("Listen")) && !SetListenAddress(text("Listen"), &why))
        return fail("Listen", why);
    if (ini.contains(QStringLiteral("Port")) && !SetPort(text("Port"), &why))
        return fail("Port", why);
    if (ini.contains(QStringLiteral("MinVersion")) && !SetMinVersion(text("MinVersion"), &why))
        return fail("MinVersion", why);
    if (ini.contains(QStringLiteral("Certificates"))) {
        const QString file = text("Certificates").trimmed();
        // A relative name is resolved against the settings file's directory; an empty value clears
        // the path.
        certificatesFile = file.isEmpty() ? QString() : info.absoluteDir().filePath(file);
    }
    for (const auto& [key, target] :
         {std::pair{"TlsCertificate", &tlsCertificateFile}, std::pair{"TlsKey", &tlsKeyFile}}) {
        if (!ini.contains(QLatin1String(key))) continue;
        const QString file = text(key).trimmed();
        *target = file.isEmpty() ? QString() : info.absoluteDir().filePath(file);
    }
    // Each entry carries its minimum. For example, MaxConnectionsPerAddress=0 fails with "at least
    // 1", while FailureDelayMs=0 is allowed.
    for (const auto& [key, target, least] :
         {std::tuple{"MaxConnectionsPerAddress", &maxConnectionsPerAddress, 1},
          std::tuple{"FailureDelayMs", &failureDelayMs, 0},
          std::tuple{"MaxFailureDelayMs", &maxFailureDelayMs, 0}}) {
        if (!ini.contains(QLatin1String(key))) continue;
        bool ok = false;
        const int value = text(key).trimmed().toInt(&ok);
        if (!ok || value < least) return fail(key, QStringLiteral("at least %1").arg(least));
        *target = value;
    }
    if (ini.contains(QStringLiteral("RequestTimeoutMs"))) {
        bool ok = false;
        const int ms = text("RequestTimeoutMs").trimmed().toInt(&ok);
        // Values under 100 ms, or non-numbers, are refused.
        if (!ok || ms < 100) return fail("RequestTimeoutMs", QStringLiteral("at least 100"));
        requestTimeoutMs = ms;
    }
    return true;
}

// ---- certificates ----

bool TCertificateTable::Load(const QString& path, QString* error) {
    // map_ and keys_ are replaced only after every line passes, so any failure leaves the
    // previously loaded table in force.
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("certificates file %1: %2").arg(path, why);
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return fail(file.errorString());
    // A leading UTF-8 byte-order mark is dropped so it does not become part of the first
    // certificate.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    const auto text = DecodeUtf8(bytes);
    if (!text) return fail(QStringLiteral("not valid UTF-8 text"));

    QHash<QString, QString> map;
    QHash<QString, QByteArray> keys;
    QHash<QString, int> lineOf;
    const QStringList lines = text->split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r')) line.chop(1);
        // A comment needs "#" in the first column; an indented "#" line is parsed as data.
        // Reported line numbers count skipped lines too.
        if (line.trimmed().isEmpty() || line.startsWith(u'#')) continue;
        const int number = i + 1;
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            return fail(QStringLiteral("line %1: no TAB between certificate and connection string")
                            .arg(number));
        // Two or three columns are accepted. The certificate and connection columns are used
        // untrimmed, so stray spaces become part of the key and of the answer.
        const QStringList columns = line.split(u'\t');
        if (columns.size() > 3)
            return fail(
                QStringLiteral("line %1: more than three TAB-separated columns").arg(number));
        const QString certificate = columns[0];
        const QString connection = columns[1];
        QByteArray cardKey;
        // Whitespace around the card key is trimmed. The key must be valid Base64 that decodes to
        // exactly kCardKeyBytes bytes.
        if (columns.size() == 3) {
            const auto decoded = QByteArray::fromBase64Encoding(
                columns[2].trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.size() != kCardKeyBytes)
                return fail(QStringLiteral("line %1: the card key is not %2 bytes in Base64")
                                .arg(number)
                                .arg(kCardKeyBytes));
            cardKey = decoded.decoded;
        }
        if (certificate.isEmpty())
            return fail(QStringLiteral("line %1: the certificate is empty").arg(number));
        if (connection.isEmpty())
            return fail(QStringLiteral("line %1: the connection string is empty").arg(number));
        // The answer separates its fields with "|", so a "|" inside the string would shift every
        // field after it.
        if (connection.contains(u'|'))
            return fail(
                QStringLiteral("line %1: the connection string contains \"|\", which the answer "
                               "cannot carry")
                    .arg(number));
        // A repeated certificate is refused, and the message names both lines.
        if (lineOf.contains(certificate))
            return fail(QStringLiteral("line %1: the certificate of line %2 appears again")
                            .arg(number)
                            .arg(lineOf.value(certificate)));
        lineOf.insert(certificate, number);
        map.insert(certificate, connection);
        // Only rows with a third column get an entry in keys_.
        if (!cardKey.isEmpty()) keys.insert(certificate, cardKey);
    }
    map_ = std::move(map);
    keys_ = std::move(keys);
    return true;
}

// Lookup is an exact, case-sensitive match on the whole certificate text.
std::optional<QString> TCertificateTable::Find(const QString& certificate) const {
    const auto it = map_.constFind(certificate);
    if (it == map_.constEnd()) return std::nullopt;
    return *it;
}

// ---- service ----

// Accepts like QTcpServer, but with TLS hands out QSslSocket, whose handshake starts once the
// connection has passed the per-address limit and runs under the request's timer.
class TBrokerService::TListener : public QTcpServer {
public:
    // tls_ points at the service's configuration; a null pointer means plain TCP sockets.
    TListener(const QSslConfiguration* tls, QObject* parent) : QTcpServer(parent), tls_(tls) {}

protected:
    // The socket is only adopted here; encryption starts later in OnNewConnection, after the
    // connection limits are checked.
    void incomingConnection(qintptr descriptor) override {
        QTcpSocket* socket = nullptr;
        if (tls_) {
            auto* ssl = new QSslSocket(this);
            ssl->setSslConfiguration(*tls_);
            socket = ssl;
        } else {
            socket = new QTcpSocket(this);
        }
        // A descriptor that cannot be adopted is dropped, and no connection is queued.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        addPendingConnection(socket);
    }

private:
    const QSslConfiguration* tls_;
};

namespace {

// An unreadable or missing key or certificate stops the start with a reason; the key is tried
// as each algorithm a certificate may use.
bool LoadTls(const TBrokerConfig& config, QSslConfiguration& tls, QString* error) {
    // Returns on the first missing piece, and leaves tls untouched unless every step succeeds.
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (config.tlsCertificateFile.isEmpty() || config.tlsKeyFile.isEmpty())
        return fail(QStringLiteral("TLS needs both a certificate and its key"));
    const QList<QSslCertificate> chain =
        QSslCertificate::fromPath(config.tlsCertificateFile, QSsl::Pem);
    if (chain.isEmpty())
        return fail(QStringLiteral("no PEM certificate in %1").arg(config.tlsCertificateFile));
    QFile keyFile(config.tlsKeyFile);
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the TLS key %1: %2")
                        .arg(config.tlsKeyFile, keyFile.errorString()));
    const QByteArray pem = keyFile.readAll();
    QSslKey key;
    // The key is tried as RSA, then EC, then DSA; the first one that parses wins.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) break;
    }
    if (key.isNull())
        return fail(QStringLiteral("no PEM private key in %1").arg(config.tlsKeyFile));
    // Starts from the default configuration, so only the chain, key, verify mode and protocol
    // floor differ from it.
    tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // workstations have no certificates
    // Peers offering only protocols older than TLS 1.2 fail the handshake.
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    return true;
}

// Failures older than this are forgotten.
constexpr qint64 kFailureMemoryMs = 15 * 60 * 1000;

}  // namespace

// Per-connection state, owned by clients_ and keyed by the socket. The lambdas connected in
// OnNewConnection hold raw pointers to it, which stay valid only while the entry exists.
struct TBrokerService::TClient {
    QTcpSocket* socket = nullptr;
    QTimer* timer = nullptr;  // a child of the socket, so it goes with it
    // Unparsed bytes: the head while it is incomplete, then the body.
    QByteArray buffer;
    bool headDone = false;
    bool pending = false;  // the answer waits out the address's failure delay
    // Set by Reply, after which no second answer is written and further input is discarded.
    bool answered = false;
    // Set once the write side has been shut down after a plain-TCP answer.
    bool halfClosed = false;
    // The declared body length, already checked against maxBodyBytes.
    qsizetype contentLength = 0;
    QByteArray version;  // X-Tillora-Version
};

// clock_ is the time base for each failure's lastMs and for kFailureMemoryMs.
TBrokerService::TBrokerService(const TBrokerConfig& config, QObject* parent)
    : QObject(parent), config_(config) {
    clock_.start();
}

TBrokerService::~TBrokerService() {
    Stop();
}

// The first eight hex digits of the SHA-256 of the UTF-8 text, prefixed with "#". Logs can tell
// certificates apart without printing them.
QString TBrokerService::Fingerprint(const QString& certificate) {
    const QByteArray hash =
        QCryptographicHash::hash(certificate.toUtf8(), QCryptographicHash::Sha256);
    return u'#' + QString::fromLatin1(hash.toHex().left(8));
}

void TBrokerService::Log(const QString& line) const {
    if (log_) log_(line);
}

// Calling Stop first lets Start be repeated. The table is loaded before any socket opens, and its
// stamp and size are recorded for ReloadCertificatesIfChanged.
bool TBrokerService::Start(QString* error) {
    Stop();
    if (config_.certificatesFile.isEmpty()) {
        if (error) *error = QStringLiteral("no certificates file is configured");
        return false;
    }
    TCertificateTable table;
    if (!table.Load(config_.certificatesFile, error)) return false;
    certificates_ = std::move(table);
    const QFileInfo info(config_.certificatesFile);
    certificatesStamp_ = info.lastModified();
    certificatesSize_ = info.size();

    // The answer holds the database password: beyond this machine only over TLS.
    if (!config_.listenAddress.isLoopback() && !config_.UsesTls()) {
        if (error)
            *error = QStringLiteral(
                         "listening on %1 needs TLS: set TlsCertificate and TlsKey (or listen on "
                         "127.0.0.1)")
                         .arg(config_.listenAddress.toString());
        return false;
    }
    // Stop has already deleted the old listener, so resetting the configuration it pointed to is
    // done only after nothing still refers to it.
    tls_.reset();
    if (config_.UsesTls()) {
        auto tls = std::make_unique<QSslConfiguration>();
        if (!LoadTls(config_, *tls, error)) return false;
        tls_ = std::move(tls);
    }

    server_ = new TListener(tls_.get(), this);
    connect(server_, &QTcpServer::newConnection, this, &TBrokerService::OnNewConnection);
    if (!server_->listen(config_.listenAddress, config_.port)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1 port %2: %3")
                         .arg(config_.listenAddress.toString())
                         .arg(config_.port)
                         .arg(server_->errorString());
        // The listener is deleted at once so IsListening and Address fall back to the configured
        // values.
        delete server_;
        server_ = nullptr;
        return false;
    }
    Log(QStringLiteral("serving %1 certificates from %2")
            .arg(certificates_.Count())
            .arg(config_.certificatesFile));
    return true;
}

void TBrokerService::Stop() {
    // Moving the map out first means no signal fired during abort can change the map being
    // iterated. Each socket's connections are also cut before abort.
    auto clients = std::move(clients_);
    clients_.clear();
    for (auto& [socket, client] : clients) {
        client->timer->stop();
        client->timer->disconnect(this);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
}

bool TBrokerService::IsListening() const {
    return server_ && server_->isListening();
}

// Before a successful Start this reports the configured values; afterwards it reports the bound
// ones, such as the real port when 0 was configured.
QHostAddress TBrokerService::Address() const {
    return server_ ? server_->serverAddress() : config_.listenAddress;
}

quint16 TBrokerService::Port() const {
    return server_ ? server_->serverPort() : config_.port;
}

QString TBrokerService::EndpointUrl() const {
    const QHostAddress a = Address();
    QString host = a.toString();
    if (a.protocol() == QAbstractSocket::IPv6Protocol) host = u'[' + host + u']';
    return QStringLiteral("%1://%2:%3%4")
        .arg(config_.UsesTls() ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(Port())
        .arg(kBrokerEndpointPath);
}

void TBrokerService::OnNewConnection() {
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        // With maxConnections 10, the 11th to 20th open connections are accepted and answered 503
        // (see below), while the 21st and later are aborted without a reply.
        if (int(clients_.size()) >= 2 * config_.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // One address cannot take every connection (nor every TLS handshake) for itself.
        if (ConnectionsFrom(socket->peerAddress()) >= config_.maxConnectionsPerAddress) {
            Log(QStringLiteral("%1 refused: %2 connections from this address are open")
                    .arg(PeerOf(socket))
                    .arg(config_.maxConnectionsPerAddress));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Bounds what a client can make us hold, whatever it sends.
        socket->setReadBufferSize(config_.maxHeaderBytes + config_.maxBodyBytes);
        auto client = std::make_unique<TClient>();
        TClient* c = client.get();
        c->socket = socket;
        // The timer is parented to the socket, so deleting the socket also deletes the timer.
        c->timer = new QTimer(socket);
        clients_.emplace(socket, std::move(client));

        c->timer->setSingleShot(true);
        connect(c->timer, &QTimer::timeout, this, [this, c] { OnTimeout(c); });
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { OnReadyRead(c); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, c] { OnBytesWritten(c); });
        // Both a disconnect and an error that leaves the socket unconnected end the client through
        // Drop, which ignores sockets it no longer holds.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            if (socket->state() == QAbstractSocket::UnconnectedState) Drop(socket);
        });
        // One timeout covers the TLS handshake, the head and the body together.
        c->timer->start(config_.requestTimeoutMs);

        if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
            // A failed handshake (a plain-HTTP peer, an unknown authority) ends the connection.
            connect(ssl, &QSslSocket::sslErrors, this, [this, ssl] { Drop(ssl); });
            ssl->startServerEncryption();
        }
        // The surplus connection still gets an HTTP answer instead of being cut silently.
        if (int(clients_.size()) > config_.maxConnections) {
            ReplyError(c, 503, QStringLiteral("too many connections"));
            continue;
        }
        // Bytes that arrived before the signals were connected would not raise readyRead again, so
        // they are read now.
        if (socket->bytesAvailable() > 0) OnReadyRead(c);
    }
}

// Safe to call repeatedly, since unknown sockets are ignored. Deletion is deferred because the
// call often comes from the socket's own signal.
void TBrokerService::Drop(QTcpSocket* socket) {
    const auto it = clients_.find(socket);
    if (it == clients_.end()) return;
    it->second->timer->stop();
    it->second->timer->disconnect(this);
    socket->disconnect(this);
    clients_.erase(it);
    socket->deleteLater();
}

// A timeout before the answer yields 408; a timeout after it means the peer never read the answer
// or never closed.
void TBrokerService::OnTimeout(TClient* client) {
    if (!client->answered) {
        ReplyError(client, 408, QStringLiteral("the request was not complete in time"));
    } else {
        // The answer was not taken in time either: give up on this peer.
        QTcpSocket* socket = client->socket;
        socket->abort();  // may drop the client at once
        Drop(socket);
    }
}

// Tolerant comparison lets an IPv4-mapped IPv6 address count as the same IPv4 peer.
int TBrokerService::ConnectionsFrom(const QHostAddress& address) const {
    int n = 0;
    for (const auto& [socket, client] : clients_)
        if (socket->peerAddress().isEqual(address, QHostAddress::TolerantConversion)) ++n;
    return n;
}

// The delay doubles for each earlier failure and is capped at maxFailureDelayMs. With a base of
// 500 and a maximum of 8000, a count of 3 gives 2000, and a count of 10 stops at 8000. A last
// failure older than kFailureMemoryMs gives 0.
int TBrokerService::FailureDelayMs(const QHostAddress& address) const {
    const auto it = failures_.constFind(address.toString());
    if (it == failures_.cend() || it->count == 0 ||
        clock_.elapsed() - it->lastMs > kFailureMemoryMs)
        return 0;
    qint64 delay = config_.failureDelayMs;
    for (int i = 1; i < it->count && delay < config_.maxFailureDelayMs; ++i) delay *= 2;
    return int(qMin<qint64>(delay, config_.maxFailureDelayMs));
}

// Input after the answer, or during a failure delay, is read and discarded so the buffer cannot
// grow.
void TBrokerService::OnReadyRead(TClient* c) {
    if (c->answered || c->pending) {
        c->socket->readAll();  // whatever follows the request is not read
        return;
    }
    c->buffer += c->socket->readAll();
    if (!c->headDone) {
        // Counting the terminating blank line: with maxHeaderBytes 8192, a head ending at index
        // 8190 needs 8194 bytes and gets 431.
        const qsizetype end = c->buffer.indexOf("\r\n\r\n");
        if (end < 0 ? c->buffer.size() > config_.maxHeaderBytes
                    : end + 4 > config_.maxHeaderBytes) {
            ReplyError(c, 431, QStringLiteral("the request head is too long"));
            return;
        }
        if (end < 0) return;
        const QByteArray head = c->buffer.left(end);
        // Bytes after the blank line stay in buffer as the start of the body.
        c->buffer.remove(0, end + 4);
        c->headDone = true;
        // ParseHead sends its own error reply, so a false result just stops here.
        if (!ParseHead(c, head)) return;
    }
    // Bytes beyond contentLength are ignored.
    if (c->buffer.size() < c->contentLength) return;
    HandleRequest(c, c->buffer.left(c->contentLength));
}

// Lines are split on LF alone; the request line must have exactly three space-separated parts, and
// its version must start with "HTTP/1.".
bool TBrokerService::ParseHead(TClient* c, const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines[0].trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || requestLine[1].isEmpty() ||
        !requestLine[2].startsWith("HTTP/1.")) {
        ReplyError(c, 400, QStringLiteral("malformed request line"));
        return false;
    }
    QHash<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Names are lower-cased, and a later header replaces an earlier one of the same name. A
        // repeated Content-Length with the same value is allowed.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            ReplyError(c, 400, QStringLiteral("malformed header line"));
            return false;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length" && headers.contains(name) && headers.value(name) != value) {
            ReplyError(c, 400, QStringLiteral("conflicting Content-Length headers"));
            return false;
        }
        headers.insert(name, value);
    }

    const QByteArray& method = requestLine[0];
    // Only the URL path is compared, so a query string does not affect the match.
    const QString path = QUrl::fromEncoded(requestLine[1]).path();
    // The path is checked before the method, so a GET on a wrong path gets 404 rather than 405.
    if (path != QLatin1String(kBrokerEndpointPath)) {
        ReplyError(c, 404, QStringLiteral("no such path"));
        return false;
    }
    if (method != "POST") {
        ReplyError(c, 405, QStringLiteral("method %1 is not allowed").arg(Printable(method, 16)),
                   "Allow: POST\r\n");
        return false;
    }
    // Any Transfer-Encoding header is refused outright, even alongside a Content-Length, so the
    // body length always comes from one declared number.
    if (headers.contains("transfer-encoding") || !headers.contains("content-length")) {
        ReplyError(c, 411, QStringLiteral("the request needs a Content-Length"));
        return false;
    }
    const QByteArray lengthText = headers.value("content-length");
    bool ok = !lengthText.isEmpty();
    // Digits only: "+5" and "-1" are refused. A value too large for toLongLong clears ok and is
    // refused as well.
    for (char ch : lengthText) ok = ok && ch >= '0' && ch <= '9';
    const qlonglong length = ok ? lengthText.toLongLong(&ok) : -1;
    if (!ok) {
        ReplyError(c, 400, QStringLiteral("malformed Content-Length"));
        return false;
    }
    if (length > config_.maxBodyBytes) {
        ReplyError(c, 413, QStringLiteral("the request body is too long (%1 bytes)").arg(length));
        return false;
    }
    c->contentLength = qsizetype(length);
    c->version = headers.value("x-tillora-version");
    // Written directly rather than through Reply, so answered stays false and the real answer can
    // still follow.
    if (headers.value("expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        c->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    return true;
}

void TBrokerService::HandleRequest(TClient* c, const QByteArray& body) {
    if (!body.startsWith(kRequestPrefix)) {
        ReplyError(c, 400, QStringLiteral("the body does not begin with data=1|0|"));
        return;
    }
    const auto certificate = DecodeUtf8(body.mid(kRequestPrefix.size()));
    if (!certificate) {
        ReplyError(c, 400, QStringLiteral("the certificate is not valid UTF-8"));
        return;
    }
    const QString peer = PeerOf(c->socket);
    const QString tag = Fingerprint(*certificate);
    // With a minimum set, a missing or unparseable version is refused like an older one. The
    // refusal is status 200 with the body "1|5|".
    if (!config_.minVersion.isNull()) {
        const auto version = ParseWholeVersion(QString::fromLatin1(c->version));
        // Normalized, so that "1.0" and "1.0.0" are the same version.
        if (!version || version->normalized() < config_.minVersion.normalized()) {
            const QString sent =
                c->version.isEmpty()
                    ? QStringLiteral("no program version")
                    : QStringLiteral("program version \"%1\"").arg(Printable(c->version, 32));
            Log(QStringLiteral("%1 certificate %2: %3, the minimum is %4")
                    .arg(peer, tag, sent, config_.minVersion.toString()));
            Reply(c, 200, "1|5|");
            return;
        }
    }
    const int delay = FailureDelayMs(c->socket->peerAddress());
    if (delay <= 0) {
        Answer(c, *certificate);
        return;
    }
    // Earlier unknown certificates from this address: the answer waits (the request timer with
    // it), so that guessing is slow for this address and no other.
    c->pending = true;
    // The delay is not counted against requestTimeoutMs; Reply restarts the timer once the answer
    // is written.
    c->timer->stop();
    QTcpSocket* socket = c->socket;
    // The socket is the context object, so the callback is dropped if the socket is deleted. The
    // map lookup also covers a client already dropped while its socket awaits deletion.
    QTimer::singleShot(delay, socket, [this, socket, cert = *certificate] {
        const auto it = clients_.find(socket);
        if (it != clients_.end()) Answer(it->second.get(), cert);
    });
}

void TBrokerService::Answer(TClient* c, const QString& certificate) {
    c->pending = false;
    const QString peer = PeerOf(c->socket);
    const QString tag = Fingerprint(certificate);
    const QString address = c->socket->peerAddress().toString();
    // Checked on every answer, so edits to the table take effect without a restart.
    ReloadCertificatesIfChanged();
    const auto connection = certificates_.Find(certificate);
    if (!connection) {
        TFailures& f = failures_[address];
        // A failure after a quiet period starts counting from 1 again. The count is capped at 64.
        if (clock_.elapsed() - f.lastMs > kFailureMemoryMs) f.count = 0;
        f.count = qMin(f.count + 1, 64);
        f.lastMs = clock_.elapsed();
        Log(QStringLiteral("%1 certificate %2: unknown").arg(peer, tag));
        Reply(c, 200, "1|1|");
        return;
    }
    // One known certificate clears the address's failure record.
    failures_.remove(address);
    Log(QStringLiteral("%1 certificate %2: connection string sent").arg(peer, tag));
    // The card key follows as a field that older workstations do not read.
    const QByteArray cardKey = certificates_.CardKey(certificate);
    // The body is "0|" followed by the connection string and "|0", plus "|" and the Base64 card
    // key when the table has one.
    Reply(c, 200,
          "0|" + connection->toUtf8() + "|0" +
              (cardKey.isEmpty() ? QByteArray() : "|" + cardKey.toBase64()));
}

// The stamp and size are updated before parsing, so a broken file is parsed and logged once rather
// than on every request, until it changes again.
void TBrokerService::ReloadCertificatesIfChanged() {
    const QFileInfo info(config_.certificatesFile);
    if (info.lastModified() == certificatesStamp_ && info.size() == certificatesSize_) return;
    certificatesStamp_ = info.lastModified();
    certificatesSize_ = info.size();
    TCertificateTable table;
    QString error;
    if (!table.Load(config_.certificatesFile, &error)) {
        Log(error + QStringLiteral(" (the previous certificates stay in force)"));
        return;
    }
    certificates_ = std::move(table);
    Log(QStringLiteral("certificates file changed: %1 certificates").arg(certificates_.Count()));
}

void TBrokerService::ReplyError(TClient* c, int status, const QString& why,
                                const QByteArray& extraHeaders) {
    Log(QStringLiteral("%1 %2 %3: %4")
            .arg(PeerOf(c->socket))
            .arg(status)
            .arg(QString::fromLatin1(ReasonPhrase(status)), why));
    // The body is the reason phrase, the cause and a newline, for example "Not Found: no such
    // path".
    Reply(c, status, ReasonPhrase(status) + ": " + why.toUtf8() + "\n", extraHeaders);
}

void TBrokerService::Reply(TClient* c, int status, const QByteArray& body,
                           const QByteArray& extraHeaders) {
    // Only the first reply of a connection is written; later calls return at once.
    if (c->answered) return;
    c->answered = true;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) +
                          "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(body.size()) +
                          "\r\nCache-Control: no-store\r\nConnection: close\r\n" + extraHeaders +
                          "\r\n" + body;
    c->socket->write(response);
    // The request bytes are released once answered, since nothing reads them afterwards.
    c->buffer.clear();
    // The timer ends a peer that never takes the answer or never closes.
    c->timer->start(config_.requestTimeoutMs);
    // TLS ends with its own close alert once the answer is out (last: it may drop c at once).
    if (qobject_cast<QSslSocket*>(c->socket)) c->socket->disconnectFromHost();
}

void TBrokerService::OnBytesWritten(TClient* c) {
    // Acts only once, after the answer is fully handed to the system.
    if (!c->answered || c->halfClosed || c->socket->bytesToWrite() > 0) return;
    if (qobject_cast<QSslSocket*>(c->socket)) return;  // closed by disconnectFromHost()
    // Ends our side only: closing the socket while the peer's request is still arriving (an
    // oversize one) would reset the connection and lose the answer on the way. What the peer
    // still sends is read and dropped until it closes, or until the timer gives up on it.
    c->halfClosed = true;
    // Shuts down only the write side; if shutdown fails, disconnectFromHost ends the connection
    // instead.
    if (::shutdown(int(c->socket->socketDescriptor()), TILLORA_SHUT_WR) != 0)
        c->socket->disconnectFromHost();
}
