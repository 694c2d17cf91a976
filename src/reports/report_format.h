#pragma once

// The texts of a built report: each value as the layouts show it, and the report as plain text,
// CSV and the rich text (HTML) that the printable document is laid out from. Every value from
// the database is escaped in the rich text.

#include <QIODevice>
#include <QLocale>
#include <QString>

#include "reports/report_builder.h"
#include "settings/program_settings.h"

struct TReportFormats {
    TCurrencySettings currency;
    QString invQtyFormat = QStringLiteral("0.000");
    QLocale locale;
};

// What heads every layout: the business name and address, and whether a footer names the
// program.
struct TReportHeader {
    QString propertyName;
    QString propertyInfo;  // address lines, "\n"-separated
    QString logoPath;      // the property's logo file, set only when it exists
    bool showProduced = false;
};

// One text cell of a CSV file: quoted when it holds a separator, a quote or a line break, and
// with a leading apostrophe when a spreadsheet would take it for a formula (it begins with =, +,
// -, @, a tab or a carriage return). Numbers are written by CsvNumber and keep their sign.
QString CsvField(const QString& text);

QString FormatCell(const QVariant& value, TColumnKind kind, const TReportFormats& f);
// A number as CSV writes it: "." as decimal separator, no grouping, no sign.
QString CsvNumber(const QVariant& value, TColumnKind kind, const TReportFormats& f);

QString ReportText(const TReportResult& r, const TReportFormats& f);
QString ReportCsv(const TReportResult& r, const TReportFormats& f);

// The CSV of a report written as its rows come (BuildReport's begin and sink), so that a report
// of any length is written without being held: Begin with the report's columns, Row for each
// row, End with the totals.
class TReportCsvWriter {
public:
    TReportCsvWriter(QIODevice& out, const TReportFormats& f);
    void Begin(const TReportResult& r);
    void Row(const TReportRow& row);
    void End(const TReportResult& r);

private:
    void Line(const QStringList& fields);
    QIODevice& out_;
    const TReportFormats& f_;
    QList<TReportColumn> columns_, detailColumns_;
    QList<int> shown_, detailShown_;
};
// The height of the logo in the header of a report, in pixels.
inline constexpr int kReportLogoHeight = 64;

// chartName: the resource name of the chart picture to show under the title (empty: none).
// logoSource: where the logo picture is found (a resource name or a file URL; empty: no logo).
QString ReportHtml(const TReportResult& r, const TReportFormats& f, const TReportHeader& h,
                   const QString& chartName = {}, const QString& logoSource = {});

struct TPrefs;
class SettingsStore;
class TFbConnection;
// The formats and header of the settings in force. The state line of the address names the
// property's state from the database (none without a connection).
TReportFormats ReportFormatsOf(const TProgramSettings& settings, const TPrefs& prefs);
TReportHeader ReportHeaderOf(const SettingsStore& store, const TProgramSettings& settings,
                             const TPrefs& prefs, TFbConnection* co = nullptr);
// The tax names and switches of the property settings, for the tax reports.
void SetReportTaxes(TReportOptions& options, const TTaxSettings& taxes);
