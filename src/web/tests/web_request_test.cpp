/*
 * Feeds a table of raw requests to the request parser, first whole and then one byte per call, and
 * expects the same final state and error status both ways. It then checks the fields read from one
 * GET and one POST. It also checks the form, cookie and URL coding helpers and the Set-Cookie line
 * they build. Last, it checks that the configuration check and Listen refuse an address other than
 * loopback until both a certificate and a key are set.
 */
#include <gtest/gtest.h>

#include "web/web_request.h"
#include "web/web_server.h"

namespace {

// One table row: the bytes fed, the state expected after them, and the status that is compared
// only when that state is Failed.
struct TParseCase {
    const char* name;
    QByteArray bytes;
    TRequestParser::TState state;
    int status;  // for Failed
};

}  // namespace

TEST(WebRequestParser, CasesInOnePieceAndSplitAtEveryByte) {
    // 256 header bytes and 32 body bytes, as the rows show: a length of 33 answers 413, and 300
    // header bytes with no blank line answer 431.
    const TRequestLimits limits{256, 32};
    const std::vector<TParseCase> cases = {
        {"get", "GET /salesbyitem?x=1 HTTP/1.1\r\nHost: h:81\r\ncOOKIE:a=1\r\n\r\n",
         TRequestParser::TState::Complete, 0},
        {"post", "POST /j HTTP/1.1\r\ncontent-length: 10\r\n\r\nForDate=1x",
         TRequestParser::TState::Complete, 0},
        {"post waiting for its body", "POST /j HTTP/1.1\r\nContent-Length: 10\r\n\r\nFor",
         TRequestParser::TState::Reading, 0},
        {"headers not complete", "GET / HTTP/1.1\r\nHost: x\r\n", TRequestParser::TState::Reading,
         0},
        {"bytes beyond its length", "POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\nab",
         TRequestParser::TState::Complete, 0},
        {"length not a number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n",
         TRequestParser::TState::Failed, 400},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
         TRequestParser::TState::Failed, 400},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         TRequestParser::TState::Failed, 400},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         TRequestParser::TState::Failed, 501},
        {"body too big", "POST / HTTP/1.1\r\nContent-Length: 33\r\n\r\n",
         TRequestParser::TState::Failed, 413},
        {"headers too big", "GET / HTTP/1.1\r\nX: " + QByteArray(300, 'a'),
         TRequestParser::TState::Failed, 431},
        {"no request line", "\r\n\r\n", TRequestParser::TState::Failed, 400},
        {"not a path", "GET http://x/ HTTP/1.1\r\n\r\n", TRequestParser::TState::Failed, 400},
    };
    for (const auto& c : cases) {
        for (const bool split : {false, true}) {
            TRequestParser p(limits);
            if (split) {
                // The byte-by-byte run stops once the parser leaves Reading. A row such as
                // "headers too big" therefore fails at the first byte past the limit, and no bytes
                // are fed after that.
                for (qsizetype i = 0;
                     i < c.bytes.size() && p.State() == TRequestParser::TState::Reading; ++i)
                    p.Feed(c.bytes.mid(i, 1));
            } else {
                p.Feed(c.bytes);
            }
            EXPECT_EQ(p.State(), c.state) << c.name << (split ? " split" : "");
            if (c.state == TRequestParser::TState::Failed)
                EXPECT_EQ(p.ErrorStatus(), c.status) << c.name;
        }
    }

    // The header name "cOOKIE" still yields the cookie because the parser lowercases names. "h:81"
    // is split at its colon into host and port.
    TRequestParser get(limits);
    get.Feed(cases[0].bytes);
    EXPECT_EQ(get.Request().path, QStringLiteral("/salesbyitem"));
    EXPECT_EQ(get.Request().query, QStringLiteral("x=1"));
    EXPECT_EQ(get.Request().host, QStringLiteral("h"));
    EXPECT_EQ(get.Request().port, 81);
    EXPECT_EQ(get.Request().cookie, QStringLiteral("a=1"));  // any letter case, no blank needed
    TRequestParser post(limits);
    post.Feed(cases[1].bytes);
    EXPECT_EQ(post.Request().method, TWebRequest::TMethod::Post);
    // On a POST, FormField reads the body and not the query.
    EXPECT_EQ(FormField(post.Request(), QStringLiteral("ForDate")), QStringLiteral("1x"));
}

TEST(WebRequest, FormFieldsCookiesAndUrlCoding) {
    TWebRequest r;
    r.method = TWebRequest::TMethod::Post;
    // "xForDate" must not match ForDate, because a piece matches only when it starts with the
    // name. Hex escapes in either letter case decode and '+' decodes to a space. "%%" decodes to
    // one '%'. A bad hex pair ("%zz") or a cut-off escape ("%2") throws.
    r.body = "xForDate=no&ForDate=5%2F3%2f2026+x&b=%%&c=%zz&d=%2";
    // "ForDatex=1" comes first and does not match, because the prefix sought includes the '='.
    // Pieces are split at "; ".
    r.cookie = QStringLiteral("ForDatex=1; ForDate=3%2F5; s=a%20b");
    EXPECT_EQ(FormField(r, QStringLiteral("ForDate")), QStringLiteral("5/3/2026 x"));
    EXPECT_EQ(FormField(r, QStringLiteral("b")), QStringLiteral("%"));
    EXPECT_EQ(FormField(r, QStringLiteral("none")), QString());
    EXPECT_THROW(FormField(r, QStringLiteral("c")), EUrlDecode);
    EXPECT_THROW(FormField(r, QStringLiteral("d")), EUrlDecode);
    EXPECT_EQ(CookieValue(r, QStringLiteral("ForDate")), QStringLiteral("3/5"));
    EXPECT_EQ(CookieValue(r, QStringLiteral("s")), QStringLiteral("a b"));
    // Letters, digits, '!' and '@' stay as they are. A space becomes '+', '/' becomes "%2f" in
    // lowercase hex, and 'ü' becomes its two UTF-8 bytes, each escaped.
    EXPECT_EQ(UrlEncode(QStringLiteral("a b/ü!@")), QByteArray("a+b%2f%c3%bc!@"));
    EXPECT_EQ(UrlDecode(UrlEncode(QStringLiteral("<é & ;>"))), QStringLiteral("<é & ;>"));

    TWebResponse response;
    // The expiry is written in UTC, with the day of the month not padded and dashes between day,
    // month and year. The attributes follow after "; ".
    SetCookie(response, QStringLiteral("ForDate"), QStringLiteral("3/5/2026"),
              QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), Qt::UTC), "HttpOnly");
    EXPECT_EQ(response.headers,
              QByteArray("Set-Cookie: ForDate=3%2f5%2f2026; expires=Sun, 1-Mar-2026 09:05:07 GMT; "
                         "HttpOnly\r\n"));
}

TEST(WebServerConfig, OutsideAddressesOnlyWithTls) {
    TWebServerConfig c;
    // A default configuration passes. Setting a non-loopback address alone makes it fail.
    EXPECT_FALSE(WebServerConfigProblem(c));
    c.address = QHostAddress(QStringLiteral("0.0.0.0"));
    EXPECT_TRUE(WebServerConfigProblem(c));
    c.certificateFile = QStringLiteral("c.pem");
    EXPECT_TRUE(WebServerConfigProblem(c));  // a certificate without its key
    c.keyFile = QStringLiteral("k.pem");
    EXPECT_FALSE(WebServerConfigProblem(c));
    TWebServer server;
    c.address = QHostAddress(QStringLiteral("0.0.0.0"));
    c.certificateFile.clear();
    c.keyFile.clear();
    QString error;
    // Listen runs the same check, refuses the plain outside address, and names TLS in its error.
    EXPECT_FALSE(server.Listen(c, &error));
    EXPECT_FALSE(server.IsListening());
    EXPECT_TRUE(error.contains(QStringLiteral("TLS")));
}
