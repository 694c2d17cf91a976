/*
 * Turns a finished document into a print job. Configure stores the page settings, the printer name
 * and the printer type, and PrintText or PrintRaw then send the document either to the system
 * printing interface or to a receipt printer port opened by name. For system printers whose name
 * starts with the PDF prefix, PdfOutputPath turns that name into a file inside the workstation's
 * PDF folder, which SetPdfFolder supplies, before the job is built. Both values are read only at
 * print time, and a printer that was never given a name fails with a reason. No failure falls back
 * to another printer; each failure becomes a TPrintResult that carries the reason.
 */
#include "documents/document_printer.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include "core/log.h"
#include "core/trace.h"
#include "documents/cups_raw.h"

// The comparison ignores case, so with host TILL1 the name \\till1\Bar becomes Bar. A name shared
// from another host comes back unchanged, and so does every name when the host name is empty.
QString TDocumentPrinter::NormalizeName(const QString& name, const QString& hostName) {
    const QString prefix = QStringLiteral("\\\\") + hostName + u'\\';
    if (!hostName.isEmpty() && name.startsWith(prefix, Qt::CaseInsensitive))
        return name.mid(prefix.size());
    return name;
}

std::optional<QString> PdfOutputPath(const QString& printerName, const QString& pdfFolder,
                                     QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<QString> {
        if (error) *error = why;
        return std::nullopt;
    };
    // The prefix is removed by its length alone, so the caller must already have matched it.
    // PrintText does this, ignoring case. The remainder is trimmed, so a blank after the prefix
    // does not become part of the file name.
    QString name = printerName.mid(QLatin1String(kPdfPrinterPrefix).size()).trimmed();
    // A plain name is not empty, is not "." or "..", and has no slash, no backslash and no control
    // character (below 0x20, or DEL). Such a name can only point to a file directly inside the PDF
    // folder.
    const bool plain = !name.isEmpty() && name != u'.' && name != QLatin1String("..") &&
                       !name.contains(u'/') && !name.contains(u'\\') &&
                       std::none_of(name.begin(), name.end(),
                                    [](QChar c) { return c.unicode() < 0x20 || c == u'\x7f'; });
    if (!plain)
        return fail(QStringLiteral("\"%1\" is not a PDF printer: after \"PDF:\" comes a plain "
                                   "file name, written into this workstation's PDF folder.")
                        .arg(printerName));
    // A folder setting that is empty or holds only blanks counts as unset and is reported. It is
    // not passed on to QFileInfo.
    if (pdfFolder.trimmed().isEmpty())
        return fail(
            QStringLiteral("PDF output is not set up on this workstation: choose its PDF "
                           "folder in the Bill Configuration (printer page)."));
    const QFileInfo folder(pdfFolder);
    if (!folder.isDir())
        return fail(QStringLiteral("The PDF folder %1 does not exist.").arg(pdfFolder));
    // The ending check ignores case. For example, "bill" becomes "bill.pdf", while "Bill.PDF"
    // keeps its own ending.
    if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) name += QLatin1String(".pdf");
    // absoluteFilePath resolves a relative folder setting, so the returned path is always
    // absolute.
    const QString path = QDir(folder.absoluteFilePath()).filePath(name);
    // A link planted in the folder would send the document elsewhere.
    if (QFileInfo(path).isSymLink())
        return fail(
            QStringLiteral("%1 is a link; PDF output is not written through links.").arg(path));
    return path;
}

void TDocumentPrinter::Configure(const TBillPrinterSettings& settings, const QString& printerName,
                                 int printerType, bool html, const QString& logoPath) {
    settings_ = settings;
    type_ = printerType;
    html_ = html;
    logoPath_ = logoPath;
    // Only system printers are compared against this machine's host name. Receipt printer names go
    // to the device layer exactly as given.
    name_ = printerType == kPrinterSystem ? NormalizeName(printerName, QSysInfo::machineHostName())
                                          : printerName;
}

TPrintResult TDocumentPrinter::PrintText(const QString& text) {
    TraceCheckpoint(QStringLiteral("printing to printer: ") + name_);
    TPrintResult result;
    // A BillCopies of 0 or a negative value still prints one copy.
    const int copies = std::max(1, settings_.BillCopies);
    if (name_.isEmpty()) {
        result = TPrintResult::Failed(QStringLiteral("No printer is chosen."));
    } else if (type_ == kPrinterSystem) {
        if (!system_) {
            result = TPrintResult::Failed(QStringLiteral("Printing is not available here."));
        } else {
            TSystemPrintJob job;
            job.printerName = name_;
            // The job keeps printerName and also gets pdfPath. When the path is refused, the run
            // ends here with its own warning and trace checkpoint, because it returns before
            // reaching the common exit below.
            if (name_.startsWith(QLatin1String(kPdfPrinterPrefix), Qt::CaseInsensitive)) {
                QString why;
                const auto path = PdfOutputPath(name_, pdfFolder_, &why);
                if (!path) {
                    qCWarning(lcDocuments).noquote() << "printer" << name_ << ":" << why;
                    TraceCheckpoint(QStringLiteral("end printing"));
                    return TPrintResult::Failed(why);
                }
                job.pdfPath = *path;
            }
            job.text = text;
            job.html = html_;
            job.copies = copies;
            job.font = settings_.BillFont;
            job.printInCenter = settings_.PrintInCenter;
            // The logo path is passed only when ShowLogo is set. StretchLogo and the four margins
            // are always copied.
            if (settings_.ShowLogo) job.logoPath = logoPath_;
            job.stretchLogo = settings_.StretchLogo;
            job.marginTop = settings_.MarginTop;
            job.marginLeft = settings_.MarginLeft;
            job.marginBottom = settings_.MarginBottom;
            job.marginRight = settings_.MarginRight;
            result = system_->Print(job);
        }
    } else {
        QString error;
        // Open may fill error with a reason. When there is no receipt layer, or Open gives no
        // reason, a generic message is used instead.
        IReceiptPrinterPort* port = receipts_ ? receipts_->Open(name_, &error) : nullptr;
        if (!port) {
            result = TPrintResult::Failed(
                error.isEmpty() ? QStringLiteral("Receipt printers are not available.") : error);
        } else {
            const QStringList lines = text.split(u'\n');
            // Each copy sends the same list of lines with the configured autocut and cutting rate.
            // The loop stops at the first copy the port rejects, so no later copy is attempted
            // after a failure.
            for (int c = 0; c < copies && result.ok; ++c) {
                const int code =
                    port->PrintLines(lines, settings_.AutocutBill, settings_.CuttingRate);
                if (code != kPortSuccess)
                    result = TPrintResult::Failed(QStringLiteral("Error during printing: ") +
                                                  port->ResultText(code));
            }
        }
    }
    // This one warning covers every failure path except a refused PDF path, which logged its own
    // warning and returned earlier.
    if (!result.ok) qCWarning(lcDocuments).noquote() << "printer" << name_ << ":" << result.error;
    TraceCheckpoint(QStringLiteral("end printing"));
    return result;
}

TPrintResult TDocumentPrinter::PrintRaw(const QByteArray& bytes) {
    // System printers go straight to the CUPS raw path with the normalized name. This path has
    // none of PrintText's PDF handling or copy count.
    if (type_ == kPrinterSystem) return CupsPrintRaw(name_, bytes);
    QString error;
    IReceiptPrinterPort* port = receipts_ ? receipts_->Open(name_, &error) : nullptr;
    if (!port)
        return TPrintResult::Failed(error.isEmpty() ? QStringLiteral("Printer not found") : error);
    const int code = port->PrintRawBytes(bytes);
    if (code != kPortSuccess) return TPrintResult::Failed(port->ResultText(code));
    return {};
}
