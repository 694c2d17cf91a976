/*
 * Runs a TLS-capable test server on a background thread, one client session at a time.
 * TThreadStandIn builds the server TLS configuration, listens on a loopback port and reports that
 * port through a promise, so Port() is valid once StartServing returns. TDescriptorServer queues
 * raw descriptors, and the accept loop adopts each one into a QSslSocket before handing it to the
 * subclass's Serve. The SMTP and FTP subclasses record what they receive in public fields, which
 * are guarded by mutex while the thread runs. Tests call Stop, which joins the thread, before they
 * read those fields.
 */
#pragma once

// Loopback stand-ins for the mail and upload servers: an SMTP server that offers STARTTLS and
// an FTP server with explicit TLS and passive data connections. Each serves on a thread of its
// own with blocking sockets, so the client under test may block the test's thread.

#include <QFile>
#include <QHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "support/test_tls.h"

// A server that hands its sockets over as descriptors, for QSslSocket.
class TDescriptorServer : public QTcpServer {
public:
    // Descriptors wait here until a caller takes them: the accept loop empties the whole list, and
    // the FTP data path takes the first entry.
    QList<qintptr> pending;

protected:
    // Keeping the bare descriptor, rather than the QTcpSocket that QTcpServer would otherwise
    // create, lets a QSslSocket adopt it with setSocketDescriptor.
    void incomingConnection(qintptr fd) override { pending << fd; }
};

class TThreadStandIn {
public:
    // Joins the serving thread before the object goes away, because the thread's lambda captures
    // this.
    virtual ~TThreadStandIn() { Stop(); }
    quint16 Port() const { return port_; }
    // Filled by StartServing from MakeTestTls; tests pass certs.ca to the client as its CA file.
    TTestTls certs;

    // The loop checks stop_ between 50 ms accept waits, and ReadLine checks it before each read
    // wait, so join returns once the current session ends. A second call does nothing because the
    // thread is no longer joinable.
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

protected:
    // Returns false when MakeTestTls yields no CA path, or when listening failed and the thread
    // reported port 0. ready.get() blocks until the thread has listened, which also keeps the
    // captured promise alive for as long as the thread uses it.
    bool StartServing(const QTemporaryDir& dir) {
        certs = MakeTestTls(dir);
        if (certs.ca.isEmpty()) return false;
        std::promise<quint16> port;
        auto ready = port.get_future();
        thread_ = std::thread([this, &port] {
            // The configuration is built on the serving thread and reused for control connections
            // and FTP data connections.
            tls_ = QSslConfiguration::defaultConfiguration();
            tls_.setLocalCertificateChain(QSslCertificate::fromPath(certs.certificate));
            QFile key(certs.key);
            key.open(QIODevice::ReadOnly);
            tls_.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
            // VerifyNone means the server never asks the client for a certificate.
            tls_.setPeerVerifyMode(QSslSocket::VerifyNone);
            TDescriptorServer server;
            // Port 0 marks a failed listen; the loop then only idles until Stop.
            port.set_value(server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0);
            while (!stop_) {
                // The 50 ms timeout bounds how long Stop waits while no client is connected.
                if (!server.waitForNewConnection(50)) continue;
                // Taking the whole list first means connections that arrive during a session are
                // served one after another in later rounds, never at the same time.
                for (qintptr fd : std::exchange(server.pending, {})) {
                    QSslSocket s;
                    s.setSslConfiguration(tls_);
                    if (!s.setSocketDescriptor(fd)) continue;
                    // connections counts adopted sockets; sessionsDone rises only after the socket
                    // is closed, so a test can tell that Serve has finished.
                    ++connections;
                    Serve(s);
                    s.disconnectFromHost();
                    // Waits up to 2 s for the close to complete when disconnectFromHost did not
                    // close the socket at once.
                    if (s.state() != QAbstractSocket::UnconnectedState) s.waitForDisconnected(2000);
                    ++sessionsDone;
                }
            }
        });
        port_ = ready.get();
        return port_ != 0;
    }

    // Reads one line (without CR LF); empty on a closed connection or a long silence.
    bool ReadLine(QSslSocket& s, QByteArray& line) {
        while (!s.canReadLine()) {
            if (stop_ || s.state() != QAbstractSocket::ConnectedState) return false;
            // The second canReadLine catches a line that arrived just as the wait timed out.
            if (!s.waitForReadyRead(5000) && !s.canReadLine()) return false;
        }
        line = s.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        return true;
    }
    // Appends only the final CRLF; callers join multi-line replies with CRLF themselves.
    static void Say(QSslSocket& s, const QByteArray& text) {
        s.write(text + "\r\n");
        s.waitForBytesWritten(5000);
    }
    // Upgrades the existing connection in server mode with a 10 s handshake limit; callers end the
    // session when it fails.
    bool Secure(QSslSocket& s) {
        s.startServerEncryption();
        return s.waitForEncrypted(10000);
    }

    // Handles one session on the serving thread; returning closes the connection.
    virtual void Serve(QSslSocket& s) = 0;
    QSslConfiguration tls_;

public:
    std::atomic<int> connections{0};
    std::atomic<int> sessionsDone{0};
    // Guards the subclasses' recorded fields between the serving thread and the test.
    std::mutex mutex;

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    quint16 port_ = 0;
};

// Accepts any AUTH and any sender, and refuses only the recipients listed in refused.
class TSmtpStandIn : public TThreadStandIn {
public:
    // One entry per DATA command: the last MAIL and RCPT addresses, the unstuffed body, and
    // whether the session was encrypted at that point.
    struct TMail {
        QByteArray from, to, data;
        bool encrypted = false;
    };
    QList<TMail> mails;
    QList<QByteArray> refused;  // addresses answered with 550
    QByteArray login;           // the decoded AUTH PLAIN token
    bool offerStartTls = true;
    // Every received line, with AUTH lines stored as just "AUTH" so the credentials are not kept.
    QList<QByteArray> commands;

    bool Start(const QTemporaryDir& dir) { return StartServing(dir); }

protected:
    void Serve(QSslSocket& s) override {
        Say(s, "220 stand-in ESMTP");
        QByteArray line, from, to;
        while (ReadLine(s, line)) {
            // Only four characters are compared, which is why STARTTLS is matched against the
            // whole line below.
            const QByteArray verb = line.left(4).toUpper();
            {
                std::lock_guard lock(mutex);
                commands << (verb == "AUTH" ? QByteArray("AUTH") : line);
            }
            if (verb == "EHLO") {
                QByteArray answer = "250-stand-in\r\n";
                // STARTTLS is advertised only before the upgrade, so the EHLO a client sends after
                // TLS no longer lists it.
                if (offerStartTls && !s.isEncrypted()) answer += "250-STARTTLS\r\n";
                answer += "250-AUTH PLAIN LOGIN\r\n250 DSN";
                Say(s, answer);
            } else if (line.toUpper() == "STARTTLS") {
                Say(s, "220 go ahead");
                if (!Secure(s)) return;
            } else if (verb == "AUTH") {
                std::lock_guard lock(mutex);
                // mid(11) skips "AUTH PLAIN " and keeps the initial response, so only AUTH PLAIN
                // with an inline token is decoded.
                login = QByteArray::fromBase64(line.mid(11));
                Say(s, "235 accepted");
            } else if (verb == "MAIL") {
                // Takes the text between the first '<' and the next '>', e.g. "MAIL FROM:<a@b>
                // SIZE=9" gives "a@b".
                from = line.mid(line.indexOf('<') + 1).split('>')[0];
                Say(s, "250 ok");
            } else if (verb == "RCPT") {
                // Only the latest RCPT address is kept, and a refused address is kept as well.
                to = line.mid(line.indexOf('<') + 1).split('>')[0];
                std::lock_guard lock(mutex);
                Say(s, refused.contains(to) ? "550 5.1.1 no such mailbox" : "250 ok");
            } else if (verb == "DATA") {
                Say(s, "354 go on");
                QByteArray data, l;
                // Reads up to the lone "." line and removes dot-stuffing, so "..x" is stored as
                // ".x"; lines are rejoined with CRLF.
                while (ReadLine(s, l) && l != ".")
                    data += (l.startsWith("..") ? l.mid(1) : l) + "\r\n";
                {
                    std::lock_guard lock(mutex);
                    mails.append({from, to, data, s.isEncrypted()});
                }
                Say(s, "250 queued");
            } else if (verb == "RSET") {
                Say(s, "250 ok");
            } else if (verb == "QUIT") {
                Say(s, "221 bye");
                return;
            } else {
                Say(s, "502 not here");
            }
        }
    }
};

// Requires AUTH before USER, compares only the password, and stores each STOR upload under its
// argument.
class TFtpsStandIn : public TThreadStandIn {
public:
    QHash<QByteArray, QByteArray> files;  // path as stored -> content
    QByteArray password = "secret";
    QList<QByteArray> commands;  // PASS shown as "PASS"
    // Whether the most recent STOR data connection was encrypted.
    bool dataEncrypted = false;

    bool Start(const QTemporaryDir& dir) { return StartServing(dir); }

protected:
    void Serve(QSslSocket& s) override {
        Say(s, "220 stand-in FTP");
        QByteArray line;
        // Login, the PROT level and the passive listener last for one control session only.
        bool loggedIn = false, protect = false;
        std::unique_ptr<TDescriptorServer> passive;
        while (ReadLine(s, line)) {
            // The verb is the text before the first space and arg the rest, e.g. "STOR
            // daily/a.csv" gives "STOR" and "daily/a.csv"; a line with no space gives an empty
            // arg.
            const QByteArray verb = line.split(' ')[0].toUpper();
            const QByteArray arg = line.mid(verb.size() + 1);
            {
                std::lock_guard lock(mutex);
                commands << (verb == "PASS" ? QByteArray("PASS") : line);
            }
            if (verb == "AUTH") {
                Say(s, "234 go ahead");
                if (!Secure(s)) return;
            } else if (verb == "USER") {
                Say(s, s.isEncrypted() ? "331 password please" : "530 encrypt first");
            } else if (verb == "PASS") {
                loggedIn = arg == password;
                Say(s, loggedIn ? "230 welcome" : "530 login incorrect");
            } else if (verb == "PBSZ") {
                Say(s, "200 ok");
            } else if (verb == "PROT") {
                // PROT P turns on TLS for later data connections, and any other level turns it
                // off.
                protect = arg.toUpper() == "P";
                Say(s, "200 ok");
            } else if (verb == "PWD") {
                Say(s, "257 \"/\"");
            } else if (verb == "TYPE") {
                Say(s, "200 ok");
            } else if (verb == "EPSV" || verb == "PASV") {
                // A new listener replaces any earlier one; the OS picks its port.
                passive = std::make_unique<TDescriptorServer>();
                passive->listen(QHostAddress::LocalHost);
                const quint16 p = passive->serverPort();
                if (verb == "EPSV")
                    Say(s,
                        "229 Entering Extended Passive Mode (|||" + QByteArray::number(p) + "|)");
                else
                    Say(s, "227 Entering Passive Mode (127,0,0,1," + QByteArray::number(p / 256) +
                               "," + QByteArray::number(p % 256) + ")");
            } else if (verb == "STOR") {
                // STOR needs a successful PASS and a prior EPSV or PASV.
                if (!loggedIn || !passive) {
                    Say(s, "530 not logged in");
                    continue;
                }
                Say(s, "150 send it");
                // Waits up to 10 s for the client to open the data connection.
                if (!passive->waitForNewConnection(10000) || passive->pending.isEmpty()) {
                    Say(s, "425 no data connection");
                    continue;
                }
                QSslSocket d;
                d.setSslConfiguration(tls_);
                d.setSocketDescriptor(passive->pending.takeFirst());
                // With PROT P the data connection handshakes as the server; otherwise it stays
                // plain.
                if (protect && !Secure(d)) {
                    Say(s, "425 data connection not secured");
                    continue;
                }
                const bool encrypted = d.isEncrypted();
                QByteArray content;
                // Reads until the client closes the data connection; a 5 s silence while still
                // connected also ends the upload.
                while (d.state() == QAbstractSocket::ConnectedState) {
                    if (d.waitForReadyRead(5000))
                        content += d.readAll();
                    else if (d.state() == QAbstractSocket::ConnectedState)
                        break;
                }
                // Picks up any bytes still buffered when the close was detected.
                content += d.readAll();
                {
                    std::lock_guard lock(mutex);
                    files[arg] = content;
                    dataEncrypted = encrypted;
                }
                // Each upload uses up the listener, so the next STOR needs a new EPSV or PASV.
                passive.reset();
                Say(s, "226 stored");
            } else if (verb == "QUIT") {
                Say(s, "221 bye");
                return;
            } else {
                Say(s, "502 not here");
            }
        }
    }
};
