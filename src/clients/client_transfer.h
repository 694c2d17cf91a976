#pragma once

// "Export..." and "Import..." of the clients window.
//
// The export is tab-separated text with a line of column titles, one line per client; a cell
// that a spreadsheet would take for a formula (starting with = + - or @) is written with a
// leading apostrophe, and the file is written under a temporary name, readable by its owner
// only, and renamed when complete.
//
// The import reads delimited text through the system's one reader, each file column going to a
// client column or nowhere. It is all or nothing: every row that cannot be read or breaks a rule
// of the table is listed with its line, and nothing is added unless the person accepts the rest.
// Imported clients get balance 0 and the default account limit.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "clients/client_records.h"
#include "core/delimited_text.h"

// The export's column titles, in their order.
const QStringList& ClientExportTitles();
// The export's text (UTF-8).
QByteArray ClientsExportText(TFbConnection& co);
// Writes the export to path. False with the reason; the number of clients in *count.
bool ExportClients(TFbConnection& co, const QString& path, QString* error, int* count = nullptr);

// A client column an import may fill, with its caption.
struct TClientImportColumn {
    QString column;
    QString caption;
    bool preselected = false;  // offered first: first name, last name, phone
    int maxLength = 50;
};
const QList<TClientImportColumn>& ClientTransferColumns();
// The column a file's title names (a caption or a column name, any case); empty when none.
QString ClientColumnForTitle(const QString& title);

struct TImportRowError {
    int line = 0;
    QString message;
};

struct TClientImport {
    QList<TClientFields> rows;  // the rows that can be added
    QList<int> lines;           // their lines
    QList<TImportRowError> errors;
    int titleLines = 0;  // 1 when the first line was skipped as titles
};

// Reads the file: columns[i] is the client column of the file's field i (empty: left out).
TClientImport ReadClientImport(const QByteArray& data, TSeparator separator,
                               const QStringList& columns, bool firstLineTitles);

// Adds the rows in one transaction; returns how many. Only an administrator imports.
int ImportClients(TFbConnection& co, const TClientRights& rights, const TClientImport& import,
                  double defaultLimit);
