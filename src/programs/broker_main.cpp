// tillora-broker: the connection broker service (see data/broker_service.h for the protocol and
// the formats of its files).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include "broker/broker_service.h"
#include "core/core_dumps.h"

// Reads the options into a TBrokerConfig, starts the service and runs the event loop. Argument and
// settings errors end with exit code 2, a service that cannot start ends with 1, and otherwise the
// event loop's result is returned.
int main(int argc, char** argv) {
    // It holds every store's connection string.
    DisableCoreDumps();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tillora-broker"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TILLORA_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Exchanges database certificates for connection strings over HTTP (POST /connect).\n"
        "Listens on 127.0.0.1 unless told otherwise; any other address needs TLS.\n"
        "Options given on the command line override the settings file."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("Settings file (ini, section [Broker])."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption listenOption(
        QStringLiteral("listen"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
        QStringLiteral("ADDR"));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("TCP port (default %1, 0 for any free port).").arg(kDefaultBrokerPort),
        QStringLiteral("N"));
    const QCommandLineOption certificatesOption(
        QStringLiteral("certificates"),
        QStringLiteral("Certificates file: one \"certificate<TAB>connection string\" a line."),
        QStringLiteral("FILE"));
    const QCommandLineOption minVersionOption(
        QStringLiteral("min-version"),
        QStringLiteral("Oldest program version served (older ones get error 5)."),
        QStringLiteral("X.Y.Z"));
    const QCommandLineOption tlsCertificateOption(
        QStringLiteral("tls-certificate"),
        QStringLiteral("PEM certificate (chain) of the service: it then speaks https only."),
        QStringLiteral("FILE"));
    const QCommandLineOption tlsKeyOption(QStringLiteral("tls-key"),
                                          QStringLiteral("PEM private key of that certificate."),
                                          QStringLiteral("FILE"));
    parser.addOptions({configOption, listenOption, portOption, certificatesOption, minVersionOption,
                       tlsCertificateOption, tlsKeyOption});
    // QCommandLineParser::process prints the help or version text, or the error for an unknown
    // option, and ends the process itself, so the code below only sees options that parsed.
    parser.process(app);
    // The broker takes no positional arguments, so any leftover word is an error with exit code 2.
    if (!parser.positionalArguments().isEmpty()) {
        err << "tillora-broker: unexpected argument '" << parser.positionalArguments().first()
            << "' (see --help)\n";
        return 2;
    }

    TBrokerConfig config;
    QString error;
    bool ok = true;
    // The settings file is loaded first so that the command line values set after it override it.
    // Each later setter runs only while ok is still true, so error keeps the message of the first
    // failure.
    if (parser.isSet(configOption)) ok = config.LoadFile(parser.value(configOption), &error);
    if (ok && parser.isSet(listenOption))
        ok = config.SetListenAddress(parser.value(listenOption), &error);
    if (ok && parser.isSet(portOption)) ok = config.SetPort(parser.value(portOption), &error);
    if (ok && parser.isSet(minVersionOption))
        ok = config.SetMinVersion(parser.value(minVersionOption), &error);
    // The file paths are stored as given: nothing in this function checks that they exist or that
    // the TLS certificate and key belong together.
    if (ok && parser.isSet(certificatesOption))
        config.certificatesFile = parser.value(certificatesOption);
    if (parser.isSet(tlsCertificateOption))
        config.tlsCertificateFile = parser.value(tlsCertificateOption);
    if (parser.isSet(tlsKeyOption)) config.tlsKeyFile = parser.value(tlsKeyOption);
    if (!ok) {
        err << "tillora-broker: " << error << "\n";
        return 2;
    }

    TBrokerService service(config);
    // Each log line gets the local time in ISO form and goes to stderr. The stream is made fresh
    // on every call, so the lambda captures nothing.
    service.SetLogSink([](const QString& line) {
        QTextStream log(stderr);
        log << QDateTime::currentDateTime().toString(Qt::ISODate) << " " << line << "\n";
    });
    // A failure to start (for example, a port already taken) gets exit code 1, so scripts can tell
    // it apart from the bad-argument code 2.
    if (!service.Start(&error)) {
        err << "tillora-broker: " << error << "\n";
        return 1;
    }
    // The address is written and flushed before app.exec() blocks, so a caller reading stdout sees
    // the endpoint at once.
    out << "tillora-broker: listening on " << service.EndpointUrl() << "\n";
    out.flush();
    return app.exec();
}
