#pragma once

#include "app/till_root.h"
#include "web/int_server.h"

// The report web server in the till: it runs while a worker is logged in and the preference
// "Use Web Server" is on, with the settings of the section "WebServer", and reads the store's
// database on a connection of its own.
class TWebModule : public ITillModule {
public:
    void LoggedIn(TTillRoot& root) override { Apply(root); }
    void SettingsChanged(TTillRoot& root) override { Apply(root); }
    void LoggingOff(TTillRoot&) override { server_.Stop(); }

private:
    void Apply(TTillRoot& root);
    TReportWebServer server_;
};
