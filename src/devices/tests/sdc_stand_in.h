/*
 * An HTTPS server for tests. Each accepted connection is wrapped in a QSslSocket using tls, and
 * every decrypted byte is appended to received. Once the headers and Content-Length bytes of body
 * are in, it answers 200 with answer and closes. received is shared by every connection and never
 * cleared.
 */
#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>

// HTTPS on 127.0.0.1: records what each request carried after the handshake and answers 200
// with a fixed body.
class TSdcStandIn : public QTcpServer {
public:
    QSslConfiguration tls;
    QByteArray received;  // every byte that arrived decrypted
    QByteArray answer = R"({"Journal":"FISCAL RECEIPT"})";

protected:
    void incomingConnection(qintptr fd) override {
        auto* s = new QSslSocket(this);
        s->setSslConfiguration(tls);
        if (!s->setSocketDescriptor(fd)) return;
        connect(s, &QSslSocket::readyRead, this, [this, s] {
            received += s->readAll();
            const int end = received.indexOf("\r\n\r\n");
            if (end < 0) return;
            const int lengthAt = received.toLower().indexOf("content-length:");
            const int length =
                lengthAt < 0 ? 0 : received.mid(lengthAt + 15, 12).trimmed().split('\r')[0].toInt();
            if (received.size() < end + 4 + length) return;
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
            s->disconnectFromHost();
        });
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        s->startServerEncryption();
    }
};
