/*
 * Passes the document group and the process environment unchanged to RunDocumentCommand.
 */
#include <QProcessEnvironment>

#include "documents/document_command.h"
#include "programs/admin.h"

int AdminDocument(const QStringList& args, QTextStream& out, QTextStream& err) {
    return RunDocumentCommand(args, QProcessEnvironment::systemEnvironment(), out, err);
}
