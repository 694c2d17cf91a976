/*
 * Builds the FijiSDC invoice request as JSON text by hand and posts it through libcurl. Each item
 * and payment becomes a JSON object string as it arrives and is kept in items_ and payments_.
 * DoEndReceipt joins them under the header into request_, passes it to the before-post step, and
 * PostRequest sends it through the transport. request_ is cleared only when the server answers
 * HTTP 200 with a receipt text, so RetryReceipt repeats the same bytes after any earlier failure.
 * Amounts are written from minor units and quantities from whole thousandths.
 */
#include "devices/fiscal_server.h"
#include "core/verified_https.h"

#include <curl/curl.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <QUuid>

namespace {

// No answer is this long.
constexpr qsizetype kMaxAnswer = 16 * 1024 * 1024;

// A JSON string literal.
QString Js(const QString& text) {
    // QJsonDocument does the escaping: the compact text of {"v":text} starts with the five
    // characters {"v": and ends with }, so cutting both leaves just the quoted, escaped string.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("v"), text}})
                                 .toJson(QJsonDocument::Compact))
        .mid(5)
        .chopped(1);
}

// The trailing comma lets pairs be chained; DoEndReceipt relies on it, since its last Pair is
// followed directly by the "Items" key.
QString Pair(const QString& key, const QString& value) {
    return Js(key) + u':' + Js(value) + u',';
}

// n / d to the nearest integer, ties to the even one (d > 0).
qint64 DivideHalfEven(qint64 n, qint64 d) {
    // C++ division truncates toward zero, so a negative remainder is first moved into 0..d-1 by
    // lowering q. Example: n = -2500, d = 1000 gives q = -2, r = -500, then r = 500, q = -3; the
    // tie with odd q rounds to -2. For 2500 the result stays 2, and 3500 gives 4.
    qint64 q = n / d;
    qint64 r = n % d;
    if (r < 0) {
        r += d;
        --q;
    }
    if (2 * r > d || (2 * r == d && (q & 1))) ++q;
    return q;
}

// Media types 4 and 5 both map to Voucher; 0 and any type not listed are sent as Card.
QString PaymentType(int mediaType) {
    switch (mediaType) {
        case 1:
            return QStringLiteral("Cash");
        case 2:
            return QStringLiteral("Check");
        case 3:
            return QStringLiteral("WireTransfer");
        case 4:
        case 5:
            return QStringLiteral("Voucher");
        default:
            return QStringLiteral("Card");
    }
}

}  // namespace

TFiscalPostResult TCurlFiscalTransport::Post(const QString& address, const QByteArray& body,
                                             const QList<QByteArray>& headers, int timeoutMs) {
    TFiscalPostResult result;
    const QUrl url(address, QUrl::StrictMode);
    // Only an absolute https address with a host is posted; anything else fails before libcurl is
    // touched, with ok left false.
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) {
        result.error = QStringLiteral("The fiscal server address \"%1\" is not an https address.")
                           .arg(address);
        return result;
    }
    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = QStringLiteral("Cannot start the HTTP client.");
        return result;
    }
    const QByteArray urlBytes = url.toEncoded();
    const QByteArray ca = caFile_.toLocal8Bit();
    curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
    list = curl_slist_append(list, "Accept: application/json");
    // An empty "Expect:" header stops libcurl from sending "Expect: 100-continue" and waiting for
    // the server's go-ahead before the body.
    list = curl_slist_append(list, "Expect:");
    // Each extra header, such as the RequestId line from PostRequest, is passed as a
    // NUL-terminated QByteArray and copied into the list.
    for (const QByteArray& h : headers) list = curl_slist_append(list, h.constData());
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // A timeout of zero or less would mean no limit in libcurl, so at least 1 ms is set.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(qMax(1, timeoutMs)));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // The answer body is appended to result.body, bounded by kMaxAnswer.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectAtMost<kMaxAnswer>);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    SetVerifiedHttps(curl, ca);
    const CURLcode rc = curl_easy_perform(curl);
    // The HTTP status is read even after a failed transfer; ok stays false there, so callers must
    // not trust status then.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    // libcurl's own error buffer is preferred because it is more specific; the generic text for
    // the code is used when the buffer stayed empty.
    if (rc != CURLE_OK) {
        result.error = QStringLiteral("The fiscal server could not be reached: %1")
                           .arg(errorText[0] ? QString::fromUtf8(errorText)
                                             : QString::fromUtf8(curl_easy_strerror(rc)));
        return result;
    }
    // ok means an answer arrived, whatever its HTTP status; PostRequest checks for 200 itself.
    result.ok = true;
    return result;
}

// The default clock is the current UTC time; SetClock can replace it, and DoBeginReceipt reads it
// once per receipt.
TPrinterFijiSDC::TPrinterFijiSDC(const TFiscalSettings& settings,
                                 std::unique_ptr<IFiscalServerTransport> transport)
    : TPOSFiscPrinter(settings),
      transport_(std::move(transport)),
      clock_([] { return QDateTime::currentDateTimeUtc(); }) {}

bool TPrinterFijiSDC::DoBeginReceipt() {
    // All receipt state, including request_, is cleared before the settings check, so a failed
    // begin leaves nothing for RetryReceipt to repost.
    items_.clear();
    payments_.clear();
    request_.clear();
    receiptText_.clear();
    receiptPicture_.clear();
    requestId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The issue time is fixed here, not at EndReceipt, as UTC with milliseconds and a Z suffix.
    issued_ = clock_().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
    if (Settings().serverUrl.isEmpty() || Settings().accessCode.isEmpty())
        return Fail(
            QStringLiteral("The fiscal server address and access code are not set in "
                           "the bill configuration."));
    return true;
}

bool TPrinterFijiSDC::DoItem(const TLine& line) {
    qint64 milli = 0;
    // Quantities are taken as whole thousandths: 1.5 becomes milli = 1500, and anything with a
    // fourth decimal is refused.
    if (!ExactQuantity(line.quantity, 3, &milli))
        return Fail(QStringLiteral("The quantity %1 cannot be registered on this fiscal printer: "
                                   "it takes at most three decimals.")
                        .arg(line.quantity));
    // The amounts as exact decimals: unit price and total from minor units, never from doubles.
    const qint64 price = line.refund ? -line.price : line.price;
    // Example: -1500 is written as -1.500 and 7 as 0.007.
    const auto qtyText = [](qint64 m) {
        const qint64 a = m < 0 ? -m : m;
        return QStringLiteral("%1%2.%3")
            .arg(m < 0 ? QStringLiteral("-") : QString())
            .arg(a / 1000)
            .arg(a % 1000, 3, 10, QChar(u'0'));
    };
    // Total = quantity × price in minor units, rounded once, half to even like R.
    const qint64 total = DivideHalfEven(milli * price, 1000);
    QStringList labels;
    // A tax-free order overrides every line's flags, and a non-taxable line overrides its tax
    // flags. Otherwise each set tax flag adds its own label, so a line with none set is sent with
    // an empty Labels list.
    if (info_.taxFree) {
        labels << QStringLiteral("\"N-TAX\"");
    } else if (line.rec.nonTaxable) {
        labels << QStringLiteral("\"B\"");
    } else {
        const char* names[4] = {"A", "P", "E", "F"};
        for (int i = 0; i < 4; ++i)
            if (line.rec.tax[i]) labels << u'"' + QLatin1StringView(names[i]) + u'"';
    }
    QString item = QStringLiteral("{");
    if (!line.rec.cfield1.isEmpty())
        item += QStringLiteral("\"GTIN\":") + Js(line.rec.cfield1) + u',';
    item += QStringLiteral("\"Name\":") + Js(FiscalText(line.name, {}, 2048)) +
            QStringLiteral(",\"Quantity\":") + qtyText(milli) + QStringLiteral(",\"UnitPrice\":") +
            MinorText(price) + QStringLiteral(",\"Labels\": [") + labels.join(u',') +
            QStringLiteral("],\"TotalAmount\":") + MinorText(total) + u'}';
    items_ << item;
    return true;
}

// The payment's name is not sent; its type comes from the last SetPaymentMediaType, which stays in
// force for later payments until changed.
bool TPrinterFijiSDC::DoPayment(const QString&, qint64 amount) {
    payments_ << QStringLiteral("{\"Amount\":") + MinorText(amount) +
                     QStringLiteral(",\"PaymentType\":") + Js(PaymentType(mediaType_)) + u'}';
    return true;
}

bool TPrinterFijiSDC::DoEndReceipt() {
    QString r =
        QStringLiteral("{") + Pair(QStringLiteral("DateAndTimeOfIssue"), issued_) +
        Pair(QStringLiteral("IT"), info_.copy ? QStringLiteral("Copy") : QStringLiteral("Normal"));
    // A reference number is sent only for a refund or a copy, and only when one is known.
    if ((info_.refund || info_.copy) && !info_.referenceNumber.isEmpty())
        r += Pair(QStringLiteral("ReferentDocumentNumber"), info_.referenceNumber);
    r += Pair(QStringLiteral("TT"),
              info_.refund ? QStringLiteral("Refund") : QStringLiteral("Sale"));
    r += Pair(QStringLiteral("PAC"), Settings().accessCode);
    if (!info_.cashier.isEmpty()) r += Pair(QStringLiteral("Cashier"), info_.cashier);
    if (!info_.buyerVatId.isEmpty()) r += Pair(QStringLiteral("BD"), info_.buyerVatId);
    // InvoiceNumber and RequestId are always written, even when empty, so the Items key follows a
    // comma.
    r += Pair(QStringLiteral("InvoiceNumber"), info_.invoiceNumber);
    r += Pair(QStringLiteral("RequestId"), requestId_);
    r += QStringLiteral("\"Items\":[") + items_.join(u',') + QStringLiteral("],\"Payment\":[") +
         payments_.join(u',') + QStringLiteral("]}");
    request_ = r.toUtf8();
    if (beforePost_) {
        QString why;
        // When the before-post step refuses, request_ is emptied so RetryReceipt cannot post a
        // request that was never kept. Without a before-post step, the request is posted directly.
        if (!beforePost_(requestId_, request_, &why)) {
            request_.clear();
            return Fail(QStringLiteral("The fiscal request could not be kept before sending: ") +
                        why);
        }
    }
    return PostRequest();
}

// The kept id is reused together with the bytes, so the server sees the same RequestId. Items and
// payments of the current receipt are not touched.
bool TPrinterFijiSDC::ResendRequest(const QString& requestId, const QByteArray& request) {
    if (request.isEmpty() || requestId.isEmpty())
        return Fail(QStringLiteral("There is no fiscal request to send again."));
    requestId_ = requestId;
    request_ = request;
    receiptText_.clear();
    receiptPicture_.clear();
    return PostRequest();
}

// request_ is empty after a successful post, after a refused before-post step, and after a new
// BeginReceipt; in each case nothing is reposted.
bool TPrinterFijiSDC::RetryReceipt() {
    if (request_.isEmpty())
        return Fail(QStringLiteral("There is no fiscal request to send again."));
    return PostRequest();
}

bool TPrinterFijiSDC::PostRequest() {
    QByteArray shown = request_;
    // The access code is masked in the log only. The search uses the same JSON literal that Pair
    // wrote, so any escaping in the code matches.
    shown.replace(Js(Settings().accessCode).toUtf8(), "\"****\"");
    Record(QStringLiteral("sent ") + QString::fromUtf8(shown));
    const TFiscalPostResult answer =
        transport_->Post(Settings().serverUrl, request_, {"RequestId: " + requestId_.toLatin1()},
                         Settings().serverTimeoutMs);
    // On transport failure or a refusal, request_ is kept unchanged for a later retry.
    if (!answer.ok) return Fail(answer.error);
    Record(QStringLiteral("answer HTTP %1 ").arg(answer.status) + QString::fromUtf8(answer.body));
    if (answer.status != 200)
        return Fail(QStringLiteral("The fiscal server refused the invoice (HTTP %1): %2")
                        .arg(answer.status)
                        .arg(QString::fromUtf8(answer.body.left(300))));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &error);
    // A body that is not a JSON object yields an empty object and therefore no Journal, which
    // fails below rather than printing nothing.
    const QJsonObject o = doc.object();
    receiptText_ = o.value(QStringLiteral("Journal")).toString();
    receiptPicture_ = o.value(QStringLiteral("VerificationQRCode")).toString().toLatin1();
    if (receiptText_.isEmpty())
        return Fail(QStringLiteral("The fiscal server returned no receipt text."));
    request_.clear();  // registered: a retry must not send it again
    return true;
}
