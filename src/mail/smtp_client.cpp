/*
 * Implements a blocking SMTP client on a QSslSocket, where every wait is bounded by the server's
 * timeout. Connect sets up TLS with peer verification, TLS 1.2 or later and an optional CA file,
 * connects (encrypted from the start on port 465), reads the 220 greeting, sends EHLO, demands and
 * performs STARTTLS on any other port, repeats EHLO and then logs in with PLAIN or LOGIN. Send
 * runs one MAIL/RCPT/DATA transaction and returns a refusal as text after an RSET, while
 * connection failures go through Fail, which drops the socket and throws ESmtpError. Read parses
 * single and multi-line replies out of buffer_, which keeps unread bytes between calls.
 */
#include "mail/smtp_client.h"

#include <QHostInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

// Rejects characters that would end the angle-bracketed address or the command line, including CR,
// LF, space and anything outside printable ASCII, so an address cannot add a second command.
bool PlainAddress(const QString& a) {
    if (a.isEmpty() || a.size() > 254 || !a.contains(u'@')) return false;
    for (const QChar c : a)
        if (c.unicode() <= 32 || c.unicode() >= 127 || c == u'<' || c == u'>' || c == u'"' ||
            c == u'(' || c == u')' || c == u',' || c == u';' || c == u'\\')
            return false;
    return true;
}

}  // namespace

TSmtpServer ParseSmtpServer(const QString& text, QString* error) {
    TSmtpServer s;
    QString t = text.trimmed();
    const qsizetype colon = t.lastIndexOf(u':');
    // The last colon is taken as the port separator unless it is the first character or the text
    // contains ']'. For example, "mail.example.com:465" gives port 465, and "mail.example.com"
    // keeps the default 587.
    if (colon > 0 && !t.contains(u']')) {
        bool ok = false;
        const int port = t.mid(colon + 1).toInt(&ok);
        // A port that is not a whole number in 1 to 65535 returns an empty server, which callers
        // detect through its empty host.
        if (!ok || port <= 0 || port > 65535) {
            if (error) *error = QStringLiteral("The mail server's port is not a number: %1").arg(t);
            return {};
        }
        s.port = static_cast<quint16>(port);
        t = t.left(colon);
    }
    s.host = t;
    return s;
}

QString TSmtpClient::TReply::Text() const {
    // For example, code 550 with the line "No such user" gives "550 No such user"; trimming
    // removes the trailing blank when there are no lines.
    return QStringLiteral("%1 %2").arg(code).arg(lines.join(u' ')).trimmed();
}

TSmtpClient::TSmtpClient(TStatus status) : status_(std::move(status)) {}

TSmtpClient::~TSmtpClient() {
    // Aborting drops the connection without a QUIT; an orderly close goes through Disconnect.
    if (socket_) socket_->abort();
}

bool TSmtpClient::Connected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void TSmtpClient::Fail(const QString& text) {
    // The socket is reset before throwing so that Connected() is false afterwards and Disconnect
    // has nothing left to do.
    if (socket_) socket_->abort();
    socket_.reset();
    throw ESmtpError(text);
}

TSmtpClient::TReply TSmtpClient::Read() {
    TReply r;
    for (;;) {
        qsizetype end = buffer_.indexOf("\r\n");
        while (end < 0) {
            // The buffer is capped at 64 KiB while waiting for a line end, so a server that never
            // sends CRLF cannot grow it without bound.
            if (buffer_.size() > 64 * 1024)
                Fail(QStringLiteral("The mail server's answer is too long."));
            if (!socket_->waitForReadyRead(server_.timeoutMs))
                Fail(QStringLiteral("The mail server did not answer: %1")
                         .arg(socket_->errorString()));
            buffer_ += socket_->readAll();
            end = buffer_.indexOf("\r\n");
        }
        const QByteArray line = buffer_.left(end);
        buffer_.remove(0, end + 2);
        if (line.size() < 3) Fail(QStringLiteral("The mail server answered something unreadable."));
        bool ok = false;
        const int code = line.left(3).toInt(&ok);
        if (!ok) Fail(QStringLiteral("The mail server answered something unreadable."));
        r.code = code;
        // mid(4) drops the code and its separator; each line's text is kept, while the code from
        // the last line wins.
        r.lines << QString::fromUtf8(line.mid(4));
        // A dash after the code, as in "250-SIZE", announces more lines; a space or a bare
        // three-digit line ends the reply.
        if (line.size() == 3 || line[3] != '-') return r;
    }
}

TSmtpClient::TReply TSmtpClient::Command(const QByteArray& line, const QString& shown) {
    // Callers pass a separate shown text for the login so the credentials are never echoed; with
    // an empty shown text nothing is reported before the command, as for the base64 user and
    // password lines.
    if (status_ && !shown.isEmpty()) status_(shown);
    socket_->write(line + "\r\n");
    // waitForBytesWritten can return false when everything was already flushed, so only bytes
    // still pending count as a failure.
    if (!socket_->waitForBytesWritten(server_.timeoutMs) && socket_->bytesToWrite() > 0)
        Fail(QStringLiteral("The mail server is not reachable: %1").arg(socket_->errorString()));
    TReply r = Read();
    if (status_) status_(r.Text());
    return r;
}

void TSmtpClient::Expect(const TReply& r, int code, const QString& what) {
    if (r.code != code) Fail(QStringLiteral("The mail server refused %1: %2").arg(what, r.Text()));
}

void TSmtpClient::Hello() {
    QString name = QHostInfo::localHostName();
    // A name with a space or no name at all would make an invalid EHLO argument, so "localhost" is
    // used instead.
    if (name.isEmpty() || name.contains(u' ')) name = QStringLiteral("localhost");
    const TReply r = Command("EHLO " + name.toLatin1());
    Expect(r, 250, QStringLiteral("the greeting"));
    extensions_.clear();
    // The first reply line is the server's greeting, not an extension; the rest are upper-cased so
    // lookups such as "STARTTLS" and "DSN" ignore case. The list is rebuilt each time because it
    // must be read again after STARTTLS.
    for (qsizetype i = 1; i < r.lines.size(); ++i) extensions_ << r.lines[i].toUpper();
}

void TSmtpClient::Connect(const TSmtpServer& server) {
    // A connection left over from an earlier Connect is closed first, and any half-read reply is
    // discarded with the buffer.
    Disconnect();
    server_ = server;
    buffer_.clear();
    if (server.host.isEmpty()) throw ESmtpError(QStringLiteral("No mail server is set."));
    socket_ = std::make_unique<QSslSocket>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!server.caFile.isEmpty()) {
        const auto cas = QSslCertificate::fromPath(server.caFile);
        if (cas.isEmpty())
            throw ESmtpError(
                QStringLiteral("The authority file %1 holds no certificate.").arg(server.caFile));
        tls.setCaCertificates(cas);
    }
    socket_->setSslConfiguration(tls);
    socket_->setPeerVerifyName(server.host);
    if (status_) status_(QStringLiteral("Connecting to %1:%2").arg(server.host).arg(server.port));
    // Counted before the attempt, so a connection that fails also counts as opened.
    ++opened_;
    const bool implicitTls = server.port == 465;
    if (implicitTls)
        socket_->connectToHostEncrypted(server.host, server.port);
    else
        socket_->connectToHost(server.host, server.port);
    if (!socket_->waitForConnected(server.timeoutMs))
        Fail(QStringLiteral("The mail server %1 is not reachable: %2")
                 .arg(server.host, socket_->errorString()));
    if (implicitTls && !socket_->waitForEncrypted(server.timeoutMs))
        Fail(QStringLiteral("The mail server's connection could not be secured: %1")
                 .arg(socket_->errorString()));
    // On port 465 the greeting arrives only after the handshake; on other ports it arrives in
    // plain text before STARTTLS.
    const TReply greeting = Read();
    if (status_) status_(greeting.Text());
    Expect(greeting, 220, QStringLiteral("the connection"));
    Hello();
    if (!implicitTls) {
        // Without encryption the login and every address would cross the network readable.
        if (!extensions_.contains(QStringLiteral("STARTTLS")))
            Fail(
                QStringLiteral("The mail server does not offer an encrypted connection "
                               "(STARTTLS): nothing was sent."));
        Expect(Command("STARTTLS"), 220, QStringLiteral("encryption"));
        socket_->startClientEncryption();
        if (!socket_->waitForEncrypted(server.timeoutMs))
            Fail(QStringLiteral("The mail server's connection could not be secured: %1")
                     .arg(socket_->errorString()));
        Hello();
    }
    if (server.login) {
        bool plain = false, login = false;
        for (const QString& e : std::as_const(extensions_))
            if (e.startsWith(QStringLiteral("AUTH"))) {
                // mid(5) skips "AUTH" and the following space or '='; both "AUTH PLAIN LOGIN" and
                // "AUTH=LOGIN" give their method names.
                const QStringList m = e.mid(5).split(u' ', Qt::SkipEmptyParts);
                plain = plain || m.contains(QStringLiteral("PLAIN"));
                login = login || m.contains(QStringLiteral("LOGIN"));
            }
        const QString shown = QStringLiteral("Logging in as %1").arg(server.user);
        if (plain) {
            // The PLAIN token is a NUL byte, the user, another NUL byte and the password,
            // base64-encoded as a whole.
            const QByteArray token =
                (QByteArray(1, '\0') + server.user.toUtf8() + '\0' + server.password.toUtf8())
                    .toBase64();
            Expect(Command("AUTH PLAIN " + token, shown), 235, QStringLiteral("the login"));
        } else if (login) {
            // LOGIN expects a 334 prompt for the user and again for the password, and 235 once
            // both are accepted.
            Expect(Command("AUTH LOGIN", shown), 334, QStringLiteral("the login"));
            Expect(Command(server.user.toUtf8().toBase64()), 334, QStringLiteral("the login"));
            Expect(Command(server.password.toUtf8().toBase64()), 235, QStringLiteral("the login"));
        } else {
            Fail(QStringLiteral("The mail server offers no login this program knows."));
        }
    }
}

QString TSmtpClient::Send(const QString& from, const QString& to, const QByteArray& message,
                          bool notifyDelivery) {
    // Invalid addresses are answered below without talking to the server, so they leave the
    // connection untouched.
    if (!Connected()) throw ESmtpError(QStringLiteral("Not connected to the mail server."));
    if (!PlainAddress(from))
        return QStringLiteral("The sender address \"%1\" is not valid.").arg(from);
    if (!PlainAddress(to)) return QStringLiteral("The address \"%1\" is not valid.").arg(to);
    const auto refused = [this](const TReply& r) {
        // RSET clears the half-built transaction so that the next recipient starts with a clean
        // MAIL FROM.
        Command("RSET");
        return r.Text();
    };
    TReply r = Command("MAIL FROM:<" + from.toLatin1() + ">");
    if (r.code != 250) return refused(r);
    QByteArray rcpt = "RCPT TO:<" + to.toLatin1() + ">";
    if (notifyDelivery && extensions_.contains(QStringLiteral("DSN")))
        rcpt += " NOTIFY=SUCCESS,FAILURE";
    r = Command(rcpt);
    // 251 means the server accepted the recipient but forwards it elsewhere, which is still a
    // success.
    if (r.code != 250 && r.code != 251) return refused(r);
    r = Command("DATA");
    if (r.code != 354) return refused(r);
    // Lines that start with a dot get one more (the server takes it off again).
    QByteArray body = message;
    body.replace("\r\n.", "\r\n..");
    if (body.startsWith('.')) body.prepend('.');
    // The terminating ".\r\n" must start a line of its own, so a missing final CRLF is added
    // first.
    if (!body.endsWith("\r\n")) body += "\r\n";
    socket_->write(body + ".\r\n");
    // The reply is read directly because the body is not a command; a refusal here is returned
    // without RSET.
    r = Read();
    if (status_) status_(r.Text());
    if (r.code != 250) return r.Text();
    return {};
}

void TSmtpClient::Disconnect() {
    if (!socket_) return;
    if (Connected()) {
        try {
            // A failing QUIT is ignored, since the connection is being closed anyway.
            Command("QUIT");
        } catch (const ESmtpError&) {
        }
    }
    // Fail inside Command has already reset the socket, so it is checked again.
    if (socket_) socket_->disconnectFromHost();
    socket_.reset();
}
