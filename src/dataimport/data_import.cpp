/*
 * Implements the delimited-text import of items, workers and clients. Each table's importable
 * fields are listed as columns with a caption and a "name" or "name,kind" spec. TDataImport::Check
 * reads the file, converts each row's fields by kind in Convert, merges them over a new row's
 * defaults and applies the table's rules and uniqueness in RowRules, collecting every problem with
 * its line. Insert then hashes worker passwords and adds all checked rows in one transaction,
 * reading the taken unique keys again there. Text column lengths are cached in lengths_ on the
 * first Check, while taken keys are queried afresh on each call.
 */
#include "dataimport/data_import.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/messages.h"
#include "core/password_hash.h"
#include "data/db_transaction.h"
#include "data/fb_database.h"
#include "data/fb_errors.h"
#include "dataimport/export_file.h"

// Blanks around the name and letter case are ignored, so " Items " gives Item.
std::optional<TImportTable> ImportTableNamed(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == u"item" || n == u"items") return TImportTable::Item;
    if (n == u"worker" || n == u"workers") return TImportTable::Worker;
    if (n == u"client" || n == u"clients") return TImportTable::Client;
    return std::nullopt;
}

// Item is reached by falling out of the switch; the returned name is also the table name in the
// SQL below.
QString ImportTableName(TImportTable table) {
    switch (table) {
        case TImportTable::Worker:
            return QStringLiteral("Worker");
        case TImportTable::Client:
            return QStringLiteral("Client");
        case TImportTable::Item:
            break;
    }
    return QStringLiteral("Item");
}

QString TImportColumn::Name() const {
    // The part before the first comma: "price,number" gives "price", and a spec without a comma
    // gives the whole spec.
    return spec.section(u',', 0, 0).trimmed().toLower();
}

TImportKind TImportColumn::Kind() const {
    // Everything after the first comma; a spec without one gives an empty kind, which like any
    // unknown kind is read as text.
    const QString kind = spec.section(u',', 1).trimmed().toLower();
    if (kind == u"integer") return TImportKind::Integer;
    if (kind == u"number") return TImportKind::Number;
    if (kind == u"flag") return TImportKind::Flag;
    return TImportKind::Text;
}

QString TImportColumn::Title() const {
    QString t = caption.trimmed();
    // "Price:" gives "Price".
    if (t.endsWith(u':')) t.chop(1);
    return t.trimmed();
}

QList<TImportColumn> ItemImportColumns(const TTaxSwitches& taxesEnabled) {
    QList<TImportColumn> c = {
        {QStringLiteral("Code:"), QStringLiteral("code"), true},
        {QStringLiteral("Barcode:"), QStringLiteral("barcode"), false},
        {QStringLiteral("Name:"), QStringLiteral("name"), true},
        {QStringLiteral("Alternative name:"), QStringLiteral("altname"), false},
        {QStringLiteral("Price:"), QStringLiteral("price,number"), true},
        {QStringLiteral("Note:"), QStringLiteral("note"), true},
        {QStringLiteral("Category"), QStringLiteral("itemcatid,integer"), false},
        {QStringLiteral("Modifier Category:"), QStringLiteral("modcatid,integer"), false},
        {QStringLiteral("Ask for price"), QStringLiteral("askforprice,flag"), false},
        {QStringLiteral("Non-Taxable"), QStringLiteral("nontaxable,flag"), false},
    };
    // Switch i selects kTaxes[i]: with only the first and third switched on, "Apply Tax 1"
    // (applytax) and "Apply Tax 3" (applytax3) are appended, all unchecked.
    static const char* const kTaxes[] = {"applytax", "applytax2", "applytax3", "applytax4"};
    for (int i = 0; i < 4; ++i)
        if (taxesEnabled[i])
            c.append({QStringLiteral("Apply Tax %1").arg(i + 1),
                      QString::fromLatin1(kTaxes[i]) + QStringLiteral(",flag"), false});
    return c;
}

QList<TImportColumn> WorkerImportColumns() {
    return {
        {QStringLiteral("Login:"), QStringLiteral("login"), true},
        {QStringLiteral("Password:"), QStringLiteral("pwd"), true},
        {QStringLiteral("Name:"), QStringLiteral("fname"), true},
        {QStringLiteral("Surname:"), QStringLiteral("lname"), true},
        {QStringLiteral("Is admin?"), QStringLiteral("isadmin,flag"), false},
        {QStringLiteral("Is waitress?"), QStringLiteral("iswaitress,flag"), false},
        {QStringLiteral("Is hostess?"), QStringLiteral("ishostess,flag"), false},
        {QStringLiteral("Is cashier?"), QStringLiteral("iscashier,flag"), false},
        {QStringLiteral("Street:"), QStringLiteral("street1"), false},
        {QStringLiteral("Street1:"), QStringLiteral("street2"), false},
        {QStringLiteral("ZIP:"), QStringLiteral("zip"), false},
        {QStringLiteral("City:"), QStringLiteral("city"), false},
        {QStringLiteral("Note:"), QStringLiteral("note"), false},
        {QStringLiteral("Tips rate, %"), QStringLiteral("tipsrate,number"), false},
    };
}

QList<TImportColumn> ClientImportColumns() {
    return {
        {QStringLiteral("Name:"), QStringLiteral("fname"), true},
        {QStringLiteral("Surname:"), QStringLiteral("lname"), true},
        {QStringLiteral("Phone:"), QStringLiteral("phone"), true},
        {QStringLiteral("Fax:"), QStringLiteral("fax"), false},
        {QStringLiteral("Mobile:"), QStringLiteral("mobile"), false},
        {QStringLiteral("Email:"), QStringLiteral("email"), false},
        {QStringLiteral("Street:"), QStringLiteral("street1"), false},
        {QStringLiteral("Street1:"), QStringLiteral("street2"), false},
        {QStringLiteral("Job Title:"), QStringLiteral("jobtitle"), false},
        {QStringLiteral("Company:"), QStringLiteral("company"), false},
        {QStringLiteral("ZIP:"), QStringLiteral("zip"), false},
        {QStringLiteral("City:"), QStringLiteral("city"), false},
        {QStringLiteral("Note:"), QStringLiteral("notes"), false},
    };
}

QList<TImportColumn> ImportColumnsOf(TImportTable table, const TTaxSwitches& taxesEnabled) {
    switch (table) {
        case TImportTable::Worker:
            return WorkerImportColumns();
        case TImportTable::Client:
            return ClientImportColumns();
        case TImportTable::Item:
            break;
    }
    return ItemImportColumns(taxesEnabled);
}

QStringList CheckedColumns(const QList<TImportColumn>& columns) {
    QStringList names;
    for (const TImportColumn& c : columns)
        if (c.checked) names << c.Name();
    return names;
}

std::optional<QStringList> ColumnsFromTitles(const QList<TImportColumn>& columns,
                                             const QStringList& titles, QString* error) {
    // Lower-cases, trims and drops one trailing colon, so " Price: " and "price" both become
    // "price".
    const auto norm = [](QString t) {
        t = t.trimmed().toLower();
        if (t.endsWith(u':')) t.chop(1);
        return t.trimmed();
    };
    QStringList names;
    for (const QString& title : titles) {
        const QString t = norm(title);
        const auto it = std::find_if(columns.begin(), columns.end(), [&](const TImportColumn& c) {
            // A title matches a column's name or its normalised caption, so "alternative name" and
            // "altname" both give altname; the first match in list order wins.
            return c.Name() == t || norm(c.caption) == t;
        });
        if (it == columns.end()) {
            // Stops at the first unknown title; titles after it are not looked at.
            if (error) *error = QStringLiteral("\"%1\" is no column of this import").arg(title);
            return std::nullopt;
        }
        names << it->Name();
    }
    return names;
}

QString TImportProblem::Text() const {
    return QStringLiteral("Line %1: %2").arg(line).arg(message);
}

// columns_ is fixed here from the table and tax switches; Check looks up chosen names only in it.
TDataImport::TDataImport(TFbConnection& co, TImportTable table, TImportRules rules)
    : co_(co), table_(table), rules_(rules), columns_(ImportColumnsOf(table, rules.taxesEnabled)) {}

namespace {

// Newlines become spaces and runs of blanks collapse, so a database message fits on one problem
// line.
QString OneLine(const QString& text) {
    return QString(text).replace(u'\n', u' ').simplified();
}

std::optional<double> ReadNumber(QString t) {
    t = t.trimmed();
    // A decimal comma is read as the decimal point, but only where it cannot be a thousands
    // separator mixed with a point.
    if (t.count(u',') == 1 && !t.contains(u'.')) t.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    // Non-finite results such as an infinity are refused like unreadable text.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<QString> ReadFlag(const QString& text) {
    const QString t = text.trimmed().toLower();
    // Flags are kept as the strings "1" and "0"; RowRules compares isadmin against "1".
    if (t == u"1" || t == u"yes" || t == u"y" || t == u"true") return QStringLiteral("1");
    if (t == u"0" || t == u"no" || t == u"n" || t == u"false") return QStringLiteral("0");
    return std::nullopt;
}

// The columns whose values must not repeat, in the store or in the file.
QStringList UniqueColumns(TImportTable table) {
    switch (table) {
        case TImportTable::Item:
            return {QStringLiteral("code"), QStringLiteral("barcode")};
        case TImportTable::Worker:
            return {QStringLiteral("login")};
        case TImportTable::Client:
            break;
    }
    return {};
}

// " Admin " and "admin" give the same login key, while item codes "A1" and "a1" stay distinct.
QString UniqueKey(const QString& column, const QString& value) {
    // Logins are typed in any letter case at the login; codes are compared as stored.
    return column == u"login" ? value.trimmed().toLower() : value;
}

}  // namespace

// Declared character length of the table's columns of the listed field types, keyed by lower-case
// column name; Convert refuses text longer than these.
QHash<QString, int> TDataImport::TextLengths() {
    QHash<QString, int> lengths;
    TQuery q(co_,
             "select trim(rf.rdb$field_name), f.rdb$character_length from rdb$relation_fields rf "
             "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
             "where rf.rdb$relation_name = :t and f.rdb$field_type in (14, 37)");
    // Upper-cased because the system tables hold unquoted table names in upper case.
    q.Param("t", ImportTableName(table_).toUpper()).Open();
    for (q.First(); !q.Eof(); q.Next())
        lengths.insert(q.Field(0).AsString().toLower(), q.Field(1).AsInteger());
    return lengths;
}

// For each unique column, the set of non-empty stored values turned into keys by UniqueKey;
// clients have no unique columns and give an empty hash.
QHash<QString, QSet<QString>> TDataImport::TakenKeys() {
    QHash<QString, QSet<QString>> taken;
    for (const QString& column : UniqueColumns(table_)) {
        QSet<QString>& set = taken[column];
        // Column and table names come from UniqueColumns and ImportTableName.
        TCursor c(co_, QStringLiteral("select %1 from %2 where %1 is not null and %1 <> ''")
                           .arg(column, ImportTableName(table_)));
        c.Open();
        while (c.Next()) set.insert(UniqueKey(column, c.Field(0).AsString()));
    }
    return taken;
}

// Defaults of a new row for the table; the final empty map is only reached for a value outside the
// enum.
QVariantMap TDataImport::NewRow() const {
    switch (table_) {
        case TImportTable::Item:
            return NewItemRow(rules_.taxesEnabled);
        case TImportTable::Worker:
            return NewWorkerRow();
        case TImportTable::Client:
            return NewClientRow(rules_.defaultAccountLimit);
    }
    return {};
}

std::optional<TImportProblem> TDataImport::Convert(int line, const QStringList& fields,
                                                   const QList<const TImportColumn*>& columns,
                                                   QVariantMap& values) {
    // Fields past the chosen columns may only be blank: with 3 columns chosen, "a,b,c,," passes,
    // while "a,b,c,d" gives "the line has 4 fields, but only 3 columns are chosen".
    for (qsizetype i = columns.size(); i < fields.size(); ++i)
        if (!fields[i].trimmed().isEmpty())
            return TImportProblem{
                line, QStringLiteral("the line has %1 fields, but only %2 columns are chosen")
                          .arg(fields.size())
                          .arg(columns.size())};
    bool any = false;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const TImportColumn& c = *columns[i];
        // A line with fewer fields than columns reads the missing ones as empty.
        const QString field = i < fields.size() ? fields[i] : QString();
        // A blank field of a non-text kind is skipped so the default applies; a text field holding
        // only blanks goes on and is kept, since only a truly empty field is skipped next.
        if (field.trimmed().isEmpty() && c.Kind() != TImportKind::Text) continue;
        if (field.isEmpty()) continue;
        // Set before conversion, so any marks a field that was read at all; a field that fails
        // returns a problem anyway.
        any = true;
        // Shown values are cut to 40 characters plus "..." to keep messages short.
        const QString shown = field.size() > 40 ? field.left(40) + QStringLiteral("...") : field;
        switch (c.Kind()) {
            case TImportKind::Integer: {
                bool ok = false;
                // Trimmed first; "1.5" or a value outside int range fails.
                const int v = field.trimmed().toInt(&ok);
                if (!ok)
                    return TImportProblem{
                        line,
                        QStringLiteral("%1: \"%2\" is not a whole number").arg(c.Title(), shown)};
                values.insert(c.Name(), v);
                break;
            }
            case TImportKind::Number: {
                const auto v = ReadNumber(field);
                if (!v)
                    return TImportProblem{
                        line, QStringLiteral("%1: \"%2\" is not a number").arg(c.Title(), shown)};
                values.insert(c.Name(), *v);
                break;
            }
            case TImportKind::Flag: {
                const auto v = ReadFlag(field);
                if (!v)
                    return TImportProblem{
                        line, QStringLiteral("%1: \"%2\" is not 1 or 0").arg(c.Title(), shown)};
                values.insert(c.Name(), *v);
                break;
            }
            case TImportKind::Text: {
                const QString text = UnguardCell(field);
                // A length of 0, for a column not in lengths_, means no limit is checked.
                const int length = lengths_.value(c.Name(), 0);
                if (length > 0 && text.size() > length)
                    return TImportProblem{line, QStringLiteral("%1: the text is longer than %2 "
                                                               "characters")
                                                    .arg(c.Title())
                                                    .arg(length)};
                values.insert(c.Name(), text);
                break;
            }
        }
    }
    // A line whose every field is skipped is reported rather than silently passed over.
    if (!any) return TImportProblem{line, QStringLiteral("the line holds no value")};
    return std::nullopt;
}

// File values replace the new row's defaults; values is overwritten with the whole row only when
// no rule refuses it, and an empty string means accepted.
QString TDataImport::RowRules(QVariantMap& values, QHash<QString, QSet<QString>>& taken) const {
    QVariantMap row = NewRow();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        row.insert(it.key(), it.value());
    switch (table_) {
        case TImportTable::Item:
            PrepareItemForSave(row);
            break;
        case TImportTable::Worker: {
            const TRuleCheck login =
                CheckWorkerLogin(row.value(QStringLiteral("login")).toString());
            if (!login.ok) return login.message;
            if (row.value(QStringLiteral("pwd")).toString().isEmpty())
                return QStringLiteral("Enter a password for the new worker.");
            if (row.value(QStringLiteral("isadmin")).toString() == u"1" && !rules_.mayMakeAdmins)
                return QStringLiteral("Only an administrator can make a worker an administrator.");
            break;
        }
        case TImportTable::Client: {
            const TRuleCheck names =
                CheckPersonNames(row.value(QStringLiteral("fname")).toString().trimmed(),
                                 row.value(QStringLiteral("lname")).toString().trimmed());
            if (!names.ok) return names.message;
            // A new client starts with nothing on the account and the store's limit.
            row.insert(QStringLiteral("accountbalance"), 0.0);
            row.insert(QStringLiteral("accountlimit"), rules_.defaultAccountLimit);
            break;
        }
    }
    // Uniqueness is checked after the table rules, so a row refused by those never takes a key.
    for (const QString& column : UniqueColumns(table_)) {
        const QString value = row.value(column).toString();
        if (value.isEmpty()) continue;
        const QString key = UniqueKey(column, value);
        // taken holds the store's keys and those of earlier accepted lines: two lines with code
        // "A1" and "A1" pass the first and refuse the second.
        if (taken[column].contains(key)) {
            // Only the first line of the looked-up message is kept.
            if (column == u"code")
                return LookupMessage(637, QStringLiteral("The list of items already contains an "
                                                         "item with this code."))
                    .section(u'\n', 0, 0);
            if (column == u"barcode")
                return LookupMessage(638, QStringLiteral("The list of items already contains an "
                                                         "item with this bar code."))
                    .section(u'\n', 0, 0);
            // Only the login column remains at this point.
            return QStringLiteral("The login \"%1\" is already another worker's.").arg(value);
        }
        taken[column].insert(key);
    }
    values = row;
    return {};
}

// A chosen name that is no offered column throws invalid_argument instead of becoming a problem
// row.
TImportCheck TDataImport::Check(const QByteArray& data, TSeparator separator,
                                const QStringList& chosen, bool skipTitles) {
    TImportCheck check;
    QList<const TImportColumn*> columns;
    for (const QString& name : chosen) {
        const auto it = std::find_if(columns_.begin(), columns_.end(),
                                     [&](const TImportColumn& c) { return c.Name() == name; });
        if (it == columns_.end())
            throw std::invalid_argument(
                QStringLiteral("%1 is no column of this import").arg(name).toStdString());
        columns << &*it;
    }
    if (columns.isEmpty()) throw std::invalid_argument(std::string("choose at least one column"));

    TDelimitedText text = ReadDelimitedText(data, separator);
    if (skipTitles) {
        const int firstRow = text.rows.isEmpty() ? INT_MAX : text.rows.first().line;
        const int firstError = text.errors.isEmpty() ? INT_MAX : text.errors.first().line;
        if (firstRow < firstError)
            text.rows.removeFirst();
        else if (firstError != INT_MAX)
            text.errors.removeFirst();
    }
    // Read again on a later Check if the table turned out to have no text columns.
    if (lengths_.isEmpty()) lengths_ = TextLengths();
    QHash<QString, QSet<QString>> taken = TakenKeys();

    for (const TDelimitedError& e : text.errors)
        check.problems.append({e.line, OneLine(e.message)});
    for (const TDelimitedRow& r : text.rows) {
        QVariantMap values;
        if (auto problem = Convert(r.line, r.fields, columns, values)) {
            check.problems.append(*problem);
            continue;
        }
        if (const QString refused = RowRules(values, taken); !refused.isEmpty()) {
            check.problems.append({r.line, OneLine(refused)});
            continue;
        }
        check.rows.append({r.line, values});
    }
    // Read errors and row problems come from separate loops; a stable sort by line interleaves
    // them and keeps their order within one line.
    std::stable_sort(
        check.problems.begin(), check.problems.end(),
        [](const TImportProblem& a, const TImportProblem& b) { return a.line < b.line; });
    return check;
}

// Only check.rows are added; whether to go on despite problems is the caller's choice.
int TDataImport::Insert(const TImportCheck& check) {
    // A copy, because worker passwords are replaced by their hashes before the insert.
    QList<TImportRow> rows = check.rows;
    // Passwords are stored as the till stores them, never in the clear; hashing takes time and
    // is done before the transaction.
    if (table_ == TImportTable::Worker)
        for (TImportRow& r : rows)
            r.values[QStringLiteral("pwd")] =
                HashWorkerPassword(r.values.value(QStringLiteral("pwd")).toString());
    const QString table = ImportTableName(table_);
    return InTransaction(co_, [&]() -> int {
        // Another workstation may have added a code or login since the check.
        QHash<QString, QSet<QString>> taken = TakenKeys();
        for (const TImportRow& r : rows) {
            // Also refuses duplicates among the rows of this insert, since each key is added as
            // its row passes.
            for (auto it = taken.begin(); it != taken.end(); ++it) {
                const QString value = r.values.value(it.key()).toString();
                if (value.isEmpty()) continue;
                const QString key = UniqueKey(it.key(), value);
                if (it->contains(key))
                    throw EImportFailed(
                        r.line,
                        QStringLiteral("%1 \"%2\" is already in the store").arg(it.key(), value));
                it->insert(key);
            }
            // Column and parameter lists come from the row's own keys, defaults included, so each
            // insert names exactly the values the row carries.
            QStringList names, params;
            for (auto it = r.values.constBegin(); it != r.values.constEnd(); ++it) {
                names << it.key();
                params << u':' + it.key();
            }
            TQuery q(co_, QStringLiteral("insert into %1 (%2) values (%3)")
                              .arg(table, names.join(u','), params.join(u',')));
            for (auto it = r.values.constBegin(); it != r.values.constEnd(); ++it)
                q.SetParam(it.key(), it.value());
            try {
                q.ExecSQL();
            } catch (const EDatabaseError& e) {
                // Lost connections and lock conflicts leave as database errors, so a caller can
                // tell them from a refused row; any other error becomes EImportFailed with the
                // row's line.
                if (e.IsConnectionLost() || IsLockConflict(e)) throw;
                throw EImportFailed(r.line, OneLine(e.Message()));
            }
        }
        // The number of rows inserted, which is every checked row since any failure throws.
        return static_cast<int>(rows.size());
    });
}
