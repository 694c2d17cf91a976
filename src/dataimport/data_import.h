#pragma once

// The import of items, workers and clients from a delimited text file, and what the windows
// offer it. An import is all or nothing: every row is read and checked first, each bad row
// reported with its line; the rows are then added in one transaction, or none are.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <stdexcept>

#include "core/delimited_text.h"
#include "data/row_rules.h"

class TFbConnection;

enum class TImportTable { Item, Worker, Client };

// "Item", "Worker", "Client" (case-insensitive, also the plurals "items" ...); nullopt else.
std::optional<TImportTable> ImportTableNamed(const QString& name);
QString ImportTableName(TImportTable table);

// How the text of a column's field is read: "integer" a whole number, "number" a decimal
// number ("." or "," before the decimals), "flag" 1/0 (yes/no, true/false are read too), and
// anything else is text.
enum class TImportKind { Text, Integer, Number, Flag };

// One column a window offers to the import: the caption beside its check box, the column spec
// ("name" or "name,kind") and whether it is checked at first.
struct TImportColumn {
    QString caption;
    QString spec;
    bool checked = false;

    QString Name() const;
    TImportKind Kind() const;
    // The caption without a trailing ":" (for messages and column titles).
    QString Title() const;
};

// The columns of the items, workers and clients windows. Items offer "Apply Tax N" only for
// the taxes switched on.
QList<TImportColumn> ItemImportColumns(const TTaxSwitches& taxesEnabled);
QList<TImportColumn> WorkerImportColumns();
QList<TImportColumn> ClientImportColumns();
QList<TImportColumn> ImportColumnsOf(TImportTable table, const TTaxSwitches& taxesEnabled);

// The names of the columns checked at first, in list order.
QStringList CheckedColumns(const QList<TImportColumn>& columns);

// The columns a line of titles names, in its order: each title is a column's name or its
// caption (letter case, blanks around it and a trailing ":" do not count). nullopt with *error
// naming the first title that is no offered column.
std::optional<QStringList> ColumnsFromTitles(const QList<TImportColumn>& columns,
                                             const QStringList& titles, QString* error);

// What the rules of the tables take from the settings and the person importing.
struct TImportRules {
    TTaxSwitches taxesEnabled{};     // new items apply the taxes switched on
    double defaultAccountLimit = 0;  // new clients' account limit
    bool mayMakeAdmins = false;      // workers may come in as administrators
};

struct TImportProblem {
    int line = 0;
    QString message;
    // "Line 3: ..."
    QString Text() const;
};

struct TImportRow {
    int line = 0;
    QVariantMap values;  // column -> value, defaults of a new row included
};

struct TImportCheck {
    QList<TImportRow> rows;          // the rows that can be added
    QList<TImportProblem> problems;  // the rows that cannot, in line order
    bool Clean() const { return problems.isEmpty(); }
};

// A row could not be added: nothing of the import was kept.
class EImportFailed : public std::runtime_error {
public:
    EImportFailed(int line, const QString& message)
        : std::runtime_error(message.toStdString()), line_(line), message_(message) {}
    int Line() const { return line_; }
    QString Message() const { return message_; }
    QString Text() const { return TImportProblem{line_, message_}.Text(); }

private:
    int line_;
    QString message_;
};

class TDataImport {
public:
    TDataImport(TFbConnection& co, TImportTable table, TImportRules rules);

    // Reads the file and checks every row: one field per chosen column, in order; an empty
    // field leaves its column out (the new row's default applies). With skipTitles the first
    // line is a line of column titles and is not read as a row.
    TImportCheck Check(const QByteArray& data, TSeparator separator, const QStringList& chosen,
                       bool skipTitles);

    // Adds the checked rows in one transaction; the number added. Raises EImportFailed (with
    // the line) when a row is refused, and then nothing was added.
    int Insert(const TImportCheck& check);

private:
    std::optional<TImportProblem> Convert(int line, const QStringList& fields,
                                          const QList<const TImportColumn*>& columns,
                                          QVariantMap& values);
    QVariantMap NewRow() const;
    // The rules of the table for one row, against the rows of the store and those before it in
    // the file (seen: lower-case keys already taken, by column).
    QString RowRules(QVariantMap& values, QHash<QString, QSet<QString>>& taken) const;
    QHash<QString, QSet<QString>> TakenKeys();
    QHash<QString, int> TextLengths();

    TFbConnection& co_;
    TImportTable table_;
    TImportRules rules_;
    QList<TImportColumn> columns_;
    QHash<QString, int> lengths_;  // text columns' lengths, read on first use
};
