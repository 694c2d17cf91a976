#pragma once

// What every export file of the program shares: cells that a spreadsheet would take for a
// formula are marked, and a file is written whole or not at all, readable by its owner only.

#include <QByteArray>
#include <QString>

class TFbConnection;

// A cell that starts with "=", "+", "-" or "@" would run as a formula when the file is opened
// in a spreadsheet: it gets a leading apostrophe. A cell that already starts with an apostrophe
// before one of those gets one more, so that UnguardCell gives back exactly what was stored.
QString GuardCell(const QString& text);
// The import's side: takes one leading apostrophe off a cell GuardCell marked.
QString UnguardCell(const QString& text);

// Writes data to a temporary file beside path and renames it to path once complete; the file
// is readable and writable by its owner only. The error text, empty on success.
QString WriteExportFile(const QString& path, const QByteArray& data);

// The item export: tab-separated, a line of titles ("Code", "Name", "Alternative name",
// "Price", "Note"), then one line per item in key order; every line ends in CR LF. The import
// reads it back into the same values (with its line of titles skipped).
QByteArray BuildItemExport(TFbConnection& co);
// The client export: the columns the client import offers, the same way.
QByteArray BuildClientExport(TFbConnection& co);
