#pragma once

// Posting a request to a card processor over HTTPS, telling apart a failure before any of the
// request left (the card may be taken offline) from one after it was sent (the charge may have
// gone through: the outcome is unknown).

#include <QByteArray>
#include <QString>

struct THttpsAnswer {
    enum class TStage {
        Answered,     // an HTTP answer came (any status)
        NotSent,      // no byte of the request left: address, connection or TLS failed
        SentNoAnswer  // the request (or part of it) was sent and no whole answer came
    };
    TStage stage = TStage::NotSent;
    long status = 0;
    QByteArray body;
    QString error;  // why there is no answer; never holds request data
};

class IHttpsPoster {
public:
    virtual ~IHttpsPoster() = default;
    virtual THttpsAnswer Post(const QString& url, const QByteArray& body,
                              const QByteArray& contentType) = 0;
};

struct THttpsOptions {
    QString caFile;  // authorities trusted; empty: the system's
    int connectTimeoutMs = 10000;
    int totalTimeoutMs = 45000;
};

// libcurl: https only, peer and host name verified, no redirects, connect and total timeouts.
// The transfer runs on a thread of its own while the calling thread's event loop keeps
// running (the window repaints; a modal dialog keeps the rest of the program still).
class TCurlHttpsPoster : public IHttpsPoster {
public:
    explicit TCurlHttpsPoster(THttpsOptions options) : options_(std::move(options)) {}
    THttpsAnswer Post(const QString& url, const QByteArray& body,
                      const QByteArray& contentType) override;
    // The same, blocking the calling thread.
    THttpsAnswer PostBlocking(const QString& url, const QByteArray& body,
                              const QByteArray& contentType) const;

private:
    THttpsOptions options_;
};
