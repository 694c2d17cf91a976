#pragma once

// A small SMTP client for the mail the program sends: one connection for a whole run, always
// encrypted (STARTTLS on the submission port and on 25, TLS from the start on 465), the server's
// certificate and name verified, a login when the settings ask for one. It works blocking with a
// time limit on every step; status texts go to a callback and never carry a password.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

class QSslSocket;

struct TSmtpServer {
    QString host;
    quint16 port = 587;  // 465: TLS from the start; any other port: STARTTLS, required
    bool login = false;
    QString user;
    QString password;
    QString caFile;  // authorities to verify the server with; empty: the system's
    int timeoutMs = 30000;
};

// "host", "host:port"; the port defaults to 587. nullopt-like: an empty host when the text is
// not usable (error set).
TSmtpServer ParseSmtpServer(const QString& text, QString* error);

// The connection failed or the server refused it as a whole (greeting, encryption, login): the
// text is fit to show.
class ESmtpError : public std::runtime_error {
public:
    explicit ESmtpError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    QString Text() const { return text_; }

private:
    QString text_;
};

class TSmtpClient {
public:
    using TStatus = std::function<void(const QString&)>;
    explicit TSmtpClient(TStatus status = {});
    ~TSmtpClient();
    TSmtpClient(const TSmtpClient&) = delete;
    TSmtpClient& operator=(const TSmtpClient&) = delete;

    // Connects, says hello, secures the connection and logs in. Raises ESmtpError.
    void Connect(const TSmtpServer& server);
    bool Connected() const;
    // Sends one message to one address. Empty on success; the server's answer when it refused
    // this message or address (the connection stays usable for the next one). Raises ESmtpError
    // when the connection itself failed. notifyDelivery asks the server for a delivery report
    // where it offers them.
    QString Send(const QString& from, const QString& to, const QByteArray& message,
                 bool notifyDelivery = false);
    // Says goodbye and closes; nothing when not connected.
    void Disconnect();
    int ConnectionsOpened() const { return opened_; }

private:
    struct TReply {
        int code = 0;
        QStringList lines;
        QString Text() const;
    };
    TReply Read();
    TReply Command(const QByteArray& line, const QString& shown = {});
    void Expect(const TReply& r, int code, const QString& what);
    void Hello();
    void Fail(const QString& text);

    TStatus status_;
    std::unique_ptr<QSslSocket> socket_;
    TSmtpServer server_;
    QStringList extensions_;
    QByteArray buffer_;
    int opened_ = 0;
};
