/*
 * Shows a built report one page at a time in a dialog, and prints it or saves it as a PDF. The
 * constructor lays out pages_ once for an A4 page at 96 dots an inch inside 15 mm margins and
 * counts the pages. ShowPage clamps the page number, paints only that page through RenderPage and
 * updates the buttons. Print lays out a second TReportPages at the chosen printer's resolution and
 * paints every page in turn, while Save as PDF hands the rows to SaveReportPagesPdf. r_ is a
 * reference, so the result passed in must outlive the dialog.
 */
#include "reports/ui/report_preview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/prompts.h"

namespace {
// A4 at 96 dots an inch, with margins of 15 mm.
constexpr int kScreenDpi = 96;
// A4 is 210 × 297 mm, so at 96 dots an inch it is 210 / 25.4 × 96 ≈ 793.7 → 794 by 297 / 25.4 × 96
// ≈ 1122.5 → 1123.
const QSize kPage(794, 1123);
// 15 / 25.4 × 96 ≈ 56.7 dots, which leaves a printable area of about 680.6 × 1009.6.
constexpr double kMargin = 15 / 25.4 * kScreenDpi;
}  // namespace

TfrmReportPreview::TfrmReportPreview(const TReportResult& r, const TReportFormats& f,
                                     const TReportHeader& h, const QImage& chart, IPrompts& prompts,
                                     QWidget* parent)
    : QDialog(parent), r_(r), f_(f), h_(h), chart_(chart), prompts_(prompts), pages_(f, h) {
    setObjectName(QStringLiteral("frmReportPreview"));
    setWindowTitle(r.title);
    const QRectF area(kMargin, kMargin, kPage.width() - 2 * kMargin, kPage.height() - 2 * kMargin);
    // With an empty sample, the rows of r are the ones measured for the column widths.
    pages_.Layout(r, {}, area, kScreenDpi, chart_);
    pageCount_ = pages_.PageCount(r.rows.size());

    auto* bar = new QHBoxLayout;
    btnFirst = new QPushButton(QStringLiteral("|<"), this);
    btnPrev = new QPushButton(QStringLiteral("<"), this);
    lblPage = new QLabel(this);
    btnNext = new QPushButton(QStringLiteral(">"), this);
    btnLast = new QPushButton(QStringLiteral(">|"), this);
    btnPrint = new QPushButton(QStringLiteral("Print..."), this);
    btnPdf = new QPushButton(QStringLiteral("Save as PDF..."), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    for (QWidget* w : {static_cast<QWidget*>(btnFirst), static_cast<QWidget*>(btnPrev),
                       static_cast<QWidget*>(lblPage), static_cast<QWidget*>(btnNext),
                       static_cast<QWidget*>(btnLast)})
        bar->addWidget(w);
    bar->addStretch();
    for (QPushButton* b : {btnPrint, btnPdf, btnClose}) bar->addWidget(b);
    imgPage = new QLabel;
    imgPage->setAlignment(Qt::AlignCenter);
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(imgPage);
    scroll_->setWidgetResizable(true);
    scroll_->setBackgroundRole(QPalette::Dark);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(scroll_, 1);

    connect(btnFirst, &QPushButton::clicked, this, [this] { ShowPage(0); });
    connect(btnPrev, &QPushButton::clicked, this, [this] { ShowPage(page_ - 1); });
    connect(btnNext, &QPushButton::clicked, this, [this] { ShowPage(page_ + 1); });
    connect(btnLast, &QPushButton::clicked, this, [this] { ShowPage(pageCount_ - 1); });
    connect(btnPrint, &QPushButton::clicked, this, &TfrmReportPreview::btnPrintClick);
    connect(btnPdf, &QPushButton::clicked, this, &TfrmReportPreview::btnPdfClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    ShowPage(0);
}

QImage TfrmReportPreview::RenderPage(int page) const {
    // RGB32 has no alpha, so the white fill is the paper the page is painted on.
    QImage image(kPage, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Each call paints the page again from r_, and no rendered page is kept between calls.
    pages_.PaintPage(p, page, r_);
    return image;
}

void TfrmReportPreview::ShowPage(int page) {
    // Out-of-range requests stay on the ends: Next on page 4 of 4 asks for index 4, which clamps
    // to 3 and repaints the same page.
    page_ = std::clamp(page, 0, pageCount_ - 1);
    imgPage->setPixmap(QPixmap::fromImage(RenderPage(page_)));
    lblPage->setText(QStringLiteral("Page %1 of %2").arg(page_ + 1).arg(pageCount_));
    btnFirst->setEnabled(page_ > 0);
    btnPrev->setEnabled(page_ > 0);
    btnNext->setEnabled(page_ + 1 < pageCount_);
    btnLast->setEnabled(page_ + 1 < pageCount_);
}

void TfrmReportPreview::btnPrintClick() {
    // HighResolution makes resolution() report the printer's own dots an inch rather than the
    // screen's.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    printer.setDocName(r_.title);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // Laid out for the printer's resolution, one page after the other.
    TReportPages pages(f_, h_);
    // The layout is redone because pages_ was measured in 96-dpi units. At 600 dpi, the 180 × 267
    // mm inside the margins becomes about 4252 × 6307 dots.
    const int dpi = printer.resolution();
    // The area starts at 0,0 because a printer's painter has its origin at the top-left of the
    // paint rect, whereas the preview's image includes the margins.
    pages.Layout(r_, {}, QRectF(QPointF(0, 0), printer.pageLayout().paintRectPixels(dpi).size()),
                 dpi, chart_);
    const int count = pages.PageCount(r_.rows.size());
    QPainter p(&printer);
    for (int page = 0; page < count; ++page) {
        // newPage is called only between pages, so no blank sheet leads the print.
        if (page > 0) printer.newPage();
        pages.PaintPage(p, page, r_);
    }
}

void TfrmReportPreview::btnPdfClick() {
    const auto name = prompts_.AskFileName(QStringLiteral("Save as PDF"),
                                           QStringLiteral("PDF files (*.pdf)"), true);
    // An empty result means the file dialog was cancelled.
    if (!name) return;
    QString error;
    // The message names the file as well as the reason, which comes from error.
    if (!SaveReportPagesPdf(r_, f_, h_, chart_, *name, &error))
        prompts_.ShowError(QStringLiteral("%1: %2").arg(*name, error));
}
