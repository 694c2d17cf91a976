#pragma once

#include <QString>
#include <QStringList>

#include "data/fb_database.h"

// The engine's own services on a store database: a backup that is consistent while the store
// keeps selling (it reads in one snapshot), a restore, and the validation of every page. They run
// where the database is: in this process for a local file, on the server for "host:path".
struct TServiceResult {
    bool ok = false;
    QStringList lines;  // what the service reported, line by line
    QString error;      // why it failed (empty when ok)
};

// Writes a backup of db to file (a path where the database is; on a server, on the server). A
// local backup file is made readable by its owner only: it holds the whole store.
TServiceResult BackupDatabase(const TDbParams& db, const QString& file);

// Restores file into db. An existing database is never overwritten unless replace; then it is
// replaced whole (no other connection may be open).
TServiceResult RestoreDatabase(const QString& file, const TDbParams& db, bool replace);

// Validates every page and index of db while it stays in use. ok means the service ran; sound
// says whether it found no error.
struct TValidation {
    TServiceResult run;
    bool sound = false;
    int errors = 0;
};
TValidation ValidateDatabase(const TDbParams& db);

// Leaves the writes of db to the operating system instead of waiting for the disk at each
// commit (the engine's forced writes off). For scratch databases only (the tests' store
// templates): a store keeps forced writes on. False with *error when the engine refused.
bool SetWritesUnforced(const TDbParams& db, QString* error);

// Closes every database attachment of this process and stops the engine's threads, so that
// nothing of the engine runs while the process's static objects and the engine's libraries are
// torn down. Called at the end of every program that may have used the database (a second call,
// or one in a program that never loaded the engine, does nothing); the engine is not used again
// afterwards. Safe from another thread while the main thread is inside an engine call: that call
// then fails.
void ShutdownEngine();
