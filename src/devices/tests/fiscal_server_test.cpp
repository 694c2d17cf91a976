// The fiscal-server family: the invoice request it builds (against a recording transport) and
// its HTTPS transport against a stand-in server on 127.0.0.1 with a test certificate authority.

#include <gtest/gtest.h>

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>

#include "devices/fiscal_server.h"
#include "devices/tests/sdc_stand_in.h"
#include "support/run_while_serving.h"
#include "support/test_tls.h"

namespace {

// Stands in for the network: each Post is appended to the caller's list, so a test can compare the
// exact URL, body and headers that were sent, and each reply is taken from a queue of canned
// answers.
class TRecordingTransport : public IFiscalServerTransport {
public:
    struct TPost {
        QString url;
        QByteArray body;
        QList<QByteArray> headers;
    };
    QList<TPost>* posts;
    // When the list is empty, value(0) yields a default-constructed result.
    QList<TFiscalPostResult> answers;  // in order; the last one repeats
    explicit TRecordingTransport(QList<TPost>* p) : posts(p) {}
    // The timeout argument is ignored because nothing here waits.
    TFiscalPostResult Post(const QString& url, const QByteArray& body,
                           const QList<QByteArray>& headers, int) override {
        posts->append({url, body, headers});
        // While two or more answers remain, the front one is used up; the last one is returned
        // without being removed, so any number of later posts all get it.
        return answers.size() > 1 ? answers.takeFirst() : answers.value(0);
    }
};

// Builds a reply that reached the server; status defaults to 200 and only the body varies between
// tests.
TFiscalPostResult Answer(const QByteArray& body, long status = 200) {
    TFiscalPostResult r;
    r.ok = true;
    r.status = status;
    r.body = body;
    return r;
}

// Both the address and the access code are filled, because the second test shows that a default
// TFiscalSettings makes BeginReceipt fail.
TFiscalSettings ServerSettings() {
    TFiscalSettings s;
    s.serverUrl = QStringLiteral("https://sdc.example/api/v3/invoices");
    s.accessCode = QStringLiteral("PAC-77");
    return s;
}

// cfield1 carries the GTIN, which appears as the item's "GTIN" key only when it is nonempty; the
// "Bottle" item below has none and gets no such key.
TItemRec Rec(int id, bool nonTaxable = false, QString gtin = {}) {
    TItemRec r;
    r.taxId = id;
    r.nonTaxable = nonTaxable;
    r.tax[2] = false;
    r.cfield1 = std::move(gtin);
    return r;
}

}  // namespace

// The first post times out and the second one answers, so the test can show that a retry sends the
// very same bytes.
TEST(FijiSDC, InvoiceRequestAndRetryWithTheSameRequest) {
    QList<TRecordingTransport::TPost> posts;
    auto transport = std::make_unique<TRecordingTransport>(&posts);
    TFiscalPostResult timeout;
    timeout.error = QStringLiteral("The fiscal server could not be reached: timed out");
    transport->answers = {timeout,
                          Answer(R"({"Journal":"RECEIPT 1","VerificationQRCode":"R0lG"})")};
    // The injected clock fixes DateAndTimeOfIssue, which makes the whole body comparable byte for
    // byte.
    TPrinterFijiSDC fp(ServerSettings(), std::move(transport));
    // 14:05 in a shop at UTC+12 is 02:05 UTC.
    fp.SetClock(
        [] { return QDateTime(QDate(2026, 12, 13), QTime(14, 5, 6, 7), QTimeZone(12 * 3600)); });
    TFiscalInvoiceInfo info;
    // The quote must come out escaped in the JSON as O\"Neil.
    info.cashier = QStringLiteral("O\"Neil");
    info.buyerVatId = QStringLiteral("TIN-5");
    info.invoiceNumber = QStringLiteral("000123");
    fp.SetInvoiceInfo(info);
    ASSERT_TRUE(fp.BeginReceipt());
    // 1.15*0.1 is a hair under 0.115 in binary, yet the body wants UnitPrice 0.12, and TotalAmount
    // 0.36 is 3 times that rounded price; the name loses its trailing newline and its quotes are
    // escaped.
    ASSERT_TRUE(fp.SaleItem(QStringLiteral("Kava \"root\"\n"), Rec(1, false, "0123456789012"),
                            1.15 * 0.1, 3));
    // A refund is sent as a negative unit price: 0.10 at quantity 0.500 gives UnitPrice -0.10 and
    // TotalAmount -0.05, labelled "B" because the item is non-taxable.
    ASSERT_TRUE(fp.RefundItem(QStringLiteral("Bottle"), Rec(2, true), 0.1, 0.5));
    // Media type 1 is sent as "Cash" and 6 as "Card", whatever name the payment carries.
    fp.SetPaymentMediaType(1);
    ASSERT_TRUE(fp.Payment(QStringLiteral("Cash"), 0.3));
    fp.SetPaymentMediaType(6);
    ASSERT_TRUE(fp.Payment(QStringLiteral("Visa"), 0.01));
    // The failed post leaves the receipt pending rather than discarding it, and the RetryReceipt
    // call below relies on that.
    EXPECT_FALSE(fp.EndReceipt());
    EXPECT_TRUE(fp.Error().contains(QStringLiteral("timed out")));
    // RequestId is read back from the printer because it is generated there; putting it into the
    // expected text keeps the comparison exact.
    const QByteArray want =
        "{\"DateAndTimeOfIssue\":\"2026-12-13T02:05:06.007Z\",\"IT\":\"Normal\",\"TT\":\"Sale\","
        "\"PAC\":\"PAC-77\",\"Cashier\":\"O\\\"Neil\",\"BD\":\"TIN-5\",\"InvoiceNumber\":"
        "\"000123\","
        "\"RequestId\":\"" +
        fp.RequestId().toLatin1() +
        "\","
        "\"Items\":[{\"GTIN\":\"0123456789012\",\"Name\":\"Kava \\\"root\\\"\",\"Quantity\":3.000,"
        "\"UnitPrice\":0.12,\"Labels\": [\"A\",\"P\",\"F\"],\"TotalAmount\":0.36},"
        "{\"Name\":\"Bottle\",\"Quantity\":0.500,\"UnitPrice\":-0.10,\"Labels\": [\"B\"],"
        "\"TotalAmount\":-0.05}],"
        "\"Payment\":[{\"Amount\":0.30,\"PaymentType\":\"Cash\"},{\"Amount\":0.01,"
        "\"PaymentType\":\"Card\"}]}";
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].body.toStdString(), want.toStdString());
    // The same id also goes out as the only header.
    EXPECT_EQ(posts[0].headers, QList<QByteArray>{"RequestId: " + fp.RequestId().toLatin1()});

    // The answer was lost: the same request, byte for byte, goes again.
    ASSERT_TRUE(fp.RetryReceipt()) << fp.Error().toStdString();
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[1].body.toStdString(), want.toStdString());
    // Journal becomes the receipt text and VerificationQRCode becomes the picture bytes exactly as
    // received.
    EXPECT_EQ(fp.ReceiptText(), QStringLiteral("RECEIPT 1"));
    EXPECT_EQ(fp.ReceiptPicture(), QByteArray("R0lG"));
    EXPECT_FALSE(fp.RetryReceipt());  // registered: nothing to send again
    EXPECT_EQ(posts.size(), 2);
}

TEST(FijiSDC, TaxFreeRefundCopyAndEmptyAnswer) {
    QList<TRecordingTransport::TPost> posts;
    auto transport = std::make_unique<TRecordingTransport>(&posts);
    // A single answer whose Journal is empty; EndReceipt must treat it as a failure.
    transport->answers = {Answer(R"({"Journal":""})")};
    TPrinterFijiSDC fp(ServerSettings(), std::move(transport));
    TFiscalInvoiceInfo info;
    info.copy = true;
    info.refund = true;
    info.taxFree = true;
    info.referenceNumber = QStringLiteral("INV-9");
    fp.SetInvoiceInfo(info);
    ASSERT_TRUE(fp.BeginReceipt());
    ASSERT_TRUE(fp.SaleItem(QStringLiteral("Tour"), Rec(1, true), 10, 1));
    EXPECT_FALSE(fp.EndReceipt());
    EXPECT_EQ(fp.Error(), QStringLiteral("The fiscal server returned no receipt text."));
    const QString body = QString::fromUtf8(posts.value(0).body);
    EXPECT_TRUE(body.contains(
        QStringLiteral("\"IT\":\"Copy\",\"ReferentDocumentNumber\":\"INV-9\",\"TT\":\"Refund\"")))
        << body.toStdString();
    // With taxFree set, the non-taxable item is labelled N-TAX instead of the B it gets in the
    // first test.
    EXPECT_TRUE(body.contains(QStringLiteral("\"Labels\": [\"N-TAX\"]"))) << body.toStdString();
    // With no cashier set, the key is left out altogether rather than sent empty.
    EXPECT_FALSE(body.contains(QStringLiteral("Cashier")));

    // Default settings, with neither a server address nor an access code, make BeginReceipt fail.
    TPrinterFijiSDC unset(TFiscalSettings{}, std::make_unique<TRecordingTransport>(&posts));
    EXPECT_FALSE(unset.BeginReceipt());
}

TEST(FijiSDC, HttpsPeerVerifiedBeforeTheBodyIsSent) {
    QTemporaryDir dir;
    const TTestTls tls = MakeTestTls(dir);
    // The test authority is made with the openssl command; without it the test is skipped instead
    // of failing.
    if (tls.ca.isEmpty()) GTEST_SKIP() << "no openssl command to make a test certificate";
    TSdcStandIn server;
    server.tls = QSslConfiguration::defaultConfiguration();
    server.tls.setLocalCertificateChain(QSslCertificate::fromPath(tls.certificate));
    QFile keyFile(tls.key);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    server.tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    // The server asks for no client certificate; only the client checks its peer.
    server.tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("https://127.0.0.1:%1/invoices").arg(server.serverPort());

    // A fresh transport is built for each call with the given authority file, and the call runs
    // inside RunWhileServing with a 5000 ms timeout.
    const auto post = [&](const QString& address, const QString& ca) {
        return RunWhileServing([&] {
            return TCurlFiscalTransport(ca).Post(address, "{\"secret\":1}", {"RequestId: r1"},
                                                 5000);
        });
    };
    const TFiscalPostResult verified = post(url, tls.ca);
    ASSERT_TRUE(verified.ok) << verified.error.toStdString();
    EXPECT_EQ(verified.status, 200);
    EXPECT_EQ(verified.body, server.answer);
    EXPECT_TRUE(server.received.contains("RequestId: r1"));
    // The header arrives ahead of the body, which must be the last bytes received.
    EXPECT_TRUE(server.received.endsWith("{\"secret\":1}"));

    // A certificate from an authority the till does not trust: no body leaves.
    server.received.clear();
    // An empty authority path leaves only the system's authorities, and those do not include the
    // test authority.
    const TFiscalPostResult untrusted = post(url, {});  // the system's authorities only
    EXPECT_FALSE(untrusted.ok);
    EXPECT_TRUE(
        untrusted.error.startsWith(QStringLiteral("The fiscal server could not be reached")));
    // The server never saw the body, so the connection was given up before the request was
    // written.
    EXPECT_FALSE(server.received.contains("secret"));

    QString plain = url;
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    // The authority is valid here, so the refusal comes from the address check alone.
    const TFiscalPostResult http = post(plain, tls.ca);
    EXPECT_FALSE(http.ok);
    EXPECT_EQ(
        http.error,
        QStringLiteral("The fiscal server address \"%1\" is not an https address.").arg(plain));
    // received was not cleared after the untrusted call, so this check covers both refused posts.
    EXPECT_FALSE(server.received.contains("secret"));
}
