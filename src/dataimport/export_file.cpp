/*
 * Turns the Item and Client tables into tab-separated files and writes them to disk. Every text
 * cell passes through GuardCell so that a spreadsheet does not run it as a formula, and
 * UnguardCell takes that one mark off again on import. Lines joins each row with DelimitedLine,
 * ends it in CR LF and encodes the whole text as UTF-8. WriteExportFile checks the name and the
 * folder, then writes through QSaveFile, so the target is replaced only when commit succeeds.
 */
#include "dataimport/export_file.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include "core/delimited_text.h"
#include "data/fb_database.h"
#include "dataimport/data_import.h"

namespace {

bool FormulaStart(QChar c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@';
}

// Counts the leading apostrophes and is true only when a formula character follows them. For
// example, "''+" gives i=2 and '+', so true; "'" alone ends with i equal to the size, so false;
// "'plain" is false.
bool Guarded(const QString& t) {
    qsizetype i = 0;
    while (i < t.size() && t[i] == u'\'') ++i;
    return i > 0 && i < t.size() && FormulaStart(t[i]);
}

// A null price gives an empty cell. The C locale always writes '.' as the decimal point, and the
// shortest form round-trips, so 1.1 prints as "1.1", 2.5 as "2.5" and 0 as "0".
QString NumberText(const QVariant& v) {
    if (v.isNull()) return {};
    return QLocale::c().toString(v.toDouble(), 'g', QLocale::FloatingPointShortest);
}

QByteArray Lines(const QList<QStringList>& rows) {
    QString out;
    for (const QStringList& r : rows)
        out += DelimitedLine(r, TSeparator::Tab) + QStringLiteral("\r\n");
    return out.toUtf8();
}

}  // namespace

QString GuardCell(const QString& text) {
    if (text.isEmpty()) return text;
    // For example, "=A1" becomes "'=A1", and "'=A1" becomes "''=A1", so UnguardCell gives back
    // "'=A1". "'plain" is left as it is because no formula character follows its apostrophe.
    if (FormulaStart(text.front()) || Guarded(text)) return u'\'' + text;
    return text;
}

// Only a cell Guarded accepts loses an apostrophe, so "'plain" read from a file stays "'plain".
QString UnguardCell(const QString& text) {
    return Guarded(text) ? text.mid(1) : text;
}

QString WriteExportFile(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    if (info.fileName().isEmpty()) return QStringLiteral("No file name was given.");
    if (!QDir(info.absolutePath()).exists())
        return QStringLiteral("The folder %1 does not exist.").arg(info.absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("%1 could not be written: %2").arg(path, f.errorString());
    // The file holds the store's names, phones and prices: its owner's only, also when it
    // replaces a file that others could read.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write or a failed commit leaves the existing file at path untouched, because
    // QSaveFile discards its temporary file when it is not committed.
    if (f.write(data) != data.size() || !f.commit())
        return QStringLiteral("%1 could not be written: %2").arg(path, f.errorString());
    return {};
}

QByteArray BuildItemExport(TFbConnection& co) {
    QList<QStringList> rows{{QStringLiteral("Code"), QStringLiteral("Name"),
                             QStringLiteral("Alternative name"), QStringLiteral("Price"),
                             QStringLiteral("Note")}};
    // Rows come in itemid order, so exporting twice gives the same bytes. Price goes through
    // NumberText rather than GuardCell.
    TCursor c(co, "select code, name, altname, price, note from Item order by itemid");
    c.Open();
    while (c.Next())
        rows.append({GuardCell(c.Field(0).AsString()), GuardCell(c.Field(1).AsString()),
                     GuardCell(c.Field(2).AsString()), NumberText(c.Field(3).Value()),
                     GuardCell(c.Field(4).AsString())});
    return Lines(rows);
}

QByteArray BuildClientExport(TFbConnection& co) {
    const QList<TImportColumn> columns = ClientImportColumns();
    QStringList titles, names;
    for (const TImportColumn& col : columns) {
        titles << col.Title();
        names << col.Name();
    }
    QList<QStringList> rows{titles};
    // The select list is built from the same names as the titles, so field i of each row lines up
    // with titles[i] and with the client import's columns.
    TCursor c(co, QStringLiteral("select %1 from Client order by clientid").arg(names.join(u',')));
    c.Open();
    while (c.Next()) {
        QStringList r;
        for (int i = 0; i < names.size(); ++i) r << GuardCell(c.Field(i).AsString());
        rows.append(r);
    }
    return Lines(rows);
}
