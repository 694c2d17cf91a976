/*
 * Implements system printing with Qt. Print first checks the destination, then for each copy
 * creates a fresh QPrinter aimed at either the named printer or a PDF file. HTML jobs get the
 * job's margins, and newlines become <br> when the markup has no table; they are printed through
 * QTextDocument. Plain-text jobs go to PrintPlainCopy, which paints an optional logo and then the
 * lines. FontOf supplies the font for both paths.
 */
#include "documents/ui/qt_system_printing.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>

namespace {

// Starts from a 10-point monospaced default. When the job carries its own font, every attribute is
// replaced, so a job font is taken as a whole.
QFont FontOf(const TSystemPrintJob& job) {
    QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
    font.setStyleHint(QFont::Monospace);
    if (job.font) {
        font.setFamily(job.font->Name);
        font.setPointSize(job.font->Size);
        font.setBold(job.font->Bold);
        font.setItalic(job.font->Italic);
        font.setUnderline(job.font->Underline);
        font.setStrikeOut(job.font->StrikeOut);
    }
    return font;
}

// One copy of a plain-text document: the logo, then the lines at a fixed line height, a new
// page when the next line would not fit.
bool PrintPlainCopy(QPrinter& printer, const TSystemPrintJob& job) {
    QPainter p;
    if (!p.begin(&printer)) return false;
    // Building the font against the printer scales its point size to the printer's high resolution
    // rather than the screen's.
    const QFont font(FontOf(job), &printer);
    p.setFont(font);
    const QFontMetrics fm(font, &printer);
    const QStringList lines = job.text.split(u'\n');
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int pageWidth = page.width(), pageHeight = page.height();

    QString longest;
    for (const QString& l : lines)
        if (l.size() > longest.size()) longest = l;
    // a is the pixel width of the longest line, capped at the printable width; it is the width of
    // a stretched logo.
    const int a = std::min(fm.horizontalAdvance(longest), pageWidth);
    // w is the width of as many 'A's as the longest line has, i.e. the text block's width in a
    // fixed-pitch font; centring puts the block at (pageWidth - w) / 2.
    const int w = fm.horizontalAdvance(QString(longest.size(), u'A'));
    const int x = job.printInCenter ? std::max(0, (pageWidth - w) / 2) : 0;
    const int h = fm.height();

    int y = 0;
    if (!job.logoPath.isEmpty() && QFileInfo::exists(job.logoPath)) {
        const QImage logo(job.logoPath);
        if (!logo.isNull()) {
            if (job.stretchLogo && a > 0) {
                // Keeps the logo's aspect ratio at width a: a 600x200 logo stretched to a = 1200
                // gets lh = 400. max(1, width) guards against a zero-width image.
                const int lh = a * logo.height() / std::max(1, logo.width());
                p.drawImage(QRect(0, 0, a, lh), logo);
                y = lh + 4;
            } else {
                const int lx = job.printInCenter ? std::max(0, (pageWidth - logo.width()) / 2) : 0;
                p.drawImage(QPoint(lx, 0), logo);
                y = logo.height() + 5;
            }
        }
    }
    for (const QString& line : lines) {
        // A new page starts when less than two line heights remain below y.
        if (pageHeight < y + 2 * h) {
            if (!printer.newPage()) return false;
            y = 0;
        }
        // y is the text baseline, so it is advanced before drawing; the first line sits one line
        // height below the logo or the page top.
        y += h;
        p.drawText(x, y, line);
    }
    return p.end();
}

}  // namespace

QStringList TQtSystemPrinting::PrinterNames() {
    return QPrinterInfo::availablePrinterNames();
}

TPrintResult TQtSystemPrinting::Print(const TSystemPrintJob& job) {
    const QString pdfPrefix = QLatin1String(kPdfPrinterPrefix);
    // A printer name starting with the PDF prefix, in any letter case, selects PDF output instead
    // of a queue.
    const bool pdf = job.printerName.startsWith(pdfPrefix, Qt::CaseInsensitive);
    if (pdf && job.pdfPath.isEmpty())
        return TPrintResult::Failed(
            QStringLiteral("PDF output goes only into this workstation's PDF folder."));
    QPrinterInfo info;
    if (!pdf) {
        info = QPrinterInfo::printerInfo(job.printerName);
        // An unknown name is an error: Qt would otherwise print on the default printer.
        if (info.isNull() || info.printerName() != job.printerName)
            return TPrintResult::Failed(QStringLiteral("Printer not found: ") + job.printerName);
    }
    // Zero or negative copies still print one copy. Each copy is a separate job on its own
    // QPrinter.
    for (int copy = 0; copy < std::max(1, job.copies); ++copy) {
        std::unique_ptr<QPrinter> printer =
            pdf ? std::make_unique<QPrinter>(QPrinter::HighResolution)
                : std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        printer->setDocName(QStringLiteral("Zorvik"));
        if (pdf) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            QString file = job.pdfPath;
            // Copies after the first get numbered files so they do not overwrite the first:
            // "bill.pdf", then "bill-2.pdf", "bill-3.pdf". A name without ".pdf" gets the suffix
            // appended at its end.
            if (job.copies > 1 && copy > 0)
                file.insert(file.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)
                                ? file.size() - 4
                                : file.size(),
                            QStringLiteral("-%1").arg(copy + 1));
            printer->setOutputFileName(file);
        }
        if (job.html) {
            printer->setPageMargins(
                QMarginsF(job.marginLeft, job.marginTop, job.marginRight, job.marginBottom),
                QPageLayout::Millimeter);
            QString html = job.text;
            // Without a table, newlines inside the body, or in the whole text when no body is
            // found, become <br>; otherwise plain lines would run together in HTML.
            if (!html.contains(QLatin1String("<table"), Qt::CaseInsensitive)) {
                const qsizetype b = html.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
                const qsizetype e = html.indexOf(QLatin1String("</body>"), 0, Qt::CaseInsensitive);
                if (b >= 0 && e > b)
                    html = html.left(b) + html.mid(b, e - b).replace(u'\n', QLatin1String("<br>")) +
                           html.mid(e);
                else
                    html.replace(u'\n', QLatin1String("<br>"));
            }
            QTextDocument doc;
            doc.setDefaultFont(FontOf(job));
            doc.setHtml(html);
            doc.print(printer.get());
            // The document's print call returns nothing, so the printer's state is checked
            // afterwards.
            if (printer->printerState() == QPrinter::Error)
                return TPrintResult::Failed(QStringLiteral("The printer refused the document."));
        } else if (!PrintPlainCopy(*printer, job)) {
            return TPrintResult::Failed(
                QStringLiteral("The printer %1 could not be opened.").arg(job.printerName));
        }
    }
    return {};
}
