#pragma once

// A test certificate authority and a certificate it signed for 127.0.0.1, made with the
// openssl command, for TLS servers on loopback in tests.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct TTestTls {
    QString ca, certificate, key;
};

// The files in dir; empty paths (the test skips) when the openssl command is not there.
inline TTestTls MakeTestTls(const QTemporaryDir& dir) {
    const QString ca = dir.filePath(QStringLiteral("ca.pem"));
    const QString caKey = dir.filePath(QStringLiteral("ca.key"));
    const QString cert = dir.filePath(QStringLiteral("server.pem"));
    const QString key = dir.filePath(QStringLiteral("server.key"));
    const QString csr = dir.filePath(QStringLiteral("server.csr"));
    const QString ext = dir.filePath(QStringLiteral("ext.cnf"));
    QFile f(ext);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write("subjectAltName=IP:127.0.0.1\n");
    f.close();
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", caKey, "-out", ca, "-days", "2", "-subj", "/CN=Tillora Test Authority"},
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         key, "-out", csr, "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out", cert,
         "-days", "2", "-extfile", ext},
    };
    for (const QStringList& args : steps) {
        QProcess p;
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            return {};
    }
    return {ca, cert, key};
}
