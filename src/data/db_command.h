#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QTextStream>

// The "db" commands of tillora-admin:
//
//   db create DATABASE [--demo] [--user U]
//   db version DATABASE [--user U]
//   db upgrade DATABASE [--user U]
//   db backup DATABASE FILE [--verbose] [--user U]
//   db restore FILE DATABASE [--replace] [--verbose] [--user U]
//   db check DATABASE [--verbose] [--user U]
//
// DATABASE is a file path (embedded engine) or "host:path" / "host/port:path" (server). The
// server user comes from --user, else from TILLORA_DB_USER in env (default SYSDBA), the
// password from TILLORA_DB_PASSWORD in env; "db create" takes the administrator's password from
// TILLORA_ADMIN_PASSWORD in env, and makes one up without it. Passwords are never taken from
// the command line. Results go to out, a one-line error "tillora-admin: ..."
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
