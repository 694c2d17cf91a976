/*
 * Turns a built TReportResult into CSV, aligned plain text or HTML, and derives the formats and
 * header those need from the settings. FormatCell renders a value for display by column kind in a
 * locale. CsvValue and CsvNumber render the same values locale-free for spreadsheets.
 * TReportCsvWriter must be called as Begin, then Row for each row, then End. Its Begin and Row fit
 * the TReportBegin and TReportRowSink callbacks, and ReportCsv drives it over a memory buffer.
 * Every output skips hidden columns through the index lists from Shown and indents detail rows
 * (level 1) by one empty cell.
 */
#include "reports/report_format.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>

#include "core/money.h"
#include "data/fb_database.h"
#include "settings/prefs.h"

namespace {

// Numeric kinds are right-aligned in HTML and written through CsvNumber in CSV.
bool IsNumeric(TColumnKind k) {
    return k == TColumnKind::Money || k == TColumnKind::Qty || k == TColumnKind::Count ||
           k == TColumnKind::Number || k == TColumnKind::Percent;
}

}  // namespace

// A field is quoted only when it holds a comma, quote, CR or LF, and inner quotes are doubled: He
// said "hi" becomes "He said ""hi""".
QString CsvField(const QString& text) {
    // A spreadsheet takes a cell that begins with one of these for a formula: a client name
    // typed as "=HYPERLINK(...)", or a caller's number "+44 ..." taken from the phone line,
    // would run or turn into a number. The apostrophe makes it open as the text it is.
    QString s = text;
    // The apostrophe goes in before the quoting check, so "=A,B" is written as "'=A,B" inside
    // quotes. Numeric columns never reach here from CsvValue, so a negative amount keeps its minus
    // sign.
    if (!s.isEmpty() && QStringView(u"=+-@\t\r").contains(s.front())) s.prepend(u'\'');
    if (!s.contains(u',') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r'))
        return s;
    return u'"' + s.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

namespace {

// Keeps indices into the full column list, so row.values and totals, which have a slot for every
// column, are still read at the right position.
QList<int> Shown(const QList<TReportColumn>& cols) {
    QList<int> out;
    for (int i = 0; i < cols.size(); ++i)
        if (!cols[i].hidden) out << i;
    return out;
}

bool HasTotals(const QList<TReportColumn>& cols) {
    for (const TReportColumn& c : cols)
        if (c.total) return true;
    return false;
}

}  // namespace

// A null value gives an empty cell for every kind, which is how blank totals and missing values
// show.
QString FormatCell(const QVariant& v, TColumnKind kind, const TReportFormats& f) {
    if (v.isNull()) return {};
    const QLocale& l = f.locale;
    switch (kind) {
        case TColumnKind::Text:
            return v.toString();
        case TColumnKind::Date:
            return l.toString(v.toDate(), QLocale::ShortFormat);
        case TColumnKind::DateTime:
            return l.toString(v.toDateTime(), QLocale::ShortFormat);
        case TColumnKind::Week: {
            int year = 0;
            // weekNumber returns the ISO week and its ISO year. Days at a year's edge can belong
            // to the neighbouring year's week, so the label uses that year; week 5 prints as W05.
            const int week = v.toDate().weekNumber(&year);
            return QStringLiteral("%1-W%2").arg(year).arg(week, 2, 10, QChar(u'0'));
        }
        case TColumnKind::Month:
            return l.standaloneMonthName(v.toDate().month(), QLocale::LongFormat) + u' ' +
                   QString::number(v.toDate().year());
        case TColumnKind::Quarter:
            return QStringLiteral("Q%1 %2")
                .arg((v.toDate().month() - 1) / 3 + 1)
                .arg(v.toDate().year());
        case TColumnKind::Year:
            return QString::number(v.toDate().year());
        case TColumnKind::Hour:
            return QStringLiteral("%1:00").arg(v.toInt(), 2, 10, QChar(u'0'));
        case TColumnKind::Weekday: {
            const int d = v.toInt();  // 0 Sunday .. 6 Saturday
            // QLocale numbers days 1 Monday to 7 Sunday. Sunday (0) maps to 7, and 1 to 6 already
            // match.
            return l.standaloneDayName(d == 0 ? 7 : d, QLocale::LongFormat);
        }
        case TColumnKind::Money: {
            // A copy of the currency settings takes the locale's decimal point, so amounts match
            // the other numbers in the same report.
            TCurrencySettings c = f.currency;
            c.DecimalSeparator = l.decimalPoint().at(0);
            return FormatAmount(v.toDouble(), c);
        }
        case TColumnKind::Qty:
            return FormatQty(v.toDouble(), f.invQtyFormat, l.decimalPoint().at(0));
        case TColumnKind::Count:
            // qRound64 rounds to the nearest whole number: 2.5 becomes 3.
            return QString::number(qRound64(v.toDouble()));
        case TColumnKind::Number:
        case TColumnKind::Percent:
            return FormatNumber(v.toDouble(), QStringLiteral("0.00"), l.decimalPoint().at(0));
    }
    // Reached only by a kind outside the listed enumerators.
    return v.toString();
}

// Money is rounded to the currency's decimals, and the pattern has that many zeros: 2 decimals
// gives "0.00". The default branch serves Number and Percent with two decimals.
QString CsvNumber(const QVariant& v, TColumnKind kind, const TReportFormats& f) {
    if (v.isNull()) return {};
    switch (kind) {
        case TColumnKind::Money:
            return FormatNumber(R(v.toDouble(), f.currency.Decimals()),
                                QStringLiteral("0.") + QString(f.currency.Decimals(), u'0'));
        case TColumnKind::Qty:
            return FormatQty(v.toDouble(), f.invQtyFormat);
        case TColumnKind::Count:
            return QString::number(qRound64(v.toDouble()));
        default:
            return FormatNumber(v.toDouble(), QStringLiteral("0.00"));
    }
}

namespace {
// Dates go out as ISO text so a spreadsheet reads them the same in any locale. The remaining kinds
// reuse FormatCell with the C locale, so month and day names do not depend on the workstation, and
// then pass through CsvField for quoting.
QString CsvValue(const QVariant& v, TColumnKind k, const TReportFormats& f) {
    if (IsNumeric(k)) return CsvNumber(v, k, f);
    if (k == TColumnKind::Date && !v.isNull()) return v.toDate().toString(Qt::ISODate);
    if (k == TColumnKind::DateTime && !v.isNull())
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    TReportFormats plain = f;
    plain.locale = QLocale::c();
    return CsvField(FormatCell(v, k, plain));
}
}  // namespace

// Keeps a reference to out, so the device must outlive the writer and be open for writing.
TReportCsvWriter::TReportCsvWriter(QIODevice& out, const TReportFormats& f) : out_(out), f_(f) {}

// Each record ends with CRLF and is UTF-8. Callers have already escaped the fields.
void TReportCsvWriter::Line(const QStringList& fields) {
    out_.write((fields.join(u',') + QStringLiteral("\r\n")).toUtf8());
}

// Row and End read the columns and index lists captured here, so Begin must run first. The detail
// header is a second line with a leading blank cell, written only when some detail column is
// shown.
void TReportCsvWriter::Begin(const TReportResult& r) {
    columns_ = r.columns;
    detailColumns_ = r.detailColumns;
    shown_ = Shown(columns_);
    detailShown_ = Shown(detailColumns_);
    const auto header = [&](const QList<TReportColumn>& cols, const QList<int>& idx, bool lead) {
        QStringList t;
        if (lead) t << QString();
        for (int i : idx) t << CsvField(cols[i].title);
        Line(t);
    };
    header(columns_, shown_, false);
    if (!detailShown_.isEmpty()) header(detailColumns_, detailShown_, true);
}

void TReportCsvWriter::Row(const TReportRow& row) {
    const bool d = row.level == 1;
    const auto& cols = d ? detailColumns_ : columns_;
    QStringList t;
    if (d) t << QString();
    // value(i) gives a null QVariant for a missing slot, so a short row yields empty cells.
    for (int i : d ? detailShown_ : shown_) t << CsvValue(row.values.value(i), cols[i].kind, f_);
    Line(t);
}

// Only the master columns' totals are written. The "Total" label goes in the first shown column
// only when that column is not itself a total.
void TReportCsvWriter::End(const TReportResult& r) {
    if (!HasTotals(columns_)) return;
    QStringList t;
    for (int i : shown_)
        t << (columns_[i].total ? CsvNumber(r.totals.value(i), columns_[i].kind, f_)
                                : (i == shown_.first() ? QStringLiteral("Total") : QString()));
    Line(t);
}

// When the rows went to a sink, r.rows is empty and the CSV holds only the headers and the total
// line.
QString ReportCsv(const TReportResult& r, const TReportFormats& f) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TReportCsvWriter w(buffer, f);
    w.Begin(r);
    for (const TReportRow& row : r.rows) w.Row(row);
    w.End(r);
    return QString::fromUtf8(buffer.data());
}

// Every line is built first so each position's width can be measured, and then all lines are
// padded. A detail row's cells are shifted by one, so they share widths with the master columns at
// the same positions.
QString ReportText(const TReportResult& r, const TReportFormats& f) {
    QList<QStringList> lines;
    const QList<int> shown = Shown(r.columns), dshown = Shown(r.detailColumns);
    QStringList head;
    for (int i : shown) head << r.columns[i].title;
    lines << head;
    for (const TReportRow& row : r.rows) {
        const bool d = row.level == 1;
        const auto& cols = d ? r.detailColumns : r.columns;
        QStringList t;
        if (d) t << QString();
        for (int i : d ? dshown : shown) t << FormatCell(row.values.value(i), cols[i].kind, f);
        lines << t;
    }
    if (HasTotals(r.columns)) {
        QStringList t;
        for (int i : shown)
            t << (r.columns[i].total ? FormatCell(r.totals.value(i), r.columns[i].kind, f)
                                     : (i == shown.first() ? QStringLiteral("Total") : QString()));
        lines << t;
    }
    QList<int> width;
    for (const QStringList& l : lines)
        for (int i = 0; i < l.size(); ++i) {
            if (width.size() <= i) width << 0;
            // The width counts UTF-16 units.
            width[i] = std::max<int>(width[i], l[i].size());
        }
    QString out = r.title + u'\n';
    if (!r.periodText.isEmpty()) out += r.periodText + u'\n';
    out += u'\n';
    for (const QStringList& l : lines) {
        QStringList t;
        for (int i = 0; i < l.size(); ++i) t << l[i].leftJustified(width[i]);
        out += t.join(QStringLiteral("  ")).trimmed() + u'\n';
    }
    return out;
}

// Every piece of text is escaped with toHtmlEscaped before insertion. In master-detail mode the
// header is one spanning cell with the first master title, followed by a row of detail headers.
// Each master row becomes one merged cell.
QString ReportHtml(const TReportResult& r, const TReportFormats& f, const TReportHeader& h,
                   const QString& chartName, const QString& logoSource) {
    QString out;
    out.reserve(256 + int(r.rows.size()) * 160);
    out += QStringLiteral(
        "<html><head><meta charset=\"utf-8\"><style>"
        "body{font-family:'DejaVu Sans',sans-serif;font-size:9pt;}"
        "h1{font-size:15pt;margin:0;} .prop{font-size:10pt;font-weight:bold;}"
        "th{background:#dfe6ee;text-align:left;padding:3px 6px;}"
        "td{padding:2px 6px;} td.n,th.n{text-align:right;}"
        "tr.detail td{color:#333;} tr.master td{font-weight:bold;background:#f2f2f2;}"
        "tr.total td{font-weight:bold;border-top:1px solid #000;}"
        ".muted{color:#555;}</style></head><body>");
    if (!logoSource.isEmpty())
        out += QStringLiteral("<p><img src=\"%1\" height=\"%2\"></p>")
                   .arg(logoSource.toHtmlEscaped())
                   .arg(kReportLogoHeight);
    if (!h.propertyName.isEmpty())
        out += QStringLiteral("<p class=\"prop\">") + h.propertyName.toHtmlEscaped() +
               QStringLiteral("</p>");
    if (!h.propertyInfo.isEmpty())
        out += QStringLiteral("<p class=\"muted\">") +
               h.propertyInfo.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
               QStringLiteral("</p>");
    out += QStringLiteral("<h1>") + r.title.toHtmlEscaped() + QStringLiteral("</h1>");
    if (!r.periodText.isEmpty())
        out += QStringLiteral("<p class=\"muted\">") + r.periodText.toHtmlEscaped() +
               QStringLiteral("</p>");
    if (!chartName.isEmpty())
        out += QStringLiteral("<p><img src=\"%1\"></p>").arg(chartName.toHtmlEscaped());
    const bool md = !r.detailColumns.isEmpty();
    const QList<int> shown = Shown(r.columns), dshown = Shown(r.detailColumns);
    // The span covers the widest row: 2 shown master columns and 4 detail columns (plus the lead
    // cell) give 5.
    const int span = std::max<int>(shown.size(), md ? dshown.size() + 1 : 0);
    out += QStringLiteral("<table width=\"100%\" cellspacing=\"0\"><thead><tr>");
    const auto head = [&](const QList<TReportColumn>& cols, const QList<int>& idx, bool lead) {
        if (lead) out += QStringLiteral("<th></th>");
        for (int i : idx)
            out += (IsNumeric(cols[i].kind) ? QStringLiteral("<th class=\"n\">")
                                            : QStringLiteral("<th>")) +
                   cols[i].title.toHtmlEscaped() + QStringLiteral("</th>");
    };
    if (md) {
        out += QStringLiteral("<th colspan=\"%1\">").arg(span) +
               r.columns[shown.value(0)].title.toHtmlEscaped() + QStringLiteral("</th></tr><tr>");
        head(r.detailColumns, dshown, true);
    } else {
        head(r.columns, shown, false);
    }
    out += QStringLiteral("</tr></thead><tbody>");
    for (const TReportRow& row : r.rows) {
        if (md && row.level == 0) {
            QStringList t;
            for (int i : shown)
                t << FormatCell(row.values.value(i), r.columns[i].kind, f).toHtmlEscaped();
            out += QStringLiteral("<tr class=\"master\"><td colspan=\"%1\">").arg(span) +
                   t.join(QStringLiteral(" &nbsp; ")) + QStringLiteral("</td></tr>");
            continue;
        }
        const bool d = row.level == 1;
        const auto& cols = d ? r.detailColumns : r.columns;
        out += d ? QStringLiteral("<tr class=\"detail\"><td></td>") : QStringLiteral("<tr>");
        for (int i : d ? dshown : shown) {
            out += IsNumeric(cols[i].kind) ? QStringLiteral("<td class=\"n\">")
                                           : QStringLiteral("<td>");
            out += FormatCell(row.values.value(i), cols[i].kind, f).toHtmlEscaped();
            out += QStringLiteral("</td>");
        }
        out += QStringLiteral("</tr>");
    }
    // The label "Total" goes only in the first shown cell, and only when that column is not
    // summed. The flag "first" clears after the first cell either way.
    const auto totalRow = [&](const QList<TReportColumn>& cols, const QList<int>& idx,
                              const QVariantList& totals, bool lead) {
        if (!HasTotals(cols)) return;
        out += QStringLiteral("<tr class=\"total\">");
        if (lead) out += QStringLiteral("<td></td>");
        bool first = true;
        for (int i : idx) {
            out += IsNumeric(cols[i].kind) ? QStringLiteral("<td class=\"n\">")
                                           : QStringLiteral("<td>");
            if (cols[i].total)
                out += FormatCell(totals.value(i), cols[i].kind, f).toHtmlEscaped();
            else if (first)
                out += QStringLiteral("Total");
            out += QStringLiteral("</td>");
            first = false;
        }
        out += QStringLiteral("</tr>");
    };
    // In master-detail mode only the detail totals are printed, with the leading indent cell.
    if (md)
        totalRow(r.detailColumns, dshown, r.detailTotals, true);
    else
        totalRow(r.columns, shown, r.totals, false);
    out += QStringLiteral("</tbody></table>");
    if (r.rows.isEmpty()) out += QStringLiteral("<p class=\"muted\">No rows for this period.</p>");
    if (h.showProduced) out += QStringLiteral("<p class=\"muted\">Produced by Tillora</p>");
    out += QStringLiteral("</body></html>");
    return out;
}

// An empty InvQtyFormat preference keeps the default from TReportFormats.
TReportFormats ReportFormatsOf(const TProgramSettings& settings, const TPrefs& prefs) {
    TReportFormats f;
    f.currency = settings.Currency;
    if (!prefs.InvQtyFormat.isEmpty()) f.invQtyFormat = prefs.InvQtyFormat;
    return f;
}

// co is optional; the state's name is looked up only with a connection and a positive id, and a
// blank name is left out. ZIP and City are joined and then trimmed, so a missing one leaves no
// stray space. The lines are joined with newlines, which ReportHtml turns into line breaks.
TReportHeader ReportHeaderOf(const SettingsStore& store, const TProgramSettings& settings,
                             const TPrefs& prefs, TFbConnection* co) {
    TReportHeader h;
    h.propertyName = settings.Property.Name;
    const TPropertyAddress a = LoadPropertyAddress(store);
    QStringList lines;
    if (!a.Adr.isEmpty()) lines << a.Adr;
    const QString place = (a.ZIP + u' ' + a.City).trimmed();
    if (!place.isEmpty()) lines << place;
    if (co && a.StateId > 0) {
        TQuery q(*co, QStringLiteral("select name from State where stateid=:stateid"));
        q.Param(QStringLiteral("stateid"), a.StateId);
        q.Open();
        if (!q.IsEmpty() && !q.Field(0).AsString().trimmed().isEmpty())
            lines << q.Field(0).AsString().trimmed();
    }
    if (!a.Phone.isEmpty()) lines << QStringLiteral("Phone: ") + a.Phone;
    if (!a.Fax.isEmpty()) lines << QStringLiteral("Fax: ") + a.Fax;
    h.propertyInfo = lines.join(u'\n');
    const QString logo = settings.Property.LogoPath.trimmed();
    // The logo is kept only when the path names an existing file.
    if (!logo.isEmpty() && QFileInfo(logo).isFile()) h.logoPath = logo;
    h.showProduced = prefs.ShowDocProduced;
    return h;
}

// Tax 1 to 4 map to slots 0 to 3. A blank name keeps the slot's current name, such as the default
// "Tax 2", while the enabled flag is copied whatever the name.
void SetReportTaxes(TReportOptions& o, const TTaxSettings& t) {
    const QString names[4] = {t.TaxName, t.TaxName2, t.TaxName3, t.TaxName4};
    const bool enabled[4] = {t.CalcTax, t.CalcTax2, t.CalcTax3, t.CalcTax4};
    for (int i = 0; i < 4; ++i) {
        if (!names[i].trimmed().isEmpty()) o.taxes[i].name = names[i].trimmed();
        o.taxes[i].enabled = enabled[i];
    }
}
