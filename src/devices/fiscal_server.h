#pragma once

// "FijiSDC": a tax authority's sales data controller reached over HTTPS. The receipt is built
// as a JSON invoice request (header, items, every payment) and posted at EndReceipt; the
// server's answer carries the receipt text to print and, optionally, a Base64 GIF picture.
//
// The request has an id of its own (RequestId) made at BeginReceipt. Before a new request is
// posted, the before-post step gets its id and bytes to keep them where a restart finds them;
// when that step fails nothing is posted. When the post fails or times out the request stays
// as it was sent: RetryReceipt (the same driver) or ResendRequest (the kept bytes, from any
// driver) posts the very same bytes again, so that a lost answer never makes a second invoice
// on the server.
//
// Times are sent in UTC. Only https addresses are accepted, the server's certificate and name
// are verified, redirects are not followed.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <functional>
#include <memory>

#include "devices/fiscal_printer.h"

struct TFiscalPostResult {
    bool ok = false;  // an answer came (any HTTP status)
    long status = 0;
    QByteArray body;
    QString error;  // why no answer came
};

class IFiscalServerTransport {
public:
    virtual ~IFiscalServerTransport() = default;
    virtual TFiscalPostResult Post(const QString& url, const QByteArray& body,
                                   const QList<QByteArray>& headers, int timeoutMs) = 0;
};

// libcurl: https only, peer and host verified (against caFile when set, else the system's
// authorities).
class TCurlFiscalTransport : public IFiscalServerTransport {
public:
    explicit TCurlFiscalTransport(QString caFile = {}) : caFile_(std::move(caFile)) {}
    TFiscalPostResult Post(const QString& url, const QByteArray& body,
                           const QList<QByteArray>& headers, int timeoutMs) override;

private:
    QString caFile_;
};

// What the bill renderer knows of the order, set before BeginReceipt.
struct TFiscalInvoiceInfo {
    bool copy = false;        // an invoice document (IT "Copy") rather than a bill ("Normal")
    bool refund = false;      // the order total is negative
    QString referenceNumber;  // refno of a bill, invno of an invoice document
    QString cashier;          // the logged-on worker's last name
    QString buyerVatId;       // the client's vatid
    QString invoiceNumber;    // the order number as OrderNoFormat writes it
    bool taxFree = false;     // the order's istaxfree
};

class TPrinterFijiSDC : public TPOSFiscPrinter {
public:
    TPrinterFijiSDC(const TFiscalSettings& settings,
                    std::unique_ptr<IFiscalServerTransport> transport);
    QString FamilyName() const override { return QStringLiteral("FijiSDC"); }

    void SetInvoiceInfo(const TFiscalInvoiceInfo& info) { info_ = info; }
    // The media type of the payment passed next (1 cash, 2 cheque, 4 gift card, ...).
    void SetPaymentMediaType(int mediaType) { mediaType_ = mediaType; }
    void SetClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    // After a failed EndReceipt: posts the kept request again, unchanged.
    bool RetryReceipt();
    // Posts a request kept from an earlier try (its id and bytes), unchanged.
    bool ResendRequest(const QString& requestId, const QByteArray& request);
    // Called with a new request's id and bytes before it is first posted; false (with why)
    // stops the post.
    void SetBeforePost(
        std::function<bool(const QString& id, const QByteArray& request, QString* why)>
            beforePost) {
        beforePost_ = std::move(beforePost);
    }

    QString ReceiptText() const { return receiptText_; }
    QByteArray ReceiptPicture() const { return receiptPicture_; }  // Base64 GIF, may be empty
    QByteArray LastRequest() const { return request_; }
    QString RequestId() const { return requestId_; }

protected:
    bool DoBeginReceipt() override;
    bool DoEndReceipt() override;
    bool DoItem(const TLine& line) override;
    bool DoPayment(const QString& name, qint64 amount) override;

private:
    bool PostRequest();

    std::unique_ptr<IFiscalServerTransport> transport_;
    std::function<QDateTime()> clock_;
    std::function<bool(const QString&, const QByteArray&, QString*)> beforePost_;
    TFiscalInvoiceInfo info_;
    int mediaType_ = 1;
    QString requestId_;
    QString issued_;
    QStringList items_;
    QStringList payments_;
    QByteArray request_;
    QString receiptText_;
    QByteArray receiptPicture_;
};
