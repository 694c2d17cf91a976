#pragma once

// The report web server of the till: the pages of the HTML reports for a browser that has
// logged in with a worker who may see reports, with the date form and its "ForDate" cookie.
//
// TIntServer builds every page on a database connection of its own, opened in the server's
// thread; TReportWebServer runs it on a thread of its own, so that neither reading requests
// nor building pages ever waits on the till's window thread, and the till's sales never wait on
// a page.

#include <QDateTime>
#include <QHash>
#include <QThread>
#include <functional>
#include <memory>

#include "data/fb_database.h"
#include "reports/html_reports.h"
#include "web/web_server.h"

class SettingsStore;

// Everything the server needs, as plain values that can cross to its thread.
struct TIntServerSetup {
    TWebServerConfig config;
    TDbParams database;
    THtmlReportFormat format;
};

// The server's settings from the section "WebServer" of the settings store: "Listen" (address,
// 127.0.0.1 by default), "Port" (8000), "CertificateFile" and "KeyFile" (PEM; both or none).
TWebServerConfig ReadWebServerConfig(const SettingsStore& store);

class TIntServer : public TWebServer {
    Q_OBJECT
public:
    explicit TIntServer(TIntServerSetup setup, QObject* parent = nullptr);
    ~TIntServer() override;

    static constexpr const char* kSessionCookie = "TilloraSession";
    // A session ends after this long without a request, and in any case after kSessionMaxAge.
    static constexpr int kSessionIdleSecs = 30 * 60;
    static constexpr int kSessionMaxAgeSecs = 12 * 60 * 60;

protected:
    void HandleRequest(const TWebRequest& request, TWebResponse& response) override;

private:
    struct TSession {
        int workerId = 0;
        QDateTime created;
        QDateTime lastUse;
    };
    TFbConnection& Co();
    // The worker of the session cookie, while the session lasts; 0 when none.
    int SessionWorker(const TWebRequest& request);
    void LoginPage(const TWebRequest& request, TWebResponse& response, const QString& message);
    void Login(const TWebRequest& request, TWebResponse& response);
    void Logout(const TWebRequest& request, TWebResponse& response);
    void ReportPage(const TWebRequest& request, TWebResponse& response);
    // The worker whose login and password these are and who may see reports; 0 when none.
    int CheckWorker(const QString& login, const QString& password);

    TIntServerSetup setup_;
    std::unique_ptr<TFbConnection> co_;
    QHash<QByteArray, TSession> sessions_;
};

// Runs a TIntServer on a thread of its own.
class TReportWebServer {
public:
    TReportWebServer() = default;
    ~TReportWebServer();
    TReportWebServer(const TReportWebServer&) = delete;
    TReportWebServer& operator=(const TReportWebServer&) = delete;

    // Starts (or restarts) the server; false with *error when it cannot listen.
    bool Start(const TIntServerSetup& setup, QString* error);
    void Stop();
    quint16 Port() const { return port_; }
    const TIntServerSetup* Setup() const { return server_ ? &setup_ : nullptr; }

private:
    std::unique_ptr<QThread> thread_;
    TIntServer* server_ = nullptr;  // lives in thread_
    TIntServerSetup setup_;
    quint16 port_ = 0;
};
