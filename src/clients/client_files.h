#pragma once

// A client's stored files on the disk: View File writes a copy into a folder of its own that
// only this user may enter, under the plain name "file" with the stored extension, and lets
// only data files (documents, pictures, text) be opened, never a program, a script or a
// desktop entry. Save File writes where the person chose, the whole file or nothing.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "clients/client_records.h"

// The extensions View File opens (lower case).
const QStringList& ViewableExtensions();
bool IsViewableExtension(const QString& ext);

// The folders made for viewing, removed with this object (at the end of the program).
class TFileViewFolders {
public:
    // root: where the folders are made (the system's temporary folder when empty).
    explicit TFileViewFolders(QString root = {}) : root_(std::move(root)) {}
    ~TFileViewFolders();
    TFileViewFolders(const TFileViewFolders&) = delete;
    TFileViewFolders& operator=(const TFileViewFolders&) = delete;

    // Writes body as "file.<ext>" in a new folder (mode 0700, the file 0600) and returns its
    // path. Raises EClientRefused for an extension that is not a data file's, or when the
    // folder or the file cannot be written.
    QString Write(const TClientFileRow& file, const QByteArray& body);

private:
    QString root_;
    QStringList made_;
};

// Writes body to path through a temporary file renamed when complete. False with the reason.
bool SaveFileAs(const QString& path, const QByteArray& body, QString* error);
