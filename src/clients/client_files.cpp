/*
 * Opens and saves a client's stored files. Write accepts only extensions on a fixed list of
 * data-file kinds, makes a new owner-only folder for each file, writes the body there as
 * "file.<ext>" and remembers the folder so the destructor removes it. SaveFileAs writes through
 * QSaveFile, so the target is replaced only after the whole body has been written.
 */
#include "clients/client_files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

const QStringList& ViewableExtensions() {
    static const QStringList exts = {"pdf", "txt",  "csv", "rtf",  "odt", "ods",  "odp",
                                     "doc", "docx", "xls", "xlsx", "ppt", "pptx", "png",
                                     "jpg", "jpeg", "gif", "bmp",  "tif", "tiff", "webp"};
    return exts;
}

bool IsViewableExtension(const QString& ext) {
    return ViewableExtensions().contains(ext.toLower());
}

TFileViewFolders::~TFileViewFolders() {
    for (const QString& folder : made_) QDir(folder).removeRecursively();
}

QString TFileViewFolders::Write(const TClientFileRow& file, const QByteArray& body) {
    // The stored extension as a plain one (letters and digits): what it opens with depends on it.
    const QString ext = SplitStoredFileName(QStringLiteral("file.") + file.ext).ext.toLower();
    if (!IsViewableExtension(ext))
        throw EClientRefused(
            QStringLiteral("Files of the kind \"%1\" are not opened here. Use Save File and "
                           "check the file first.")
                .arg(file.ext.isEmpty() ? QStringLiteral("(none)") : file.ext));
    const QString root = root_.isEmpty() ? QDir::tempPath() : root_;
    QTemporaryDir dir(root + QStringLiteral("/tillora-view-XXXXXX"));  // made with mode 0700
    if (!dir.isValid())
        throw EClientRefused(QStringLiteral("Cannot make a folder for the file: ") +
                             dir.errorString());
    // Without this, the folder would be deleted when dir goes out of scope, before a viewer could
    // open the file. made_ keeps it so the destructor can remove it.
    dir.setAutoRemove(false);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    made_ << dir.path();
    const QString path = dir.filePath(QStringLiteral("file.") + ext);
    QFile out(path);
    // NewOnly makes the open fail if the file already exists. A short write is treated as an error
    // too.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(body) != body.size())
        throw EClientRefused(QStringLiteral("Cannot write the file: ") + out.errorString());
    out.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

bool SaveFileAs(const QString& path, const QByteArray& body, QString* error) {
    QSaveFile out(path);
    // QSaveFile renames its temporary file onto path only in commit. If any step fails, the file
    // at path is left as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.commit()) {
        if (error) *error = out.errorString();
        return false;
    }
    return true;
}
