#pragma once

// What every HTTPS client of the program shares on libcurl: the library's one-time start, a
// write callback that collects an answer up to a bound, and what is set on every handle: https
// only, no redirects, the peer's certificate and host name verified (against caFile when given,
// else the system's authorities), and no signals (transfers run off the main thread).

#include <curl/curl.h>

#include <QByteArray>
#include <mutex>

inline void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// CURLOPT_WRITEFUNCTION appending to the QByteArray given as CURLOPT_WRITEDATA; an answer
// longer than Limit bytes ends the transfer with an error.
template <qsizetype Limit>
size_t CollectAtMost(char* data, size_t size, size_t count, void* target) {
    auto* out = static_cast<QByteArray*>(target);
    const size_t n = size * count;
    if (out->size() + qsizetype(n) > Limit) return 0;
    out->append(data, qsizetype(n));
    return n;
}

inline void SetVerifiedHttps(CURL* curl, const QByteArray& caFile) {
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
}
