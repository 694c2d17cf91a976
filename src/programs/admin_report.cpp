/*
 * Runs one catalogue report from the command line and writes it as text, CSV, HTML or PDF, either
 * to standard output or to a file. AdminReport checks the arguments and turns --from/--to into a
 * period. It then loads the settings and database parameters and builds the report over one
 * connection. CSV to a file, and PDF without a chart, are streamed: BuildReport's shape callback
 * opens the writer once the columns are known, and the row callback feeds each row to it. Every
 * other case builds the whole result first and then renders it. Exit code 2 marks bad arguments; 1
 * marks a failure while running or writing.
 */
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>

#include "data/admin_args.h"
#include "data/fb_database.h"
#include "programs/admin.h"
#include "reports/report_builder.h"
#include "reports/report_catalogue.h"
#include "reports/report_format.h"
#include "reports/ui/report_document.h"
#include "reports/ui/report_pages.h"

namespace {

// Prints the message after the report prefix on the error stream and returns the given exit code,
// so each caller fails in one return statement.
int Fail(QTextStream& err, int code, const QString& message) {
    err << "tillora-admin: report: " << message << "\n";
    err.flush();
    return code;
}

// "2026-03-01" or "2026-03-01 14:30[:00]".
std::optional<QDateTime> ParseWhen(const QString& text, bool end) {
    const QString t = text.trimmed();
    // Full date-times are tried first, so a bare date only reaches the ISO date parse below; the
    // first format that gives a valid value wins.
    for (const char* f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime d = QDateTime::fromString(t, QString::fromLatin1(f));
        if (d.isValid()) return d;
    }
    const QDate d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    // A bare date becomes the start or the end of its day: 2026-03-01 is 00:00:00 as a start and
    // 23:59:59 as an end, so a --to date covers its whole day.
    return QDateTime(d, end ? QTime(23, 59, 59) : QTime(0, 0));
}

}  // namespace

std::unique_ptr<QCoreApplication> MakeReportApplication(int& argc, char** argv) {
    // PDF output lays out fonts and draws charts: a GUI application, without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // argc is passed by reference because QApplication keeps it and may remove its own options
    // from argv.
    return std::make_unique<QApplication>(argc, argv);
}

int AdminReport(const QStringList& args, QTextStream& out, QTextStream& err) {
    QString error;
    const auto a = ParseAdminArgs(
        args,
        QSet<QString>{QStringLiteral("--from"), QStringLiteral("--to"), QStringLiteral("--config"),
                      QStringLiteral("--format"), QStringLiteral("--output"),
                      QStringLiteral("--stock-location")} +
            kAdminLoginOptions,
        {}, &error);
    if (!a) return Fail(err, 2, error);
    // DATABASE and REPORTID are both required, with no extra positional words.
    if (a->positional.size() != 2) return Fail(err, 2, QStringLiteral("takes DATABASE REPORTID"));
    bool ok = false;
    const int id = a->positional[1].toInt(&ok);
    // A non-numeric id never reaches the catalogue lookup; it gets the same message as an unknown
    // id.
    const TReportDef* def = ok ? FindReport(id) : nullptr;
    if (!def) return Fail(err, 2, QStringLiteral("'%1' is not a report id").arg(a->positional[1]));
    const QString format = a->Value(QStringLiteral("--format")).value_or(QStringLiteral("text"));
    if (!QStringList{"text", "csv", "html", "pdf"}.contains(format))
        return Fail(err, 2, QStringLiteral("--format is text, csv, html or pdf"));
    const auto output = a->Value(QStringLiteral("--output"));
    // A PDF cannot go to standard output, so it needs a file; the other formats default to
    // standard output.
    if (format == u"pdf" && !output) return Fail(err, 2, QStringLiteral("pdf needs --output FILE"));

    TReportPeriod period;
    const auto from = a->Value(QStringLiteral("--from"));
    const auto to = a->Value(QStringLiteral("--to"));
    // With neither option the period keeps its default choice. With only one, the other side is
    // open: from 2000-01-01 00:00, or up to 9999-12-31 23:59:59.
    if (from || to) {
        period.choice = TPeriodChoice::Between;
        const auto f = from ? ParseWhen(*from, false) : QDateTime(QDate(2000, 1, 1), QTime(0, 0));
        const auto t =
            to ? ParseWhen(*to, true) : QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59));
        if (!f || !t) return Fail(err, 2, QStringLiteral("dates are YYYY-MM-DD [HH:MM[:SS]]"));
        period.from = *f;
        period.to = *t;
    }

    TAdminSettings loaded;
    if (!LoadAdminSettings(*a, loaded, &error)) return Fail(err, 1, error);
    const SettingsStore& store = loaded.store;
    const TProgramSettings& settings = loaded.program;
    const TPrefs& prefs = loaded.prefs;
    TReportOptions options;
    options.now = QDateTime::currentDateTime();
    options.midnightMinutes = prefs.MidnightMinutes;
    // An absent or non-numeric --stock-location gives 0.
    options.stockLocId = a->Value(QStringLiteral("--stock-location")).value_or(QString()).toInt();
    SetReportTaxes(options, settings.Taxes);

    const auto params =
        AdminDatabaseParams(*a, a->positional[0], QProcessEnvironment::systemEnvironment(), &error);
    if (!params) return Fail(err, 2, error);
    TReportResult r;
    TReportHeader header;
    const TReportFormats formats = ReportFormatsOf(settings, prefs);
    // A PDF or CSV file is written from the rows as they are read (a report with a chart, whose
    // picture needs every row, is built first): the file is made once the report is known to
    // run (a CSV file takes the place of an old one only when it is whole).
    const bool chart = def && def->chart && settings.Main.ShowChart;
    // Streaming needs a file. Without --output, CSV is built in full and printed, and a charted
    // PDF is built in full so the chart can be drawn from every row.
    const bool stream = output && (format == u"csv" || (format == u"pdf" && !chart));
    // The writers are declared outside the try so that End and commit can run with the final
    // result after BuildReport returns.
    std::optional<QSaveFile> csvFile;
    std::optional<TReportCsvWriter> csv;
    std::optional<TReportPdfWriter> pdf;
    QString fileError;
    try {
        TFbConnection co;
        co.Open(*params);
        header = ReportHeaderOf(store, settings, prefs, &co);
        if (stream) {
            r = BuildReport(
                co, id, period, options,
                [&](const TReportRow& row) {
                    if (csv) csv->Row(row);
                    if (pdf) pdf->Row(row);
                },
                [&](const TReportResult& shape) {
                    if (format == u"csv") {
                        // A failure to open is thrown as a database error, so the catch below
                        // reports it like any other run failure, before any row is written.
                        csvFile.emplace(*output);
                        if (!csvFile->open(QIODevice::WriteOnly))
                            throw EDatabaseError(*output + QStringLiteral(": ") +
                                                 csvFile->errorString());
                        csv.emplace(*csvFile, formats);
                        csv->Begin(shape);
                    } else {
                        pdf.emplace(formats, header);
                        if (!pdf->Open(*output, &fileError))
                            throw EDatabaseError(*output + QStringLiteral(": ") + fileError);
                        pdf->Begin(shape);
                    }
                });
        } else {
            r = BuildReport(co, id, period, options);
        }
    } catch (const EDatabaseError& e) {
        // simplified() folds line breaks in the message into single spaces, which keeps the error
        // on one line.
        return Fail(err, 1, e.Message().simplified());
    }
    // The result is checked before the writers are finished, so a streamed CSV is not committed
    // when the report fails.
    if (!r.Ok()) return Fail(err, 1, r.message);
    if (csv) {
        csv->End(r);
        // Only a successful commit puts the new CSV in place; a failed commit is reported with the
        // file name.
        if (!csvFile->commit())
            return Fail(err, 1, *output + QStringLiteral(": ") + csvFile->errorString());
        return 0;
    }
    if (pdf) {
        pdf->End(r);
        return 0;
    }

    if (format == u"pdf") {
        // The chart image is rendered from the finished result at 680 by 300 and placed in the
        // pages; without a chart an empty image is passed.
        const QImage picture = chart ? RenderReportChart(r, formats, QSize(680, 300)) : QImage();
        if (!SaveReportPagesPdf(r, formats, header, picture, *output, &error))
            return Fail(err, 1, *output + QStringLiteral(": ") + error);
        return 0;
    }
    // HTML gets the logo as a file URL, or an empty string when no logo path is set.
    const QString text = format == u"csv" ? ReportCsv(r, formats)
                         : format == u"html"
                             ? ReportHtml(r, formats, header, {},
                                          header.logoPath.isEmpty()
                                              ? QString()
                                              : QUrl::fromLocalFile(header.logoPath).toString())
                             : ReportText(r, formats);
    if (output) {
        QFile file(*output);
        // Truncate drops an old file's content; unlike the streamed CSV, this writes directly to
        // the target.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Fail(err, 1, *output + QStringLiteral(": ") + file.errorString());
        file.write(text.toUtf8());
        return 0;
    }
    // Without --output the rendered text goes to standard output.
    out << text;
    out.flush();
    return 0;
}
