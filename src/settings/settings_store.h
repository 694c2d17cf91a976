#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The workstation's settings held in memory: sections of key=value text, as in an ini file.
//
// - Section and key names are case-insensitive; the spelling of the first occurrence is kept.
// - Sections and keys keep the order in which they were loaded or added, so a saved text reads
//   like the loaded one. Comment lines (";" or "#") and lines that are not key=value stay in
//   place; blank lines are dropped and one blank line is written between sections.
// - Values: white space around the "=" and at the end of the line is not part of the value
//   (ini convention). A value that needs it (leading or trailing blanks, a line break, or a text
//   that itself starts and ends with a double quote) is written in double quotes, with \" \\ \n
//   and \r as escapes inside; reading a value in double quotes removes them and resolves those
//   escapes (any other backslash stays as it is, so quoted Windows paths read unchanged).
// - A repeated key: reads and writes use the first one; DeleteKey removes all of them.
// - Lines before the first section header belong to a nameless section that is written first
//   and not listed by ReadSections.
//
// Readers take the caller's default for a missing key and for a value that does not parse.
class SettingsStore {
public:
    SettingsStore() = default;
    explicit SettingsStore(const QString& text) { SetText(text); }

    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // Decimal ("-12"), or hexadecimal with "$" or "0x" (up to 8 digits, taken as a signed
    // 32-bit value, so "$FF000005" reads as -16777211).
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // True for any non-zero integer; the default when absent or not an integer.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    // "." is the decimal separator and "," the thousands separator whatever the locale
    // ("1,234.5" reads as 1234.5; "6,5" as 65). Non-finite values read as the default.
    double ReadFloat(const QString& section, const QString& key, double defaultValue) const;
    // ISO 8601 ("2026-12-12T16:08:18").
    QDateTime ReadDateTime(const QString& section, const QString& key,
                           const QDateTime& defaultValue) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);  // "1" / "0"
    // Shortest text that reads back to the same double, "." as decimal separator.
    void WriteFloat(const QString& section, const QString& key, double value);
    void WriteDateTime(const QString& section, const QString& key, const QDateTime& value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSection(const QString& section) const;  // the keys, in order
    QStringList ReadSections() const;                       // named sections, in order
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);
    void Clear();
    bool IsEmpty() const { return sections_.isEmpty(); }

    // The whole settings text ("\n" line ends).
    QString Text() const;
    // Replaces the contents with a settings text (any line ends).
    void SetText(const QString& text);

    // Names that a settings text can hold: a section name without "]" or a line break and not
    // empty; a key without "=" or a line break, not empty, not starting with "[", ";" or "#",
    // and without blanks around it.
    static bool IsValidSectionName(const QString& name);
    static bool IsValidKeyName(const QString& name);

    // Value parsers used by the readers, for callers that hold a text.
    static bool ParseInteger(const QString& text, int* value);
    static bool ParseFloat(const QString& text, double* value);
    static QString FloatToText(double value);

private:
    struct Entry {
        QString key;  // empty: a line kept as it is (comment or other text) in `value`
        QString value;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
        QHash<QString, qsizetype> index;  // folded key -> first entry with that key
        void Reindex();
    };

    const Section* FindSection(const QString& name) const;
    Section& SectionFor(const QString& name);
    const QString* FindValue(const QString& section, const QString& key) const;

    QList<Section> sections_;
    QHash<QString, qsizetype> sectionIndex_;  // folded name -> index in sections_
};
