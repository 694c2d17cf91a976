#pragma once

// An HTTPS server on 127.0.0.1 for tests of clients: a certificate signed by a test authority
// (MakeTestTls), each request read whole and recorded, answered from a queue. It runs on the
// test's event loop, so the client must run on another thread or spin that loop while it waits.

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

#include "support/test_tls.h"

class THttpsStandIn : public QTcpServer {
public:
    struct TAnswer {
        int status = 200;  // 0: the request is read and never answered
        QByteArray body;
    };
    TTestTls certs;
    QList<QByteArray> requests;  // the bodies of the requests read whole
    QByteArray received;         // every byte that arrived, decrypted
    QList<TAnswer> answers;      // in order; the last one repeats

    // Makes the certificates in dir and listens; false (the test skips) without the openssl
    // command.
    bool Start(const QTemporaryDir& dir) {
        certs = MakeTestTls(dir);
        if (certs.ca.isEmpty()) return false;
        tls_ = QSslConfiguration::defaultConfiguration();
        tls_.setLocalCertificateChain(QSslCertificate::fromPath(certs.certificate));
        QFile key(certs.key);
        if (!key.open(QIODevice::ReadOnly)) return false;
        tls_.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        tls_.setPeerVerifyMode(QSslSocket::VerifyNone);
        return listen(QHostAddress::LocalHost);
    }
    QString Url(const QString& path = QStringLiteral("/")) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

protected:
    void incomingConnection(qintptr fd) override {
        auto* s = new QSslSocket(this);
        s->setSslConfiguration(tls_);
        if (!s->setSocketDescriptor(fd)) return;
        auto buffer = std::make_shared<QByteArray>();
        connect(s, &QSslSocket::readyRead, this, [this, s, buffer] {
            const QByteArray data = s->readAll();
            *buffer += data;
            received += data;
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            const int at = buffer->toLower().indexOf("content-length:");
            const int length =
                at < 0 ? 0 : buffer->mid(at + 15, 12).trimmed().split('\r')[0].toInt();
            if (buffer->size() < end + 4 + length) return;
            requests << buffer->mid(end + 4, length);
            buffer->clear();
            const TAnswer a = answers.size() > 1 ? answers.takeFirst() : answers.value(0);
            if (a.status == 0) return;
            s->write("HTTP/1.1 " + QByteArray::number(a.status) +
                     " X\r\nContent-Type: text/xml\r\nContent-Length: " +
                     QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body);
            s->disconnectFromHost();
        });
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        s->startServerEncryption();
    }

private:
    QSslConfiguration tls_;
};
