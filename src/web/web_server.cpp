/*
 * Each accepted socket gets a TConnection entry in connections_, keyed by the socket pointer. Its
 * readyRead feeds the entry's parser, a complete request goes through HandleRequest, and Answer
 * writes the response and closes the connection. A single-shot timer per connection first bounds
 * the reading and, restarted in Answer, then bounds how long the peer takes to collect its answer.
 * Dropped removes the entry and reopens accepting once the count falls below maxConnections.
 * Deferred pages run on workers_ and return to the server's thread through a queued call that
 * checks the connection's serial before answering.
 */
#include "web/web_server.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include "core/log.h"

// The reading and answering state of one socket, owned by connections_ and removed only in Dropped
// or Close.
struct TWebServer::TConnection {
    explicit TConnection(const TRequestLimits& limits) : parser(limits) {}
    TRequestParser parser;
    // A child of the socket, so it goes when the socket is deleted; Answer restarts it for a
    // second purpose.
    QTimer* timer = nullptr;
    // Set only in Answer; once set, later answers are ignored and the timer's next expiry aborts
    // the socket instead of sending 408.
    bool answered = false;
    bool held = false;   // the answer waits out its delay or its page
    quint64 serial = 0;  // tells this connection from a later one at the same socket address
};

std::optional<QString> WebServerConfigProblem(const TWebServerConfig& c) {
    // Half a TLS setup is checked first, so a lone certificate or key file gets this message
    // whatever the address.
    if (c.certificateFile.isEmpty() != c.keyFile.isEmpty())
        return QStringLiteral("the web server needs both a certificate file and a key file");
    if (!c.address.isLoopback() && !c.UsesTls())
        return QStringLiteral(
                   "the web server listens on %1 only with TLS (CertificateFile and KeyFile)")
            .arg(c.address.toString());
    return std::nullopt;
}

// The reason phrase is read as Latin-1 and follows the number in the heading.
QString ErrorPage(int status) {
    return QStringLiteral(
               "<html><head><meta charset=\"utf-8\"></head><body><h1>%1 %2</h1></body>"
               "</html>")
        .arg(status)
        .arg(QString::fromLatin1(ReasonPhrase(status)));
}

TWebServer::TWebServer(QObject* parent) : QObject(parent) {}

// Close drops every connection first, so pages still running find no entry and their answers are
// discarded; the wait keeps workers from outliving the object they call back into.
TWebServer::~TWebServer() {
    Close();
    WaitForPages();
}

void TWebServer::WaitForPages() {
    // Their answers are dropped with the connections they were for.
    if (workers_) workers_->waitForDone();
}

bool TWebServer::Listen(const TWebServerConfig& config, QString* error) {
    // A repeated Listen first drops the earlier server and all its connections; config_ is stored
    // even when the configuration is then refused.
    Close();
    config_ = config;
    if (const auto problem = WebServerConfigProblem(config)) {
        if (error) *error = *problem;
        return false;
    }
    tls_ = config.UsesTls();
    if (tls_) {
        QFile certFile(config.certificateFile), keyFile(config.keyFile);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            if (error) *error = QStringLiteral("cannot read the web server's certificate or key");
            return false;
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll());
        // The key is tried as RSA first; when that gives a null key, the file is rewound and read
        // again as EC, and any other kind ends in the "not usable" error.
        const QSslKey key(keyFile.readAll(), QSsl::Rsa);
        QSslKey usable = key;
        if (usable.isNull()) {
            keyFile.seek(0);
            usable = QSslKey(keyFile.readAll(), QSsl::Ec);
        }
        if (chain.isEmpty() || usable.isNull()) {
            if (error) *error = QStringLiteral("the web server's certificate or key is not usable");
            return false;
        }
        auto ssl = std::make_unique<QSslServer>();
        QSslConfiguration sc = QSslConfiguration::defaultConfiguration();
        sc.setLocalCertificateChain(chain);
        sc.setPrivateKey(usable);
        // Clients are not asked for certificates.
        sc.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(sc);
        // The TLS handshake gets the same time as the reading of a request.
        ssl->setHandshakeTimeout(config.readTimeoutMs);
        server_ = std::move(ssl);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    server_->setMaxPendingConnections(config.maxConnections);
    // The pool is kept across Close and Listen, so pages still running are not cut off; only its
    // thread count follows the new configuration.
    if (!workers_) workers_ = std::make_unique<QThreadPool>();
    // At least one worker, even when pageWorkers is zero or negative.
    workers_->setMaxThreadCount(std::max(1, config.pageWorkers));
    // For a TLS server a socket becomes pending only once its handshake has finished.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this,
            &TWebServer::AcceptPending);
    if (!server_->listen(config.address, config.port)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1 port %2: %3")
                         .arg(config.address.toString())
                         .arg(config.port)
                         .arg(server_->errorString());
        // Resetting makes IsListening false and Port 0 after a failed bind.
        server_.reset();
        return false;
    }
    qCInfo(lcWeb) << "report web server listening on" << config.address.toString() << "port"
                  << server_->serverPort() << (tls_ ? "with TLS" : "");
    return true;
}

void TWebServer::Close() {
    if (server_) {
        server_->close();
        server_.reset();
    }
    // Moved out first so that anything the aborts set off finds connections_ empty; disconnecting
    // before the abort keeps Dropped from scheduling a second delete of a socket deleted here.
    auto connections = std::move(connections_);
    connections_.clear();
    for (auto& [socket, state] : connections) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool TWebServer::IsListening() const {
    return server_ && server_->isListening();
}

quint16 TWebServer::Port() const {
    return server_ ? server_->serverPort() : 0;
}

void TWebServer::HandleRequest(const TWebRequest&, TWebResponse&) {}

void TWebServer::AcceptPending() {
    while (server_ && server_->hasPendingConnections()) {
        if (static_cast<int>(connections_.size()) >= config_.maxConnections) {
            // The rest wait in the listen queue until a connection ends.
            server_->pauseAccepting();
            return;
        }
        QTcpSocket* socket = server_->nextPendingConnection();
        if (!socket) return;
        // connections_ now owns the socket; Dropped or Close deletes it.
        socket->setParent(nullptr);
        // TolerantConversion counts an IPv4-mapped IPv6 peer with its IPv4 address; with the
        // default of 16, a 17th connection from one address is aborted.
        if (ConnectionsFrom(socket->peerAddress()) >= config_.maxConnectionsPerAddress) {
            qCInfo(lcWeb) << "refused a connection from" << socket->peerAddress().toString() << ":"
                          << config_.maxConnectionsPerAddress
                          << "connections from this address are open";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto state = std::make_unique<TConnection>(config_.limits);
        state->serial = ++nextSerial_;
        state->timer = new QTimer(socket);
        state->timer->setSingleShot(true);
        // Before an answer, expiry means no complete request within readTimeoutMs; after one, the
        // peer has not taken its answer in time.
        connect(state->timer, &QTimer::timeout, this, [this, socket] {
            const auto it = connections_.find(socket);
            if (it == connections_.end()) return;
            if (it->second->answered)
                socket->abort();  // a reader that does not take its answer
            else
                AnswerError(socket, 408);
        });
        state->timer->start(config_.readTimeoutMs);
        connections_.emplace(socket, std::move(state));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Dropped(socket); });
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this, socket](QAbstractSocket::SocketError e) {
                    // A peer's own close is left to the disconnected signal, which also reaches
                    // Dropped.
                    if (e != QAbstractSocket::RemoteHostClosedError) Dropped(socket);
                });
        // Bytes that arrived before readyRead was connected would not raise it again.
        if (socket->bytesAvailable() > 0) ReadFrom(socket);
    }
}

int TWebServer::ConnectionsFrom(const QHostAddress& address) const {
    int n = 0;
    for (const auto& [socket, state] : connections_)
        if (socket->peerAddress().isEqual(address, QHostAddress::TolerantConversion)) ++n;
    return n;
}

// Only the first signal for a socket acts; the erase turns later ones into no-ops.
void TWebServer::Dropped(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    connections_.erase(it);
    socket->disconnect(this);
    socket->deleteLater();
    if (server_ && static_cast<int>(connections_.size()) < config_.maxConnections) {
        server_->resumeAccepting();
        if (server_->hasPendingConnections())
            QMetaObject::invokeMethod(this, &TWebServer::AcceptPending, Qt::QueuedConnection);
    }
}

void TWebServer::ReadFrom(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    TConnection& c = *it->second;
    // Read even when ignored, so the socket's buffer does not keep growing.
    const QByteArray data = socket->readAll();
    if (c.answered || c.held) return;  // anything after the request is not read
    switch (c.parser.Feed(data)) {
        case TRequestParser::TState::Reading:
            return;
        case TRequestParser::TState::Failed:
            AnswerError(socket, c.parser.ErrorStatus());
            return;
        case TRequestParser::TState::Complete:
            break;
    }
    TWebRequest& request = c.parser.Request();
    // The parser never sees the socket, so these two are filled in here.
    request.peerAddress = socket->peerAddress().toString();
    request.secure = tls_;
    TWebResponse response;
    try {
        HandleRequest(request, response);
    } catch (const std::exception& e) {
        qCWarning(lcWeb) << "page" << request.path << "failed:" << e.what();
        // Reset, so nothing HandleRequest half-filled goes out with the 500.
        response = TWebResponse();
        response.status = 500;
        response.content = ErrorPage(500);
    }
    // A deferred page wins over delayMs; the timer is stopped so that a slow page does not draw a
    // 408, and Answer restarts it.
    if (response.deferred) {
        c.held = true;
        c.timer->stop();
        RunDeferred(socket, std::move(response.deferred));
        return;
    }
    if (response.delayMs > 0) {
        // The connection waits with its answer, beyond the read timeout; the timer goes with
        // the socket when the peer leaves first.
        c.held = true;
        c.timer->stop();
        // The response is copied into the call; with the socket as context the call is dropped if
        // the socket is deleted first.
        QTimer::singleShot(response.delayMs, socket,
                           [this, socket, response] { Answer(socket, response); });
        return;
    }
    Answer(socket, response);
}

void TWebServer::RunDeferred(QTcpSocket* socket, std::function<TWebResponse()> job) {
    // Taken now, on the server's thread, because the worker must not touch connections_.
    const quint64 serial = connections_.at(socket)->serial;
    const QString path = connections_.at(socket)->parser.Request().path;
    workers_->start([this, socket, serial, path, job = std::move(job)] {
        TWebResponse response;
        try {
            response = job();
        } catch (const std::exception& e) {
            qCWarning(lcWeb) << "page" << path << "failed:" << e.what();
            response = TWebResponse();
            response.status = 500;
            response.content = ErrorPage(500);
        }
        // Back on the server's thread; dropped there when the server is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, socket, serial, response = std::move(response)] {
                const auto it = connections_.find(socket);
                // A deleted socket's address may be reused by a later connection; a different
                // serial means this page belongs to one already gone.
                if (it == connections_.end() || it->second->serial != serial) return;
                Answer(socket, response);
            },
            Qt::QueuedConnection);
    });
}

// Serves parser failures with their status and the 408 of the read timer.
void TWebServer::AnswerError(QTcpSocket* socket, int status) {
    TWebResponse response;
    response.status = status;
    response.content = ErrorPage(status);
    Answer(socket, response);
}

void TWebServer::Answer(QTcpSocket* socket, const TWebResponse& response) {
    const auto it = connections_.find(socket);
    if (it == connections_.end() || it->second->answered) return;
    it->second->answered = true;
    // From here the timer bounds how long the peer may take to read the answer before it is
    // aborted.
    it->second->timer->start(config_.readTimeoutMs);
    socket->write(ResponseBytes(response));
    // Out at once: while other connections' pages are built, the event loop would not come
    // back to this socket's write before them.
    socket->flush();
    // Closes after the pending bytes are written; the resulting disconnected signal reaches
    // Dropped.
    socket->disconnectFromHost();
}
