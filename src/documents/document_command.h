#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QTextStream>

// The "document" commands of tillora-admin:
//
//   document render DATABASE ORDERID --kind bill|notification [--config FILE]
//                   [--template FILE] [--printer NPRINTERID] [--user U]
//
// Prints the rendered text of the order's bill or of a kitchen printer's slip, with the bill
// configuration and property settings of the settings file FILE (their defaults without it).
// A bill takes the template FILE or the default bill template; a slip takes the kitchen
// printer NPRINTERID's template and layout (or the template FILE) and its lines as the
// printer's PrintOnlyNewItems says. Nothing is printed and no line is marked as sent.
// Returns 0 done, 1 failed (no such order or printer, a failing script block), 2 bad
// arguments.
int RunDocumentCommand(const QStringList& args, const QProcessEnvironment& env, QTextStream& out,
                       QTextStream& err);
