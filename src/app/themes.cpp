/*
 * Finds the folder of theme style sheets and reads a theme's sheet by name, falling back to the
 * default theme's file.
 */
#include "app/themes.h"
#include "core/source_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The environment variable wins even when it names no folder; exeFolder is joined without a
// separator, so it must end with one: "C:/Till/" gives "C:/Till/Themes".
QString TThemeManager::ThemeFolder(const QString& exeFolder) {
    const QString forced = qEnvironmentVariable("TILLORA_THEME_DIR");
    if (!forced.isEmpty()) return forced;
    const QString beside = exeFolder + QStringLiteral("Themes");
    if (QFileInfo(beside).isDir()) return beside;
    return SourceDir() + QStringLiteral("/resources/themes");
}

QStringList TThemeManager::Names() const {
    QStringList names;
    for (const QFileInfo& fi :
         QDir(folder_).entryInfoList({QStringLiteral("*.qss")}, QDir::Files, QDir::Name))
        names << fi.completeBaseName();
    return names;
}

QString TThemeManager::StyleSheet(const QString& name) const {
    // The named theme is tried first, then the default; an empty name goes straight to the
    // default.
    for (const QString& candidate : {name, QString::fromLatin1(kDefaultTheme)}) {
        QFile f(QDir(folder_).filePath(candidate + QStringLiteral(".qss")));
        if (!candidate.isEmpty() && f.open(QIODevice::ReadOnly))
            return QString::fromUtf8(f.readAll());
    }
    return {};
}
