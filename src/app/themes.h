#pragma once

#include <QString>
#include <QStringList>

// Themes are Qt style sheets (*.qss) in a folder; a theme's name is its file name without the
// extension. The theme "Zorvik" is the default.
class TThemeManager {
public:
    static constexpr const char* kDefaultTheme = "Zorvik";

    // folder: TILLORA_THEME_DIR, else "Themes" beside the program, else the source tree's
    // resources/themes (see ThemeFolder).
    explicit TThemeManager(QString folder) : folder_(std::move(folder)) {}
    static QString ThemeFolder(const QString& exeFolder);

    QStringList Names() const;
    // The style sheet of a theme; the default theme's when the name is unknown, empty when
    // there is none at all.
    QString StyleSheet(const QString& name) const;

private:
    QString folder_;
};
