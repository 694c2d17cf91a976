#pragma once

#include <QStringList>
#include <QTextStream>

// tillora-admin config: the settings file from the command line.
//
//   show FILE                      the settings text of a file in either form (secret values
//                                  masked)
//   get FILE SECTION KEY           the value, or an empty line when there is none
//   set FILE SECTION KEY VALUE     changes one key and writes the protected form (a missing file
//                                  is created)
//
// args are the words after "config". Exit codes: 0 done, 1 the file cannot be used (corrupted,
// unreadable, unwritable; the file is left as it was), 2 usage error.
int RunConfigAdmin(const QStringList& args, QTextStream& out, QTextStream& err);
