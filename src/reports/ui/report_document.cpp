/*
 * Turns a built report into a printable rich-text document and writes it out as a PDF.
 * RenderReportChart draws the bar chart off screen into an image. MakeReportDocument adds that
 * image and the header logo as named resources, then sets the HTML from ReportHtml, which refers
 * to them by those names; the resources must therefore be in place before setHtml. SaveReportPdf
 * prints such a document onto A4 pages.
 */
#include "reports/ui/report_document.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFile>
#include <QGraphicsScene>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>
#include <QValueAxis>

namespace {
const QString kChartName = QStringLiteral("chart.png");
}

QImage RenderReportChart(const TReportResult& r, const TReportFormats& f, QSize size) {
    // A chartValue below zero means the report has no chart column.
    if (r.chartValue < 0 || r.rows.isEmpty()) return {};
    auto* set = new QBarSet(r.columns.value(r.chartValue).title);
    set->setColor(QColor(0x3b, 0x6e, 0xa5));
    QStringList labels;
    // Both bounds start at zero, which keeps zero on the axis: values 5 and 20 give an axis from 0
    // to 21, all-negative values such as -3 give -3 to 0, and all zeros give 0 to 1.
    double low = 0, high = 0;
    for (const TReportRow& row : r.rows) {
        // Only top-level rows become bars.
        if (row.level != 0) continue;
        const double v = row.values.value(r.chartValue).toDouble();
        *set << v;
        low = std::min(low, v);
        high = std::max(high, v);
        labels << FormatCell(row.values.value(r.chartLabel), r.columns[r.chartLabel].kind, f);
    }
    auto* series = new QBarSeries;
    series->append(set);
    QChart chart;
    chart.addSeries(series);
    chart.legend()->hide();
    chart.setAnimationOptions(QChart::NoAnimation);
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    // More than twelve labels are slanted so they do not run into each other.
    if (labels.size() > 12) x->setLabelsAngle(-60);
    chart.addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    y->setRange(low, high > low ? high * 1.05 : low + 1);
    y->applyNiceNumbers();
    chart.addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    chart.setBackgroundRoundness(0);
    chart.resize(size);
    QGraphicsScene scene;
    // The chart needs a scene to be rendered. It lives on the stack, so it is taken out of the
    // scene before the return; otherwise the scene's destructor would delete it.
    scene.addItem(&chart);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter ends with this block, so drawing is finished before the image is returned.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        scene.render(&p, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    }
    scene.removeItem(&chart);
    return image;
}

std::unique_ptr<QTextDocument> MakeReportDocument(const TReportResult& r, const TReportFormats& f,
                                                  const TReportHeader& h, bool withChart) {
    auto doc = std::make_unique<QTextDocument>();
    QImage chart;
    if (withChart) chart = RenderReportChart(r, f, QSize(680, 300));
    // A null chart image adds no resource, and the HTML is given an empty chart name.
    if (!chart.isNull()) doc->addResource(QTextDocument::ImageResource, QUrl(kChartName), chart);
    QString logoName;
    if (!h.logoPath.isEmpty()) {
        const QImage logo(h.logoPath);
        // A logo path that fails to load is dropped without any error.
        if (!logo.isNull()) {
            logoName = QStringLiteral("tillora-logo.png");
            doc->addResource(QTextDocument::ImageResource, QUrl(logoName),
                             logo.scaledToHeight(kReportLogoHeight, Qt::SmoothTransformation));
        }
    }
    doc->setDocumentMargin(0);
    doc->setHtml(ReportHtml(r, f, h, chart.isNull() ? QString() : kChartName, logoName));
    return doc;
}

bool SaveReportPdf(QTextDocument& doc, const QString& path, QString* error) {
    // QPdfWriter reports no error for a path it cannot write, so the file is first opened with
    // QFile to get an error text. Opening it this way creates or empties the file.
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly)) {
        if (error) *error = probe.errorString();
        return false;
    }
    probe.close();
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setCreator(QStringLiteral("Tillora"));
    doc.print(&writer);
    return true;
}
