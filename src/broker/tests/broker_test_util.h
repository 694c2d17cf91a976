#pragma once

// Helpers for the broker tests: the broker and the fake peers run on the test's thread and
// event loop, while the blocking client (libcurl, or a raw socket) runs on a thread of its own.

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "support/run_while_serving.h"

// Sends request bytes to a loopback port and returns all that comes back until the peer
// closes (or timeoutMs passes). Blocking: call it through RunWhileServing.
inline QByteArray RawExchange(quint16 port, const QByteArray& request, int timeoutMs = 5000) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs)) return "(no connection)";
    socket.write(request);
    socket.waitForBytesWritten(timeoutMs);
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (socket.waitForReadyRead(50)) got += socket.readAll();
        if (socket.state() == QAbstractSocket::UnconnectedState) break;
    }
    return got + socket.readAll();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}
