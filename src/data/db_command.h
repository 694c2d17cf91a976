#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QTextStream>

// The "db" commands of tillora-admin:
//
//   db create DATABASE [--demo] [--admin-password P] [--user U] [--password P]
//   db version DATABASE [--user U] [--password P]
//
// DATABASE is a file path (embedded engine) or "host:path" / "host/port:path" (server). The
// server login comes from --user/--password, else from TILLORA_DB_USER/TILLORA_DB_PASSWORD in
// env, the user defaulting to SYSDBA. Results go to out, a one-line error "tillora-admin: ..."
// to err. Returns the exit code: 0 done, 1 failed, 2 bad arguments.
int RunDbCommand(const QStringList& args, const QProcessEnvironment& env, QTextStream& out,
                 QTextStream& err);
