// The card gateways: the XML gateway against an HTTPS stand-in on 127.0.0.1 with a test
// certificate authority, and the control gateway against a scripted control.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "payments/card_gateway_control.h"
#include "payments/card_gateway_xml.h"
#include "support/https_stand_in.h"

namespace {

// Builds a processor answer whose transactionResponse holds the given responseCode, with extra
// spliced in right after it, so a case can add authCode, transId or an errors block. The messages
// block in it always reads Ok, so in these answers the outcome turns on the response code and on
// what extra adds.
QByteArray Answer(const char* code, const char* extra = "") {
    return QByteArray(
               "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><createTransactionResponse "
               "xmlns=\"AnetApi/xml/v1/schema/AnetApiSchema.xsd\"><messages><resultCode>Ok"
               "</resultCode><message><code>I00001</code><text>Successful.</text></message>"
               "</messages><transactionResponse><responseCode>") +
           code + "</responseCode>" + extra + "</transactionResponse></createTransactionResponse>";
}

// Each test gets its own temporary directory and HTTPS server, and settings point PostUrl at that
// server's /xml path, so every gateway built by Gateway posts there.
struct GatewayFixture : ::testing::Test {
    QTemporaryDir dir;
    THttpsStandIn server;
    const TTestTls& certs = server.certs;
    TXmlGatewaySettings settings;

    void SetUp() override {
        // Start needs the openssl command to make the test certificate; without it the test is
        // skipped, not failed.
        if (!server.Start(dir)) GTEST_SKIP() << "no openssl command to make a test certificate";
        settings.LoginId = QStringLiteral("login-1");
        // The key holds &, < and >, so the request test can check that the transactionKey text is
        // escaped.
        settings.TransKey = QStringLiteral("key&<1>");
        settings.PostUrl = server.Url("/xml");
    }

    // ca is the certificate authority file the poster trusts. An empty one (the untrusted case)
    // leaves the server's certificate unverifiable. totalMs bounds the whole exchange; the stalled
    // case lowers it to 1500 so the test does not wait 5000 ms. Each call builds a new gateway
    // with its own poster.
    TXmlCardGateway Gateway(const QString& ca, int totalMs = 5000) {
        THttpsOptions o;
        o.caFile = ca;
        o.connectTimeoutMs = 2000;
        o.totalTimeoutMs = totalMs;
        return TXmlCardGateway(settings, std::make_unique<TCurlHttpsPoster>(o));
    }

    // Amount 15.98 must appear as <amount>15.98</amount>, and Reference O42-1 appears twice, as
    // refId and as invoiceNumber.
    static TCardTransData Card() {
        TCardTransData c;
        c.Amount = 15.98;
        c.RefNo = 42;
        c.Reference = QStringLiteral("O42-1");
        c.AccountNumber = QStringLiteral("4111111111111111");
        c.ExpirationDate = QStringLiteral("07/26");
        return c;
    }
};

using TOutcome = TCardResult::TOutcome;

TEST_F(GatewayFixture, SaleRequestCarriesTheReferenceAndEscapesTexts) {
    TCardTransData card = Card();
    const QString request = QString::fromUtf8(BuildSaleRequest(settings, card));
    EXPECT_TRUE(request.startsWith(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<createTransactionRequest "
        "xmlns=\"AnetApi/xml/v1/schema/AnetApiSchema.xsd\"><merchantAuthentication><name>login-1"
        "</name><transactionKey>key&amp;&lt;1&gt;</transactionKey></merchantAuthentication>"
        "<refId>O42-1</refId><transactionRequest><transactionType>authCaptureTransaction"
        "</transactionType><amount>15.98</amount><payment><creditCard><cardNumber>"
        "4111111111111111</cardNumber><expirationDate>07/26</expirationDate></creditCard>"
        "</payment><order><invoiceNumber>O42-1</invoiceNumber></order><retail><marketType>2"
        "</marketType><deviceType>5</deviceType></retail></transactionRequest>"
        "</createTransactionRequest>"))
        << request.toStdString();
    // With Track1 set, the payment element carries the track data as trackData/track1.
    card.Track1 = QStringLiteral("B4111111111111111^DOE/JO^2607101");
    EXPECT_TRUE(QString::fromUtf8(BuildSaleRequest(settings, card))
                    .contains("<payment><trackData><track1>B4111111111111111^DOE/JO^2607101"
                              "</track1></trackData></payment>"));
}

TEST_F(GatewayFixture, OutcomesOfTheProcessorsAnswers) {
    using A = THttpsStandIn::TAnswer;
    // Response code 2 with an error. It is reused as the answer to a void, where it makes the void
    // count as refused.
    const QByteArray declined =
        Answer("2",
               "<errors><error><errorCode>2</errorCode><errorText>This transaction has been "
               "declined.</errorText></error></errors>");
    // requests is how many posts the server must receive; 2 marks the cases where a void followed
    // a held-for-review answer.
    struct Case {
        const char* name;
        QList<A> answers;
        TOutcome outcome;
        QStringList lines;  // beyond "Sending card data to card processor..."
        int requests;
    };
    // Answers are served in order, one per request. A code 4 (held for review) makes the gateway
    // post a void of the held transId, and that void's answer decides between Voided and Unknown.
    // Failures after the data left (unreadable answer, HTTP 503) give Unknown. A 400 gives Error.
    const QList<Case> cases = {
        {"approved",
         {{200, Answer("1", "<authCode>AB12</authCode><transId>60001</transId>")}},
         TOutcome::Approved,
         {"Card was successfully processed."},
         1},
        {"declined",
         {{200, declined}},
         TOutcome::Declined,
         {"Card was declined.", "Reason code: 2",
          "Reason text: This transaction has been declined."},
         1},
        {"error without a response code",
         {{200,
           "<createTransactionResponse><messages><resultCode>Error</resultCode><message>"
           "<code>E00007</code><text>User authentication failed.</text></message></messages>"
           "</createTransactionResponse>"}},
         TOutcome::Error,
         {"Error during card processing.", "Reason code: E00007",
          "Reason text: User authentication failed."},
         1},
        {"held for review, voided",
         {{200, Answer("4", "<transId>60002</transId>")}, {200, Answer("1")}},
         TOutcome::Voided,
         {"The card processor held the payment for review (transaction 60002).",
          "It has been voided: nothing was charged."},
         2},
        {"held for review, void refused",
         {{200, Answer("4", "<transId>60003</transId>")}, {200, declined}},
         TOutcome::Unknown,
         {"The card processor held the payment for review (transaction 60003).",
          "Error: the held payment could not be voided. Void transaction 60003 with the card "
          "processor."},
         2},
        {"malformed answer",
         {{200, "<createTransactionResponse><responseCode>1</response"}},
         TOutcome::Unknown,
         {"Error: the card processor's answer cannot be read.",
          "The card data were sent and no answer came: whether the card was charged is not "
          "known. Check with the card processor before taking this card again."},
         1},
        {"server failure",
         {{503, "busy"}},
         TOutcome::Unknown,
         {"Error: the card processor failed (HTTP 503).",
          "The card data were sent and no answer came: whether the card was charged is not "
          "known. Check with the card processor before taking this card again."},
         1},
        {"request refused",
         {{400, "bad"}},
         TOutcome::Error,
         {"Error during card processing.", "The card processor refused the request (HTTP 400)."},
         1},
    };
    // Each case starts with an empty request log, its own answers, a new gateway and a new card,
    // so nothing carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.requests.clear();
        server.answers = c.answers;
        TXmlCardGateway gateway = Gateway(certs.ca);
        TCardTransData card = Card();
        const TCardResult r = gateway.Process(card);
        EXPECT_EQ(int(r.outcome), int(c.outcome));
        // Every outcome's lines begin with the sending line; Case.lines holds only what follows
        // it.
        EXPECT_EQ(r.lines, QStringList{"Sending card data to card processor..."} + c.lines)
            << r.lines.join('|').toStdString();
        ASSERT_EQ(server.requests.size(), c.requests);
        EXPECT_TRUE(server.requests[0].contains("<refId>O42-1</refId>"));
        // Only an approval copies authCode and transId into the card; every other case leaves
        // AuthCode empty.
        if (c.outcome == TOutcome::Approved) {
            EXPECT_EQ(card.AuthCode, QStringLiteral("AB12"));
            EXPECT_EQ(card.TransId, QStringLiteral("60001"));
        } else {
            EXPECT_TRUE(card.AuthCode.isEmpty());
        }
        if (c.requests == 2) {
            // The void names the held transaction by refTransId and must not carry the card
            // number's digits.
            EXPECT_TRUE(server.requests[1].contains(
                "<transactionType>voidTransaction</transactionType><refTransId>"));
            EXPECT_FALSE(server.requests[1].contains("4111"));
        }
    }
}

TEST_F(GatewayFixture, FailuresBeforeAndAfterTheRequestWasSent) {
    // Read whole and never answered: it may have been charged.
    server.answers = {{0, {}}};
    TCardTransData card = Card();
    const TCardResult stalled = Gateway(certs.ca, 1500).Process(card);
    EXPECT_EQ(int(stalled.outcome), int(TOutcome::Unknown));
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(stalled.lines.last().startsWith("The card data were sent and no answer came"));

    // A certificate of an authority the till does not trust: nothing leaves.
    server.received.clear();
    // An empty CA file means the server's certificate cannot be verified. The connection fails
    // before the request is written, so the outcome is NotReached and no card digits arrive.
    const TCardResult untrusted = Gateway({}).Process(card);
    EXPECT_EQ(int(untrusted.outcome), int(TOutcome::NotReached));
    EXPECT_FALSE(server.received.contains("4111"));
    EXPECT_TRUE(untrusted.lines.last().startsWith("Error: the card processor cannot be reached"));

    // Plain http is never used.
    settings.PostUrl.replace("https://", "http://");
    const TCardResult plain = Gateway(certs.ca).Process(card);
    EXPECT_EQ(int(plain.outcome), int(TOutcome::NotReached));
    EXPECT_FALSE(server.received.contains("4111"));

    // Nobody listening.
    QTcpServer closed;
    // Listening first yields a free local port. Closing it leaves a port where the connection is
    // refused, which must also give NotReached.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    settings.PostUrl = QStringLiteral("https://127.0.0.1:%1/xml").arg(closed.serverPort());
    closed.close();
    const TCardResult refused = Gateway(certs.ca).Process(card);
    EXPECT_EQ(int(refused.outcome), int(TOutcome::NotReached));
}

// A control that answers from a script and records the commands.
class TScriptedControl : public ICardControl {
public:
    // Records each call in order: the host call as "hosts <list> <pc>", and a transaction as the
    // command followed by |pc|pw.
    QList<QString> commands;
    // Each call takes the next answer from the front, so a script needs one answer per call the
    // gateway is expected to make.
    QList<std::optional<QString>> answers;  // for the host call first, then each command
    bool Available() const override { return true; }
    std::optional<QString> ConfigureHosts(const QString& hosts, int pc) override {
        commands << QStringLiteral("hosts %1 %2").arg(hosts).arg(pc);
        return answers.takeFirst();
    }
    std::optional<QString> Transact(const QString& command, int pc, const QString& pw) override {
        commands << command + QStringLiteral(" |%1|%2").arg(pc).arg(pw);
        return answers.takeFirst();
    }
};

// Builds a control response with the given CmdStatus and a TextResponse of "T-" plus that status,
// so a test can see which text reached the result lines. extra is appended after CmdResponse, for
// example a TranResponse.
QString Status(const char* status, const char* extra = "") {
    return QStringLiteral(
               "<RStream><CmdResponse><CmdStatus>%1</CmdStatus><TextResponse>T-%1"
               "</TextResponse></CmdResponse>%2</RStream>")
        .arg(QLatin1String(status), QLatin1String(extra));
}

TEST(ControlCardGateway, SessionSequenceNumbersAndAFailedStart) {
    TScriptedControl control;
    TControlGatewaySettings s;
    s.MerchantId = "M1";
    s.TerminalId = "T1";
    s.SecureDevice = "PDC2";
    s.HostList = "10.0.0.5";
    s.Password = "pw";
    s.PadType = "VX810";
    s.ComPort = 3;
    s.WorkstationId = 9;
    // OperatorId is a callable; its value 7 shows up as OperatorID in the set-up command.
    s.OperatorId = [] { return 7; };
    TControlCardGateway gateway(s, control);
    TCardTransData card;
    card.Amount = 12.5;
    card.RefNo = 42;
    card.Reference = "O42-1";

    // The device set-up is refused: no session, and the next payment starts again.
    control.answers = {Status("Success"), Status("Error")};
    TCardResult r = gateway.Process(card);
    EXPECT_EQ(int(r.outcome), int(TOutcome::Error));
    EXPECT_EQ(r.lines, QStringList{"Card server error:\nT-Error"});
    EXPECT_FALSE(gateway.SessionStarted());

    control.commands.clear();
    // Because no session started, the second Process again sends the host call and the set-up,
    // then the sale, answered Approved with a TranResponse. The fourth answer serves the following
    // Process, which sends only its sale.
    control.answers = {Status("Success"), Status("Success"),
                       Status("Approved",
                              "<TranResponse><AcctNo>XXXXXXXXXXXX1111</AcctNo>"
                              "<ExpDate>0726</ExpDate><RefNo>R77</RefNo><AuthCode>A9"
                              "</AuthCode></TranResponse>"),
                       Status("Approved")};
    r = gateway.Process(card);
    ASSERT_TRUE(r.Approved()) << r.lines.join('|').toStdString();
    // The TranResponse fills the card: ExpDate 0726 becomes 07/26, RefNo R77 becomes TransId, and
    // AuthCode A9 becomes AuthCode.
    EXPECT_EQ(card.AccountNumber, "XXXXXXXXXXXX1111");
    EXPECT_EQ(card.ExpirationDate, "07/26");
    EXPECT_EQ(card.TransId, "R77");
    EXPECT_EQ(card.AuthCode, "A9");
    EXPECT_TRUE(gateway.Process(card).Approved());
    // Four commands for two sales (one host call, one set-up, two sales) show that the started
    // session is reused.
    ASSERT_EQ(control.commands.size(), 4);
    // In this run the host call gets pc 1, and each command gets pc 1 and the password.
    EXPECT_EQ(control.commands[0], "hosts 10.0.0.5 1");
    EXPECT_EQ(control.commands[1],
              "<?xml version=\"1.0\"?><TStream><Admin><MerchantID>M1</MerchantID><TerminalID>T1"
              "</TerminalID><OperatorID>7</OperatorID><SecureDevice>PDC2</SecureDevice><ComPort>3"
              "</ComPort><SequenceNo>00000000</SequenceNo><TerminalName>9</TerminalName>"
              "<TranCode>SecureDeviceInit</TranCode><TranType>Setup</TranType><PadType>VX810"
              "</PadType></Admin></TStream> |1|pw");
    // Sequence numbers are eight zero-padded digits that rise by one per command: set-up 00000000,
    // first sale 00000001, second sale 00000002. The sale sends RefNo 42 as InvoiceNo, Reference
    // as RefNo, SecureDevice as AcctNo, and amount 12.5 as 12.50.
    EXPECT_TRUE(control.commands[2].contains("<SequenceNo>00000001</SequenceNo>"));
    EXPECT_TRUE(control.commands[2].contains(
        "<TranCode>Sale</TranCode><TranType>Credit</TranType><InvoiceNo>42</InvoiceNo><RefNo>"
        "O42-1</RefNo><Account><AcctNo>SecureDevice</AcctNo></Account><Amount><Purchase>12.50"
        "</Purchase></Amount></Transaction></TStream>"));
    EXPECT_TRUE(control.commands[3].contains("<SequenceNo>00000002</SequenceNo>"));
}

TEST(ControlCardGateway, NotAvailableOnThisPlatform) {
    TNoCardControl none;
    TControlCardGateway gateway({}, none);
    TCardTransData card;
    // Over TNoCardControl the gateway returns Unavailable with a single line.
    const TCardResult r = gateway.Process(card);
    EXPECT_EQ(int(r.outcome), int(TOutcome::Unavailable));
    EXPECT_EQ(r.lines, QStringList{"Error: this card gateway is not available on this platform."});
}

// A sale of an amount that is not above 0 would be a refund nobody asked for: nothing is sent.
TEST_F(GatewayFixture, NoSaleOfANegativeAmountAndAVoidOfAnApprovedCharge) {
    // Amounts of -5 and 0 both give Error, and no request reaches the server.
    for (double amount : {-5.0, 0.0}) {
        TCardTransData card = Card();
        card.Amount = amount;
        const TCardResult r = Gateway(certs.ca).Process(card);
        EXPECT_EQ(int(r.outcome), int(TOutcome::Error)) << amount;
        EXPECT_TRUE(server.requests.isEmpty()) << amount;
    }
    TScriptedControl control;
    // The control gateway, even with default settings, refuses -1 without calling the control.
    TControlCardGateway other({}, control);
    TCardTransData card = Card();
    card.Amount = -1;
    EXPECT_EQ(int(other.Process(card).outcome), int(TOutcome::Error));
    EXPECT_TRUE(control.commands.isEmpty());

    // A void of a charge posts voidTransaction with the charge's TransId as refTransId, again
    // without the card digits; an answer of code 1 gives Voided.
    server.answers = {{200, Answer("1")}};
    TCardTransData charged = Card();
    charged.TransId = QStringLiteral("60009");
    const TCardResult voided = Gateway(certs.ca).Void(charged);
    EXPECT_EQ(int(voided.outcome), int(TOutcome::Voided));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].contains(
        "<transactionType>voidTransaction</transactionType><refTransId>60009</refTransId>"));
    EXPECT_FALSE(server.requests[0].contains("4111"));
    // The control gateway answers Void with Unavailable.
    EXPECT_EQ(int(other.Void(charged).outcome), int(TOutcome::Unavailable));
}

}  // namespace
