#pragma once

#include <QImage>
#include <QString>
#include <memory>

#include "reports/report_format.h"

class QTextDocument;

// The printable form of a built report: its rich text laid out in a QTextDocument, with the
// chart of the sales reports drawn by Qt Charts as a picture in it.

// The chart of a report (bars of its chart column by its first column); a null image when the
// report has none or no rows.
QImage RenderReportChart(const TReportResult& r, const TReportFormats& f, QSize size);

std::unique_ptr<QTextDocument> MakeReportDocument(const TReportResult& r, const TReportFormats& f,
                                                  const TReportHeader& h, bool withChart);

// Writes the document as a PDF (A4). False with *error when the file cannot be written.
bool SaveReportPdf(QTextDocument& doc, const QString& path, QString* error = nullptr);
