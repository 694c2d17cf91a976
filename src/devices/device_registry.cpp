/*
 * Reads the device registry. Load checks that the file exists and is not writable by group or
 * others, then hands its text to Parse. Parse builds one entry per section, line by line, and
 * afterwards checks that each entry has a class and a backend that BackendAllowed accepts for that
 * class. Any failure clears all entries, so a registry is used whole or not at all. Find and Names
 * then look entries up, matching names without regard to case.
 */
#include "devices/device_registry.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

int TDeviceEntry::IntOption(const QString& key, int def) const {
    bool ok = false;
    // A missing option gives an empty string, which toInt rejects, so def is returned; "abc" does
    // the same, and "12" gives 12.
    const int v = Option(key).toInt(&ok);
    return ok ? v : def;
}

bool BackendAllowed(TDeviceClass c, const QString& b) {
    // Accepted before the class switch, so every class takes it.
    if (b == QLatin1String("virtual")) return true;
    switch (c) {
        case TDeviceClass::POSPrinter:
            return b == QLatin1String("file") || b == QLatin1String("tcp") ||
                   b == QLatin1String("cups") || b == QLatin1String("serial");
        case TDeviceClass::FiscalPrinter:
            // A plain printer backend is accepted here and refused when opened: it cannot
            // register a fiscal receipt, and the cashier is told so at the counter.
            return b == QLatin1String("fiscal") || b == QLatin1String("file") ||
                   b == QLatin1String("tcp") || b == QLatin1String("cups") ||
                   b == QLatin1String("serial");
        case TDeviceClass::CashDrawer:
            return b == QLatin1String("printer") || b == QLatin1String("serial") ||
                   b == QLatin1String("cups") || b == QLatin1String("file") ||
                   b == QLatin1String("tcp");
        case TDeviceClass::LineDisplay:
            return b == QLatin1String("serial");
        case TDeviceClass::Scanner:
        case TDeviceClass::MSR:
            return b == QLatin1String("serial") || b == QLatin1String("evdev");
    }
    return false;
}

bool TDeviceRegistry::Load(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        *error = QStringLiteral("The device registry %1 cannot be read.").arg(path);
        return false;
    }
    // Checked before the file is opened: any group or other write bit, for example mode 0664,
    // rejects the file even when its contents would parse.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *error = QStringLiteral(
                     "The device registry %1 may be changed by other users and is not used. "
                     "Make it writable by its owner only (chmod 644).")
                     .arg(path);
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The device registry %1 cannot be read.").arg(path);
        return false;
    }
    // The folder of the file itself, not the working directory, is where a relative LockFolder is
    // resolved.
    return Parse(QString::fromUtf8(f.readAll()), QFileInfo(path).absolutePath(), error);
}

bool TDeviceRegistry::Parse(const QString& text, const QString& folder, QString* error) {
    entries_.clear();
    // The default lock folder, used unless [General] names another: a "locks" folder beside the
    // registry.
    lockFolder_ = QDir(folder).filePath(QStringLiteral("locks"));
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    TDeviceEntry* current = nullptr;
    bool inGeneral = false;
    QString classText;
    QList<QString> classes;  // per entry, checked at the end
    auto fail = [&](int lineNo, const QString& why) {
        *error = QStringLiteral("Device registry, line %1: %2").arg(lineNo).arg(why);
        entries_.clear();
        return false;
    };
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Blank lines and lines starting with # or ; are comments, inside sections too.
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']')) return fail(i + 1, QStringLiteral("unclosed section name"));
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (name.isEmpty()) return fail(i + 1, QStringLiteral("empty device name"));
            // [General] is matched without regard to case and never becomes an entry; its keys go
            // to the branch below until the next section header.
            inGeneral = name.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0;
            current = nullptr;
            if (inGeneral) continue;
            // Find ignores case, so [Printer] and a later [printer] are the same name and the
            // second is refused.
            if (Find(name)) return fail(i + 1, QStringLiteral("%1 is named twice").arg(name));
            // The entry starts as POSPrinter, so the separate classes list records whether a
            // class= line was really seen.
            entries_.append(TDeviceEntry{name, TDeviceClass::POSPrinter, {}, {}});
            classes.append(QString());
            // current always points at the last appended entry; it is taken again after each
            // append because appending can move the stored entries.
            current = &entries_.last();
            continue;
        }
        const int eq = line.indexOf(u'=');
        // eq of 0 (a line like "=x") or -1 (no '=') is refused; the key ends at the first '=', so
        // "a=b=c" gives key a the value "b=c".
        if (eq <= 0) return fail(i + 1, QStringLiteral("expected key=value"));
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (inGeneral) {
            if (key == QLatin1String("lockfolder"))
                lockFolder_ = QDir(folder).filePath(value);
            else
                return fail(i + 1, QStringLiteral("unknown key %1").arg(key));
            continue;
        }
        if (!current) return fail(i + 1, QStringLiteral("key outside a device section"));
        if (key == QLatin1String("class")) {
            if (!DeviceClassFromKey(value, &current->deviceClass))
                return fail(i + 1, QStringLiteral("unknown device class %1").arg(value));
            // A later class= line in the same section overwrites the earlier one.
            classes.last() = value;
        } else if (key == QLatin1String("backend")) {
            current->backend = value.toLower();
        } else {
            // Any other key is stored as a backend option under its lower-cased name, so unknown
            // keys are kept, not refused; a repeated key keeps its last value.
            current->options.insert(key, value);
        }
    }
    // These checks run only after all lines are read, because class and backend may come in either
    // order within a section.
    for (int i = 0; i < entries_.size(); ++i) {
        const TDeviceEntry& e = entries_[i];
        auto bad = [&](const QString& why) {
            *error = QStringLiteral("Device registry, %1: %2").arg(e.name, why);
            entries_.clear();
            return false;
        };
        if (classes[i].isEmpty()) return bad(QStringLiteral("no class"));
        if (e.backend.isEmpty()) return bad(QStringLiteral("no backend"));
        if (!BackendAllowed(e.deviceClass, e.backend))
            return bad(QStringLiteral("backend %1 does not drive a %2")
                           .arg(e.backend, ClassKey(e.deviceClass)));
    }
    return true;
}

const TDeviceEntry* TDeviceRegistry::Find(const QString& name) const {
    for (const TDeviceEntry& e : entries_)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) return &e;
    return nullptr;
}

QStringList TDeviceRegistry::Names(TDeviceClass c) const {
    QStringList names;
    for (const TDeviceEntry& e : entries_)
        if (e.deviceClass == c) names.append(e.name);
    return names;
}
