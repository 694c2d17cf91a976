/*
 * Posts a body over verified HTTPS with libcurl and sorts each failure by whether libcurl ever
 * pulled request bytes. PostBlocking checks the address and sets up one easy handle with a read
 * callback, bounded answer collection and timeouts. It frees the headers and the handle before
 * returning. Post runs PostBlocking on a separate thread while a local event loop, which ignores
 * user input, waits for that thread to queue its quit.
 */
#include "payments/https_poster.h"
#include "core/verified_https.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QUrl>
#include <atomic>
#include <optional>
#include <thread>

namespace {

// No answer is this long.
constexpr qsizetype kMaxAnswer = 1024 * 1024;

// The request body handed to libcurl as it asks for it: libcurl asks only once the connection
// and its TLS handshake (with the peer verified) stand, so a body never asked for never left.
struct TUpload {
    // Not owned; it must outlive the transfer.
    const QByteArray* body;
    qsizetype offset = 0;
    // Set by the first read callback; PostBlocking uses it to choose SentNoAnswer over NotSent.
    bool asked = false;
};

size_t Supply(char* buffer, size_t size, size_t count, void* source) {
    auto* up = static_cast<TUpload*>(source);
    up->asked = true;
    // Copies at most what is left of the body; returning 0 tells libcurl the body is finished.
    const size_t n = std::min(size * count, size_t(up->body->size() - up->offset));
    memcpy(buffer, up->body->constData() + up->offset, n);
    up->offset += qsizetype(n);
    return n;
}

}  // namespace

THttpsAnswer TCurlHttpsPoster::PostBlocking(const QString& address, const QByteArray& body,
                                            const QByteArray& contentType) const {
    THttpsAnswer answer;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) {
        answer.error = QStringLiteral("The card processor address is not an https address.");
        return answer;
    }
    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        answer.error = QStringLiteral("Cannot start the HTTP client.");
        return answer;
    }
    const QByteArray urlBytes = url.toEncoded();
    const QByteArray ca = QFile::encodeName(options_.caFile);
    curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + contentType).constData());
    // An empty Expect header stops libcurl from sending Expect: 100-continue and waiting before
    // the body.
    headers = curl_slist_append(headers, "Expect:");
    TUpload upload{&body};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Supply);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    // Giving the size up front makes libcurl send Content-Length instead of chunked encoding.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // qMax keeps each timeout at 1 ms or more, because libcurl reads 0 as no timeout.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1, options_.connectTimeoutMs)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(qMax(1, options_.totalTimeoutMs)));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectAtMost<kMaxAnswer>);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    SetVerifiedHttps(curl, ca);
    const CURLcode rc = curl_easy_perform(curl);
    // The status is read even on failure and stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK) {
        answer.stage = THttpsAnswer::TStage::Answered;
        return answer;
    }
    // On failure any partial answer is dropped, so callers never act on half a body.
    answer.body.clear();
    answer.stage =
        upload.asked ? THttpsAnswer::TStage::SentNoAnswer : THttpsAnswer::TStage::NotSent;
    answer.error =
        errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(rc));
    return answer;
}

THttpsAnswer TCurlHttpsPoster::Post(const QString& url, const QByteArray& body,
                                    const QByteArray& contentType) {
    // Without an application object there is no event loop to keep running, so the call just
    // blocks.
    if (!QCoreApplication::instance()) return PostBlocking(url, body, contentType);
    QEventLoop loop;
    std::optional<THttpsAnswer> answer;
    std::thread worker([&] {
        answer.emplace(PostBlocking(url, body, contentType));
        // The quit is queued to the loop's thread; if it is posted before exec starts, it is still
        // handled once the loop runs, so the wait cannot hang.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Nothing the person does reaches the program meanwhile; sockets and painting go on.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Joining first means the answer the thread wrote is complete before it is moved out.
    worker.join();
    return std::move(*answer);
}
