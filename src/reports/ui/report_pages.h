#pragma once

// A report laid out as pages of lines of one height, so that where each row falls is known
// without laying out the rows before it: the preview paints only the page it shows, a printer
// or a PDF gets the pages one after the other, and a PDF can be written from the rows as they
// are read (memory flat in the number of rows).
//
// The first page carries the logo, the business, the title, the period and the chart; every
// page the column titles and its number. Column widths come from the titles and the rows the
// layout is given to measure (a sample: a longer text in a later row is cut with "...").

#include <QImage>
#include <QList>
#include <QPagedPaintDevice>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>

#include "reports/report_format.h"

class QPainter;

class TReportPages {
public:
    TReportPages(const TReportFormats& f, const TReportHeader& h);

    // Lays out the columns of shape (its rows, if any, are measured; else sample) for pages
    // whose printable area is page, in the painter's units of a device of this resolution.
    void Layout(const TReportResult& shape, const QList<TReportRow>& sample, const QRectF& page,
                int dpi, const QImage& chart = {});

    // Lines of rows on a page (the totals take one line after the last row).
    int LinesOn(int page) const { return page == 0 ? firstLines_ : lines_; }
    // Pages of a report of this many rows (with its totals line).
    int PageCount(qint64 rows) const;
    // The first row on a page.
    qint64 FirstRowOf(int page) const;

    // The head of a page: the report's head block on the first, the column titles on every one,
    // and "Page n of m" (m left out while unknown: 0).
    void PaintHead(QPainter& p, int page, int pageCount) const;
    // Line `line` of the rows of a page.
    void PaintRow(QPainter& p, int page, int line, const TReportRow& row) const;
    void PaintTotals(QPainter& p, int page, int line, const TReportResult& r) const;

    // Paints page `page` of a report whose rows are all in r.
    void PaintPage(QPainter& p, int page, const TReportResult& r) const;

private:
    double LineY(int line, int page) const;
    void Cells(QPainter& p, double y, const QStringList& texts, const QList<bool>& numeric,
               bool detail) const;

    TReportFormats f_;
    TReportHeader h_;
    TReportResult shape_;  // title, period, columns; no rows
    QImage chart_, logo_;
    QRectF page_;
    int dpi_ = 72;
    double lineH_ = 0, headH_ = 0, titleH_ = 0;
    int firstLines_ = 1, lines_ = 1;
    QList<int> shown_, detailShown_;
    QList<double> x_, w_;  // per cell slot of a row line (detail rows lead with one slot)
};

// Writes a report to a PDF (A4) from its rows as they come: begin with its shape, then each
// row, then the end with the totals. False with *error when the file cannot be written.
class TReportPdfWriter {
public:
    TReportPdfWriter(const TReportFormats& f, const TReportHeader& h);
    ~TReportPdfWriter();
    static constexpr int kPdfDpi = 300;
    bool Open(const QString& path, QString* error);
    // shape: the columns, and rows to measure them by if there are any yet.
    void Begin(const TReportResult& shape, const QImage& chart = {});
    void Row(const TReportRow& row);
    void End(const TReportResult& r);

private:
    struct TImpl;
    std::unique_ptr<TImpl> d_;
};

// The whole report to a PDF (the rows already built).
bool SaveReportPagesPdf(const TReportResult& r, const TReportFormats& f, const TReportHeader& h,
                        const QImage& chart, const QString& path, QString* error = nullptr);
