// The broker service at the HTTP level: malformed and oversize requests, slow peers, its
// certificates file and its settings file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include "broker/broker_service.h"
#include "broker/cert_exchange.h"
#include "broker/tests/broker_test_util.h"
#include "support/test_tls.h"

namespace {

// Extra headers must each end in CRLF, because they are placed before Content-Length; the version
// header meets a 1.0.0 floor if one is set.
QByteArray Post(const QByteArray& body, const QByteArray& extraHeaders = QByteArray()) {
    return "POST /connect HTTP/1.1\r\nHost: broker\r\nX-Tillora-Version: 1.0.0\r\n" + extraHeaders +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Returns 0 when the answer is empty or not HTTP/1.1, as with a connection closed without a reply.
// For "HTTP/1.1 413 Payload Too Large", mid(9, 3) gives "413".
int StatusOf(const QByteArray& response) {
    if (!response.startsWith("HTTP/1.1 ")) return 0;
    return response.mid(9, 3).toInt();
}

// Only the first blank line is used, so after a "100 Continue" this would return the final
// response, head included.
QByteArray BodyOf(const QByteArray& response) {
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

// Tests may change config_ before StartBroker, which builds and starts the broker from it.
class BrokerServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        certificates_ = dir_.filePath(QStringLiteral("certificates.txt"));
        WriteFile(certificates_, "SHOP-1\tshop.fdb;h;3050;u;pw\n");
        config_.port = 0;
        config_.certificatesFile = certificates_;
        // Small limits make the oversize cases below cross them with a few kilobytes.
        config_.maxHeaderBytes = 2048;
        config_.maxBodyBytes = 1024;
    }

    void StartBroker() {
        broker_ = std::make_unique<TBrokerService>(config_);
        broker_->SetLogSink([this](const QString& line) { log_ << line; });
        QString error;
        ASSERT_TRUE(broker_->Start(&error)) << error.toStdString();
    }

    // Sends the bytes exactly as given, with no client-side parsing, and returns whatever the
    // broker sent back.
    QByteArray Raw(const QByteArray& request) {
        const quint16 port = broker_->Port();
        return RunWhileServing([=] { return RawExchange(port, request); });
    }

    TCertExchangeResult Exchange(const QString& certificate) {
        const QString url = broker_->EndpointUrl();
        return RunWhileServing([=] { return ExchangeCertificate(url, certificate, 5000); });
    }

    QTemporaryDir dir_;
    QString certificates_;
    TBrokerConfig config_;
    std::unique_ptr<TBrokerService> broker_;
    QStringList log_;
};

TEST_F(BrokerServiceTest, AnswersTheProtocolAndRefusesEverythingElse) {
    StartBroker();
    struct Case {
        const char* name;
        QByteArray request;
        int status;
        QByteArray body;  // checked when not empty
    };
    // "query string ignored" relies on Content-Length 15 being the exact length of
    // "data=1|0|SHOP-1". Status 413 comes from the declared length alone, even with no body sent.
    // The 5000-byte header crosses the 2048 head limit and gets 431, while the 4009-byte body
    // crosses the 1024 body limit and gets 413.
    const Case cases[] = {
        {"known", Post("data=1|0|SHOP-1"), 200, "0|shop.fdb;h;3050;u;pw|0"},
        {"unknown", Post("data=1|0|SHOP-2"), 200, "1|1|"},
        {"query string ignored",
         "POST /connect?x=1 HTTP/1.1\r\nContent-Length: 15\r\n\r\ndata=1|0|SHOP-1", 200,
         "0|shop.fdb;h;3050;u;pw|0"},
        {"100-continue", Post("data=1|0|SHOP-1", "Expect: 100-continue\r\n"), 100, {}},
        {"GET", "GET /connect HTTP/1.1\r\nHost: broker\r\n\r\n", 405, {}},
        {"other path", "POST /admin HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404, {}},
        {"not HTTP", "hello there\r\n\r\n", 400, {}},
        {"bad header line", "POST /connect HTTP/1.1\r\nno colon here\r\n\r\n", 400, {}},
        {"no length", "POST /connect HTTP/1.1\r\nHost: b\r\n\r\ndata=1|0|SHOP-1", 411, {}},
        {"chunked",
         "POST /connect HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         411,
         {}},
        {"bad length", "POST /connect HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400, {}},
        {"two lengths",
         "POST /connect HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
         400,
         {}},
        {"other body", Post("cert=SHOP-1"), 400, {}},
        {"URL-encoded prefix", Post("data=1%7C0%7CSHOP-1"), 400, {}},
        {"invalid UTF-8", Post("data=1|0|\xff\xfe"), 400, {}},
        {"body too long", Post("data=1|0|" + QByteArray(4000, 'x')), 413, {}},
        {"length too long, no body",
         "POST /connect HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n",
         413,
         {}},
        {"head too long",
         "POST /connect HTTP/1.1\r\nX-Pad: " + QByteArray(5000, 'p') + "\r\n\r\n",
         431,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a connection of its own, so one refusal cannot affect the next.
        const QByteArray response = Raw(c.request);
        EXPECT_EQ(StatusOf(response), c.status) << response.left(200).toStdString();
        if (!c.body.isEmpty()) {
            EXPECT_EQ(BodyOf(response), c.body);
        }
    }
    // "100 Continue" is followed by the answer itself.
    const QByteArray continued = Raw(Post("data=1|0|SHOP-1", "Expect: 100-continue\r\n"));
    // The blank line ending the 100 response must be followed directly by the 200 response on the
    // same connection.
    EXPECT_TRUE(continued.contains("\r\n\r\nHTTP/1.1 200 OK\r\n")) << continued.toStdString();
    // Every refused peer is gone; the service still answers.
    EXPECT_TRUE(Exchange(QStringLiteral("SHOP-1")).Ok());
    QElapsedTimer clock;
    clock.start();
    // Refused peers are closed asynchronously, so events are processed for up to 2 s until the
    // broker reports no open connection.
    while (broker_->OpenConnections() > 0 && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(broker_->OpenConnections(), 0);
}

TEST_F(BrokerServiceTest, SlowPeersDoNotHoldUpOthersAndAreTimedOut) {
    // 400 ms is short enough for the stalled peers below to time out within the 1.5 s wait.
    config_.requestTimeoutMs = 400;
    StartBroker();
    // Two peers stop in the middle of their request: one in the head, one in the body.
    QTcpSocket inHead;
    QTcpSocket inBody;
    inHead.connectToHost(QHostAddress::LocalHost, broker_->Port());
    inBody.connectToHost(QHostAddress::LocalHost, broker_->Port());
    ASSERT_TRUE(inHead.waitForConnected(2000));
    ASSERT_TRUE(inBody.waitForConnected(2000));
    // One peer stops in the middle of a header name; the other sends 7 of the 15 announced body
    // bytes ("data=1|").
    inHead.write("POST /connect HTTP/1.1\r\nContent-Le");
    inBody.write("POST /connect HTTP/1.1\r\nContent-Length: 15\r\n\r\ndata=1|");
    QByteArray headAnswer;
    QByteArray bodyAnswer;
    // The answers are collected only while events are processed, which is why the loop further
    // down has to run.
    QObject::connect(&inHead, &QTcpSocket::readyRead, [&] { headAnswer += inHead.readAll(); });
    QObject::connect(&inBody, &QTcpSocket::readyRead, [&] { bodyAnswer += inBody.readAll(); });

    // Meanwhile a whole request is answered at once.
    const TCertExchangeResult r = Exchange(QStringLiteral("SHOP-1"));
    EXPECT_TRUE(r.Ok()) << r.Message().toStdString();
    // The whole request is answered before the stalled head peer gets anything, so stalled peers
    // do not block the others.
    EXPECT_TRUE(headAnswer.isEmpty());

    // The stalled ones are answered 408 when their time is up.
    QEventLoop wait;
    // The wait runs well past the 400 ms timeout, so both 408 answers should have arrived.
    QTimer::singleShot(1500, &wait, &QEventLoop::quit);
    wait.exec();
    EXPECT_EQ(StatusOf(headAnswer), 408) << headAnswer.toStdString();
    EXPECT_EQ(StatusOf(bodyAnswer), 408) << bodyAnswer.toStdString();
}

TEST_F(BrokerServiceTest, CertificatesFileChangesAreTakenUpAndBrokenOnesIgnored) {
    StartBroker();
    EXPECT_EQ(broker_->CertificateCount(), 1);
    EXPECT_EQ(Exchange(QStringLiteral("NEW")).errorCode, kBrokerErrorUnknownCertificate);

    // The broker is not restarted: the next exchange must already see the rewritten file.
    WriteFile(certificates_, "SHOP-1\tshop.fdb;h;3050;u;pw\nNEW\tnew.fdb;h;3050;u;pw2\n");
    EXPECT_EQ(Exchange(QStringLiteral("NEW")).connectionString,
              QStringLiteral("new.fdb;h;3050;u;pw2"));

    // A broken file leaves the certificates that were in force.
    WriteFile(certificates_, "SHOP-1 without a tab\n");
    EXPECT_TRUE(Exchange(QStringLiteral("NEW")).Ok());
    // The log names the bad line by its number, but not the kept password "pw2".
    EXPECT_TRUE(log_.join(u'\n').contains(QStringLiteral("line 1")));
    EXPECT_FALSE(log_.join(u'\n').contains(QStringLiteral("pw2")));
}

TEST(BrokerCertificatesFile, RefusesBrokenFilesWithTheLineNumber) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.txt"));
    struct Case {
        QByteArray text;
        QString error;  // a part of the error text; empty: the file loads
    };
    // The first case shows that comments, empty and blank lines are skipped, CRLF is accepted and
    // "|" may be part of a certificate. The duplicate case counts physical lines, comment
    // included. The short key is well-formed Base64 of the wrong length, and a fourth column is
    // refused.
    const Case cases[] = {
        {"# comment\n\n  \nA\tdb;h;1;u;p\r\nB|C\tdb2\n", {}},
        {"\xEF\xBB\xBF"
         "A\tdb\n",
         {}},  // byte-order mark
        {"A\tdb\nB db\n", QStringLiteral("line 2: no TAB")},
        {"\tdb\n", QStringLiteral("line 1: the certificate is empty")},
        {"A\t\n", QStringLiteral("line 1: the connection string is empty")},
        {"A\tdb;h;1;u;p|w\n", QStringLiteral("line 1: the connection string contains \"|\"")},
        {"A\tdb\n#\nA\tdb2\n", QStringLiteral("line 3: the certificate of line 1 appears again")},
        {"A\xff\tdb\n", QStringLiteral("not valid UTF-8")},
        {"A\tdb\tnot a key\n", QStringLiteral("line 1: the card key is not 32 bytes")},
        {"A\tdb\tAAAAAAAAAAAAAAAAAAAAAA==\n", QStringLiteral("line 1: the card key is not 32")},
        {"A\tdb\t" + QByteArray(32, 'k').toBase64() + "\tx\n",
         QStringLiteral("line 1: more than three")},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.text);
        TCertificateTable table;
        QString error;
        // Load returns false on any broken line and puts its reason in error.
        const bool ok = table.Load(path, &error);
        EXPECT_EQ(ok, c.error.isEmpty()) << c.text.toStdString() << " " << error.toStdString();
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        }
    }
    WriteFile(path, cases[0].text);
    TCertificateTable table;
    ASSERT_TRUE(table.Load(path, nullptr));
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.Find(QStringLiteral("A")), QStringLiteral("db;h;1;u;p"));  // CR dropped
    EXPECT_EQ(table.Find(QStringLiteral("B|C")), QStringLiteral("db2"));
    // A comment line never becomes an entry, even when looked up by its exact text.
    EXPECT_FALSE(table.Find(QStringLiteral("# comment")));
    EXPECT_TRUE(table.CardKey(QStringLiteral("A")).isEmpty());
    WriteFile(path, "A\tdb\t" + QByteArray(32, 'k').toBase64() + "\r\n");
    // Loading a second file into the same table replaces what it held: A now maps to "db" and
    // carries its key.
    ASSERT_TRUE(table.Load(path, nullptr));
    EXPECT_EQ(table.Find(QStringLiteral("A")), QStringLiteral("db"));
    EXPECT_EQ(table.CardKey(QStringLiteral("A")), QByteArray(32, 'k'));

    TBrokerConfig config;
    config.port = 0;
    config.certificatesFile = dir.filePath(QStringLiteral("missing.txt"));
    TBrokerService broker(config);
    QString error;
    // A missing certificates file stops Start before listening, and the error names the file.
    EXPECT_FALSE(broker.Start(&error));
    EXPECT_FALSE(broker.IsListening());
    EXPECT_TRUE(error.contains(QStringLiteral("missing.txt"))) << error.toStdString();
}

TEST(BrokerSettingsFile, ReadsItsKeysAndNamesTheBadOne) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("broker.ini"));
    WriteFile(ini,
              "[Broker]\nListen=0.0.0.0\nPort=9123\nCertificates=certs/a,b.txt\nMinVersion=1.2\n"
              "RequestTimeoutMs=5000\nTlsCertificate=tls/broker.pem\nTlsKey=/etc/k.pem\n"
              "MaxConnectionsPerAddress=4\nFailureDelayMs=100\nMaxFailureDelayMs=900\n");
    TBrokerConfig config;
    QString error;
    ASSERT_TRUE(config.LoadFile(ini, &error)) << error.toStdString();
    EXPECT_EQ(config.listenAddress, QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_EQ(config.port, 9123);
    // Relative paths are resolved against the settings file's directory, while an absolute one
    // (TlsKey) is kept as written; the comma in the certificates path must survive as part of the
    // name.
    EXPECT_EQ(config.certificatesFile, QDir(dir.path()).filePath(QStringLiteral("certs/a,b.txt")));
    EXPECT_EQ(config.minVersion, QVersionNumber(1, 2));
    EXPECT_EQ(config.requestTimeoutMs, 5000);
    EXPECT_EQ(config.tlsCertificateFile, QDir(dir.path()).filePath("tls/broker.pem"));
    EXPECT_EQ(config.tlsKeyFile, "/etc/k.pem");
    EXPECT_EQ(config.maxConnectionsPerAddress, 4);
    EXPECT_EQ(config.failureDelayMs, 100);
    EXPECT_EQ(config.maxFailureDelayMs, 900);

    // Absent keys keep their defaults.
    WriteFile(ini, "[Broker]\nCertificates=/etc/tillora/certs.txt\n");
    TBrokerConfig defaults;
    ASSERT_TRUE(defaults.LoadFile(ini, &error));
    // Without settings, the broker listens on loopback only, on the default port, without TLS.
    EXPECT_EQ(defaults.listenAddress, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(defaults.port, kDefaultBrokerPort);
    EXPECT_TRUE(defaults.minVersion.isNull());
    EXPECT_FALSE(defaults.UsesTls());
    EXPECT_EQ(defaults.certificatesFile, QStringLiteral("/etc/tillora/certs.txt"));

    for (const char* bad :
         {"[Broker]\nPort=70000\n", "[Broker]\nListen=example.org\n",
          "[Broker]\nMinVersion=latest\n", "[Broker]\nMaxConnectionsPerAddress=0\n"}) {
        WriteFile(ini, bad);
        TBrokerConfig c;
        error.clear();
        EXPECT_FALSE(c.LoadFile(ini, &error)) << bad;
        // Each bad value fails the whole load, and the error names its key with the "Broker/"
        // prefix.
        EXPECT_TRUE(error.contains(QStringLiteral("Broker/"))) << error.toStdString();
    }
    TBrokerConfig c;
    // A missing settings file is an error, not a silent use of the defaults.
    EXPECT_FALSE(c.LoadFile(dir.filePath(QStringLiteral("none.ini")), &error));
}

}  // namespace

// The answer holds the database password: beyond loopback only over TLS, and a workstation
// takes an https broker only when its certificate checks out.
TEST_F(BrokerServiceTest, OtherAddressesThanLoopbackNeedTlsAndTheClientVerifiesThePeer) {
    EXPECT_TRUE(config_.listenAddress.isLoopback());
    // Listening on every IPv4 address without TLS must make Start fail, with the broker not
    // listening.
    config_.listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    broker_ = std::make_unique<TBrokerService>(config_);
    QString error;
    EXPECT_FALSE(broker_->Start(&error));
    EXPECT_TRUE(error.contains("needs TLS")) << error.toStdString();
    EXPECT_FALSE(broker_->IsListening());

    const TTestTls tls = MakeTestTls(dir_);
    // MakeTestTls leaves ca empty when it cannot produce a certificate, so the rest of the test
    // cannot run.
    if (tls.ca.isEmpty()) GTEST_SKIP() << "no openssl command to make a test certificate";
    config_.listenAddress = QHostAddress(QHostAddress::LocalHost);
    config_.tlsCertificateFile = tls.certificate;
    // A missing key file is reported by name at Start, before any connection.
    config_.tlsKeyFile = dir_.filePath("missing.key");
    broker_ = std::make_unique<TBrokerService>(config_);
    EXPECT_FALSE(broker_->Start(&error));
    EXPECT_TRUE(error.contains("missing.key")) << error.toStdString();

    config_.tlsKeyFile = tls.key;
    StartBroker();
    const QString url = broker_->EndpointUrl();
    // With TLS configured the endpoint URL switches to https.
    ASSERT_TRUE(url.startsWith("https://127.0.0.1:")) << url.toStdString();
    // An empty caFile means the system's authorities; the caller's own CA file makes the test
    // certificate verifiable.
    const auto exchange = [&](const QString& address, const QString& caFile) {
        TCertExchangeOptions options;
        options.timeoutMs = 5000;
        options.caFile = caFile;
        return RunWhileServing(
            [=] { return ExchangeCertificate(address, QStringLiteral("SHOP-1"), options); });
    };
    const TCertExchangeResult verified = exchange(url, tls.ca);
    ASSERT_TRUE(verified.Ok()) << verified.Message().toStdString();
    EXPECT_EQ(verified.connectionString, "shop.fdb;h;3050;u;pw");

    // Signed by nobody the system trusts: refused before anything is sent.
    const TCertExchangeResult unknownAuthority = exchange(url, {});
    EXPECT_EQ(unknownAuthority.outcome, TCertExchangeResult::Outcome::TransportError);
    // A plain request to the TLS port gets no connection string either.
    QString plain = url;
    // The address is loopback, so the client does send the plain request, but the TLS port gives
    // no connection string.
    plain.replace("https://", "http://");
    EXPECT_FALSE(exchange(plain, {}).Ok());
}

// The certificate is worth the database password: it never goes to another machine in the
// clear, whatever listens there.
TEST(BrokerAddress, APlainBrokerBeyondThisMachineIsRefusedBeforeAnythingIsSent) {
    const struct {
        const char* url;
        bool refused;
    } cases[] = {
        {"http://10.0.0.5:8470/connect", true},   {"http://broker.shop.example/connect", true},
        {"https://10.0.0.5:8470/connect", false}, {"http://127.0.0.1:8470/connect", false},
        {"http://localhost:8470/connect", false}, {"http://[::1]:8470/connect", false},
    };
    // An address is refused exactly when InsecureBrokerReason returns a non-empty reason.
    for (const auto& c : cases)
        EXPECT_EQ(!InsecureBrokerReason(QString::fromLatin1(c.url)).isEmpty(), c.refused) << c.url;

    // A listener on this machine's own network address stands for a broker elsewhere.
    QHostAddress own;
    // Picks the first non-loopback IPv4 address of this machine; the client must treat it like
    // another machine.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (own.isNull() && a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            own = a;
    if (own.isNull()) GTEST_SKIP() << "no network address besides loopback";
    QTcpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen(own, 0));
    int connections = 0;
    QObject::connect(&elsewhere, &QTcpServer::newConnection, [&] { ++connections; });
    TCertExchangeOptions options;
    options.timeoutMs = 3000;
    // With the network check forced to true, the outcome can only be Insecure, never NoInternet.
    options.isConnected = [](const QString&) { return true; };
    const QString url =
        QStringLiteral("http://%1:%2/connect").arg(own.toString()).arg(elsewhere.serverPort());
    const TCertExchangeResult r = RunWhileServing(
        [=] { return ExchangeCertificate(url, QStringLiteral("SHOP-1"), options); });
    // Pending events are processed, so a connection attempt, had there been one, would have
    // reached the counter.
    QCoreApplication::processEvents();
    EXPECT_EQ(r.outcome, TCertExchangeResult::Outcome::Insecure);
    EXPECT_TRUE(r.Message().contains("https")) << r.Message().toStdString();
    EXPECT_EQ(connections, 0);
}

// One address cannot take every connection, and its wrong certificates slow down its own later
// answers only.
TEST_F(BrokerServiceTest, OneAddressIsLimitedAndSlowedByItsWrongCertificates) {
    // Two connections per address; wrong certificates add a delay that starts at 300 ms and is
    // capped at 500 ms.
    config_.maxConnectionsPerAddress = 2;
    config_.failureDelayMs = 300;
    config_.maxFailureDelayMs = 500;
    StartBroker();
    const quint16 port = broker_->Port();
    // Two held connections; a third from the same address is closed without an answer.
    const QByteArray third = RunWhileServing([port] {
        QTcpSocket a, b;
        a.connectToHost(QHostAddress::LocalHost, port);
        b.connectToHost(QHostAddress::LocalHost, port);
        if (!a.waitForConnected(2000) || !b.waitForConnected(2000)) return QByteArray("no");
        QThread::msleep(200);
        return RawExchange(port, Post("data=1|0|SHOP-1"), 3000);
    });
    EXPECT_TRUE(third.isEmpty()) << third.toStdString();
    EXPECT_TRUE(log_.join('\n').contains("connections from this address are open"));
    // a and b close when the lambda ends; the short wait lets the broker release them before the
    // next request.
    QEventLoop settle;
    QTimer::singleShot(100, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(StatusOf(Raw(Post("data=1|0|SHOP-1"))), 200);

    const QHostAddress here(QHostAddress::LocalHost);
    EXPECT_EQ(broker_->FailureDelayMs(here), 0);
    EXPECT_EQ(Exchange("GUESS-1").errorCode, kBrokerErrorUnknownCertificate);
    // One wrong certificate from this address sets its delay to failureDelayMs.
    EXPECT_EQ(broker_->FailureDelayMs(here), 300);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(Exchange("GUESS-2").errorCode, kBrokerErrorUnknownCertificate);
    // The second wrong certificate is answered only after the 300 ms delay.
    EXPECT_GE(took.elapsed(), 300);
    // After the second failure 300 doubles to 600, and the cap brings it down to 500.
    EXPECT_EQ(broker_->FailureDelayMs(here), 500);  // doubled, then capped
    // The delay is kept per address, so another address starts at 0.
    EXPECT_EQ(broker_->FailureDelayMs(QHostAddress("10.1.2.3")), 0);

    // The right certificate still comes through (after the wait) and clears the count.
    const TCertExchangeResult r = Exchange("SHOP-1");
    EXPECT_TRUE(r.Ok()) << r.Message().toStdString();
    EXPECT_EQ(broker_->FailureDelayMs(here), 0);
}
