/*
 * Parses language files of numbered message texts into a per-object table, and serves lookups from
 * one process-wide table chosen with InstallMessages. LoadFile reads the file as UTF-8 and hands
 * it to LoadText, which walks the lines and tracks the current bracketed section. It takes the
 * language name from the language section and numeric keys from every other section. The installed
 * table is only pointed to, so it must stay alive while installed.
 */
#include "core/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const TMessages* g_active = nullptr;

// Only the character after a backslash is examined: n and t become line break and tab, and any
// other character is kept as itself. A lone backslash at the very end is copied unchanged.
QString Unescape(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size()) {
            const QChar c = s[++i];
            if (c == u'n')
                out += u'\n';
            else if (c == u't')
                out += u'\t';
            else
                out += c;
        } else {
            out += s[i];
        }
    }
    return out;
}
}  // namespace

bool TMessages::LoadFile(const QString& path) {
    // Cleared before the open, so a file that cannot be read leaves both name and table empty.
    Clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    LoadText(QString::fromUtf8(f.readAll()));
    // Falls back to the file name without its last extension when the file gave no Name: de.lng
    // gives de.
    if (name_.isEmpty()) name_ = QFileInfo(path).completeBaseName();
    return true;
}

void TMessages::LoadText(const QString& text) {
    Clear();
    QString section;
    const auto lines = text.split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // Section names are compared lowercased, so [Language] and [LANGUAGE] both select the
            // language section.
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const int eq = line.indexOf(u'=');
        // An eq of 0 is an empty key and -1 is a line with no equals sign; both lines are skipped.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = Unescape(line.mid(eq + 1));
        if (section == u"language") {
            if (key.compare(u"Name", Qt::CaseInsensitive) == 0) name_ = value.trimmed();
            continue;
        }
        bool ok = false;
        const int number = key.toInt(&ok);
        // Keys that are not integers are dropped, in any section, and a repeated number keeps the
        // last value.
        if (ok) texts_.insert(number, value);
    }
}

void TMessages::Clear() {
    name_.clear();
    texts_.clear();
}

QString TMessages::Lookup(int number, const QString& defaultText) const {
    const auto it = texts_.constFind(number);
    // An empty translation counts as missing, so the default text shows instead of a blank.
    if (it == texts_.constEnd() || it->isEmpty()) return defaultText;
    return *it;
}

QList<TMessages::LanguageFile> TMessages::ListLanguageFiles(const QString& folder) {
    QList<LanguageFile> out;
    const QDir dir(folder);
    const auto files = dir.entryInfoList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
    for (const QFileInfo& fi : files) {
        TMessages m;
        m.LoadFile(fi.absoluteFilePath());
        out.append({m.LanguageName(), fi.absoluteFilePath()});
    }
    return out;
}

void InstallMessages(const TMessages* messages) {
    g_active = messages;
}

QString LookupMessage(int number, const QString& defaultText) {
    return g_active ? g_active->Lookup(number, defaultText) : defaultText;
}

QString LookupMessage(int number) {
    return LookupMessage(number, QString());
}
