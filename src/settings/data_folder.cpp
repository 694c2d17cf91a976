/*
 * Gives the workstation's data folder and network name, each of which an environment variable can
 * replace.
 */
#include "settings/data_folder.h"

#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

QString DataFolder() {
    QString folder = qEnvironmentVariable("TILLORA_DATA_FOLDER");
    if (folder.isEmpty()) {
        QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (docs.isEmpty()) docs = QDir::homePath();
        folder = QDir(docs).filePath(QStringLiteral("Tillora"));
    }
    folder = QDir::cleanPath(folder);
    // cleanPath drops any trailing slash, so exactly one is added back and callers can append file
    // names directly.
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}

QString ComputerName() {
    const QString forced = qEnvironmentVariable("TILLORA_COMPUTER_NAME");
    if (!forced.isEmpty()) return forced;
    return QSysInfo::machineHostName().left(256);
}
