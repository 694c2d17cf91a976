#pragma once

#include <QHash>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <optional>

#include "data/fb_database.h"
#include "settings/program_settings.h"

// Argument handling shared by the database commands of tillora-admin.

// The connection parameters of a DATABASE argument ("path", "host:path" or "host/port:path").
// The server user is user when given, else TILLORA_DB_USER of env, defaulting to SYSDBA; the
// password is TILLORA_DB_PASSWORD of env. nullopt with *error when the argument is not usable.
std::optional<TDbParams> AdminDatabaseParams(const QString& database,
                                             const std::optional<QString>& user,
                                             const QProcessEnvironment& env, QString* error);

// A whole number above 0 written as a command's id argument (blanks around it allowed);
// nullopt for anything else.
std::optional<int> AdminPositiveId(const QString& text);

// The words of a command split into positional words and options. Options take a value
// ("--name value" or "--name=value") when listed in valueOptions, none when listed in flags;
// any other word starting with "--" is an error. A password is never taken from the command
// line, where every user of the machine sees it in the process list: --password and
// --admin-password are refused with the environment variable to use instead.
struct TAdminArgs {
    QStringList positional;
    QHash<QString, QString> values;  // by option name with its "--"
    QSet<QString> flags;

    std::optional<QString> Value(const QString& option) const {
        const auto it = values.constFind(option);
        if (it == values.constEnd()) return std::nullopt;
        return *it;
    }
};
std::optional<TAdminArgs> ParseAdminArgs(const QStringList& words,
                                         const QSet<QString>& valueOptions,
                                         const QSet<QString>& flags, QString* error);

// The server login option of a command that opens a DATABASE (the password comes from the
// environment).
inline const QSet<QString> kAdminLoginOptions{QStringLiteral("--user")};

// AdminDatabaseParams of database with the user given by --user of args.
std::optional<TDbParams> AdminDatabaseParams(const TAdminArgs& args, const QString& database,
                                             const QProcessEnvironment& env, QString* error);

// The settings a command works with: those of the settings file of --config (a default.cfg)
// when given, else the defaults. False with *error when that file cannot be read.
struct TAdminSettings {
    SettingsStore store;
    TProgramSettings program;
    TPrefs prefs;
};
bool LoadAdminSettings(const TAdminArgs& args, TAdminSettings& settings, QString* error);
