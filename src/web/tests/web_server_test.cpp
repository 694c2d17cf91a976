// The report web server on an ephemeral loopback port, with a seeded store: through libcurl,
// through raw sockets (requests in pieces, several connections at once, oversized requests) and
// one page in a headless browser.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <future>
#include <thread>

#include "core/password_hash.h"
#include "reports/tests/html_report_fixture.h"
#include "web/int_server.h"
#include "web/tests/http_fetch.h"

namespace {

// An answer as the tests read it: the status, the raw header block, and the body decoded as UTF-8.
struct THttpResult {
    long status = 0;
    QByteArray headers;
    QString body;
    // Returns the trimmed value of the first header line whose name matches in any letter case;
    // trimming also drops the '\r'. When the name is missing the result is empty, and only the
    // first of several Set-Cookie lines is ever seen.
    QByteArray Header(const QByteArray& name) const {
        for (const QByteArray& line : headers.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }
};

// Every request gets a 30-second limit. A failed transfer fails the test through EXPECT but still
// returns, with status 0 and whatever bytes came.
THttpResult Http(quint16 port, const QString& path, const QByteArray& cookie = {},
                 const QByteArray* postBody = nullptr) {
    const THttpFetch f = HttpFetch(port, path.toUtf8(), cookie, postBody, 30);
    EXPECT_EQ(f.code, CURLE_OK) << curl_easy_strerror(f.code);
    THttpResult r;
    r.status = f.status;
    r.headers = f.headers;
    r.body = QString::fromUtf8(f.body);
    return r;
}

// A POST of the form body, with the session cookie if one is given.
THttpResult Post(quint16 port, const QString& path, const QByteArray& body,
                 const QByteArray& cookie = {}) {
    return Http(port, path, cookie, &body);
}

// A raw connection to the server.
struct TRawClient {
    // from: the local address to connect from (another loopback address is another peer).
    explicit TRawClient(quint16 port, const char* from = nullptr) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        // Binding to another loopback address before connecting makes the server see a different
        // peer address, which the per-address connection cap counts separately.
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect is only recorded here; tests that need the connection assert on it.
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~TRawClient() { ::close(fd); }
    void Send(const QByteArray& bytes) {
        // A single send must write every byte. Otherwise the ASSERT ends the current test
        // function.
        ASSERT_EQ(::send(fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL), bytes.size());
    }
    // Everything until the server closes, or what came within timeoutMs.
    QByteArray Receive(int timeoutMs = 20000) {
        QByteArray out;
        char buf[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, n);
        }
        return out;
    }
    // True when the server closes the connection without a byte of answer.
    bool ClosedUnanswered(int timeoutMs = 5000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char b;
        return ::recv(fd, &b, 1, 0) <= 0;
    }
    int fd = -1;
    bool connected = false;
};

// The server's request handler, called directly.
struct TExposedIntServer : TIntServer {
    using TIntServer::HandleRequest;
    using TIntServer::TIntServer;
};

class TWebServerTest : public ::testing::Test {
protected:
    // Adds a role and a worker whose role values lack what the reports need, so that a correct
    // login is still refused. Port 0 lets the system choose a free port.
    void SetUp() override {
        SeedReportStore(db);
        TQuery(db.Connection(), QStringLiteral("insert into SecRole (secroleid, name, paramvalues) "
                                               "values (901, 'Clerk', '11;12')"))
            .ExecSQL();
        TQuery w(db.Connection(),
                 QStringLiteral("insert into Worker (workerid, login, pwd, isadmin, secroleid) "
                                "values (901, 'clerk', :pwd, '0', 901)"));
        w.Param(QStringLiteral("pwd"), HashWorkerPassword(QStringLiteral("clerk-pw")));
        w.ExecSQL();
        setup.config.port = 0;
        setup.config.readTimeoutMs = 3000;
        // 4096 header bytes and 1024 body bytes, which the oversized raw requests below exceed
        // (5000 and 2000).
        setup.config.limits = {4096, 1024};
        setup.database = db.Params();
        // Kept so tests can write dates in the same format the server parses.
        format = setup.format;
        Restart(setup);
    }
    void Restart(const TIntServerSetup& with) {
        QString error;
        // Port is read only after Start, because port 0 is resolved to the real port while
        // listening.
        ASSERT_TRUE(server.Start(with, &error)) << error.toStdString();
        port = server.Port();
    }
    // Returns just "name=value" of the session cookie, cut at its first ';', ready to send back in
    // a Cookie header.
    QByteArray LogIn() {
        const THttpResult r =
            Post(port, QStringLiteral("/login"),
                 QByteArray("login=admin&password=") + TTempDatabase::kTestAdminPassword);
        EXPECT_EQ(r.status, 303);
        const QByteArray set = r.Header("Set-Cookie");
        return set.left(set.indexOf(';'));
    }

    TTempDatabase db{TTempDatabase::Store::Plain};
    TIntServerSetup setup;
    THtmlReportFormat format;
    TReportWebServer server;
    quint16 port = 0;
};

}  // namespace

TEST_F(TWebServerTest, LoginIsNeededWithTheRightToSeeReports) {
    THttpResult r = Http(port, QStringLiteral("/salesbyitem"));
    // Without a session every report page redirects to the login page and shows none of the
    // report.
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.Header("Location"), QByteArray("/login"));
    EXPECT_FALSE(r.body.contains(QStringLiteral("Sales by Item")));

    // The login page itself needs no session.
    r = Http(port, QStringLiteral("/login"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    EXPECT_TRUE(r.body.contains(QStringLiteral("type=\"password\"")));

    // A worker without the right, a wrong password, a made-up session.
    EXPECT_EQ(Post(port, QStringLiteral("/login"), "login=clerk&password=clerk-pw").status, 403);
    EXPECT_EQ(Post(port, QStringLiteral("/login"), "login=admin&password=wrong").status, 403);
    // A session value the server never issued is treated like no session.
    EXPECT_EQ(Http(port, QStringLiteral("/"), "TilloraSession=00ff").status, 303);

    r = Post(port, QStringLiteral("/login"),
             QByteArray("login=admin&password=") + TTempDatabase::kTestAdminPassword);
    ASSERT_EQ(r.status, 303);
    const QByteArray set = r.Header("Set-Cookie");
    EXPECT_TRUE(set.startsWith("TilloraSession=")) << set.toStdString();
    EXPECT_TRUE(set.contains("HttpOnly"));
    EXPECT_TRUE(set.contains("SameSite=Strict"));
    EXPECT_TRUE(set.contains("expires="));
    EXPECT_EQ(set.indexOf(';') - int(strlen("TilloraSession=")), 64);  // 32 random bytes
    const QByteArray session = set.left(set.indexOf(';'));
    r = Http(port, QStringLiteral("/"), session);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.contains(QStringLiteral("<h1>Tillora</h1>")));

    // Logged out, the session is gone.
    Post(port, QStringLiteral("/logout"), {}, session);
    EXPECT_EQ(Http(port, QStringLiteral("/"), session).status, 303);
}

TEST_F(TWebServerTest, RefusedLoginsHoldBackTheNextAnswersForTheAddressAndTheName) {
    // The handler is called directly, without sockets, so any peer address can be set. The wait
    // appears in delayMs instead of being slept.
    TExposedIntServer handler(setup);
    struct TStep {
        const char* address;
        const char* login;
        QByteArray password;
        int status;
        int delayMs;
    };
    const QByteArray right = TTempDatabase::kTestAdminPassword;
    // The table's delays are 0 with no earlier refusal, 250 with one, 500 with two and 1000 with
    // three. The larger of the address's count and the login name's count applies, and names count
    // in any letter case.
    const QList<TStep> steps = {
        {"10.0.0.1", "admin", "wrong", 403, 0},  // a first slip waits for nothing
        {"10.0.0.1", "admin", "wrong", 403, 250},
        {"10.0.0.1", "nobody", "wrong", 403, 500},  // the address's third refusal
        {"10.0.0.2", "ADMIN", "wrong", 403, 500},   // the name's third, from another address
        {"10.0.0.3", "somebody", "wrong", 403, 0},  // neither name nor address refused before
        {"10.0.0.4", "admin", right, 303, 1000},    // the right password waits as long
        {"10.0.0.4", "admin", "wrong", 403, 0},     // and ends the name's and address's wait
        {"10.0.0.1", "other", "wrong", 403, 1000},  // the first address still waits
    };
    for (int i = 0; i < steps.size(); ++i) {
        const TStep& st = steps[i];
        TWebRequest request;
        request.method = TWebRequest::TMethod::Post;
        request.path = QStringLiteral("/login");
        // The peer address is set by hand. Only the handler sees it.
        request.peerAddress = QString::fromLatin1(st.address);
        request.body = QByteArray("login=") + st.login + "&password=" + st.password;
        TWebResponse response;
        handler.HandleRequest(request, response);
        EXPECT_EQ(response.status, st.status) << "step " << i;
        EXPECT_EQ(response.delayMs, st.delayMs) << "step " << i;
    }
}

TEST_F(TWebServerTest, AHeldAnswerOutlastsTheReadTimeout) {
    TIntServerSetup slow = setup;
    // The held answer must come later than the 3-second read timeout, which proves the timeout
    // does not cut off an answer already being held.
    slow.failureDelayMs = 3500;  // beyond the read timeout of 3 s
    Restart(slow);
    const QByteArray wrong = "login=admin&password=wrong";
    // This first refusal makes the next one from the same address wait.
    EXPECT_EQ(Post(port, QStringLiteral("/login"), wrong).status, 403);
    TRawClient c(port);
    c.Send("POST /login HTTP/1.1\r\nContent-Length: " + QByteArray::number(wrong.size()) +
           "\r\n\r\n" + wrong);
    // Nothing may arrive in the first second. Then the full 403 must still come, within Receive's
    // default 20 seconds.
    EXPECT_TRUE(c.Receive(1000).isEmpty());
    const QByteArray answer = c.Receive();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 403")) << answer.left(100).toStdString();
}

// Each request checks the session's worker as the database has them now.
TEST_F(TWebServerTest, ASessionEndsWhenItsWorkerLosesTheRightOrThePassword) {
    // Each entry breaks one condition for worker 902. Setting the role values to '11' removes the
    // 2 the role has.
    const QList<QPair<const char*, QString>> changes = {
        {"PasswordChanged", QStringLiteral("update Worker set pwd='%1' where workerid=902")
                                .arg(HashWorkerPassword(QStringLiteral("new-pw")))},
        {"RightTaken", QStringLiteral("update SecRole set paramvalues='11' where secroleid=902")},
        {"WorkerRemoved", QStringLiteral("delete from Worker where workerid=902")},
    };
    for (const auto& [name, change] : changes) {
        // "update or insert" puts back the role and worker that the last round changed or deleted,
        // so each round starts from a worker who can log in.
        db.Connection().Execute(QStringLiteral(
            "update or insert into SecRole (secroleid, name, paramvalues) values (902, 'Boss', "
            "'2;11') matching (secroleid)"));
        TQuery w(db.Connection(),
                 QStringLiteral("update or insert into Worker (workerid, login, pwd, isadmin, "
                                "secroleid) values (902, 'boss', :pwd, '0', 902) matching "
                                "(workerid)"));
        w.Param(QStringLiteral("pwd"), HashWorkerPassword(QStringLiteral("boss-pw")));
        w.ExecSQL();
        // A new session is made for each round, so the change alone decides the next answer.
        const THttpResult in = Post(port, QStringLiteral("/login"), "login=boss&password=boss-pw");
        ASSERT_EQ(in.status, 303) << name;
        const QByteArray set = in.Header("Set-Cookie");
        const QByteArray session = set.left(set.indexOf(';'));
        EXPECT_EQ(Http(port, QStringLiteral("/salesbyitem"), session).status, 200) << name;
        db.Connection().Execute(change);
        // The same session, after the change, is sent back to the login page.
        const THttpResult after = Http(port, QStringLiteral("/salesbyitem"), session);
        EXPECT_EQ(after.status, 303) << name;
        EXPECT_EQ(after.Header("Location"), QByteArray("/login")) << name;
    }
}

TEST_F(TWebServerTest, OneAddressCannotTakeEveryConnection) {
    TIntServerSetup capped = setup;
    // Two connections per peer address, so a third one from the same address is over the cap.
    capped.config.maxConnectionsPerAddress = 2;
    Restart(capped);
    const QByteArray get = "GET /login HTTP/1.1\r\nHost: x\r\n\r\n";
    // These two stay open without sending anything and hold both slots.
    TRawClient a(port), b(port);
    ASSERT_TRUE(a.connected && b.connected);
    TRawClient third(port);
    // The server closes the third connection at once, without a single byte of answer.
    EXPECT_TRUE(third.ClosedUnanswered());
    // Another address is served all the same, and so are the two that were in.
    TRawClient other(port, "127.0.0.2");
    ASSERT_TRUE(other.connected);
    other.Send(get);
    EXPECT_TRUE(other.Receive().startsWith("HTTP/1.1 200"));
    // A held connection still gets its answer after the refusal above.
    a.Send(get);
    EXPECT_TRUE(a.Receive().startsWith("HTTP/1.1 200"));
}

// Before the till has connected, the server listens and says why there are no pages.
TEST_F(TWebServerTest, WithoutADatabaseYetEveryPageSaysSo) {
    TIntServerSetup none = setup;
    // Empty database parameters: the server listens but has no store to read.
    none.database = TDbParams();
    Restart(none);
    const THttpResult r = Http(port, QStringLiteral("/login"));
    EXPECT_EQ(r.status, 503);
    EXPECT_TRUE(r.body.contains(QStringLiteral("connected to its database")));
    // SetDatabase switches the running server to the store without a restart.
    server.SetDatabase(db.Params());
    EXPECT_EQ(Http(port, QStringLiteral("/login")).status, 200);
}

TEST_F(TWebServerTest, DateFormCookieAndHostileNames) {
    const QByteArray session = LogIn();
    // The date is written in the server's format and URL-encoded, as a browser would send it.
    const QByteArray date = UrlEncode(format.Date(QDate(2026, 3, 5)));
    THttpResult r = Post(port, QStringLiteral("/journalclosedorders"), "ForDate=" + date, session);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.contains(QStringLiteral("<td>Plain</td>")));
    const QByteArray cookie = r.Header("Set-Cookie");
    // The chosen date is kept in a cookie whose value is the same encoded text.
    EXPECT_TRUE(cookie.startsWith("ForDate=" + date + "; expires=")) << cookie.toStdString();

    // The date kept in the cookie; the item's markup shows as text.
    r = Http(port, QStringLiteral("/salesbyitem?x=1"), session + "; ForDate=" + date);
    // The seeded item's name contains markup, and the page must show it escaped.
    EXPECT_TRUE(r.body.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; &amp; Co")));
    EXPECT_FALSE(r.body.contains(QStringLiteral("<script>")));

    // A date that cannot be decoded: today's page, no cookie.
    r = Post(port, QStringLiteral("/salesbyitem"), "ForDate=5%2", session);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(
        r.body.contains(QStringLiteral("value=\"%1\"").arg(format.Date(QDate::currentDate()))));
    EXPECT_TRUE(r.Header("Set-Cookie").isEmpty());
}

TEST_F(TWebServerTest, RawRequestsInPiecesAndAtOnce) {
    const QByteArray session = LogIn();
    const QByteArray get = "GET /salesbytable HTTP/1.1\r\nhost: x\r\nCOOKIE: " + session +
                           "; ForDate=2026-03-05\r\n\r\n";
    // Every byte in a packet of its own.
    {
        TRawClient c(port);
        ASSERT_TRUE(c.connected);
        // The pause between bytes gives the server a chance to read each byte in a separate read.
        for (const char b : get) {
            c.Send(QByteArray(1, b));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const QByteArray answer = c.Receive();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(200).toStdString();
        EXPECT_TRUE(answer.contains("<td>T1</td>"));
    }
    // A POST whose body is still coming holds its own connection only.
    {
        TRawClient slow(port);
        ASSERT_TRUE(slow.connected);
        const QByteArray form = "ForDate=2026-03-05";
        // Only the first four bytes of the body are sent, so this request stays in Reading.
        slow.Send("POST /salesbyitem HTTP/1.1\r\nCookie: " + session + "\r\nContent-Length: " +
                  QByteArray::number(form.size()) + "\r\n\r\n" + form.left(4));
        TRawClient other(port);
        other.Send(get);
        EXPECT_TRUE(other.Receive().contains("<td>T1</td>"));
        // Waits 300 ms and expects nothing, because the request is still short of its announced
        // length.
        EXPECT_TRUE(slow.Receive(300).isEmpty());
        slow.Send(form.mid(4));
        const QByteArray answer = slow.Receive();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(200).toStdString();
        EXPECT_TRUE(answer.contains("Grand Total"));
    }
    // Oversized header block and body; a request that never completes.
    {
        TRawClient c(port);
        // 5000 bytes of a single header line exceed the 4096-byte head limit before any blank line
        // arrives.
        c.Send("GET / HTTP/1.1\r\nX-Big: " + QByteArray(5000, 'a'));
        EXPECT_TRUE(c.Receive().startsWith("HTTP/1.1 431"));
        TRawClient d(port);
        // A length of 2000 is refused as soon as the head is read, before any body bytes come.
        d.Send("POST / HTTP/1.1\r\nContent-Length: 2000\r\n\r\n");
        EXPECT_TRUE(d.Receive().startsWith("HTTP/1.1 413"));
        TRawClient e(port);
        // The head never ends, so the 3-second read timeout answers 408.
        e.Send("GET / HTTP/1.1\r\n");
        EXPECT_TRUE(e.Receive().startsWith("HTTP/1.1 408"));
    }
    // After all the refusals the server still answers a normal request.
    EXPECT_EQ(Http(port, QStringLiteral("/"), session).status, 200);
}

TEST_F(TWebServerTest, DatabaseErrorAnswers500AndTheServerGoesOn) {
    const QByteArray session = LogIn();
    // Dropping a table the stays page reads makes that page's query fail.
    db.Connection().Execute(QStringLiteral("drop table StayRoom"));
    const THttpResult r = Http(port, QStringLiteral("/stayslist"), session);
    EXPECT_EQ(r.status, 500);
    // The error page names no table, in any letter case.
    EXPECT_FALSE(r.body.contains(QStringLiteral("STAYROOM"), Qt::CaseInsensitive));  // no details
    // Pages that don't use the dropped table still work.
    EXPECT_EQ(Http(port, QStringLiteral("/salesbyitem"), session).status, 200);
}

// The served page as a browser reads it: the hostile item name is text, not an element.
TEST_F(TWebServerTest, PageInAHeadlessBrowser) {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    // The test is skipped, not failed, when no browser is installed.
    if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/bootstrap)";
    const QByteArray session = LogIn();
    const THttpResult r =
        Http(port, QStringLiteral("/salesbyitem"), session + "; ForDate=2026-03-05");
    QTemporaryDir dir;
    // The page is read from a file, so the browser follows no link back to the server.
    const QString file = dir.filePath(QStringLiteral("page.html"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(r.body.toUtf8());
    f.close();
    QProcess p;
    // The profile directory is inside the temporary directory, so nothing is left behind.
    // --dump-dom prints the DOM after parsing.
    p.start(chromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                       QStringLiteral("--disable-gpu"),
                       QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                       QStringLiteral("--dump-dom"), QUrl::fromLocalFile(file).toString()});
    // Up to two minutes, for a cold browser start.
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString dom = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(
        dom.contains(QStringLiteral("<td>&lt;script&gt;alert(1)&lt;/script&gt; &amp; Co</td>")))
        << dom.left(2000).toStdString();
    EXPECT_FALSE(dom.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(dom.contains(QStringLiteral("<h1>Sales by Item</h1>")));
}

namespace {

// A server whose "/slow" page waits until the test lets it go, and whose "/fast" page does not.
struct TTwoPageServer : TWebServer {
    std::promise<void> release, started;
    // Shared and copied into each deferred page, so the gate stays valid for as long as the page
    // waits.
    std::shared_future<void> released{release.get_future().share()};
    // Waits for deferred pages before the promises they use are destroyed.
    ~TTwoPageServer() override { WaitForPages(); }
    void HandleRequest(const TWebRequest& request, TWebResponse& response) override {
        const bool slow = request.path == u"/slow";
        // The deferred function builds the answer. The test below shows that such functions don't
        // block other requests.
        response.deferred = [this, slow, gate = released] {
            if (slow) {
                // Tells the test that the slow page is now being built.
                started.set_value();
                // Blocks until the test calls release.set_value().
                gate.wait();
            }
            TWebResponse r;
            r.content = slow ? QStringLiteral("slow") : QStringLiteral("fast");
            return r;
        };
    }
};

}  // namespace

TEST(WebServerPages, ASlowPageHoldsUpNeitherOtherPagesNorTheServer) {
    QThread thread;
    thread.start();
    // The server lives on its own thread. Everything it owns is created and deleted there.
    auto* server = new TTwoPageServer;
    server->moveToThread(&thread);
    TWebServerConfig config;
    config.port = 0;
    bool listening = false;
    quint16 port = 0;
    // BlockingQueuedConnection runs Listen on the server's thread and returns only when it is
    // done, so listening and port are set before they are read.
    QMetaObject::invokeMethod(
        server,
        [&] {
            listening = server->Listen(config, nullptr);
            port = server->Port();
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(listening);

    std::thread slowClient([&] {
        const THttpResult slow = Http(port, QStringLiteral("/slow"));
        EXPECT_EQ(slow.body, QStringLiteral("slow"));
    });
    // The fast requests start only once the slow page is sure to be in progress.
    server->started.get_future().wait();
    // Both fast pages are answered while the slow one is still being built.
    for (int i = 0; i < 2; ++i) {
        const THttpResult fast = Http(port, QStringLiteral("/fast"));
        EXPECT_EQ(fast.status, 200);
        EXPECT_EQ(fast.body, QStringLiteral("fast"));
    }
    // Releases the slow page. Its client then gets its answer and the thread can be joined.
    server->release.set_value();
    slowClient.join();
    // The server is deleted on the thread it lives on, after the slow page has finished.
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}
