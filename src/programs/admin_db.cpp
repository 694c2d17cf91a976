#include <QProcessEnvironment>

#include "data/db_command.h"
#include "inventory/stock_migration.h"
#include "programs/admin.h"

int AdminDb(const QStringList& args, QTextStream& out, QTextStream& err) {
    // The opening stock of an upgrade goes through the inventory ledger.
    TSystemClock clock;
    TStockMigration migration(clock);
    return RunDbCommand(args, QProcessEnvironment::systemEnvironment(), out, err, &migration);
}
