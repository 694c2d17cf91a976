/*
 * Carries out the client side of the broker exchange. It first checks that the machine is
 * connected (a loopback broker always counts), then that the URL is http(s), then that plain http
 * is used only toward a loopback host. Only after those checks does it POST "data=1|0|" plus the
 * certificate through libcurl, with a size cap on the answer and a timeout. The HTTP status and
 * the "|"-separated answer text become a TCertExchangeResult, and Message() turns that result into
 * the text shown to the user.
 */
#include "broker/cert_exchange.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QThread>
#include <QUrl>
#include <mutex>

namespace {

// A broker answer is a few hundred bytes; anything far longer is not one.
constexpr qsizetype kMaxAnswerBytes = 64 * 1024;

// An empty programVersion falls back to the build's TILLORA_VERSION. The result is sent both in
// the User-Agent and in X-Tillora-Version, which the broker compares with its MinVersion.
QString ProgramVersion(const TCertExchangeOptions& options) {
    return options.programVersion.isEmpty() ? QStringLiteral(TILLORA_VERSION)
                                            : options.programVersion;
}

bool IsLoopbackHost(const QString& host) {
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Returns false when there is no application, when called off the application's thread, or when no
// backend with reachability can be loaded; only Local, Site and Online count as connected.
bool SystemReportsConnected() {
    // QNetworkInformation is a QObject living on the application's thread; from any other
    // thread only the interface list is asked.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return false;
    // The backend is loaded once; later calls reuse the existing instance.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return false;
    switch (QNetworkInformation::instance()->reachability()) {
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Online:
            return true;
        default:
            return false;
    }
}

bool AnyInterfaceUp() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto flags = i.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry& entry : i.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (!ip.isNull() && !ip.isLoopback() && !ip.isLinkLocal()) return true;
        }
    }
    return false;
}

// curl_global_init must run once before any easy handle is made; call_once keeps several threads
// doing their first exchange at the same moment from running it twice.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TAnswerBuffer {
    QByteArray data;
    bool tooLong = false;
};

// libcurl may call this several times for one answer. The cap is checked before appending, so data
// never exceeds kMaxAnswerBytes: with 60 KiB held, an 8 KiB chunk sets tooLong and appends
// nothing.
size_t CollectAnswer(char* ptr, size_t size, size_t nmemb, void* userdata) {
    auto* buffer = static_cast<TAnswerBuffer*>(userdata);
    const size_t n = size * nmemb;
    if (buffer->data.size() + qsizetype(n) > kMaxAnswerBytes) {
        buffer->tooLong = true;
        return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
    buffer->data.append(ptr, qsizetype(n));
    return n;
}

// Fields not given here keep the defaults of TCertExchangeResult.
TCertExchangeResult Fail(TCertExchangeResult::Outcome outcome, const QString& detail,
                         int httpStatus = 0) {
    TCertExchangeResult r;
    r.outcome = outcome;
    r.detail = detail;
    r.httpStatus = httpStatus;
    return r;
}

// Reads the broker's answer text: "0|<connection string>|..." or "<status>|<code>|...".
TCertExchangeResult ParseAnswer(const QByteArray& body, int httpStatus) {
    using O = TCertExchangeResult::Outcome;
    const QString text = QString::fromUtf8(body);
    if (text.trimmed().isEmpty())
        return Fail(O::BadAnswer, QStringLiteral("the answer is empty"), httpStatus);
    if (!text.contains(u'|')) {
        if (text.trimmed().startsWith(u'<'))
            return Fail(O::BadAnswer, QStringLiteral("the answer is a web page"), httpStatus);
        return Fail(O::BadAnswer, QStringLiteral("the answer has no \"|\" separator"), httpStatus);
    }
    // The text is known to contain "|", so the split gives at least two fields and fields[1]
    // exists. For example, "1|5|" gives "1", "5" and "", while "0|conn|0|key" gives four fields.
    const QStringList fields = text.split(u'|');
    // Only an untrimmed "0" is success; any other first field, including one with spaces, takes
    // the error path below.
    if (fields[0] == u"0") {
        if (fields[1].isEmpty())
            return Fail(O::BadAnswer, QStringLiteral("the answer holds no connection string"),
                        httpStatus);
        TCertExchangeResult r;
        r.outcome = O::Ok;
        r.connectionString = fields[1];
        r.httpStatus = httpStatus;
        // A key that is not one is left out: the till then takes no card offline, and says so.
        if (fields.size() > 3) {
            // The third field is not read. A fourth field is decoded strictly and kept only at
            // exactly 32 bytes; otherwise cardKey stays empty and the outcome is still Ok.
            const auto key = QByteArray::fromBase64Encoding(
                fields[3].trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (key && key.decoded.size() == 32) r.cardKey = key.decoded;
        }
        return r;
    }
    // The first field's value is not checked beyond not being "0". For example, "1|1|" yields
    // BrokerError with errorCode 1, and a non-numeric code is quoted in the detail, cut to at most
    // 20 characters.
    const QString code = fields[1].trimmed();
    bool isNumber = false;
    const int errorCode = code.toInt(&isNumber, 10);
    if (!isNumber) {
        return Fail(O::BadAnswer,
                    QStringLiteral("the error code \"%1\" is not a number").arg(code.left(20)),
                    httpStatus);
    }
    TCertExchangeResult r;
    r.outcome = O::BrokerError;
    r.errorCode = errorCode;
    r.httpStatus = httpStatus;
    return r;
}

}  // namespace

// Ok gives an empty text. A BrokerError adds an explanation only for the two known codes; any
// other code is shown by its number followed by an empty line. The final return is reached only
// for a value outside the enum.
QString TCertExchangeResult::Message() const {
    switch (outcome) {
        case Outcome::Ok:
            return QString();
        case Outcome::NoInternet:
            return QStringLiteral(
                "Your computer is not connected to Internet.\nPlease connect to Internet and try "
                "again.");
        case Outcome::TransportError:
            return QStringLiteral("Error: ") + detail;
        case Outcome::BrokerError: {
            QString explanation;
            if (errorCode == kBrokerErrorUnknownCertificate)
                explanation = QStringLiteral(
                    "Database certificate not found.\nVerify if you correctly copy/pasted "
                    "database certificate.");
            else if (errorCode == kBrokerErrorOldVersion)
                explanation = QStringLiteral(
                    "You are using old version of the software.\nYou must install the latest "
                    "version in order to proceed.");
            return QStringLiteral("Error during connection to database, error code: ") +
                   QString::number(errorCode) + u'\n' + explanation;
        }
        case Outcome::Insecure:
            return QStringLiteral("Error: ") + detail;
        case Outcome::BadAnswer:
            return QStringLiteral(
                       "Error: the connection broker sent an answer that could not be "
                       "understood (%1).\nPlease try again later.")
                .arg(detail);
    }
    return detail;
}

// A broker on loopback is reachable whatever the network state; otherwise either the system's
// reachability report or the interface scan is enough.
bool HasNetworkConnection(const QString& brokerUrl) {
    if (IsLoopbackHost(QUrl(brokerUrl).host())) return true;
    return SystemReportsConnected() || AnyInterfaceUp();
}

// An empty result means acceptable: https, a URL with no host, a loopback host, or any scheme
// other than http all pass, and the caller treats a non-empty text as refusal.
QString InsecureBrokerReason(const QString& brokerUrl) {
    const QUrl url(brokerUrl);
    if (url.scheme() != u"http" || url.host().isEmpty() || IsLoopbackHost(url.host())) return {};
    return QStringLiteral(
               "The connection broker %1 is not on this computer and is not reached over https: "
               "the certificate and the database password would cross the network in the clear. "
               "Set BrokerURL to the broker's https address.")
        .arg(url.host());
}

// Keeps every other option at its default, so the caller's isConnected hook, CA file and version
// are not used.
TCertExchangeResult ExchangeCertificate(const QString& brokerUrl, const QString& certificate,
                                        int timeoutMs) {
    TCertExchangeOptions options;
    options.timeoutMs = timeoutMs;
    return ExchangeCertificate(brokerUrl, certificate, options);
}

TCertExchangeResult ExchangeCertificate(const QString& brokerUrl, const QString& certificate,
                                        const TCertExchangeOptions& options) {
    using O = TCertExchangeResult::Outcome;
    // The isConnected hook replaces the built-in check entirely. Because connectivity is checked
    // first, an offline user gets NoInternet even when the URL is malformed.
    const bool connected =
        options.isConnected ? options.isConnected(brokerUrl) : HasNetworkConnection(brokerUrl);
    if (!connected) return Fail(O::NoInternet, QString());

    const QUrl url(brokerUrl, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") ||
        url.host().isEmpty())
        return Fail(O::TransportError,
                    QStringLiteral("the connection broker address \"%1\" is not an http(s) URL")
                        .arg(brokerUrl));

    if (const QString reason = InsecureBrokerReason(brokerUrl); !reason.isEmpty())
        return Fail(O::Insecure, reason);

    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl) return Fail(O::TransportError, QStringLiteral("cannot start the HTTP client"));

    const QByteArray urlBytes = url.toEncoded();
    // The certificate is appended as raw UTF-8, so one containing "|" stays whole: the broker
    // takes everything after the second "|".
    const QByteArray body = QByteArrayLiteral("data=1|0|") + certificate.toUtf8();
    const QByteArray version = ProgramVersion(options).toUtf8();
    const QByteArray userAgent = "Tillora/" + version;
    const QByteArray versionHeader = "X-Tillora-Version: " + version;

    // headers is freed only after curl_easy_perform, and urlBytes, body and userAgent stay alive
    // until then as well, because libcurl keeps pointers to them rather than copies.
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, versionHeader.constData());
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip

    char errorText[CURL_ERROR_SIZE] = {};
    TAnswerBuffer answer;
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.constData());
    // libcurl treats a timeout of 0 as no limit, so a zero or negative timeoutMs is raised to 1 ms
    // instead.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(qMax(1, options.timeoutMs)));
    // Stops libcurl from using signals for timeouts, which matters when exchanges run on threads
    // other than the main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    // A redirected POST would change method or target: the broker answers at its address.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Limits libcurl to http and https, matching the scheme check above.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // An https broker is the real one only if its certificate and name check out.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = QFile::encodeName(options.caFile);
    if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    // A proxy from the environment must not stand between us and a broker on this machine.
    if (IsLoopbackHost(url.host())) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");

    const CURLcode rc = curl_easy_perform(curl);
    // status stays 0 when no HTTP response arrived, and it is read before cleanup frees the
    // handle.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    // Checked before rc: an oversized answer makes libcurl fail with CURLE_WRITE_ERROR, but it is
    // reported as BadAnswer rather than as a transport error.
    if (answer.tooLong)
        return Fail(O::BadAnswer,
                    QStringLiteral("the answer is longer than %1 bytes").arg(kMaxAnswerBytes),
                    int(status));
    if (rc != CURLE_OK) {
        const QString text =
            errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(rc));
        return Fail(O::TransportError, text, int(status));
    }
    // The broker sends every protocol answer with status 200, so any other status is treated as
    // not an answer, even when its body looks like one.
    if (status != 200)
        return Fail(O::BadAnswer,
                    QStringLiteral("the broker answered with HTTP status %1").arg(status),
                    int(status));
    return ParseAnswer(answer.data, int(status));
}
