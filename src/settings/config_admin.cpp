/*
 * Runs the config subcommands on one settings file: show prints it with secret values masked, get
 * prints one value, and set writes one value and saves the file. Each command checks its argument
 * count first. It then loads the file into a fresh SettingsStore through Load, which prints the
 * message for a load failure and gives exit code 1. Usage errors print the problem and the usage
 * line and give exit code 2.
 */
#include "settings/config_admin.h"

#include <QFileInfo>

#include "settings/config_file.h"
#include "settings/program_settings.h"

namespace {
constexpr const char* kUsage =
    "usage: tillora-admin config show FILE | get FILE SECTION KEY | set FILE SECTION KEY VALUE";

int Usage(QTextStream& err, const QString& problem) {
    err << "tillora-admin: config: " << problem << "\n" << kUsage << "\n";
    return 2;
}

int Failed(QTextStream& err, const TConfigFileResult& r) {
    err << "tillora-admin: " << r.Message() << "\n";
    return 1;
}

// Loads an existing file; missing counts as a failure unless allowed.
bool Load(const QString& path, SettingsStore& store, bool allowMissing, QTextStream& err,
          int* exitCode) {
    // Any status other than Ok, or Missing when allowed, fails: a corrupted, unreadable or bad-key
    // file gives exit code 1.
    const TConfigFileResult r = LoadConfigFile(path, store);
    if (r.status == TConfigFileResult::Status::Ok ||
        (allowMissing && r.status == TConfigFileResult::Status::Missing))
        return true;
    *exitCode = Failed(err, r);
    return false;
}

QString Masked(const SettingsStore& store) {
    // The masked text is built from a copy, so the loaded store keeps its values. An empty secret
    // stays empty, which shows that none is set.
    SettingsStore copy = store;
    for (const QString& section : store.ReadSections()) {
        for (const QString& key : store.ReadSection(section)) {
            if (IsSecretSettingKey(key) && !store.ReadString(section, key, {}).isEmpty())
                copy.WriteString(section, key, QStringLiteral("********"));
        }
    }
    return copy.Text();
}
}  // namespace

int RunConfigAdmin(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.isEmpty()) return Usage(err, QStringLiteral("missing command"));
    const QString command = args[0];
    int exitCode = 0;
    SettingsStore store;

    if (command == u"show") {
        if (args.size() != 2) return Usage(err, QStringLiteral("show takes FILE"));
        if (!Load(args[1], store, false, err, &exitCode)) return exitCode;
        out << Masked(store);
        return 0;
    }
    if (command == u"get") {
        if (args.size() != 4) return Usage(err, QStringLiteral("get takes FILE SECTION KEY"));
        if (!Load(args[1], store, false, err, &exitCode)) return exitCode;
        out << store.ReadString(args[2], args[3], QString()) << "\n";
        return 0;
    }
    if (command == u"set") {
        if (args.size() != 5) return Usage(err, QStringLiteral("set takes FILE SECTION KEY VALUE"));
        // Names are checked before the file is read, so a bad name never touches the file.
        if (!SettingsStore::IsValidSectionName(args[2]))
            return Usage(err, QStringLiteral("'%1' cannot be a section name").arg(args[2]));
        if (!SettingsStore::IsValidKeyName(args[3]))
            return Usage(err, QStringLiteral("'%1' cannot be a key name").arg(args[3]));
        // A missing file is allowed here and starts as an empty store, so the save below creates
        // it.
        if (!Load(args[1], store, true, err, &exitCode)) return exitCode;
        store.WriteString(args[2], args[3], args[4]);
        const TConfigFileResult saved = SaveConfigFile(args[1], store);
        // A failed save gives exit code 1 and leaves the file as it was.
        if (!saved.Ok()) return Failed(err, saved);
        return 0;
    }
    return Usage(err, QStringLiteral("unknown command '%1'").arg(command));
}
