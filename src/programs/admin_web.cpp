/*
 * Runs the report web server for "web serve DATABASE". Serve builds the server setup from the
 * stored web configuration, the database parameters and the report formats, and lets --listen and
 * --port override the address and port. It opens the database once as a check, then starts the
 * server and prints its URL. It then runs the Qt event loop until the loop quits, with stop
 * signals set to end the loop, and stops the server.
 */
#include <QCoreApplication>
#include <QProcessEnvironment>

#include "data/admin_args.h"
#include "programs/admin.h"
#include "web/int_server.h"

namespace {

int Fail(QTextStream& err, int code, const QString& message) {
    err << "tillora-admin: web " << message << "\n";
    err.flush();
    return code;
}

// "web serve DATABASE [--listen ADDRESS] [--port N] [--config FILE]": the till's report web
// server on a back-office machine, until interrupted.
int Serve(const QStringList& words, QTextStream& out, QTextStream& err) {
    QString error;
    const auto a =
        ParseAdminArgs(words,
                       QSet<QString>{QStringLiteral("--listen"), QStringLiteral("--port"),
                                     QStringLiteral("--config")} +
                           kAdminLoginOptions,
                       {}, &error);
    if (!a) return Fail(err, 2, QStringLiteral("serve: ") + error);
    if (a->positional.size() != 1) return Fail(err, 2, QStringLiteral("serve: takes DATABASE"));
    const auto params =
        AdminDatabaseParams(*a, a->positional[0], QProcessEnvironment::systemEnvironment(), &error);
    if (!params) return Fail(err, 2, QStringLiteral("serve: ") + error);

    TAdminSettings settings;
    if (!LoadAdminSettings(*a, settings, &error))
        return Fail(err, 1, QStringLiteral("serve: ") + error);
    TIntServerSetup setup;
    setup.config = ReadWebServerConfig(settings.store);
    setup.database = *params;
    setup.format = {ReportFormatsOf(settings.program, settings.prefs)};
    if (const auto listen = a->Value(QStringLiteral("--listen"))) {
        setup.config.address = QHostAddress(*listen);
        // An address that QHostAddress cannot parse is null and is refused.
        if (setup.config.address.isNull())
            return Fail(err, 2, QStringLiteral("serve: '%1' is not an address").arg(*listen));
    }
    if (const auto port = a->Value(QStringLiteral("--port"))) {
        bool ok = false;
        const int n = port->toInt(&ok);
        // Any value from 0 to 65535 is accepted; the URL below shows server.Port(), not the
        // configured number.
        if (!ok || n < 0 || n > 65535)
            return Fail(err, 2, QStringLiteral("serve: '%1' is not a port").arg(*port));
        setup.config.port = static_cast<quint16>(n);
    }
    // The database is checked before the server says it is ready.
    try {
        // The probe connection closes at the end of the try block; the server is given only the
        // parameters.
        TFbConnection probe;
        probe.Open(*params);
    } catch (const EDatabaseError& e) {
        return Fail(
            err, 1,
            QStringLiteral("serve: %1: %2").arg(params->AttachString(), e.Message().simplified()));
    }
    TReportWebServer server;
    if (!server.Start(setup, &error)) return Fail(err, 1, QStringLiteral("serve: ") + error);
    out << "serving the reports on " << (setup.config.UsesTls() ? "https" : "http") << "://"
        << setup.config.address.toString() << ":" << server.Port() << "/\n";
    out.flush();

    // Stop signals are set to quit the event loop before the loop starts, so server.Stop runs
    // after a stop signal that arrives in time.
    EndLoopOnStopSignals();
    QCoreApplication::exec();
    server.Stop();
    return 0;
}

}  // namespace

int AdminWeb(const QStringList& args, QTextStream& out, QTextStream& err) {
    // serve is the only command here; the words after it go to Serve.
    if (args.isEmpty() || args[0] != u"serve")
        return Fail(err, 2, QStringLiteral("takes the command serve"));
    return Serve(args.mid(1), out, err);
}
