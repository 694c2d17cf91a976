/*
 * Checks both backups against real files. BackupLocalFiles zips a data folder's settings and
 * bill-template files into its Backup folder, and BackupStoreDatabase writes a store database
 * backup there through the backup service. Archives are read back with libzip, so the tests verify
 * entry names and bytes, replacement within one minute, owner-only permissions, and the Ok,
 * NothingToBackUp and Failed results together with the path and error each leaves. The database
 * test restores its backup into a new file and reads a row back to prove the copy is usable.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include "app/backup.h"
#include "data/db_service.h"
#include "support/temp_database.h"

namespace {

// Truncate so rewriting a file between backups leaves only the new bytes.
void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Name -> contents of every entry, read back with libzip (checking every entry's CRC).
QMap<QString, QByteArray> ReadZip(const QString& path) {
    QMap<QString, QByteArray> entries;
    int code = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CHECKCONS | ZIP_RDONLY, &code);
    // An archive that cannot be opened gives an empty map, so every key comparison below fails.
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        // The buffer is sized to the entry's uncompressed size from its stat.
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        const zip_int64_t n = file ? zip_fread(file, data.data(), st.size) : -1;
        if (file) zip_fclose(file);
        // A short or failed read puts a marker in place of the data, so a content comparison fails
        // instead of passing on zero bytes.
        if (n != zip_int64_t(st.size)) data = "(unreadable)";
        entries.insert(QString::fromUtf8(st.name), data);
    }
    zip_close(archive);
    return entries;
}

// The seconds are 59 so the tests show they never reach the archive name, which stops at the
// minute.
const QDateTime kNow(QDate(2026, 3, 7), QTime(14, 5, 59));

TEST(BackupLocalFiles, WritesAZipOfBothFilesNamedAfterTheTime) {
    QTemporaryDir dir;
    // The second backup adds a slash, so both spellings of the folder must lead to the same
    // archive.
    const QString data = dir.path();  // without a trailing "/"
    // The settings file is binary-safe content; the template has non-ASCII text.
    const QByteArray settings = "qF3x9+/Zz==;AbCd==\n" + QByteArray(3000, 'k');
    const QByteArray bill = QStringLiteral("<items>Crème brûlée x1</items>\n").toUtf8();
    Write(dir.filePath(QStringLiteral("default.cfg")), settings);
    Write(dir.filePath(QStringLiteral("billtemp.cfg")), bill);
    Write(dir.filePath(QStringLiteral("other.txt")), "not backed up");

    QString path;
    QString error;
    ASSERT_EQ(BackupLocalFiles(data, kNow, &path, &error), TBackupResult::Ok)
        << error.toStdString();
    EXPECT_EQ(path, dir.filePath(QStringLiteral("Backup/backup20260307-1405.zip")));
    const auto entries = ReadZip(path);
    // other.txt is left out. QMap sorts its keys, so this list does not depend on the archive's
    // entry order.
    EXPECT_EQ(entries.keys(), QStringList({"billtemp.cfg", "default.cfg"}));
    EXPECT_EQ(entries.value(QStringLiteral("default.cfg")), settings);
    EXPECT_EQ(entries.value(QStringLiteral("billtemp.cfg")), bill);

    // A second backup in the same minute replaces the archive with the files as they are now.
    Write(dir.filePath(QStringLiteral("default.cfg")), "changed");
    // Thirty seconds before 59 s is 29 s of the same minute, so the name is the same, the archive
    // is replaced, and the folder still holds one file.
    ASSERT_EQ(BackupLocalFiles(data + u'/', kNow.addSecs(-30), &path, &error), TBackupResult::Ok);
    EXPECT_EQ(ReadZip(path).value(QStringLiteral("default.cfg")), "changed");
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Backup"))).entryList(QDir::Files).size(), 1);

    // Afternoon hours are written 24-hour.
    ASSERT_EQ(BackupLocalFiles(data, QDateTime(QDate(2026, 12, 31), QTime(23, 59)), &path, &error),
              TBackupResult::Ok);
    EXPECT_TRUE(path.endsWith(QStringLiteral("/backup20261231-2359.zip")));
}

// The settings file holds passwords: neither a new archive nor one written over an archive
// that others could read is readable by anyone but the owner; nor is the folder.
TEST(BackupLocalFiles, ArchivesAndTheirFolderAreTheOwnersOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir data(dir.path());
    Write(data.filePath("default.cfg"), "secret settings");
    ASSERT_TRUE(data.mkpath("Backup"));
    // A folder open to group and others, and an archive they can read, are set up first, so the
    // backup must narrow existing permissions and not only set them on new files.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(data.filePath("Backup"), open));
    const QString existing = data.filePath("Backup/backup20260307-1405.zip");
    Write(existing, "old");
    ASSERT_TRUE(QFile::setPermissions(
        existing, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    // kNow lands on the existing archive's name; an hour later creates a new archive.
    for (const QDateTime& when : {kNow, kNow.addSecs(3600)}) {
        QString archive, error;
        ASSERT_EQ(BackupLocalFiles(dir.path(), when, &archive, &error), TBackupResult::Ok)
            << error.toStdString();
        SCOPED_TRACE(archive.toStdString());
        EXPECT_EQ(QFile(archive).permissions() & others, QFile::Permissions());
        EXPECT_TRUE(QFile(archive).permissions() & QFile::ReadOwner);
    }
    EXPECT_EQ(QFile(data.filePath("Backup")).permissions() & others, QFile::Permissions());
}

TEST(BackupLocalFiles, TakesWhatExistsAndWritesNothingWhenNothingExists) {
    QTemporaryDir dir;
    QString path;
    QString error;
    // With neither file present, nothing is written, no path is returned and the error names the
    // missing settings file.
    EXPECT_EQ(BackupLocalFiles(dir.path(), kNow, &path, &error), TBackupResult::NothingToBackUp);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("default.cfg"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Backup/backup20260307-1405.zip"))));

    // An empty file still counts as existing and is archived as an empty entry.
    Write(dir.filePath(QStringLiteral("billtemp.cfg")), "");  // empty, but it exists
    ASSERT_EQ(BackupLocalFiles(dir.path(), kNow, &path, &error), TBackupResult::Ok);
    const auto entries = ReadZip(path);
    EXPECT_EQ(entries.keys(), QStringList({"billtemp.cfg"}));
    EXPECT_EQ(entries.value(QStringLiteral("billtemp.cfg")), QByteArray());
}

TEST(BackupLocalFiles, ReportsAFolderThatCannotBeCreated) {
    QTemporaryDir dir;
    Write(dir.filePath(QStringLiteral("default.cfg")), "x");
    // A plain file named Backup stops the folder from being created, so the result is Failed, the
    // error names it and no path is returned.
    Write(dir.filePath(QStringLiteral("Backup")), "a file where the folder should be");
    QString path;
    QString error;
    EXPECT_EQ(BackupLocalFiles(dir.path(), kNow, &path, &error), TBackupResult::Failed);
    EXPECT_TRUE(error.contains(QStringLiteral("Backup"))) << error.toStdString();
    EXPECT_TRUE(path.isEmpty());
}

}  // namespace

// End of Day's copy of the store: through the backup service, into the data folder's Backup
// folder for a local store, restorable; a server store without a backup folder set on it gets
// none, and says why.
TEST(BackupStoreDatabase, LocalStoreIsBackedUpRestorablyAndAServerOneNeedsItsFolder) {
    TTempDatabase db;
    // The table and its single row with 7 are what the restored copy must hold.
    db.Connection().ExecuteDirect("create table Till (id integer)");
    db.Connection().Execute("insert into Till (id) values (7)");
    QTemporaryDir dir;
    QString path, error;
    ASSERT_EQ(BackupStoreDatabase(db.Params(), dir.path(), {}, kNow, &path, &error),
              TBackupResult::Ok)
        << error.toStdString();
    // A local store's backup goes into Backup with a "store" prefix, the minute stamp and the .fbk
    // extension.
    EXPECT_EQ(path, dir.filePath("Backup/store20260307-1405.fbk"));

    TDbParams restored = db.Params();
    restored.database = dir.filePath("restored.fdb");
    // The backup is restored into a separate file, so the read below checks the copy and not the
    // source.
    const TServiceResult r = RestoreDatabase(path, restored, false);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    TFbConnection copy;
    copy.Open(restored);
    TQuery q(copy, "select id from Till");
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 7);
    // Drops the restored file so only the temporary database remains.
    copy.DropDatabase();

    // Only a host is added to the same parameters; with no server backup folder given, that store
    // gets no backup and an error naming the setting.
    TDbParams server = db.Params();
    server.host = QStringLiteral("store-server");
    EXPECT_EQ(BackupStoreDatabase(server, dir.path(), {}, kNow, &path, &error),
              TBackupResult::NothingToBackUp);
    EXPECT_TRUE(error.contains("ServerBackupFolder")) << error.toStdString();
}
