#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The backup of the local files: a ZIP archive "backup" + yyyyMMdd-HHmm + ".zip" in
// dataFolder + "Backup/" (created when missing) holding "default.cfg" and "billtemp.cfg" of
// dataFolder as they are on disk. A file that does not exist is left out. When neither exists,
// no archive is written and the result is NothingToBackUp. An archive of the same name (a
// second backup within the same minute) is replaced; the old one stays intact when writing the
// new one fails. The folder and the archives are readable by their owner only (the settings
// file holds passwords). Opening the folder afterwards is the caller's job (IPrompts::OpenUrl).
enum class TBackupResult {
    Ok,               // *archivePath names the archive
    NothingToBackUp,  // neither file exists; *error says so
    Failed            // the folder or the archive could not be written; *error says why
};

// The files of dataFolder that a backup holds, in archive order.
QStringList BackupFileNames();

TBackupResult BackupLocalFiles(const QString& dataFolder, const QDateTime& now,
                               QString* archivePath, QString* error);

// The store's database through the engine's backup service (a consistent copy while other
// workstations keep selling), as End of Day makes it: "store" + yyyyMMdd-HHmm + ".fbk".
// A database on this machine is written into dataFolder + "Backup/" (owner only); one on a
// server into serverFolder on that server, and nothing when serverFolder is empty (then
// *error says so and the result is NothingToBackUp).
struct TDbParams;
TBackupResult BackupStoreDatabase(const TDbParams& db, const QString& dataFolder,
                                  const QString& serverFolder, const QDateTime& now,
                                  QString* backupPath, QString* error);
