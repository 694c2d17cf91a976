/*
 * Holds an ini-style settings text in memory as a list of sections, each a list of entries, with
 * two case-folded hash indexes beside them: sectionIndex_ maps a folded section name to its
 * position in sections_, and each Section::index maps a folded key to its first entry. SetText
 * parses a text into that shape and Text writes it back. The readers go through FindValue and the
 * parsers, and the writers go through SectionFor and WriteString. Every insert or removal must
 * leave both indexes pointing at the right positions, which is why prepending, erasing and
 * deleting adjust or rebuild them.
 */
#include "settings/settings_store.h"

#include <charconv>
#include <cmath>

#include <QLocale>

namespace {
// The one comparison form for names: every insert into and lookup in either index folds first, so
// "TaxRate" and "TAXRATE" reach the same entry.
QString Fold(const QString& name) {
    return name.toCaseFolded();
}

// Decides whether Text must wrap a value so it reads back as written, because SetText trims each
// line, splits at line breaks and strips a surrounding pair of quotes. An empty value needs none.
// Example: the stored value "a" (quotes included) returns true, is written as "\"a\"", and Unquote
// gives back "a" with its quotes.
bool NeedsQuotes(const QString& v) {
    if (v.isEmpty()) return false;
    if (v.front().isSpace() || v.back().isSpace()) return true;
    if (v.contains(u'\n') || v.contains(u'\r')) return true;
    return v.size() >= 2 && v.front() == u'"' && v.back() == u'"';
}

// Each backslash is doubled so that Unquote can tell an escape from a literal backslash; the outer
// quotes are added around the loop.
QString Quote(const QString& v) {
    QString out;
    out.reserve(v.size() + 2);
    out += u'"';
    for (QChar c : v) {
        if (c == u'\\')
            out += u"\\\\";
        else if (c == u'"')
            out += u"\\\"";
        else if (c == u'\n')
            out += u"\\n";
        else if (c == u'\r')
            out += u"\\r";
        else
            out += c;
    }
    out += u'"';
    return out;
}

QString Unquote(const QString& v) {
    if (v.size() < 2 || v.front() != u'"' || v.back() != u'"') return v;
    QString out;
    out.reserve(v.size());
    const qsizetype end = v.size() - 1;
    for (qsizetype i = 1; i < end; ++i) {
        const QChar c = v[i];
        // The i + 1 < end test keeps a backslash just before the closing quote as a literal one,
        // so an escape never consumes the closing quote.
        if (c == u'\\' && i + 1 < end) {
            const QChar n = v[i + 1];
            if (n == u'\\' || n == u'"') {
                out += n;
                ++i;
                continue;
            }
            if (n == u'n' || n == u'r') {
                out += n == u'n' ? u'\n' : u'\r';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
}  // namespace

// Rebuilds the key index after removals, which shift every later position. Kept lines (empty key)
// are skipped, and for a repeated key only the first position is stored, matching what SetText and
// WriteString index.
void SettingsStore::Section::Reindex() {
    index.clear();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].key.isEmpty()) continue;
        const QString folded = Fold(entries[i].key);
        if (!index.contains(folded)) index.insert(folded, i);
    }
}

const SettingsStore::Section* SettingsStore::FindSection(const QString& name) const {
    const auto it = sectionIndex_.constFind(Fold(name));
    return it == sectionIndex_.cend() ? nullptr : &sections_[*it];
}

// Returns the existing section, matched case-insensitively and keeping its first spelling, or
// creates it; named sections are appended in order of first use.
SettingsStore::Section& SettingsStore::SectionFor(const QString& name) {
    const QString folded = Fold(name);
    const auto it = sectionIndex_.constFind(folded);
    if (it != sectionIndex_.cend()) return sections_[*it];
    // The nameless section holds the lines before the first header and stays first.
    if (name.isEmpty()) {
        // Prepending moves every section one place on, so each stored position is raised by one
        // before the new one goes in at 0: A at 0 and B at 1 become A at 1 and B at 2.
        sections_.prepend(Section{name, {}, {}});
        for (auto& idx : sectionIndex_) ++idx;
        sectionIndex_.insert(folded, 0);
        return sections_.front();
    }
    sections_.append(Section{name, {}, {}});
    sectionIndex_.insert(folded, sections_.size() - 1);
    return sections_.back();
}

// Null when the section or the key is missing; otherwise the value of the first entry with that
// key. An empty stored value still counts as present.
const QString* SettingsStore::FindValue(const QString& section, const QString& key) const {
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    const auto it = s->index.constFind(Fold(key));
    return it == s->index.cend() ? nullptr : &s->entries[*it].value;
}

// Accepts an optional sign, then an optional "$" or "0x" prefix, then only digits of that base
// after trimming. from_chars is handed just the digits, because it takes neither a sign nor a
// prefix for an unsigned type.
bool SettingsStore::ParseInteger(const QString& text, int* value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    const QByteArray a = t.toLatin1();
    const char* p = a.constData();
    const char* end = p + a.size();
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (p < end && *p == '$') {
        base = 16;
        ++p;
    } else if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // Rejects a sign with no digits and a second sign such as "--5" or "$-5".
    if (p == end || *p == '+' || *p == '-') return false;
    unsigned long long magnitude = 0;
    const auto res = std::from_chars(p, end, magnitude, base);
    if (res.ec != std::errc() || res.ptr != end) return false;
    long long v;
    if (base == 16) {
        // Hex keeps the bit pattern: up to eight digits are read as unsigned 32-bit and
        // reinterpreted as signed, so "$FF000005" (4278190085) becomes 4278190085 − 4294967296 =
        // −16777211.
        if (magnitude > 0xFFFFFFFFull) return false;
        v = static_cast<qint32>(static_cast<quint32>(magnitude));  // two's complement, as stored
    } else {
        // The decimal limit is 2147483648 so that "-2147483648" parses; without the minus, that
        // magnitude passes here and fails the range test below.
        if (magnitude > 0x80000000ull) return false;
        v = static_cast<long long>(magnitude);
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

// Commas are allowed only before the first ".", "e" or "E" and are then dropped: "1,234.5" gives
// 1234.5, "6,5" gives 65 and "1.2,3" fails. The sign is taken off by hand and applied at the end.
bool SettingsStore::ParseFloat(const QString& text, double* value) {
    QString t = text.trimmed();
    if (t.isEmpty()) return false;
    // Thousands separators may stand only in the integer part.
    const qsizetype endOfInt = [&] {
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t[i] == u'.' || t[i] == u'e' || t[i] == u'E') return i;
        }
        return t.size();
    }();
    if (t.indexOf(u',', endOfInt) >= 0) return false;
    t.remove(u',');
    const QByteArray a = t.toLatin1();
    const char* p = a.constData();
    const char* end = p + a.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Requiring a digit or "." after the single sign keeps out a second sign ("--1", which
    // from_chars would read as negative) and the words inf and nan.
    if (p == end || !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')) return false;
    double v = 0;
    const auto res = std::from_chars(p, end, v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != end || !std::isfinite(v)) return false;
    *value = negative ? -v : v;
    return true;
}

QString SettingsStore::FloatToText(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Returns the text as SetText stored it, already trimmed and unquoted; an empty stored value comes
// back empty, not as the default.
QString SettingsStore::ReadString(const QString& section, const QString& key,
                                  const QString& defaultValue) const {
    const QString* v = FindValue(section, key);
    return v ? *v : defaultValue;
}

// A key that exists but does not parse gives the default, just as a missing one does.
int SettingsStore::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const QString* v = FindValue(section, key);
    int result;
    return v && ParseInteger(*v, &result) ? result : defaultValue;
}

// Goes through ParseInteger, so "2" and "$FF" read as true, "0" as false, and words such as "true"
// or "yes" give the default.
bool SettingsStore::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    const QString* v = FindValue(section, key);
    int result;
    return v && ParseInteger(*v, &result) ? result != 0 : defaultValue;
}

double SettingsStore::ReadFloat(const QString& section, const QString& key,
                                double defaultValue) const {
    const QString* v = FindValue(section, key);
    double result;
    return v && ParseFloat(*v, &result) ? result : defaultValue;
}

QDateTime SettingsStore::ReadDateTime(const QString& section, const QString& key,
                                      const QDateTime& defaultValue) const {
    const QString* v = FindValue(section, key);
    if (!v) return defaultValue;
    const QDateTime dt = QDateTime::fromString(v->trimmed(), Qt::ISODate);
    return dt.isValid() ? dt : defaultValue;
}

// Creates the section if needed. An existing key has its first occurrence overwritten and keeps
// its loaded spelling; later repeats stay as they are. A new key is appended with the caller's
// spelling and indexed at its position.
void SettingsStore::WriteString(const QString& section, const QString& key, const QString& value) {
    Section& s = SectionFor(section);
    const QString folded = Fold(key);
    const auto it = s.index.constFind(folded);
    if (it != s.index.cend()) {
        s.entries[*it].value = value;
        return;
    }
    s.entries.append(Entry{key, value});
    s.index.insert(folded, s.entries.size() - 1);
}

void SettingsStore::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void SettingsStore::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void SettingsStore::WriteFloat(const QString& section, const QString& key, double value) {
    WriteString(section, key, FloatToText(value));
}

void SettingsStore::WriteDateTime(const QString& section, const QString& key,
                                  const QDateTime& value) {
    WriteString(section, key, value.toString(Qt::ISODate));
}

bool SettingsStore::SectionExists(const QString& section) const {
    return FindSection(section) != nullptr;
}

bool SettingsStore::ValueExists(const QString& section, const QString& key) const {
    return FindValue(section, key) != nullptr;
}

// Keys come in stored order without kept comment lines; a key is listed only at the position its
// index points to, so a repeated key appears once. A missing section gives an empty list.
QStringList SettingsStore::ReadSection(const QString& section) const {
    QStringList keys;
    if (const Section* s = FindSection(section)) {
        for (qsizetype i = 0; i < s->entries.size(); ++i) {
            const QString& k = s->entries[i].key;
            // Only the first of repeated keys is listed, as only that one is read.
            if (!k.isEmpty() && s->index.value(Fold(k)) == i) keys.append(k);
        }
    }
    return keys;
}

QStringList SettingsStore::ReadSections() const {
    QStringList names;
    for (const Section& s : sections_) {
        if (!s.name.isEmpty()) names.append(s.name);
    }
    return names;
}

// Removing a section shifts the positions after it, so the whole name index is rebuilt rather than
// patched.
void SettingsStore::EraseSection(const QString& section) {
    const auto it = sectionIndex_.constFind(Fold(section));
    if (it == sectionIndex_.cend()) return;
    sections_.removeAt(*it);
    sectionIndex_.clear();
    for (qsizetype i = 0; i < sections_.size(); ++i)
        sectionIndex_.insert(Fold(sections_[i].name), i);
}

// Removes every entry whose key folds to the same name, not only the first. The section stays even
// when left empty, and the index is rebuilt only when something was removed.
void SettingsStore::DeleteKey(const QString& section, const QString& key) {
    const auto it = sectionIndex_.constFind(Fold(section));
    if (it == sectionIndex_.cend()) return;
    Section& s = sections_[*it];
    const QString folded = Fold(key);
    const auto removed = s.entries.removeIf(
        [&](const Entry& e) { return !e.key.isEmpty() && Fold(e.key) == folded; });
    if (removed) s.Reindex();
}

void SettingsStore::Clear() {
    sections_.clear();
    sectionIndex_.clear();
}

// The nameless section has no header and always stands first, so its lines come before the first
// header and SetText puts them back into it. Example: a nameless a=1 and [Main] with b=2 give
// "a=1", a blank line, "[Main]", "b=2".
QString SettingsStore::Text() const {
    QString out;
    bool first = true;
    for (const Section& s : sections_) {
        if (!first) out += u'\n';
        first = false;
        if (!s.name.isEmpty()) {
            out += u'[';
            out += s.name;
            out += u"]\n";
        }
        for (const Entry& e : s.entries) {
            if (e.key.isEmpty()) {
                out += e.value;
            } else {
                out += e.key;
                out += u'=';
                out += NeedsQuotes(e.value) ? Quote(e.value) : e.value;
            }
            out += u'\n';
        }
    }
    return out;
}

// A header needs at least one character between the brackets, so "[]" is kept as an ordinary line.
// A repeated header returns the section it first created, so its lines join that section and Text
// writes them under the first header.
void SettingsStore::SetText(const QString& text) {
    Clear();
    Section* current = nullptr;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();  // also drops the "\r" of Windows line ends
        if (line.isEmpty()) continue;
        if (line.front() == u'[' && line.back() == u']' && line.size() > 2) {
            current = &SectionFor(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        // The nameless section is created only when a line comes before any header, so a text that
        // starts with a header has none.
        if (!current) current = &SectionFor(QString());
        const qsizetype eq = line.indexOf(u'=');
        const QChar c = line.front();
        // Lines with no "=" (eq is −1), lines starting with "=" (eq 0), and comment lines even
        // when they hold an "=" become entries with an empty key, which Text writes back verbatim.
        if (eq <= 0 || c == u';' || c == u'#') {
            current->entries.append(Entry{QString(), line});
            continue;
        }
        const QString key = line.left(eq).trimmed();
        // The value is trimmed before unquoting, so blanks survive only inside quotes. The split
        // is at the first "=", so a value may contain "=" but a key cannot.
        const QString value = Unquote(line.mid(eq + 1).trimmed());
        current->entries.append(Entry{key, value});
        const QString folded = Fold(key);
        // A repeated key still gets its entry, so Text writes it back, but only the first one is
        // indexed and therefore read.
        if (!current->index.contains(folded))
            current->index.insert(folded, current->entries.size() - 1);
    }
}

// Blank-edged names are refused because SetText trims header names, and an empty name would be the
// nameless section.
bool SettingsStore::IsValidSectionName(const QString& name) {
    return !name.trimmed().isEmpty() && name == name.trimmed() && !name.contains(u']') &&
           !name.contains(u'\n') && !name.contains(u'\r');
}

// Each rule follows how SetText reads a line: a leading "[" could make it a header, ";" or "#" a
// comment, an "=" would move the split point, and blanks around the key would be trimmed away.
bool SettingsStore::IsValidKeyName(const QString& name) {
    if (name.isEmpty() || name != name.trimmed()) return false;
    const QChar c = name.front();
    if (c == u'[' || c == u';' || c == u'#') return false;
    return !name.contains(u'=') && !name.contains(u'\n') && !name.contains(u'\r');
}
