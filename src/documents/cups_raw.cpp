/*
 * Lists the CUPS queues and sends a byte buffer to one of them as a single raw job. The queue is
 * first checked against the current list, then a job is created, one document is started in it,
 * the bytes are streamed in chunks, and the document is finished. The job is cancelled when
 * starting or writing fails.
 */
#include "documents/cups_raw.h"

#include <cups/cups.h>

QStringList CupsPrinterNames() {
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    // Entries with an instance are named variants of a queue, so the list holds only the base
    // queue names.
    for (int i = 0; i < n; ++i)
        if (!dests[i].instance) names << QString::fromUtf8(dests[i].name);
    cupsFreeDests(n, dests);
    return names;
}

TPrintResult CupsPrintRaw(const QString& queue, const QByteArray& bytes, const QString& title) {
    // An empty name, or one not among the queues listed right now, fails before any job is
    // created, so nothing falls back to a default queue.
    if (queue.isEmpty() || !CupsPrinterNames().contains(queue))
        return TPrintResult::Failed(QStringLiteral("Printer not found"));
    const QByteArray name = queue.toUtf8();
    const QByteArray jobTitle = title.toUtf8();
    const int job =
        cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), jobTitle.constData(), 0, nullptr);
    if (job == 0) return TPrintResult::Failed(QString::fromUtf8(cupsLastErrorString()));
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, jobTitle.constData(),
                          CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
        const QString error = QString::fromUtf8(cupsLastErrorString());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        return TPrintResult::Failed(error);
    }
    bool written = true;
    for (qsizetype at = 0; at < bytes.size() && written;) {
        // Each write sends at most 65536 bytes: 150000 bytes go as 65536, 65536 and 18928.
        const size_t chunk = static_cast<size_t>(std::min<qsizetype>(bytes.size() - at, 65536));
        written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData() + at, chunk) ==
                  HTTP_STATUS_CONTINUE;
        at += static_cast<qsizetype>(chunk);
    }
    // The document is finished whether or not every write succeeded. Only a failed write also
    // cancels the job; a finish status above IPP_STATUS_OK_CONFLICTING alone returns its error.
    const ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
    if (!written || finished > IPP_STATUS_OK_CONFLICTING) {
        const QString error = QString::fromUtf8(cupsLastErrorString());
        if (!written) cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        return TPrintResult::Failed(error.isEmpty() ? QStringLiteral("the job was not sent whole")
                                                    : error);
    }
    return {};
}
