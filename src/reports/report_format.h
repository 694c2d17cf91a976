#pragma once

// The texts of a built report: each value as the layouts show it, and the report as plain text,
// CSV and the rich text (HTML) that the printable document is laid out from. Every value from
// the database is escaped in the rich text.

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
    bool showProduced = false;
};

QString FormatCell(const QVariant& value, TColumnKind kind, const TReportFormats& f);
// A number as CSV writes it: "." as decimal separator, no grouping, no sign.
QString CsvNumber(const QVariant& value, TColumnKind kind, const TReportFormats& f);

QString ReportText(const TReportResult& r, const TReportFormats& f);
QString ReportCsv(const TReportResult& r, const TReportFormats& f);
// chartName: the resource name of the chart picture to show under the title (empty: none).
QString ReportHtml(const TReportResult& r, const TReportFormats& f, const TReportHeader& h,
                   const QString& chartName = {});

struct TPrefs;
class SettingsStore;
// The formats and header of the settings in force.
TReportFormats ReportFormatsOf(const TProgramSettings& settings, const TPrefs& prefs);
TReportHeader ReportHeaderOf(const SettingsStore& store, const TProgramSettings& settings,
                             const TPrefs& prefs);
