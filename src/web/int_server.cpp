/*
 * Answers each browser request through HandleRequest, which sends it to the login form, the login
 * check, the logout or, with a valid session cookie, a report page. Logins and session checks read
 * the Worker table on the server's own connection, which is opened when first needed. The session
 * table and the two failure tables live in the server object; the deferred page function captures
 * copies of what it needs instead of these tables. A report page is built later by that deferred
 * function, which takes a connection from the shared TPageConnections pool and gives it back
 * afterwards. TReportWebServer creates the server, moves it to a thread of its own and makes every
 * call to it, deletion included, a blocking queued call on that thread.
 */
#include "web/int_server.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <algorithm>
#include <mutex>
#include <vector>

#include "app/login_flow.h"
#include "app/permissions.h"
#include "core/password_hash.h"
#include "reports/html_template.h"
#include "settings/settings_store.h"

#include "core/log.h"

namespace {

// The page has two placeholders: {$message} receives ready-made, already escaped HTML through
// SetVar, and {$login} is filled through SetText.
const QString kLoginPage = QStringLiteral(
    "<html><head><meta charset=\"utf-8\"><title>Tillora</title><style>"
    "body {font-family: sans-serif; margin: 2em;} form {max-width: 20em;} "
    "label, input {display: block; width: 100%; margin-bottom: 0.6em; font-size: 1.1em;} "
    "p.error {color: #a00000;}</style></head><body><h1>Tillora</h1>{$message}"
    "<form method=\"post\" action=\"/login\">"
    "<label for=\"login\">User name</label><input id=\"login\" name=\"login\" type=\"text\" "
    "autocomplete=\"username\" value=\"{$login}\" autofocus>"
    "<label for=\"password\">Password</label><input id=\"password\" name=\"password\" "
    "type=\"password\" autocomplete=\"current-password\">"
    "<input type=\"submit\" value=\"Log In\"></form></body></html>");

// HttpOnly keeps the cookie from page scripts and SameSite=Strict keeps it off requests started by
// other sites. Secure is added only when the request is marked secure, so a plain-HTTP setup still
// gets its cookies back. Without Path the browser derives the cookie's path from the request URL.
QByteArray CookieAttributes(const TWebRequest& request, bool withPath) {
    QByteArray a = withPath ? "Path=/; HttpOnly; SameSite=Strict" : "HttpOnly; SameSite=Strict";
    if (request.secure) a += "; Secure";
    return a;
}

// Refused logins are remembered this long, for this many addresses and names at most.
constexpr qint64 kFailureMemoryMs = 15 * 60 * 1000;
// The limit applies to each of the two failure tables on its own.
constexpr int kMaxFailureEntries = 4096;

// What a session keeps of the stored password: enough to see that it changed.
QByteArray PasswordTag(const QString& stored) {
    // The digest is only compared for equality: a new stored password gives another digest, and
    // SessionWorker then ends the session.
    return QCryptographicHash::hash(stored.toUtf8(), QCryptographicHash::Sha256);
}

// A 303 makes the browser follow with a GET, so reloading after a login POST does not send the
// form again; the body link serves clients that do not follow.
void Redirect(TWebResponse& response, const QByteArray& location) {
    response.status = 303;
    AddHeader(response, "Location", location);
    response.content = QStringLiteral("<html><body><a href=\"%1\">%1</a></body></html>")
                           .arg(QString::fromLatin1(location));
}

}  // namespace

TWebServerConfig ReadWebServerConfig(const SettingsStore& store) {
    const QString section = QStringLiteral("WebServer");
    TWebServerConfig c;
    const QString listen =
        store.ReadString(section, QStringLiteral("Listen"), QStringLiteral("127.0.0.1")).trimmed();
    c.address = QHostAddress(listen);
    const int port = store.ReadInteger(section, QStringLiteral("Port"), 8000);
    // A port outside 1..65535, for example 0 or 70000, falls back to 8000.
    c.port = port > 0 && port < 65536 ? static_cast<quint16>(port) : 8000;
    c.certificateFile = store.ReadString(section, QStringLiteral("CertificateFile"), {}).trimmed();
    c.keyFile = store.ReadString(section, QStringLiteral("KeyFile"), {}).trimmed();
    // When the setting is missing, the default comes from TWebServerConfig itself; zero or a
    // negative value becomes 1.
    c.maxConnectionsPerAddress =
        std::max(1, store.ReadInteger(section, QStringLiteral("MaxConnectionsPerAddress"),
                                      c.maxConnectionsPerAddress));
    return c;
}

// --- the server ---

// The connections of the page workers: each page takes one (or opens a new one), reads, and
// gives it back for the next page. Connections to another database than the one asked for are
// let go.
class TPageConnections {
public:
    // The newest idle connection is tried first. A new connection is opened outside the lock, so a
    // slow open holds up no other page worker. The caller owns the connection until Give.
    std::unique_ptr<TFbConnection> Take(const TDbParams& db) {
        {
            std::lock_guard lock(mutex_);
            while (!idle_.empty()) {
                auto c = std::move(idle_.back());
                idle_.pop_back();
                // A closed connection, or one for another database, is destroyed at the end of
                // this iteration while the lock is held.
                if (c->IsOpen() && SameDatabase(c->Params(), db)) return c;
            }
        }
        auto c = std::make_unique<TFbConnection>();
        c->Open(db);
        return c;
    }
    // Nothing is checked here; a connection that no longer fits is dropped by the next Take.
    void Give(std::unique_ptr<TFbConnection> c) {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(c));
    }
    void Clear() {
        // gone is declared before the lock, so it is destroyed after the lock is released, and the
        // connections close without holding the mutex.
        std::vector<std::unique_ptr<TFbConnection>> gone;
        std::lock_guard lock(mutex_);
        gone.swap(idle_);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<TFbConnection>> idle_;
};

// The credentials are compared as well, so the same file reached with another user or password
// counts as another database.
bool SameDatabase(const TDbParams& a, const TDbParams& b) {
    return a.AttachString() == b.AttachString() && a.user == b.user && a.password == b.password;
}

TIntServer::TIntServer(TIntServerSetup setup, QObject* parent)
    : TWebServer(parent), setup_(std::move(setup)), pages_(std::make_shared<TPageConnections>()) {
    // clock_ is the steady clock of the failure tables; every lastMs is measured from this start.
    clock_.start();
}

TIntServer::~TIntServer() {
    // WaitForPages runs before the members, pages_ among them, are destroyed.
    WaitForPages();
}

void TIntServer::SetDatabase(const TDbParams& database) {
    // For the same database, sessions and connections are kept.
    if (SameDatabase(database, setup_.database)) return;
    // The workers of another database are other people.
    sessions_.clear();
    // Co opens a new connection at the next login. Pages still being built keep their old
    // connections, and the next Take drops them because they no longer match.
    co_.reset();
    pages_->Clear();
    setup_.database = database;
}

TFbConnection& TIntServer::Co() {
    // The connection is created on first use and opened again whenever it is found closed.
    if (!co_) co_ = std::make_unique<TFbConnection>();
    if (!co_->IsOpen()) co_->Open(setup_.database);
    return *co_;
}

void TIntServer::HandleRequest(const TWebRequest& request, TWebResponse& response) {
    // An empty database path means the till has no database yet.
    if (setup_.database.database.isEmpty()) {
        response.status = 503;
        response.content =
            QStringLiteral(
                "<html><head><meta charset=\"utf-8\"><title>Tillora</title></head><body>"
                "<h1>Tillora</h1><p>%1</p></body></html>")
                .arg(HtmlEscape(QStringLiteral(
                    "The reports are available once the till has connected to its database.")));
        return;
    }
    // Login and logout are answered before the session check, so a browser without a session can
    // reach them.
    if (request.path == u"/login") {
        if (request.method == TWebRequest::TMethod::Post)
            Login(request, response);
        else
            LoginPage(request, response, {});
        return;
    }
    if (request.path == u"/logout") {
        Logout(request, response);
        return;
    }
    // Every other path needs a session; without one, the browser is sent to the login form.
    if (SessionWorker(request) == 0) {
        Redirect(response, "/login");
        return;
    }
    ReportPage(request, response);
}

int TIntServer::SessionWorker(const TWebRequest& request) {
    QString token;
    try {
        // A cookie that cannot be decoded counts as no session.
        token = CookieValue(request, QString::fromLatin1(kSessionCookie));
    } catch (const EUrlDecode&) {
        return 0;
    }
    if (token.isEmpty()) return 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Sessions that ran out go whenever a browser asks.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        // For example, a session idle for 31 minutes is removed, and so is one used every minute
        // but created 12 hours and 1 second ago.
        if (it->lastUse.secsTo(now) > kSessionIdleSecs ||
            it->created.secsTo(now) > kSessionMaxAgeSecs)
            it = sessions_.erase(it);
        else
            ++it;
    }
    const auto it = sessions_.find(token.toLatin1());
    if (it == sessions_.end()) return 0;
    // Rights taken away, a new password or a worker removed end the session at once.
    const auto worker = ReadWorker(it->workerId);
    if (!worker || !worker->maySeeReports ||
        PasswordTag(worker->storedPassword) != it->passwordTag) {
        qCInfo(lcWeb) << "ended the report session of worker" << it->workerId
                      << ": the worker's password or rights changed";
        sessions_.erase(it);
        return 0;
    }
    // lastUse moves only after every check has passed, so only accepted requests restart the idle
    // time.
    it->lastUse = now;
    return it->workerId;
}

int TIntServer::FailureDelayMs(const QHash<QString, TFailures>& table, const QString& key) const {
    const auto it = table.constFind(key);
    // There is no delay without an entry, with a count of zero, or when the last refusal was more
    // than 15 minutes ago.
    if (it == table.cend() || it->count == 0 || clock_.elapsed() - it->lastMs > kFailureMemoryMs)
        return 0;
    qint64 delay = setup_.failureDelayMs;
    // With 250 and 8000: one refusal gives 250 ms, three give 1000, and six give 8000, where the
    // doubling stops.
    for (int i = 1; i < it->count && delay < setup_.maxFailureDelayMs; ++i) delay *= 2;
    return int(qMin<qint64>(delay, setup_.maxFailureDelayMs));
}

void TIntServer::Refused(QHash<QString, TFailures>& table, const QString& key) {
    // Stale entries go first, so that a flood of made-up names cannot grow the table without
    // end; a table still full lets its oldest entry go.
    if (table.size() >= kMaxFailureEntries) {
        for (auto it = table.begin(); it != table.end();)
            if (clock_.elapsed() - it->lastMs > kFailureMemoryMs)
                it = table.erase(it);
            else
                ++it;
        // A key already in the table adds no entry, so nothing needs to make room for it.
        if (table.size() >= kMaxFailureEntries && !table.contains(key)) {
            auto oldest = table.begin();
            for (auto it = table.begin(); it != table.end(); ++it)
                if (it->lastMs < oldest->lastMs) oldest = it;
            table.erase(oldest);
        }
    }
    TFailures& f = table[key];
    // A new entry has lastMs 0, and a refusal after a quiet quarter of an hour restarts its count;
    // either way the count becomes 1.
    if (clock_.elapsed() - f.lastMs > kFailureMemoryMs) f.count = 0;
    // The count is capped at 64 so it cannot overflow.
    f.count = qMin(f.count + 1, 64);
    f.lastMs = clock_.elapsed();
}

void TIntServer::LoginPage(const TWebRequest&, TWebResponse& response, const QString& message) {
    TTemplateEngine page(kLoginPage);
    page.SetVar(QStringLiteral("message"),
                message.isEmpty()
                    ? QString()
                    : QStringLiteral("<p class=\"error\">%1</p>").arg(HtmlEscape(message)));
    // The login placeholder is always left empty.
    page.SetText(QStringLiteral("login"), QString());
    response.content = page.Text();
}

void TIntServer::Login(const TWebRequest& request, TWebResponse& response) {
    QString login, password;
    // After a decoding failure, what was read before it stays; an empty password is then refused
    // by CheckWorker.
    try {
        login = FormField(request, QStringLiteral("login"));
        password = FormField(request, QStringLiteral("password"));
    } catch (const EUrlDecode&) {
    }
    // Earlier refusals from this address or for this name hold this answer back, whatever it
    // is: guessing is slow for them and for no one else.
    const QString loginKey = login.toCaseFolded();
    // The delay is set before the check and applies to the answer whatever it is; the larger of
    // the two tables counts.
    response.delayMs = qMax(FailureDelayMs(addressFailures_, request.peerAddress),
                            FailureDelayMs(loginFailures_, loginKey));
    const auto worker = CheckWorker(login, password);
    // Unknown credentials and missing rights get the same message and increment both tables, so
    // the answer does not tell which happened.
    if (!worker || !worker->maySeeReports) {
        Refused(addressFailures_, request.peerAddress);
        Refused(loginFailures_, loginKey);
        qCInfo(lcWeb) << "refused a report login from" << request.peerAddress;
        response.status = 403;
        LoginPage(request, response,
                  QStringLiteral("Wrong user name or password, or no right to see reports."));
        return;
    }
    addressFailures_.remove(request.peerAddress);
    loginFailures_.remove(loginKey);
    const int workerId = worker->workerId;
    // 32 bytes from the system generator are filled as eight 32-bit words; as hex they give a
    // 64-character token that serves as both the session key and the cookie value.
    QByteArray token(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(token.data()),
                                         reinterpret_cast<quint32*>(token.data() + token.size()));
    token = token.toHex();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A flood of logins cannot grow the table without end: the oldest session makes room.
    if (sessions_.size() >= 1000) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->lastUse < oldest->lastUse) oldest = it;
        sessions_.erase(oldest);
    }
    sessions_.insert(token, TSession{workerId, PasswordTag(worker->storedPassword), now, now});
    // The cookie expires at the maximum age; the idle limit is kept on the server side only.
    SetCookie(response, QString::fromLatin1(kSessionCookie), QString::fromLatin1(token),
              now.addSecs(kSessionMaxAgeSecs), CookieAttributes(request, true));
    qCInfo(lcWeb) << "worker" << workerId << "logged in to the reports from" << request.peerAddress;
    Redirect(response, "/");
}

void TIntServer::Logout(const TWebRequest& request, TWebResponse& response) {
    try {
        // Removing an unknown token does nothing. A cookie that cannot be decoded is skipped, but
        // the cookie is still cleared below.
        sessions_.remove(CookieValue(request, QString::fromLatin1(kSessionCookie)).toLatin1());
    } catch (const EUrlDecode&) {
    }
    // An empty value that expired at the epoch makes the browser delete the cookie; the attributes
    // are the same as when it was set, so it matches.
    SetCookie(response, QString::fromLatin1(kSessionCookie), QString(),
              QDateTime::fromSecsSinceEpoch(0, Qt::UTC), CookieAttributes(request, true));
    Redirect(response, "/login");
}

namespace {

// The text ends in "where ", so each caller appends its condition. The left join still reads
// workers that have no role.
const QString kWorkerSql = QStringLiteral(
    "select w.workerid, w.login, w.pwd, w.isadmin, w.secroleid, r.secroleid as roleid, "
    "r.paramvalues as secroleparams from Worker w left join SecRole r on r.secroleid = "
    "w.secroleid where ");

}  // namespace

TIntServer::TWorkerNow TIntServer::WorkerOf(const TQuery& q) {
    TWorkerNow w;
    w.workerId = q.FieldByName(QStringLiteral("workerid")).AsInteger();
    w.login = q.FieldByName(QStringLiteral("login")).AsString();
    w.storedPassword = q.FieldByName(QStringLiteral("pwd")).AsString();
    // An admin flag of "1" is enough; otherwise the role's permissions decide.
    w.maySeeReports = q.FieldByName(QStringLiteral("isadmin")).AsString() == u"1" ||
                      DecodePermissions(WorkerRoleValue(q)).value(permViewReports);
    return w;
}

std::optional<TIntServer::TWorkerNow> TIntServer::CheckWorker(const QString& login,
                                                              const QString& password) {
    // Every row the database matches for the login is read, and the loop below keeps the exact
    // match.
    TQuery q(Co(), kWorkerSql + QStringLiteral("w.login = :login"));
    q.Param(QStringLiteral("login"), login);
    q.Open();
    std::optional<TWorkerNow> found;
    bool checked = false;
    for (; !q.Eof(); q.Next()) {
        TWorkerNow w = WorkerOf(q);
        // The database compares without trailing blanks; the login must match exactly.
        if (w.login != login) continue;
        checked = true;
        // The first row that verifies wins, and an empty password is never accepted.
        if (VerifyWorkerPassword(password, w.storedPassword) && !password.isEmpty() && !found)
            found = std::move(w);
    }
    // A name that does not exist costs the same password check as one that does, so that the
    // time of the answer does not tell which names exist.
    if (!checked) {
        // The dummy hash is built once, on first use.
        static const QString dummy = HashWorkerPassword(QStringLiteral("no such worker"));
        VerifyWorkerPassword(password, dummy);
    }
    return found;
}

std::optional<TIntServer::TWorkerNow> TIntServer::ReadWorker(int workerId) {
    TQuery q(Co(), kWorkerSql + QStringLiteral("w.workerid = :workerid"));
    q.Param(QStringLiteral("workerid"), workerId);
    q.Open();
    // Only the first row counts; no row gives nullopt, which ends the session.
    if (q.Eof()) return std::nullopt;
    return WorkerOf(q);
}

void TIntServer::ReportPage(const TWebRequest& request, TWebResponse& response) {
    const THtmlReportFormat& f = setup_.format;
    const QDate today = QDate::currentDate();
    QDate date = today;
    try {
        // A POST comes from the date form; otherwise the date remembered in the cookie is used.
        const QString text = request.method == TWebRequest::TMethod::Post
                                 ? FormField(request, QStringLiteral("ForDate"))
                                 : CookieValue(request, QStringLiteral("ForDate"));
        if (!text.isEmpty()) {
            const auto d = f.ParseDate(text);
            // An unreadable date is thrown as EUrlDecode, so the same catch falls back to today
            // and skips the cookie.
            if (!d) throw EUrlDecode("not a date");
            date = *d;
        }
        // The cookie is refreshed with a 30-minute expiry on each page and gets no Path.
        SetCookie(response, QStringLiteral("ForDate"), f.Date(date),
                  QDateTime::currentDateTimeUtc().addSecs(30 * 60),
                  CookieAttributes(request, false));
    } catch (const EUrlDecode&) {
        date = today;
    }
    // Built on a page worker, on a connection of the page's own.
    response.deferred = [pages = pages_, db = setup_.database, format = f, path = request.path,
                         date, headers = response.headers] {
        TWebResponse page;
        page.headers = headers;
        std::unique_ptr<TFbConnection> co = pages->Take(db);
        {
            const auto report = MakeHtmlReport(path, *co, format);
            report->reportDate = date;
            page.content = report->Render();
        }
        pages->Give(std::move(co));
        return page;
    };
}

// --- the thread ---

TReportWebServer::~TReportWebServer() {
    Stop();
}

bool TReportWebServer::Start(const TIntServerSetup& setup, QString* error) {
    // Start must not be called on the server thread, because a blocking queued call there would
    // deadlock.
    Stop();
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("tillora-web"));
    thread->start();
    // The server is created without a parent, as moveToThread requires.
    auto* server = new TIntServer(setup);
    server->moveToThread(thread.get());
    bool ok = false;
    QString why;
    quint16 port = 0;
    // Listen runs on the server thread while the caller waits, so the captures by reference stay
    // valid.
    QMetaObject::invokeMethod(
        server,
        [&] {
            ok = server->Listen(setup.config, &why);
            port = server->Port();
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        // On failure the server is deleted on its own thread, the thread is stopped, and the
        // thread object is destroyed on return.
        QMetaObject::invokeMethod(
            server, [server] { delete server; }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        if (error) *error = why;
        return false;
    }
    // The members are set only when listening has succeeded.
    thread_ = std::move(thread);
    server_ = server;
    setup_ = setup;
    port_ = port;
    return true;
}

void TReportWebServer::SetDatabase(const TDbParams& database) {
    if (!server_) return;
    // setup_ is updated so that Setup() reports the current database.
    setup_.database = database;
    TIntServer* server = server_;
    QMetaObject::invokeMethod(
        server, [server, database] { server->SetDatabase(database); },
        Qt::BlockingQueuedConnection);
}

void TReportWebServer::Stop() {
    if (!server_) return;
    // server_ is cleared first, so a second Stop returns at once.
    TIntServer* server = std::exchange(server_, nullptr);
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    // The thread is stopped only after the server has been deleted on it.
    thread_->quit();
    thread_->wait();
    thread_.reset();
    port_ = 0;
}
