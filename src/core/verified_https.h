#pragma once

// What every HTTPS client of the program sets on its libcurl handle: https only, no redirects,
// the peer's certificate and host name verified (against caFile when given, else the system's
// authorities), and no signals (transfers run off the main thread).

#include <curl/curl.h>

#include <QByteArray>

inline void SetVerifiedHttps(CURL* curl, const QByteArray& caFile) {
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
}
