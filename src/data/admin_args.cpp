/*
 * Turns the words of a tillora-admin database command into positional words and options, then into
 * connection parameters and settings. ParseAdminArgs splits the words first; AdminDatabaseParams
 * then takes the DATABASE word and --user from that result and fills the server user and password
 * from the environment. LoadAdminSettings reads the --config file into the store before the
 * program settings are taken from it.
 */
#include "data/admin_args.h"

#include "settings/config_file.h"

namespace {

// The environment variable that carries what a password option of the command line would.
std::optional<QString> PasswordVariable(const QString& option) {
    // Only these two exact names are matched; the caller strips any "=value" first, so
    // "--password=secret" is refused as well.
    if (option == u"--password") return QStringLiteral("TILLORA_DB_PASSWORD");
    if (option == u"--admin-password") return QStringLiteral("TILLORA_ADMIN_PASSWORD");
    return std::nullopt;
}

}  // namespace

std::optional<TDbParams> AdminDatabaseParams(const QString& database,
                                             const std::optional<QString>& user,
                                             const QProcessEnvironment& env, QString* error) {
    auto params = ParseDatabaseArgument(database, error);
    if (!params) return std::nullopt;
    // A --user given as an empty string is kept here and then replaced by SYSDBA on the next line,
    // the same as an unset variable.
    params->user = user.value_or(env.value(QStringLiteral("TILLORA_DB_USER")));
    if (params->user.isEmpty()) params->user = QStringLiteral("SYSDBA");
    params->password = env.value(QStringLiteral("TILLORA_DB_PASSWORD"));
    return params;
}

std::optional<int> AdminPositiveId(const QString& text) {
    bool ok = false;
    // toInt fails on text that is not a whole number or does not fit an int, so "12abc" and an
    // oversized number both give nullopt; " 7 " gives 7, while "0" and "-3" are refused by the
    // check below.
    const int id = text.trimmed().toInt(&ok);
    if (!ok || id <= 0) return std::nullopt;
    return id;
}

std::optional<TAdminArgs> ParseAdminArgs(const QStringList& words,
                                         const QSet<QString>& valueOptions,
                                         const QSet<QString>& flags, QString* error) {
    TAdminArgs a;
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString word = words[i];
        if (!word.startsWith(u"--")) {
            a.positional << word;
            continue;
        }
        QString value;
        bool hasValue = false;
        // eq is above 0 for any word with "=" after its "--", so "--user=alice" splits into
        // "--user" and "alice"; an empty value after "=" still counts as given.
        const qsizetype eq = word.indexOf(u'=');
        if (eq > 0) {
            value = word.mid(eq + 1);
            word = word.left(eq);
            hasValue = true;
        }
        // The password check comes before the option sets, so a caller cannot make these names
        // acceptable by listing them.
        if (const auto variable = PasswordVariable(word)) {
            *error = QStringLiteral(
                         "%1 is not taken: a password on the command line is seen by every user "
                         "of this machine; set %2 in the environment")
                         .arg(word, *variable);
            return std::nullopt;
        }
        // A flag written with "=value" is not taken as a flag; it then falls through to the value
        // options, or else to the unknown option error.
        if (flags.contains(word) && !hasValue) {
            a.flags.insert(word);
        } else if (valueOptions.contains(word)) {
            if (!hasValue) {
                if (i + 1 >= words.size()) {
                    *error = QStringLiteral("%1 needs a value").arg(word);
                    return std::nullopt;
                }
                // The next word becomes the value whatever it is, even one starting with "--", and
                // the loop skips it.
                value = words[++i];
            }
            // A repeated option keeps its last value, since insert replaces the earlier one.
            a.values.insert(word, value);
        } else {
            *error = QStringLiteral("unknown option %1").arg(word);
            return std::nullopt;
        }
    }
    return a;
}

std::optional<TDbParams> AdminDatabaseParams(const TAdminArgs& args, const QString& database,
                                             const QProcessEnvironment& env, QString* error) {
    return AdminDatabaseParams(database, args.Value(QStringLiteral("--user")), env, error);
}

bool LoadAdminSettings(const TAdminArgs& args, TAdminSettings& settings, QString* error) {
    // The store must be filled before LoadSettings runs, because the program settings and
    // preferences are read from the store.
    if (const auto config = args.Value(QStringLiteral("--config"))) {
        const TConfigFileResult r = LoadConfigFile(*config, settings.store);
        if (r.status != TConfigFileResult::Status::Ok) {
            *error = r.Message();
            return false;
        }
    }
    LoadSettings(settings.store, settings.program, settings.prefs);
    return true;
}
