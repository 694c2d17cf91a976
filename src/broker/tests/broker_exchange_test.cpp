// The certificate exchange client against the real broker service and against fake peers.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "broker/broker_service.h"
#include "broker/cert_exchange.h"
#include "broker/tests/broker_test_util.h"

namespace {

using Outcome = TCertExchangeResult::Outcome;

// The fifth ';'-separated part is the password; the log test further down checks that neither it
// nor the fourth part ("SYSDBA") ever appears in the broker's log.
const QString kShopConnection =
    QStringLiteral("/srv/tillora/shop.fdb;db.example;3050;SYSDBA;s3cret!");
// A card key must be exactly 32 bytes; this one is written Base64-encoded as the third
// tab-separated column of the KEYED line and must come back decoded, byte for byte.
const QByteArray kCardKey(32, '\x7e');

// Each test gets a fresh broker on a free loopback port, fed from a certificates file in its own
// temporary directory, with every line the broker logs collected in log_.
class BrokerExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QString certificates = dir_.filePath(QStringLiteral("certificates.txt"));
        // Each line is certificate TAB connection string, with an optional TAB card key; the "#"
        // line is a comment. The entries cover a string with only four parts, a certificate
        // containing "|", one with a card key and a non-ASCII certificate, so the whole text is
        // written as UTF-8.
        WriteFile(certificates, (QStringLiteral("# certificates of the test stores\n"
                                                "SHOP-1\t") +
                                 kShopConnection +
                                 QStringLiteral("\n"
                                                "NOPASS\t/srv/nopass.fdb;dbhost;3051;clerk\n"
                                                "abc|def\tpipe.fdb;h;1;u;p\n"
                                                "KEYED\tkeyed.fdb;h;1;u;p\t") +
                                 QString::fromLatin1(kCardKey.toBase64()) +
                                 QStringLiteral("\n"
                                                "Ünïcødé € 2\tutf8.fdb;h;2;u;p\n"))
                                    .toUtf8());
        TBrokerConfig config;
        // Port 0 lets the system pick a free port, so tests never collide; EndpointUrl below
        // reports the port actually chosen.
        config.port = 0;
        config.certificatesFile = certificates;
        // Requests announcing a version below 1.0.0 are answered with broker error 5; the version
        // cases in the tests below depend on this floor.
        config.minVersion = QVersionNumber(1, 0, 0);
        broker_ = std::make_unique<TBrokerService>(config);
        broker_->SetLogSink([this](const QString& line) { log_ << line; });
        QString error;
        // On failure the broker's own reason, such as an unreadable certificates file, is printed
        // with the failed assertion.
        ASSERT_TRUE(broker_->Start(&error)) << error.toStdString();
        url_ = broker_->EndpointUrl();
    }

    // An empty version leaves programVersion empty, which per the header means this build's
    // TILLORA_VERSION; the 5 s limit bounds how long a broken exchange can stall a test.
    TCertExchangeResult Exchange(const QString& certificate, const QString& version = QString()) {
        TCertExchangeOptions options;
        options.timeoutMs = 5000;
        options.programVersion = version;
        // Copying url_ into a local lets the by-value lambda hold the string itself rather than
        // reaching back into the fixture through this.
        const QString url = url_;
        return RunWhileServing([=] { return ExchangeCertificate(url, certificate, options); });
    }

    QTemporaryDir dir_;
    std::unique_ptr<TBrokerService> broker_;
    QString url_;
    QStringList log_;
};

TEST_F(BrokerExchangeTest, KnownCertificatesGiveTheirConnectionStrings) {
    struct Case {
        QString certificate;
        QString connection;
    };
    // Each certificate is looked up as one whole key, so the "|" in "abc|def" and the non-ASCII
    // letters must reach the broker unchanged.
    const Case cases[] = {
        {QStringLiteral("SHOP-1"), kShopConnection},
        {QStringLiteral("NOPASS"), QStringLiteral("/srv/nopass.fdb;dbhost;3051;clerk")},
        // Everything after "1|0|" is the certificate, "|" included.
        {QStringLiteral("abc|def"), QStringLiteral("pipe.fdb;h;1;u;p")},
        {QStringLiteral("Ünïcødé € 2"), QStringLiteral("utf8.fdb;h;2;u;p")},
    };
    // For every known certificate the outcome must be Ok, and Message() must be empty, as the
    // header promises for Ok.
    for (const Case& c : cases) {
        const TCertExchangeResult r = Exchange(c.certificate);
        ASSERT_EQ(r.outcome, Outcome::Ok)
            << c.certificate.toStdString() << ": " << r.Message().toStdString();
        EXPECT_EQ(r.connectionString, c.connection);
        EXPECT_TRUE(r.Message().isEmpty());
    }

    // The five parts arrive in order; a missing password part is simply absent.
    const QStringList shop = Exchange(QStringLiteral("SHOP-1")).connectionString.split(u';');
    // Splitting on ';' must give the five parts in the order the certificates file lists them,
    // nothing reordered or dropped.
    EXPECT_EQ(shop,
              QStringList({"/srv/tillora/shop.fdb", "db.example", "3050", "SYSDBA", "s3cret!"}));
    const QStringList noPassword = Exchange(QStringLiteral("NOPASS")).connectionString.split(u';');
    EXPECT_EQ(noPassword.size(), 4);
    // value(4) returns an empty default past the end, so a four-part string yields an empty
    // password part instead of an out-of-range access.
    EXPECT_TRUE(noPassword.value(4).isEmpty());
}

// A store's card key comes as a fourth field, after the three an older workstation reads.
TEST_F(BrokerExchangeTest, TheStoreCardKeyComesWithTheConnection) {
    const TCertExchangeResult keyed = Exchange(QStringLiteral("KEYED"));
    ASSERT_TRUE(keyed.Ok()) << keyed.Message().toStdString();
    EXPECT_EQ(keyed.connectionString, "keyed.fdb;h;1;u;p");
    EXPECT_EQ(keyed.cardKey, kCardKey);
    // A store with no key column leaves cardKey empty rather than failing the exchange.
    EXPECT_TRUE(Exchange(QStringLiteral("SHOP-1")).cardKey.isEmpty());

    // The port is read outside the lambda so only the number is captured into the other thread.
    const quint16 port = broker_->Port();
    // This body and the hand-written request below go around the client to see the exact wire
    // answer; the version header is there so the 1.0.0 floor is met.
    const QByteArray body = "data=1|0|KEYED";
    const QByteArray raw = RunWhileServing([=] {
        return RawExchange(port,
                           "POST /connect HTTP/1.1\r\nX-Tillora-Version: 1.0.0\r\n"
                           "Content-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body);
    });
    // The body starts after the first blank line; for a keyed store it splits into status,
    // connection string, third field and Base64 key.
    const QList<QByteArray> fields = raw.mid(raw.indexOf("\r\n\r\n") + 4).split('|');
    ASSERT_EQ(fields.size(), 4) << raw.toStdString();
    EXPECT_EQ(fields[0], "0");
    // An older workstation reading only the second field still gets the plain connection string,
    // because the key is appended after the third field.
    EXPECT_EQ(fields[1], "keyed.fdb;h;1;u;p");  // what an older workstation takes
    EXPECT_EQ(fields[2], "0");
    EXPECT_EQ(QByteArray::fromBase64(fields[3]), kCardKey);
}

TEST_F(BrokerExchangeTest, UnknownCertificatesAndOldVersionsGiveTheProgramsMessages) {
    const QString notFound = QStringLiteral(
        "Error during connection to database, error code: 1\nDatabase certificate not "
        "found.\nVerify if you correctly copy/pasted database certificate.");
    const QString oldVersion = QStringLiteral(
        "Error during connection to database, error code: 5\nYou are using old version of the "
        "software.\nYou must install the latest version in order to proceed.");
    struct Case {
        QString certificate;
        QString version;  // empty: this build's version
        QString message;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), {}, notFound},      // a prefix of "abc|def"
        {QStringLiteral("SHOP-1 "), {}, notFound},  // matched exactly, not trimmed
        {QStringLiteral("shop-1"), {}, notFound},
        {QString(), {}, notFound},
        {QStringLiteral("SHOP-1"), QStringLiteral("0.9.9"), oldVersion},
        {QStringLiteral("SHOP-1"), QStringLiteral("1.0.0-beta"), oldVersion},  // unreadable
        {QStringLiteral("nobody"), QStringLiteral("0.1"), oldVersion},  // version checked first
    };
    // Every refusal is a BrokerError with the program's own text and never carries a connection
    // string.
    for (const Case& c : cases) {
        const TCertExchangeResult r = Exchange(c.certificate, c.version);
        EXPECT_EQ(r.outcome, Outcome::BrokerError) << c.certificate.toStdString();
        EXPECT_EQ(r.Message(), c.message) << c.certificate.toStdString();
        EXPECT_TRUE(r.connectionString.isEmpty());
    }
    // Equal or newer versions pass; "1.0" is the same as "1.0.0".
    for (const QString& v : {QStringLiteral("1.0"), QStringLiteral("1.0.0"), QStringLiteral("2.1")})
        EXPECT_TRUE(Exchange(QStringLiteral("SHOP-1"), v).Ok()) << v.toStdString();
}

// The broker may only refer to a certificate through TBrokerService::Fingerprint, never by its
// text or by the connection string it maps to.
TEST_F(BrokerExchangeTest, TheLogShowsNeitherPasswordsNorCertificates) {
    Exchange(QStringLiteral("SHOP-1"));
    Exchange(QStringLiteral("Ünïcødé € 2"));
    Exchange(QStringLiteral("unknown-cert"));
    const QString log = log_.join(u'\n');
    // Without this check an empty log would pass every "contains no secret" check below.
    ASSERT_FALSE(log.isEmpty());
    for (const QString& secret :
         {QStringLiteral("s3cret!"), QStringLiteral("SYSDBA"), QStringLiteral("SHOP-1"),
          QStringLiteral("Ünïcødé"), QStringLiteral("unknown-cert")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    EXPECT_TRUE(log.contains(TBrokerService::Fingerprint(QStringLiteral("SHOP-1"))));
}

TEST_F(BrokerExchangeTest, NoNetworkConnectionNeverContactsTheBroker) {
    TCertExchangeOptions options;
    // Lines logged during Start are dropped, so anything seen afterwards can only come from a
    // request reaching the broker.
    log_.clear();
    // The injected check replaces HasNetworkConnection, so the outcome does not depend on the test
    // machine's network.
    options.isConnected = [](const QString&) { return false; };
    const QString url = url_;
    const TCertExchangeResult r = RunWhileServing(
        [=] { return ExchangeCertificate(url, QStringLiteral("SHOP-1"), options); });
    EXPECT_EQ(r.outcome, Outcome::NoInternet);
    EXPECT_EQ(r.Message(), QStringLiteral("Your computer is not connected to Internet.\nPlease "
                                          "connect to Internet and try again."));
    EXPECT_TRUE(log_.isEmpty()) << "the broker saw a request";
    // A broker on this machine is always taken as reachable.
    EXPECT_TRUE(HasNetworkConnection(QStringLiteral("http://127.0.0.1:9/connect")));
    EXPECT_TRUE(HasNetworkConnection(QStringLiteral("http://localhost:9/connect")));
    EXPECT_TRUE(HasNetworkConnection(QStringLiteral("http://[::1]:9/connect")));
}

TEST(BrokerDown, ConnectionRefusedIsATransportError) {
    QTcpServer probe;  // finds a free port, then frees it
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    // Closing the probe leaves a port that was just free, so the connection below is refused
    // rather than answered.
    probe.close();
    const TCertExchangeResult r = ExchangeCertificate(
        QStringLiteral("http://127.0.0.1:%1/connect").arg(port), QStringLiteral("SHOP-1"), 3000);
    EXPECT_EQ(r.outcome, Outcome::TransportError);
    EXPECT_TRUE(r.Message().startsWith(QStringLiteral("Error: ")));
    // "Error: " is seven characters; a length above 8 proves the client's own error text follows
    // it.
    EXPECT_GT(r.Message().size(), 8) << "the client's error text follows";

    // An unsupported scheme ends as a TransportError, not as Insecure or BadAnswer, even though
    // the host is not this machine.
    const TCertExchangeResult bad =
        ExchangeCertificate(QStringLiteral("ftp://example.org/x"), QStringLiteral("SHOP-1"));
    EXPECT_EQ(bad.outcome, Outcome::TransportError);
}

// A peer that answers every request with a canned HTTP response and keeps what it received.
class TFakeBroker : public QObject {
public:
    // Listens on a free loopback port; for each connection it collects bytes until the head and
    // the Content-Length body are complete, then writes the canned response once and closes.
    explicit TFakeBroker(QByteArray response) : response_(std::move(response)) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server_.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                received_ += s->readAll();
                const qsizetype end = received_.indexOf("\r\n\r\n");
                // The head is not complete yet, so it waits for more bytes.
                if (end < 0) return;
                // The header name is searched in a lower-cased copy so any capitalisation matches;
                // the offsets stay valid because lower-casing ASCII keeps the length.
                const qsizetype at = received_.toLower().indexOf("content-length:");
                const qsizetype length =
                    at < 0 ? 0
                           : received_.mid(at + 15, received_.indexOf('\r', at) - at - 15)
                                 .trimmed()
                                 .toLongLong();
                // It answers only once head plus body have arrived: with the blank line found at
                // 40 and a length of 15, at least 59 bytes are needed.
                if (received_.size() < end + 4 + length) return;
                s->write(response_);
                // Closing after the write matches the "Connection: close" that Answer puts in the
                // head.
                s->disconnectFromHost();
            });
        });
    }
    QString Url() const {
        return QStringLiteral("http://127.0.0.1:%1/connect").arg(server_.serverPort());
    }
    QByteArray Received() const { return received_; }

    // The reason phrase "X" is arbitrary; the Content-Length header always equals the body size,
    // so the client knows where the answer ends.
    static QByteArray Answer(const QByteArray& body, int status = 200) {
        return "HTTP/1.1 " + QByteArray::number(status) +
               " X\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

private:
    QTcpServer server_;
    QByteArray response_;
    // Every byte from every connection is appended here, so Received() shows whole requests in
    // arrival order.
    QByteArray received_;
};

TEST(BrokerAnswers, AreReadOrRefusedClearly) {
    struct Case {
        const char* name;
        QByteArray response;
        Outcome outcome;
        QString connectionOrMessage;  // connection string for Ok, else the exact message or ""
    };
    // A trailing CRLF in the third field is harmless. A 500 status is a bad answer even with a
    // success-shaped body, 100 KiB of text is refused, and bytes with no HTTP status line are a
    // transport error.
    const Case cases[] = {
        {"third field ignored", TFakeBroker::Answer("0|db;h;1;u;p|0\r\n"), Outcome::Ok,
         "db;h;1;u;p"},
        {"no third field", TFakeBroker::Answer("0|db;h;1;u;p"), Outcome::Ok, "db;h;1;u;p"},
        {"other code", TFakeBroker::Answer("1|42|"), Outcome::BrokerError,
         "Error during connection to database, error code: 42\n"},
        {"html page",
         TFakeBroker::Answer("<html><body>Service unavailable</body></html>"),
         Outcome::BadAnswer,
         {}},
        {"no separator", TFakeBroker::Answer("abc"), Outcome::BadAnswer, {}},
        {"code not a number", TFakeBroker::Answer("1|x|"), Outcome::BadAnswer, {}},
        {"empty", TFakeBroker::Answer(""), Outcome::BadAnswer, {}},
        {"empty connection string", TFakeBroker::Answer("0||0"), Outcome::BadAnswer, {}},
        {"HTTP error", TFakeBroker::Answer("0|a;b;1;c;pw|0", 500), Outcome::BadAnswer, {}},
        {"huge", TFakeBroker::Answer(QByteArray(100 * 1024, 'x')), Outcome::BadAnswer, {}},
        {"not HTTP", QByteArray("0|db;h;1;u;p|0"), Outcome::TransportError, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake for each case keeps one case's received bytes and canned answer out of the
        // next.
        TFakeBroker fake(c.response);
        const QString url = fake.Url();
        const TCertExchangeResult r = RunWhileServing(
            [=] { return ExchangeCertificate(url, QStringLiteral("SHOP-1"), 3000); });
        EXPECT_EQ(r.outcome, c.outcome) << r.Message().toStdString();
        if (c.outcome == Outcome::Ok) {
            EXPECT_EQ(r.connectionString, c.connectionOrMessage);
        }
        if (c.outcome == Outcome::BrokerError) {
            EXPECT_EQ(r.Message(), c.connectionOrMessage);
        }
        if (c.outcome == Outcome::BadAnswer) {
            EXPECT_TRUE(r.Message().startsWith(QStringLiteral("Error: ")))
                << r.Message().toStdString();
            EXPECT_FALSE(r.detail.isEmpty());
            // The 500 case carries "pw" in its body, so this proves the answer's text never
            // reaches the user's message.
            EXPECT_FALSE(r.Message().contains(QStringLiteral("pw"))) << "no answer text shown";
        }
    }
}

TEST(BrokerRequest, CarriesTheCertificateUnencodedAndTheVersionInAHeader) {
    TFakeBroker fake(TFakeBroker::Answer("1|1|"));
    // Space, "+", "&", "=", "%" and "|" are all characters URL-encoding would change, and "é" is
    // multi-byte in UTF-8; the body must still hold them byte for byte.
    const QString certificate = QStringLiteral("a b+c&d=é|x%20");
    TCertExchangeOptions options;
    options.programVersion = QStringLiteral("3.2.1");
    const QString url = fake.Url();
    // The result is ignored: the canned "1|1|" answer only lets the exchange finish, and the test
    // is about what was sent.
    RunWhileServing([=] { return ExchangeCertificate(url, certificate, options); });
    const QByteArray request = fake.Received();
    const qsizetype end = request.indexOf("\r\n\r\n");
    ASSERT_GT(end, 0);
    EXPECT_EQ(request.mid(end + 4), "data=1|0|" + certificate.toUtf8());
    EXPECT_TRUE(request.startsWith("POST /connect HTTP/1.1\r\n"));
    // The search is limited to the head, so a match inside the body cannot count; the leading CRLF
    // means each header starts a line of its own.
    EXPECT_TRUE(request.left(end).contains("\r\nX-Tillora-Version: 3.2.1"));
    EXPECT_TRUE(request.left(end).contains("\r\nUser-Agent: Tillora/3.2.1"));
}

}  // namespace
