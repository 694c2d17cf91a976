#pragma once

#include <optional>

#include "app/till_root.h"
#include "web/int_server.h"

// The report web server in the till: it listens from the start of the program (the first login
// dialog) until the program ends while the preference "Use Web Server" is on, with the settings
// of the section "WebServer". It reads the store's database on a connection of its own, from
// the moment the till has first connected to it; logging off and on again leaves it running
// and the browsers logged in.
class TWebModule : public ITillModule {
public:
    void LoggingIn(TTillRoot& root) override { Apply(root); }
    void LoggedIn(TTillRoot& root) override { Apply(root); }
    void SettingsChanged(TTillRoot& root) override { Apply(root); }

private:
    void Apply(TTillRoot& root);
    TReportWebServer server_;
    TDbParams database_;  // the database the till connected to last (none before)
    std::optional<TWebServerConfig> refused_;  // the configuration that could not listen
};
