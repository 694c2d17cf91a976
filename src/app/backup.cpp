/*
 * Writes the two local settings files into a timestamped ZIP archive in the data folder's Backup
 * subfolder, and backs up the store's database through the database service into that same folder
 * or into a folder on the database server. BackupLocalFiles reads every file into memory first and
 * builds the archive only from those copies, then restricts the archive to its owner.
 * BackupStoreDatabase picks the target path by where the database lives and hands it to
 * BackupDatabase. Both report through a TBackupResult and fill the optional out-pointers only when
 * they are non-null.
 */
#include "app/backup.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <vector>

#include "data/db_service.h"

// The order here sets the order of the archive entries and of the two names in the NothingToBackUp
// message, which reads entries 0 and 1.
QStringList BackupFileNames() {
    return {QStringLiteral("default.cfg"), QStringLiteral("billtemp.cfg")};
}

namespace {

// One file as read from disk: its archive name, its whole content and its modification time, kept
// until the archive is closed.
struct TEntry {
    QString name;
    QByteArray data;
    QDateTime modified;
};

// Turns a libzip error code from zip_open into text through a temporary zip_error_t, which must be
// finished with zip_error_fini before returning.
QString ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

}  // namespace

TBackupResult BackupLocalFiles(const QString& dataFolder, const QDateTime& now,
                               QString* archivePath, QString* error) {
    // Every early return goes through here so that *error is set only when the caller passed a
    // pointer.
    auto fail = [&](TBackupResult result, const QString& why) {
        if (error) *error = why;
        return result;
    };
    const QDir data(dataFolder);

    // Read the files first: the archive holds them as they are on disk now.
    std::vector<TEntry> entries;
    for (const QString& name : BackupFileNames()) {
        QFile file(data.filePath(name));
        // A missing file is skipped rather than failing; only when both are missing does the
        // result become NothingToBackUp.
        if (!file.exists()) continue;
        if (!file.open(QIODevice::ReadOnly))
            return fail(
                TBackupResult::Failed,
                QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
        TEntry entry{name, file.readAll(), QFileInfo(file).lastModified()};
        // readAll() can stop short without failing the open, so the device error is checked after
        // reading.
        if (file.error() != QFileDevice::NoError)
            return fail(
                TBackupResult::Failed,
                QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
        entries.push_back(std::move(entry));
    }
    if (entries.empty())
        return fail(TBackupResult::NothingToBackUp,
                    QStringLiteral("There is nothing to back up: neither %1 nor %2 exists in %3.")
                        .arg(BackupFileNames().at(0), BackupFileNames().at(1),
                             QDir::toNativeSeparators(data.absolutePath())));

    const QString folder = data.filePath(QStringLiteral("Backup"));
    // The archives hold the settings file with its passwords: the folder and every archive are
    // the owner's alone. The folder is closed first, so that an archive is never readable by
    // others between its creation and its own permissions being set.
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // mkpath succeeds when the folder already exists, so an existing folder is also reset to owner
    // read, write and execute.
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, ownerOnly | QFileDevice::ExeOwner))
        return fail(
            TBackupResult::Failed,
            QStringLiteral("Cannot create the folder %1.").arg(QDir::toNativeSeparators(folder)));
    // The name has minute resolution, so two backups within the same minute map to one path.
    const QString path = QDir(folder).filePath(QStringLiteral("backup") +
                                               now.toString(QStringLiteral("yyyyMMdd-HHmm")) +
                                               QStringLiteral(".zip"));

    int code = 0;
    // ZIP_CREATE with ZIP_TRUNCATE starts an empty archive even when one of that name exists;
    // libzip writes nothing to the path until zip_close.
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return fail(TBackupResult::Failed,
                    QStringLiteral("Cannot create %1: %2").arg(path, ZipErrorText(code)));
    for (const TEntry& entry : entries) {
        // The buffers stay alive until zip_close() below, which reads them.
        zip_source_t* source =
            zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        // A null source skips zip_file_add and takes the same error path through index -1.
        zip_int64_t index = source ? zip_file_add(archive, entry.name.toUtf8().constData(), source,
                                                  ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                                   : -1;
        if (index < 0) {
            // A source that was not added still belongs to this code, so it is freed here;
            // zip_discard then drops the archive without writing it.
            if (source) zip_source_free(source);
            const QString why = QString::fromUtf8(zip_strerror(archive));
            zip_discard(archive);
            return fail(TBackupResult::Failed,
                        QStringLiteral("Cannot add %1 to %2: %3").arg(entry.name, path, why));
        }
        // A file whose modification time is unknown keeps libzip's default time for its entry.
        if (entry.modified.isValid())
            zip_file_set_mtime(archive, zip_uint64_t(index),
                               time_t(entry.modified.toSecsSinceEpoch()), 0);
    }
    // Closing is where libzip reads the buffers and writes the file, so most write errors surface
    // here; on failure the handle is still open and is discarded.
    if (zip_close(archive) != 0) {
        const QString why = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        return fail(TBackupResult::Failed, QStringLiteral("Cannot write %1: %2").arg(path, why));
    }
    // A written archive that cannot be restricted is removed rather than left readable by others.
    if (!QFile::setPermissions(path, ownerOnly)) {
        QFile::remove(path);
        return fail(TBackupResult::Failed,
                    QStringLiteral("Cannot make %1 readable by its owner only.").arg(path));
    }
    if (archivePath) *archivePath = path;
    return TBackupResult::Ok;
}

TBackupResult BackupStoreDatabase(const TDbParams& db, const QString& dataFolder,
                                  const QString& serverFolder, const QDateTime& now,
                                  QString* backupPath, QString* error) {
    // Same timestamp pattern as the local archive, so a second database backup within a minute
    // targets the same name.
    const QString name =
        QStringLiteral("store") + now.toString(QStringLiteral("yyyyMMdd-HHmm")) + ".fbk";
    QString path;
    // An empty host means the database is on this machine, and the backup goes into the local
    // Backup folder.
    if (db.host.isEmpty()) {
        const QString folder = QDir(dataFolder).filePath(QStringLiteral("Backup"));
        constexpr QFileDevice::Permissions ownerOnly =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        // The folder gets owner read, write and execute each time, also when it already exists.
        if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, ownerOnly)) {
            if (error)
                *error = QStringLiteral("Cannot create the folder %1.")
                             .arg(QDir::toNativeSeparators(folder));
            return TBackupResult::Failed;
        }
        path = QDir(folder).filePath(name);
    } else {
        // Whitespace alone counts as unset, and that case is reported as NothingToBackUp rather
        // than Failed.
        if (serverFolder.trimmed().isEmpty()) {
            if (error)
                *error = QStringLiteral(
                             "The database is on the server %1 and no backup folder on it is set "
                             "([Database] ServerBackupFolder).")
                             .arg(db.host);
            return TBackupResult::NothingToBackUp;
        }
        // A path on the server: joined with "/" whatever this machine uses.
        path = serverFolder.trimmed();
        // For example a serverFolder of "  bk " becomes "bk/" followed by the store file name; a
        // trailing slash is not doubled.
        if (!path.endsWith(u'/')) path += u'/';
        path += name;
    }
    // A second backup within the same minute replaces the first.
    if (db.host.isEmpty()) QFile::remove(path);
    // The service writes the backup file itself; only its ok flag and error text are used here.
    const TServiceResult r = BackupDatabase(db, path);
    if (!r.ok) {
        if (error) *error = QStringLiteral("The backup of the database failed: ") + r.error;
        return TBackupResult::Failed;
    }
    if (backupPath) *backupPath = path;
    return TBackupResult::Ok;
}
