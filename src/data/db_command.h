#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QTextStream>

// The "db" commands of tillora-admin:
//
//   db create DATABASE [--demo] [--admin-password P] [--user U] [--password P]
//   db version DATABASE [--user U] [--password P]
//   db upgrade DATABASE [--user U] [--password P]
//   db backup DATABASE FILE [--verbose] [--user U] [--password P]
//   db restore FILE DATABASE [--replace] [--verbose] [--user U] [--password P]
//   db check DATABASE [--verbose] [--user U] [--password P]
//
// DATABASE is a file path (embedded engine) or "host:path" / "host/port:path" (server). The
// server login comes from --user/--password, else from TILLORA_DB_USER/TILLORA_DB_PASSWORD in
// env, the user defaulting to SYSDBA. Results go to out, a one-line error "tillora-admin: ..."
// to err. Returns the exit code: 0 done, 1 failed, 2 bad arguments.
//
// "db upgrade" brings an older database to the current schema version without asking, prints
// every statement that failed inside a step ("step N: message") and ends with the version
// reached; it exits 0 only when that is the current version. The opening stock of step 82 goes
// through migration when given (the inventory ledger), else the upgrader writes it itself.
//
// backup, restore and check run through the engine's services where the database is: a backup
// of a store in use is consistent; restore refuses an existing database without --replace;
// check validates every page and index and exits 0 only when the database is sound.
class IStockMigration;
int RunDbCommand(const QStringList& args, const QProcessEnvironment& env, QTextStream& out,
                 QTextStream& err, IStockMigration* migration = nullptr);
