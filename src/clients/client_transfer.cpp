/*
 * Builds the clients export as tab-separated UTF-8 text and writes it to a file, and reads a
 * delimited file back into client rows that can be inserted. Export runs one query and turns each
 * row into a line under a title line; GuardCell prefixes cells a spreadsheet would take as
 * formulas. ReadClientImport works in three steps: it maps each file field to a client column
 * through the caller's column list, checks lengths and names, and splits rows into addable ones
 * and errors. ImportClients then inserts those rows in one transaction. UnguardCell undoes
 * GuardCell during import, so an exported file can be imported again.
 */
#include "clients/client_transfer.h"

#include <QFile>
#include <QSaveFile>

#include "data/db_transaction.h"
#include "data/row_rules.h"

namespace {

// The export's columns after the titles' order.
const char* const kExportColumns[] = {"fname",  "lname", "company",   "jobtitle",    "email",
                                      "mobile", "phone", "fax",       "street1",     "street2",
                                      "zip",    "city",  "statename", "countryname", "notes"};

// A cell a spreadsheet would read as a formula gets an apostrophe in front.
QString GuardCell(const QString& cell) {
    // Only the first character is tested: "=A1" becomes "'=A1" and "-5" becomes "'-5", but "a=b"
    // and an empty cell are returned as they are.
    if (!cell.isEmpty() && QStringLiteral("=+-@").contains(cell.front())) return u'\'' + cell;
    return cell;
}

// What GuardCell wrote is read back as it was.
QString UnguardCell(const QString& cell) {
    // The apostrophe is dropped only when a guarded character follows it, so "'=A1" reads as "=A1"
    // while "'abc" and a lone "'" stay as written.
    if (cell.size() > 1 && cell.front() == u'\'' && QStringLiteral("=+-@").contains(cell[1]))
        return cell.mid(1);
    return cell;
}

}  // namespace

// Built once on first call; title i labels field i of each data line, because the select in
// ClientsExportText lists the same fifteen columns in this order.
const QStringList& ClientExportTitles() {
    static const QStringList titles = {
        "First Name", "Last Name", "Company", "Job Title", "Email", "Mobile",  "Phone", "Fax",
        "Street 1",   "Street 2",  "ZIP",     "City",      "State", "Country", "Notes"};
    return titles;
}

QByteArray ClientsExportText(TFbConnection& co) {
    TCursor q(co,
              "select Client.fname, Client.lname, Client.company, Client.jobtitle, "
              "Client.email, Client.mobile, Client.phone, Client.fax, Client.street1, "
              "Client.street2, Client.zip, Client.city, State.name as statename, Country.name as "
              "countryname, Client.notes from Client left join State on "
              "State.stateid=Client.stateid left join Country on "
              "Country.countryid=Client.countryid order by Client.clientid");
    q.Open();
    // Each line, the title line included, ends with '\n'; ExportClients relies on this to count
    // clients.
    QString text = DelimitedLine(ClientExportTitles(), TSeparator::Tab) + u'\n';
    while (q.Next()) {
        QStringList cells;
        // Field i of the cursor and kExportColumns[i] name the same column, so the loop reads
        // exactly the selected columns.
        for (int i = 0; i < int(std::size(kExportColumns)); ++i) {
            QString cell = q.Field(i).AsString();
            // Only the last column, notes, is flattened: "a\r\nb" loses the CR and becomes "a b",
            // so a note cannot break its client's line.
            if (i == int(std::size(kExportColumns)) - 1) {
                cell.remove(u'\r');
                cell.replace(u'\n', u' ');
            }
            cells << GuardCell(cell);
        }
        text += DelimitedLine(cells, TSeparator::Tab) + u'\n';
    }
    return text.toUtf8();
}

bool ExportClients(TFbConnection& co, const QString& path, QString* error, int* count) {
    const QByteArray text = ClientsExportText(co);
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed export
    // leaves any earlier file at path untouched.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error) *error = out.errorString();
        return false;
    }
    // The temporary file is the owner's alone from the start; the rename keeps that.
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // A short write counts as a failure as well as a failed commit; in both cases the error text
    // comes from the save file.
    if (out.write(text) != text.size() || !out.commit()) {
        if (error) *error = out.errorString();
        return false;
    }
    // The newline count minus one for the title line: three clients give four '\n' and a count of
    // 3.
    if (count) *count = int(text.count('\n')) - 1;
    return true;
}

// The maxLength values here are the limits ReadClientImport enforces, and only the column names
// listed here are accepted in an import.
const QList<TClientImportColumn>& ClientTransferColumns() {
    static const QList<TClientImportColumn> columns = {{"fname", "First Name", true, 50},
                                                       {"lname", "Last Name", true, 50},
                                                       {"phone", "Phone", true, 100},
                                                       {"fax", "Fax", false, 100},
                                                       {"mobile", "Mobile", false, 100},
                                                       {"email", "Email", false, 50},
                                                       {"street1", "Street 1", false, 100},
                                                       {"street2", "Street 2", false, 100},
                                                       {"jobtitle", "Job Title", false, 50},
                                                       {"company", "Company", false, 50},
                                                       {"zip", "ZIP", false, 50},
                                                       {"city", "City", false, 50},
                                                       {"notes", "Notes", false, 32000}};
    return columns;
}

// The title is trimmed and compared without case against caption and name: " first name " and
// "FNAME" both give "fname", while "Country" gives an empty string.
QString ClientColumnForTitle(const QString& title) {
    const QString t = title.trimmed();
    for (const TClientImportColumn& c : ClientTransferColumns())
        if (t.compare(c.caption, Qt::CaseInsensitive) == 0 ||
            t.compare(c.column, Qt::CaseInsensitive) == 0)
            return c.column;
    return {};
}

TClientImport ReadClientImport(const QByteArray& data, TSeparator separator,
                               const QStringList& columns, bool firstLineTitles) {
    TClientImport result;
    // Errors from the delimited reader are kept with their lines and then mixed with row errors,
    // which is why the list is sorted at the end.
    const TDelimitedText text = ReadDelimitedText(data, separator);
    for (const TDelimitedError& e : text.errors)
        result.errors << TImportRowError{e.line, e.message};
    // Holds each accepted column's limit and also serves as the set of allowed names in the check
    // below.
    QHash<QString, int> maxLength;
    for (const TClientImportColumn& c : ClientTransferColumns())
        maxLength.insert(c.column, c.maxLength);
    bool first = true;
    for (const TDelimitedRow& row : text.rows) {
        if (first && firstLineTitles && (text.errors.isEmpty() || text.errors[0].line > row.line)) {
            first = false;
            result.titleLines = 1;
            continue;
        }
        first = false;
        TClientFields f;
        QStringList problems;
        // Stops at the shorter list: extra file fields are ignored, and a mapped column with no
        // field in this row is left out of the row.
        for (int i = 0; i < columns.size() && i < row.fields.size(); ++i) {
            const QString& column = columns[i];
            if (column.isEmpty()) continue;
            if (!maxLength.contains(column)) {
                problems << QStringLiteral("\"%1\" is not a client column").arg(column);
                continue;
            }
            // The value is trimmed before unguarding, so " '=x" becomes "=x".
            const QString value = UnguardCell(row.fields[i].trimmed());
            // An overlong value is still stored in f, but the problem it adds keeps the row out of
            // result.rows.
            if (value.size() > maxLength.value(column))
                problems << QStringLiteral("%1 is longer than %2 characters")
                                .arg(column)
                                .arg(maxLength.value(column));
            f.insert(column, value);
        }
        // The name rule is checked even when neither name column is mapped; both values are then
        // empty strings.
        const TRuleCheck names =
            CheckPersonNames(f.value("fname").toString(), f.value("lname").toString());
        if (!names.ok) problems << names.message;
        // All problems of one row are joined with "; " into a single error on that row's line, and
        // the row is not added.
        if (!problems.isEmpty()) {
            result.errors << TImportRowError{row.line, problems.join(QStringLiteral("; "))};
            continue;
        }
        result.rows << f;
        result.lines << row.line;
    }
    std::sort(result.errors.begin(), result.errors.end(),
              [](const TImportRowError& a, const TImportRowError& b) { return a.line < b.line; });
    return result;
}

int ImportClients(TFbConnection& co, const TClientRights& rights, const TClientImport& import,
                  double defaultLimit) {
    // Rights are checked before any statement runs, so a refusal changes nothing.
    if (!rights.isAdmin || !rights.canEdit)
        throw EClientRefused(QStringLiteral("Only an administrator imports clients."));
    // Every insert runs inside one InTransaction call, so all rows go in under a single
    // transaction.
    InTransaction(co, [&] {
        for (const TClientFields& row : import.rows) {
            // For rows built by ReadClientImport, the keys are only names from
            // ClientTransferColumns, and those are spliced into the statement text; the values are
            // bound as parameters.
            QStringList cols = row.keys();
            QStringList params;
            for (const QString& c : cols) params << u':' + c;
            TQuery q(co, QStringLiteral("insert into Client (%1, accountbalance, accountlimit) "
                                        "values (%2, 0, :defaultlimit)")
                             .arg(cols.join(u", "), params.join(u", ")));
            for (const QString& c : cols) q.Param(c, row.value(c));
            q.Param("defaultlimit", defaultLimit).ExecSQL();
        }
    });
    return int(import.rows.size());
}
