/*
 * Lays a report out as pages for QPainter, as a table whose column titles repeat on every page.
 * Layout must run first: it measures column widths from the shape or sample rows and works out how
 * many lines fit on the first page and on later ones. PageCount, FirstRowOf and LineY map rows to
 * pages and lines from those numbers. PaintHead, PaintRow and PaintTotals each draw one piece, and
 * PaintPage paints a whole page from a complete result. TReportPdfWriter instead streams rows into
 * a PDF through Open, Begin, Row for each row, then End, starting a new page whenever the current
 * one is full.
 */
#include "reports/ui/report_pages.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

#include "reports/ui/report_document.h"

namespace {

// Numeric kinds are right-aligned and are given room for a twelve-digit figure.
bool IsNumericKind(TColumnKind k) {
    switch (k) {
        case TColumnKind::Money:
        case TColumnKind::Qty:
        case TColumnKind::Count:
        case TColumnKind::Number:
        case TColumnKind::Percent:
        case TColumnKind::Hour:
            return true;
        default:
            return false;
    }
}

// Indices of the columns that are not hidden, in column order; the painters walk these.
QList<int> ShownOf(const QList<TReportColumn>& cols) {
    QList<int> out;
    for (int i = 0; i < cols.size(); ++i)
        if (!cols[i].hidden) out << i;
    return out;
}

// True when a shown column has a total, which adds one totals line after the rows.
bool AnyTotal(const QList<TReportColumn>& cols) {
    for (const TReportColumn& c : cols)
        if (c.total && !c.hidden) return true;
    return false;
}

// Sizes are given in points and turned into pixels at the device's dpi: 9 pt at 300 dpi is 37.5,
// which rounds to 38 px. The size never goes below 1 px.
QFont Font(int dpi, double points, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, int(std::lround(points * dpi / 72.0))));
    font.setBold(bold);
    return font;
}

}  // namespace

TReportPages::TReportPages(const TReportFormats& f, const TReportHeader& h) : f_(f), h_(h) {}

void TReportPages::Layout(const TReportResult& shape, const QList<TReportRow>& sample,
                          const QRectF& page, int dpi, const QImage& chart) {
    // The stored shape keeps its columns and title, but its rows are cleared so they are not kept
    // twice.
    shape_ = shape;
    shape_.rows.clear();
    // Widths are measured from the shape's own rows when it has any, and from the sample
    // otherwise.
    const QList<TReportRow>& measured = shape.rows.isEmpty() ? sample : shape.rows;
    page_ = page;
    dpi_ = dpi;
    chart_ = chart;
    logo_ = {};
    if (!h_.logoPath.isEmpty()) logo_ = QImage(h_.logoPath);
    const double px = dpi / 72.0;
    const QFont body = Font(dpi, 9);
    const QFontMetricsF fm(body);
    // Line height is the body font's height plus 45 percent, rounded up to whole pixels so that
    // lines do not drift down the page.
    lineH_ = std::ceil(fm.height() * 1.45);

    // The head block of the first page.
    double y = 0;
    // Each step here must match what PaintHead draws on the first page, or the first row would
    // overlap the head block or leave a gap under it. The logo height is given at 96 dpi and
    // scaled to this dpi.
    if (!logo_.isNull()) y += kReportLogoHeight * dpi / 96.0 + 4 * px;
    if (!h_.propertyName.isEmpty()) y += QFontMetricsF(Font(dpi, 10, true)).height() * 1.3;
    if (!h_.propertyInfo.isEmpty()) y += fm.height() * 1.3 * (h_.propertyInfo.count(u'\n') + 1);
    y += QFontMetricsF(Font(dpi, 15, true)).height() * 1.4;
    if (!shape_.periodText.isEmpty()) y += fm.height() * 1.4;
    // The chart is drawn at page width and keeps its aspect: a 680 × 300 image on a 2000 px wide
    // page takes 2000 × 300 / 680 ≈ 882 px.
    if (!chart_.isNull()) y += page_.width() * chart_.height() / chart_.width() + 6 * px;
    titleH_ = y + 4 * px;

    const bool md = !shape_.detailColumns.isEmpty();
    shown_ = ShownOf(shape_.columns);
    detailShown_ = ShownOf(shape_.detailColumns);
    // A master-detail table has two title lines: first the master's first column, then the detail
    // titles.
    headH_ = lineH_ * (md ? 2 : 1);
    const double footH = lineH_;
    // Later pages hold the titles, the rows and the footer line; the first page also gives up room
    // to its head block. Each page holds at least one line, so paging always moves forward.
    lines_ = std::max(1, int((page_.height() - headH_ - footH) / lineH_));
    firstLines_ = std::max(1, int((page_.height() - titleH_ - headH_ - footH) / lineH_));

    // Cell slots: the shown columns, or for master-detail rows a lead slot and the detail's.
    const QList<TReportColumn>& cols = md ? shape_.detailColumns : shape_.columns;
    const QList<int>& idx = md ? detailShown_ : shown_;
    const double pad = 6 * px;
    QList<double> want;
    QList<bool> numeric;
    if (md) {
        // The lead slot indents detail rows under their master by 12 pt.
        want << 12 * px;
        numeric << false;
    }
    const QFontMetricsF bold(Font(dpi, 9, true));
    for (int i : idx) {
        double w = bold.horizontalAdvance(cols[i].title) + 2 * pad;
        // A number always has room for twelve digits: a later row than those measured may be
        // longer, and a figure is never cut.
        if (IsNumericKind(cols[i].kind))
            w = std::max(w, fm.horizontalAdvance(QStringLiteral("-000,000,000.00")) + 2 * pad);
        want << w;
        numeric << IsNumericKind(cols[i].kind);
    }
    // The first and the last rows are measured (all of them in a short report).
    const qsizetype n = measured.size();
    for (qsizetype r = 0; r < n; ++r) {
        // Above 1000 rows, only the first and the last 500 are measured: with 3000 rows, that is
        // rows 0–499 and then 2500–2999.
        if (r == 500 && n > 1000) r = n - 500;
        const TReportRow& row = measured[r];
        if (md && row.level == 0) continue;  // masters span the line
        for (int k = 0; k < idx.size(); ++k) {
            // In a master-detail table each slot is shifted by one to make room for the lead slot.
            const int slot = md ? k + 1 : k;
            const QString text = FormatCell(row.values.value(idx[k]), cols[idx[k]].kind, f_);
            want[slot] = std::max(want[slot], fm.horizontalAdvance(text) + 2 * pad);
        }
    }
    double total = 0;
    for (double w : want) total += w;
    // The table fills the width: room left goes to the text columns (or all when none), and a
    // table too wide is narrowed evenly.
    QList<double> widths = want;
    // For example, on a 1000 px page with a 200 px text column and a 300 px number column, the 500
    // px left over go to the text column, giving widths of 700 and 300. With no text column, the
    // spare room is spread evenly over all slots.
    if (total < page_.width()) {
        int texts = 0;
        for (int k = 0; k < widths.size(); ++k)
            if (!numeric[k] && !(md && k == 0)) ++texts;
        const double extra = page_.width() - total;
        for (int k = 0; k < widths.size(); ++k) {
            if (texts > 0 && (numeric[k] || (md && k == 0))) continue;
            widths[k] += extra / std::max(1, texts > 0 ? texts : int(widths.size()));
        }
    } else if (total > 0) {
        // A table that is too wide is scaled by page width over total width; for example, 1500 px
        // wanted on a 1000 px page makes each width two thirds of what it wanted.
        for (double& w : widths) w *= page_.width() / total;
    }
    x_.clear();
    w_ = widths;
    // x_ holds the left edge of each slot, summed from the page's left edge.
    double x = page_.left();
    for (double w : widths) {
        x_ << x;
        x += w;
    }
}

int TReportPages::PageCount(qint64 rows) const {
    // The totals line counts as a row. For example, with 100 rows plus totals, 40 lines on the
    // first page and 50 on later ones, the 101 lines give 1 + ceil(61 / 50) = 3 pages.
    const qint64 lines = rows + (AnyTotal(shape_.columns) ? 1 : 0);
    if (lines <= firstLines_) return 1;
    return 1 + int((lines - firstLines_ + lines_ - 1) / lines_);
}

qint64 TReportPages::FirstRowOf(int page) const {
    // With 40 lines on the first page and 50 after, page 2 begins at row 40 + 50 = 90.
    return page == 0 ? 0 : firstLines_ + qint64(page - 1) * lines_;
}

double TReportPages::LineY(int line, int page) const {
    // The head block is counted only on the first page.
    return page_.top() + (page == 0 ? titleH_ : 0) + headH_ + line * lineH_;
}

void TReportPages::Cells(QPainter& p, double y, const QStringList& texts,
                         const QList<bool>& numeric, bool detail) const {
    const double pad = 6 * dpi_ / 72.0;
    const QFontMetricsF fm(p.font());
    // In a master-detail table slot 0 is the lead slot, so the texts start at slot 1.
    const int first = detail || !shape_.detailColumns.isEmpty() ? 1 : 0;
    // Texts beyond the last slot are not drawn, and each text is shortened with an ellipsis to fit
    // its cell.
    for (int k = 0; k < texts.size() && first + k < x_.size(); ++k) {
        const QRectF cell(x_[first + k] + pad, y, w_[first + k] - 2 * pad, lineH_);
        const QString text = fm.elidedText(texts[k], Qt::ElideRight, cell.width());
        p.drawText(cell, Qt::AlignVCenter | (numeric[k] ? Qt::AlignRight : Qt::AlignLeft), text);
    }
}

void TReportPages::PaintHead(QPainter& p, int page, int pageCount) const {
    const double px = dpi_ / 72.0;
    p.setPen(Qt::black);
    double y = page_.top();
    if (page == 0) {
        if (!logo_.isNull()) {
            const double h = kReportLogoHeight * dpi_ / 96.0;
            // The width follows the logo's aspect; a zero height is treated as 1 so there is no
            // division by zero.
            const double w = h * logo_.width() / std::max(1, logo_.height());
            p.drawImage(QRectF(page_.left(), y, w, h), logo_);
            y += h + 4 * px;
        }
        const auto line = [&](const QString& text, const QFont& font, QColor color, double gap) {
            p.setFont(font);
            p.setPen(color);
            const double h = QFontMetricsF(font).height();
            p.drawText(QRectF(page_.left(), y, page_.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                       text);
            y += h * gap;
        };
        if (!h_.propertyName.isEmpty()) line(h_.propertyName, Font(dpi_, 10, true), Qt::black, 1.3);
        if (!h_.propertyInfo.isEmpty())
            for (const QString& l : h_.propertyInfo.split(u'\n'))
                line(l, Font(dpi_, 9), QColor(0x55, 0x55, 0x55), 1.3);
        line(shape_.title, Font(dpi_, 15, true), Qt::black, 1.4);
        if (!shape_.periodText.isEmpty())
            line(shape_.periodText, Font(dpi_, 9), QColor(0x55, 0x55, 0x55), 1.4);
        if (!chart_.isNull()) {
            const double h = page_.width() * chart_.height() / chart_.width();
            p.drawImage(QRectF(page_.left(), y, page_.width(), h), chart_);
        }
        // The column titles start at titleH_ from Layout, not where drawing ended, so they line up
        // with LineY.
        y = page_.top() + titleH_;
    }
    // The column titles.
    p.fillRect(QRectF(page_.left(), y, page_.width(), headH_), QColor(0xdf, 0xe6, 0xee));
    p.setPen(Qt::black);
    p.setFont(Font(dpi_, 9, true));
    const bool md = !shape_.detailColumns.isEmpty();
    if (md) {
        // The master's title line shows the title of its first shown column.
        p.drawText(QRectF(page_.left() + 6 * px, y, page_.width(), lineH_),
                   Qt::AlignLeft | Qt::AlignVCenter, shape_.columns.value(shown_.value(0)).title);
        y += lineH_;
    }
    const QList<TReportColumn>& cols = md ? shape_.detailColumns : shape_.columns;
    QStringList titles;
    QList<bool> numeric;
    for (int i : md ? detailShown_ : shown_) {
        titles << cols[i].title;
        numeric << IsNumericKind(cols[i].kind);
    }
    Cells(p, y, titles, numeric, md);
    // The page's number at its foot.
    p.setFont(Font(dpi_, 8));
    p.setPen(QColor(0x55, 0x55, 0x55));
    // A page count of zero means the total is not known yet, as while rows are streaming, so only
    // the page number is shown.
    const QString number = pageCount > 0
                               ? QStringLiteral("Page %1 of %2").arg(page + 1).arg(pageCount)
                               : QStringLiteral("Page %1").arg(page + 1);
    p.drawText(QRectF(page_.left(), page_.bottom() - lineH_, page_.width(), lineH_),
               Qt::AlignRight | Qt::AlignVCenter, number);
}

void TReportPages::PaintRow(QPainter& p, int page, int line, const TReportRow& row) const {
    const bool md = !shape_.detailColumns.isEmpty();
    const double y = LineY(line, page);
    p.setPen(Qt::black);
    // A master row spans the whole table: its shown cells are joined by three spaces, shaded, set
    // in bold and shortened to the line's width.
    if (md && row.level == 0) {
        QStringList t;
        for (int i : shown_) t << FormatCell(row.values.value(i), shape_.columns[i].kind, f_);
        p.fillRect(QRectF(page_.left(), y, page_.width(), lineH_), QColor(0xf2, 0xf2, 0xf2));
        p.setFont(Font(dpi_, 9, true));
        const double pad = 6 * dpi_ / 72.0;
        const QRectF cell(page_.left() + pad, y, page_.width() - 2 * pad, lineH_);
        p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(t.join(QStringLiteral("   ")), Qt::ElideRight,
                                                      cell.width()));
        return;
    }
    // Rows at level 1 use the detail columns; every other level uses the main columns.
    const QList<TReportColumn>& cols = row.level == 1 ? shape_.detailColumns : shape_.columns;
    QStringList texts;
    QList<bool> numeric;
    for (int i : row.level == 1 ? detailShown_ : shown_) {
        texts << FormatCell(row.values.value(i), cols[i].kind, f_);
        numeric << IsNumericKind(cols[i].kind);
    }
    p.setFont(Font(dpi_, 9));
    Cells(p, y, texts, numeric, row.level == 1);
}

void TReportPages::PaintTotals(QPainter& p, int page, int line, const TReportResult& r) const {
    if (!AnyTotal(shape_.columns)) return;
    const double y = LineY(line, page);
    // A rule above the totals, one pixel per 96 dpi and never thinner than one pixel.
    p.setPen(QPen(Qt::black, std::max(1.0, dpi_ / 96.0)));
    p.drawLine(QPointF(page_.left(), y), QPointF(page_.right(), y));
    QStringList texts;
    QList<bool> numeric;
    bool first = true;
    for (int i : shown_) {
        const TReportColumn& c = shape_.columns[i];
        // A column with no total shows "Total" when it is the first shown column and stays empty
        // otherwise.
        texts << (c.total ? FormatCell(r.totals.value(i), c.kind, f_)
                          : (first ? QStringLiteral("Total") : QString()));
        numeric << IsNumericKind(c.kind);
        first = false;
    }
    p.setFont(Font(dpi_, 9, true));
    if (shape_.detailColumns.isEmpty()) {
        Cells(p, y, texts, numeric, false);
    } else {
        // A master-detail report's totals are its masters' figures, in a line of their own.
        QStringList parts;
        for (int k = 0; k < texts.size(); ++k)
            if (!texts[k].isEmpty()) parts << texts[k];
        const double pad = 6 * dpi_ / 72.0;
        p.drawText(QRectF(page_.left() + pad, y, page_.width() - 2 * pad, lineH_),
                   Qt::AlignLeft | Qt::AlignVCenter, parts.join(QStringLiteral("   ")));
    }
}

void TReportPages::PaintPage(QPainter& p, int page, const TReportResult& r) const {
    PaintHead(p, page, PageCount(r.rows.size()));
    const qint64 first = FirstRowOf(page);
    // The loop stops at the first line past the last row. The totals go on that line only when the
    // index right after the last row falls on this page.
    for (int line = 0; line < LinesOn(page); ++line) {
        const qint64 i = first + line;
        if (i < r.rows.size()) {
            PaintRow(p, page, line, r.rows[i]);
        } else {
            if (i == r.rows.size()) PaintTotals(p, page, line, r);
            break;
        }
    }
}

// --- PDF ---

struct TReportPdfWriter::TImpl {
    TImpl(const TReportFormats& f, const TReportHeader& h) : pages(f, h) {}
    TReportPages pages;
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
    // The page being drawn and its next free line.
    int page = 0, line = 0;

    // A line to paint on: on a new page when this one is full.
    void Room() {
        // A full page is closed and the next one gets its column titles. Its page count is passed
        // as 0 because the total is not known while rows are still coming in.
        if (line < pages.LinesOn(page)) return;
        writer->newPage();
        ++page;
        line = 0;
        pages.PaintHead(*painter, page, 0);
    }
};

TReportPdfWriter::TReportPdfWriter(const TReportFormats& f, const TReportHeader& h)
    : d_(std::make_unique<TImpl>(f, h)) {}

TReportPdfWriter::~TReportPdfWriter() {
    // If End was never called, the painter is ended here, which finishes the PDF.
    if (d_->painter && d_->painter->isActive()) d_->painter->end();
}

bool TReportPdfWriter::Open(const QString& path, QString* error) {
    // The same probe as in SaveReportPdf: opening the path first gives an error text that
    // QPdfWriter would not give, and it empties the file.
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly)) {
        if (error) *error = probe.errorString();
        return false;
    }
    probe.close();
    d_->writer = std::make_unique<QPdfWriter>(path);
    // The resolution set here is the dpi that Begin lays the pages out with; the two must agree.
    d_->writer->setResolution(kPdfDpi);
    d_->writer->setPageSize(QPageSize(QPageSize::A4));
    d_->writer->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    d_->writer->setCreator(QStringLiteral("Tillora"));
    return true;
}

void TReportPdfWriter::Begin(const TReportResult& shape, const QImage& chart) {
    // A painter on the PDF writer paints from the top-left corner of the area inside the margins,
    // so the area starts at 0,0 and has the size of the paint rectangle.
    const QRectF area(QPointF(0, 0), d_->writer->pageLayout().paintRectPixels(kPdfDpi).size());
    // No sample is passed, so the rows inside shape are the ones measured.
    d_->pages.Layout(shape, {}, area, kPdfDpi, chart);
    // Open must have succeeded before Begin, since the painter is built on its writer.
    d_->painter = std::make_unique<QPainter>(d_->writer.get());
    d_->page = 0;
    d_->line = 0;
    d_->pages.PaintHead(*d_->painter, 0, 0);
}

void TReportPdfWriter::Row(const TReportRow& row) {
    // Room runs before painting, so a row never lands past the last line of a page.
    d_->Room();
    d_->pages.PaintRow(*d_->painter, d_->page, d_->line++, row);
}

void TReportPdfWriter::End(const TReportResult& r) {
    // The totals line may itself need a new page.
    if (AnyTotal(r.columns)) {
        d_->Room();
        d_->pages.PaintTotals(*d_->painter, d_->page, d_->line, r);
    }
    d_->painter->end();
}

bool SaveReportPagesPdf(const TReportResult& r, const TReportFormats& f, const TReportHeader& h,
                        const QImage& chart, const QString& path, QString* error) {
    TReportPdfWriter w(f, h);
    if (!w.Open(path, error)) return false;
    TReportResult shape = r;
    // Only the first 500 rows are measured for widths; later rows rely on the room kept for
    // numbers.
    shape.rows = r.rows.mid(0, 500);  // measured for the widths
    w.Begin(shape, chart);
    for (const TReportRow& row : r.rows) w.Row(row);
    w.End(r);
    // Returns true once the file has opened; painting reports no errors.
    return true;
}
