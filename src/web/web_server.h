#pragma once

// The generic part of the report web server: it accepts connections, reads each request as
// its bytes arrive (every connection has its own reading state), hands a complete request to
// HandleRequest and writes the answer, then closes the connection.
//
// Bounds: a request's header block and body have a size limit, a connection that has not sent
// a complete request within the read timeout gets 408, and no more than maxConnections are
// served at once (further ones wait in the listen queue). One address holds at most
// maxConnectionsPerAddress of them (more are closed at once), so that one peer cannot take the
// server from the others. An error thrown by HandleRequest answers 500 and the server goes on.
// A response with a delay is written once the delay has passed. A deferred response (a page) is
// built on one of pageWorkers threads, so a slow page holds up neither the reading of other
// requests nor the other pages.
//
// It listens on the loopback address unless configured otherwise, and on any other address only
// with TLS (certificate and key files).
//
// The object lives in one thread (the thread that calls Listen), with all its sockets.

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <unordered_map>

#include "web/web_request.h"

class QThreadPool;
class QTcpServer;
class QTcpSocket;
class QTimer;

struct TWebServerConfig {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8000;  // 0: any free port
    QString certificateFile;
    QString keyFile;
    TRequestLimits limits;
    int readTimeoutMs = 10000;
    int maxConnections = 128;
    int maxConnectionsPerAddress = 16;
    int pageWorkers = 4;  // threads that build deferred pages at once

    bool UsesTls() const { return !certificateFile.isEmpty() || !keyFile.isEmpty(); }
    bool operator==(const TWebServerConfig& o) const {
        return address == o.address && port == o.port && certificateFile == o.certificateFile &&
               keyFile == o.keyFile && limits.maxHeaderBytes == o.limits.maxHeaderBytes &&
               limits.maxBodyBytes == o.limits.maxBodyBytes && readTimeoutMs == o.readTimeoutMs &&
               maxConnections == o.maxConnections &&
               maxConnectionsPerAddress == o.maxConnectionsPerAddress &&
               pageWorkers == o.pageWorkers;
    }
};

// Why the server may not listen as configured (an outside address without TLS, half a TLS
// setup); nullopt when it may.
std::optional<QString> WebServerConfigProblem(const TWebServerConfig& config);

class TWebServer : public QObject {
    Q_OBJECT
public:
    explicit TWebServer(QObject* parent = nullptr);
    ~TWebServer() override;

    // Starts listening; false with *error when the configuration is refused, the certificate or
    // key cannot be read, or the address cannot be bound.
    bool Listen(const TWebServerConfig& config, QString* error);
    void Close();
    bool IsListening() const;
    quint16 Port() const;

protected:
    // Waits for the pages being built; a derived server calls it before it lets go of what its
    // pages use.
    void WaitForPages();
    // Fills the response of a complete request. May throw: the request is answered with 500.
    virtual void HandleRequest(const TWebRequest& request, TWebResponse& response);

private:
    struct TConnection;
    void AcceptPending();
    void ReadFrom(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, const TWebResponse& response);
    void AnswerError(QTcpSocket* socket, int status);
    void Dropped(QTcpSocket* socket);
    // Runs a deferred response on a page worker and answers the connection with it, if the
    // connection is still the same one by then.
    void RunDeferred(QTcpSocket* socket, std::function<TWebResponse()> job);
    int ConnectionsFrom(const QHostAddress& address) const;

    TWebServerConfig config_;
    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    std::unordered_map<QTcpSocket*, std::unique_ptr<TConnection>> connections_;
    quint64 nextSerial_ = 0;
    std::unique_ptr<QThreadPool> workers_;
};

// A small page for an error status ("500 Internal Server Error").
QString ErrorPage(int status);
