#include <QProcessEnvironment>

#include "data/db_command.h"
#include "programs/admin.h"

int AdminDb(const QStringList& args, QTextStream& out, QTextStream& err) {
    return RunDbCommand(args, QProcessEnvironment::systemEnvironment(), out, err);
}
