#pragma once

// The report web server of the till: the pages of the HTML reports for a browser that has
// logged in with a worker who may see reports, with the date form and its "ForDate" cookie.
//
// Logins: every refused login from an address, and for a login name, holds back the next
// answers to that address and for that name (doubling from failureDelayMs up to
// maxFailureDelayMs, forgotten after a login that succeeds or a quiet quarter of an hour), and a
// login name that does not exist costs the same password check as one that does. A session
// holds while its worker exists, keeps the password the session was opened with and may still
// see reports: every request checks it again.
//
// Until the till has connected to its database the server has none: it answers every page with
// 503 and a line saying so, and takes the database as soon as it is given (SetDatabase).
//
// TIntServer checks logins and sessions on a database connection of its own, opened in the
// server's thread, and builds each report page on one of the server's page workers, with a
// connection of that page's own (kept for the next page) that reads in a read-only transaction:
// a slow page holds up neither the other pages nor the logins. TReportWebServer runs the server
// on a thread of its own, so that neither reading requests nor building pages ever waits on the
// till's window thread, and the till's sales never wait on a page.

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

#include "data/fb_database.h"
#include "reports/html_reports.h"
#include "web/web_server.h"

class SettingsStore;
class TPageConnections;

// Everything the server needs, as plain values that can cross to its thread.
struct TIntServerSetup {
    TWebServerConfig config;
    TDbParams database;  // no database path: none yet
    THtmlReportFormat format;
    int failureDelayMs = 250;
    int maxFailureDelayMs = 8000;
};

// Whether two sets of database parameters name the same database as the same user.
bool SameDatabase(const TDbParams& a, const TDbParams& b);

// The server's settings from the section "WebServer" of the settings store: "Listen" (address,
// 127.0.0.1 by default), "Port" (8000), "CertificateFile" and "KeyFile" (PEM; both or none),
// "MaxConnectionsPerAddress" (16; more behind a proxy, whose connections share one address).
TWebServerConfig ReadWebServerConfig(const SettingsStore& store);

class TIntServer : public TWebServer {
    Q_OBJECT
public:
    explicit TIntServer(TIntServerSetup setup, QObject* parent = nullptr);
    ~TIntServer() override;

    // The database the pages are read from. Another database than before ends every session.
    void SetDatabase(const TDbParams& database);

    static constexpr const char* kSessionCookie = "TilloraSession";
    // A session ends after this long without a request, and in any case after kSessionMaxAge.
    static constexpr int kSessionIdleSecs = 30 * 60;
    static constexpr int kSessionMaxAgeSecs = 12 * 60 * 60;

protected:
    void HandleRequest(const TWebRequest& request, TWebResponse& response) override;

private:
    struct TSession {
        int workerId = 0;
        QByteArray passwordTag;  // a digest of the stored password the session was opened with
        QDateTime created;
        QDateTime lastUse;
    };
    struct TFailures {
        int count = 0;
        qint64 lastMs = 0;  // steady clock of the last refused login
    };
    // A worker as the database has them now.
    struct TWorkerNow {
        int workerId = 0;
        QString login;
        QString storedPassword;
        bool maySeeReports = false;
    };
    TFbConnection& Co();
    // The worker of the session cookie, while the session lasts and the worker may still see
    // reports with the same password; 0 when none (the session is then ended).
    int SessionWorker(const TWebRequest& request);
    int FailureDelayMs(const QHash<QString, TFailures>& table, const QString& key) const;
    void Refused(QHash<QString, TFailures>& table, const QString& key);
    void LoginPage(const TWebRequest& request, TWebResponse& response, const QString& message);
    void Login(const TWebRequest& request, TWebResponse& response);
    void Logout(const TWebRequest& request, TWebResponse& response);
    void ReportPage(const TWebRequest& request, TWebResponse& response);
    // The worker whose login and password these are and who may see reports; none when there is
    // no such worker.
    std::optional<TWorkerNow> CheckWorker(const QString& login, const QString& password);
    std::optional<TWorkerNow> ReadWorker(int workerId);
    static TWorkerNow WorkerOf(const TQuery& q);

    TIntServerSetup setup_;
    std::unique_ptr<TFbConnection> co_;
    std::shared_ptr<TPageConnections> pages_;  // shared with the pages being built
    QHash<QByteArray, TSession> sessions_;
    QHash<QString, TFailures> addressFailures_;
    QHash<QString, TFailures> loginFailures_;
    QElapsedTimer clock_;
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
    // Hands the running server the database to read (its sessions go on when it is the same).
    void SetDatabase(const TDbParams& database);
    quint16 Port() const { return port_; }
    const TIntServerSetup* Setup() const { return server_ ? &setup_ : nullptr; }

private:
    std::unique_ptr<QThread> thread_;
    TIntServer* server_ = nullptr;  // lives in thread_
    TIntServerSetup setup_;
    quint16 port_ = 0;
};
