#pragma once

// Requests and responses of the report web server, and the reading of a request as its bytes
// arrive on one connection.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <stdexcept>

struct TWebRequest {
    enum class TMethod { Get, Post };
    TMethod method = TMethod::Get;  // any method other than POST is served as GET
    QString path;                   // the URL up to the first "?"
    QString query;                  // after the first "?"
    QString host;
    int port = 0;
    QByteArray body;
    QString userAgent, accept, referer, cookie;
    QString peerAddress;
    qint64 contentLength = 0;
    bool secure = false;  // arrived over TLS
    // Every header by its lower-case name (the first one of a repeated name).
    QHash<QByteArray, QByteArray> headers;

    QByteArray Header(const QByteArray& lowerName) const { return headers.value(lowerName); }
};

struct TWebResponse {
    int status = 200;
    QString contentType = QStringLiteral("text/html; charset=utf-8");
    QString content;
    QByteArray headers;  // "Name: value\r\n" lines
    // The answer is held back this long (after refused logins); the connection waits with it.
    int delayMs = 0;
    // A page built away from the server's thread: when set, the server runs it on one of its
    // page workers while the connection waits, and answers with the response it returns (the
    // rest of this response is not used). What it captures must be safe to use on that thread.
    std::function<TWebResponse()> deferred;
};

// A form field (URL-encoded) or a cookie value that cannot be decoded.
class EUrlDecode : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "+" is a space, "%XX" the byte it denotes; the bytes are UTF-8. Raises EUrlDecode.
QString UrlDecode(const QByteArray& text);
// Letters, digits and ! $ ' ( ) * - . _ @ as they are, a space as "+", every other byte "%xx".
QByteArray UrlEncode(const QString& text);

// The first field `name` of the query (GET) or the body (POST); empty when absent. Raises
// EUrlDecode.
QString FormField(const TWebRequest& request, const QString& name);
// The cookie `name` of the Cookie header; empty when absent. Raises EUrlDecode.
QString CookieValue(const TWebRequest& request, const QString& name);

void AddHeader(TWebResponse& response, const QByteArray& name, const QByteArray& value);
// "Set-Cookie: name=value; expires=Wdy, D-Mon-YYYY HH:MM:SS GMT" with the attributes given
// ("HttpOnly", "SameSite=Strict" ...).
void SetCookie(TWebResponse& response, const QString& name, const QString& value,
               const QDateTime& expires, const QByteArray& attributes = {});
// "Wdy, D-Mon-YYYY HH:MM:SS GMT" in English whatever the locale.
QByteArray CookieExpiry(const QDateTime& when);
// Status line, Content-Type, Content-Length, Connection: close, the headers and the content.
QByteArray ResponseBytes(const TWebResponse& response);
QByteArray ReasonPhrase(int status);

// Limits of one request.
struct TRequestLimits {
    int maxHeaderBytes = 16 * 1024;
    int maxBodyBytes = 64 * 1024;
};

// Reads one request from the bytes of a connection as they arrive, in pieces of any size.
// Complete once the header block and Content-Length bytes of body are in.
class TRequestParser {
public:
    enum class TState { Reading, Complete, Failed };
    explicit TRequestParser(TRequestLimits limits = {}) : limits_(limits) {}

    TState Feed(const QByteArray& data);
    TState State() const { return state_; }
    // The status to answer a failed request with (400, 413, 431, 501).
    int ErrorStatus() const { return errorStatus_; }
    const TWebRequest& Request() const { return request_; }
    TWebRequest& Request() { return request_; }

private:
    TState Fail(int status);
    bool ParseHead(const QByteArray& head);

    TRequestLimits limits_;
    TState state_ = TState::Reading;
    int errorStatus_ = 0;
    bool headDone_ = false;
    QByteArray buffer_;
    TWebRequest request_;
};
