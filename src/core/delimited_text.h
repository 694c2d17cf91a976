#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Delimited text (comma, semicolon or tab separated values) as every import and export of the
// system reads and writes it.
//
// Fields follow the usual quoting: a field may be enclosed in double quotes, and then holds
// separators, line breaks and doubled quotes ("" for one "). The text is UTF-8, with or without
// a byte-order mark; lines end in LF or CR LF. A row that cannot be read (a quote left open, text
// after a closing quote, bytes that are not UTF-8) is reported with the line it starts on and
// left out; the rows around it are read as they stand, never shifted or merged into it.

enum class TSeparator { Comma, Semicolon, Tab };

QChar SeparatorChar(TSeparator separator);
// "comma", "semicolon", "tab"; nullopt for any other name.
std::optional<TSeparator> SeparatorNamed(const QString& name);

struct TDelimitedRow {
    int line = 0;  // the line (counted from 1) the row starts on
    QStringList fields;
};

struct TDelimitedError {
    int line = 0;
    QString message;
};

struct TDelimitedText {
    QList<TDelimitedRow> rows;      // empty lines are left out
    QList<TDelimitedError> errors;  // rows that could not be read, in line order
};

TDelimitedText ReadDelimitedText(const QByteArray& data, TSeparator separator);

// The separator a file most likely uses: the one of comma, semicolon and tab found most often
// outside quotes on its first line (comma when none is found).
TSeparator GuessSeparator(const QByteArray& data);

// One line of delimited text (without its line end): a field is quoted when it holds the
// separator, a quote, a line break or leading or trailing blanks.
QString DelimitedLine(const QStringList& fields, TSeparator separator);
