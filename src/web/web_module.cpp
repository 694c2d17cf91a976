#include "web/web_module.h"

#include <QLoggingCategory>

#include "core/log.h"

namespace {

// The server's setup from the till's settings; the database is set by the caller.
TIntServerSetup WebServerSetupOf(TTillRoot& root) {
    TIntServerSetup setup;
    setup.config = ReadWebServerConfig(root.Settings());
    setup.format = {ReportFormatsOf(root.Program(), root.Prefs())};
    return setup;
}

}  // namespace

void TWebModule::Apply(TTillRoot& root) {
    if (!root.Prefs().UseWebServer) {
        server_.Stop();
        return;
    }
    if (root.Co().IsOpen()) database_ = root.Co().Params();
    TIntServerSetup setup = WebServerSetupOf(root);
    setup.database = database_;
    if (const TIntServerSetup* running = server_.Setup()) {
        if (running->config == setup.config &&
            running->format.invQtyFormat == setup.format.invQtyFormat &&
            FormatMoney(1234.5, running->format.currency) ==
                FormatMoney(1234.5, setup.format.currency)) {
            // Running as configured: at most the database is new (the first login).
            if (!SameDatabase(running->database, setup.database))
                server_.SetDatabase(setup.database);
            return;
        }
    }
    // A configuration that could not listen is told once, not at every login.
    if (!server_.Setup() && refused_ && *refused_ == setup.config) return;
    QString error;
    refused_.reset();
    if (!server_.Start(setup, &error)) {
        refused_ = setup.config;
        qCWarning(lcWeb) << "report web server not started:" << error;
        root.Prompts().ShowMessageDialog(
            QStringLiteral("The report web server did not start: %1").arg(error),
            TMsgDlgType::Warning, TMsgDlgButtons::OK);
    }
}
