#pragma once

// One HTTP request through libcurl to a server on the loopback address, for the web server's
// tests and benchmark.

#include <curl/curl.h>

#include <QByteArray>

struct THttpFetch {
    CURLcode code = CURLE_OK;
    long status = 0;  // 0 when the request failed
    QByteArray headers;
    QByteArray body;
};

inline size_t HttpFetchCollect(char* data, size_t size, size_t n, void* out) {
    static_cast<QByteArray*>(out)->append(data, static_cast<qsizetype>(size * n));
    return size * n;
}

// A GET of path on 127.0.0.1:port, or a POST of the form *post; cookie is the value of the
// Cookie header (none when empty).
inline THttpFetch HttpFetch(quint16 port, const QByteArray& path, const QByteArray& cookie,
                            const QByteArray* post, long timeoutSecs) {
    CURL* curl = curl_easy_init();
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(port) + path;
    THttpFetch r;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HttpFetchCollect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, HttpFetchCollect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSecs);
    if (!cookie.isEmpty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.constData());
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
    }
    r.code = curl_easy_perform(curl);
    if (r.code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(curl);
    return r;
}
