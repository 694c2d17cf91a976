#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Message texts by number. Every user-visible message has a number and an English default
// text; a language file supplies translations. File format (UTF-8, see README):
//
//   # comment
//   [Language]
//   Name=Deutsch
//   [Messages]
//   521=Die Konfigurationsdatei ist beschädigt.
//
// "\n" in a text stands for a line break, "\\" for a backslash.
class TMessages {
public:
    // Loads a language file; false (and an empty table) when it cannot be read.
    bool LoadFile(const QString& path);
    void LoadText(const QString& text);
    void Clear();

    QString LanguageName() const { return name_; }
    bool IsEmpty() const { return texts_.isEmpty(); }
    // The loaded text of number, or defaultText when there is none or it is empty.
    QString Lookup(int number, const QString& defaultText) const;

    // Language files found in a folder (*.lng), with the names they give.
    struct LanguageFile {
        QString name;
        QString path;
    };
    static QList<LanguageFile> ListLanguageFiles(const QString& folder);

private:
    QString name_;
    QHash<int, QString> texts_;
};

// The program's active translation. Like Qt's own translator, it is one table per process,
// installed by the composition root when the language is chosen.
void InstallMessages(const TMessages* messages);

// The translation of a message number, or the default text when none is loaded.
QString LookupMessage(int number, const QString& defaultText);
// Without a default: an empty text when the entry is missing.
QString LookupMessage(int number);
