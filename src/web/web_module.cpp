#include "web/web_module.h"

#include <QLoggingCategory>

#include "core/log.h"

namespace {

// The server's setup from the till's settings and the database it is logged in to.
TIntServerSetup WebServerSetupOf(TTillRoot& root) {
    TIntServerSetup setup;
    setup.config = ReadWebServerConfig(root.Settings());
    setup.database = root.Co().Params();
    setup.format = {ReportFormatsOf(root.Program(), root.Prefs())};
    return setup;
}

}  // namespace

void TWebModule::Apply(TTillRoot& root) {
    if (!root.Prefs().UseWebServer || !root.Session().LoggedIn() || !root.Co().IsOpen()) {
        server_.Stop();
        return;
    }
    const TIntServerSetup setup = WebServerSetupOf(root);
    if (const TIntServerSetup* running = server_.Setup()) {
        if (running->config == setup.config &&
            running->database.AttachString() == setup.database.AttachString() &&
            running->database.user == setup.database.user &&
            running->format.invQtyFormat == setup.format.invQtyFormat &&
            FormatMoney(1234.5, running->format.currency) ==
                FormatMoney(1234.5, setup.format.currency))
            return;
    }
    QString error;
    if (!server_.Start(setup, &error)) {
        qCWarning(lcWeb) << "report web server not started:" << error;
        root.Prompts().ShowMessageDialog(
            QStringLiteral("The report web server did not start: %1").arg(error),
            TMsgDlgType::Warning, TMsgDlgButtons::OK);
    }
}
