#pragma once

#include <QHash>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <optional>

#include "data/fb_database.h"

// Argument handling shared by the database commands of tillora-admin.

// The connection parameters of a DATABASE argument ("path", "host:path" or "host/port:path").
// The server login is user/password when given, else TILLORA_DB_USER / TILLORA_DB_PASSWORD of
// env, the user defaulting to SYSDBA. nullopt with *error when the argument is not usable.
std::optional<TDbParams> AdminDatabaseParams(const QString& database,
                                             const std::optional<QString>& user,
                                             const std::optional<QString>& password,
                                             const QProcessEnvironment& env, QString* error);

// A whole number above 0 written as a command's id argument (blanks around it allowed);
// nullopt for anything else.
std::optional<int> AdminPositiveId(const QString& text);

// The words of a command split into positional words and options. Options take a value
// ("--name value" or "--name=value") when listed in valueOptions, none when listed in flags;
// any other word starting with "--" is an error.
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
