#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "settings/settings_store.h"

// The settings file "default.cfg" and its two forms.
//
// Plain: ordinary settings text; a text that contains "[Main]" anywhere is taken as plain.
// Protected: one line E + ";" + D, where
//   E = Base64(IV || Blowfish-CBC(key, IV, PKCS#7-padded UTF-8 settings text)),
//       IV being 8 random bytes drawn for each save;
//   D = Base64(MD5(E)), the digest of the ASCII text E.
// White space and a line break after D are allowed. The program always writes the protected
// form and reads both.
//
// The key is a fixed 48-byte pass phrase of the program, or the 96 hexadecimal digits of the
// environment variable TILLORA_CONFIG_KEY when that is set.

struct TConfigFileResult {
    enum class Status {
        Ok,          // loaded or saved
        Missing,     // no such file: the store is empty, every setting takes its default
        Corrupted,   // neither plain nor a protected text with a matching digest
        Unreadable,  // the file exists but cannot be read
        Unwritable,  // the file (or its folder) cannot be written
        BadKey       // TILLORA_CONFIG_KEY is set but is not 96 hexadecimal digits
    };
    Status status = Status::Ok;
    QString path;
    QString detail;  // why, for the message; never holds settings text

    // A usable store: the file was loaded, saved, or is missing.
    bool Ok() const { return status == Status::Ok || status == Status::Missing; }
    // One line in English naming the file, for logs and the admin tool.
    QString Message() const;
};

// Loads a settings file into the store. A missing or empty file gives an empty store. A
// corrupted file gives the store the file's text unchanged (so every setting falls back to its
// default) and leaves the file as it is.
TConfigFileResult LoadConfigFile(const QString& path, SettingsStore& store);

// Writes the store in protected form: a temporary file in the same folder, then renamed over
// `path`, so the old file stays whole when anything fails. Creates the folder when missing; a
// new file is readable by its owner only.
TConfigFileResult SaveConfigFile(const QString& path, const SettingsStore& store);

// True when a file's text is in the plain form.
bool IsPlainConfigText(const QString& text);

// The pass phrase in use: TILLORA_CONFIG_KEY when set (nullopt with *error when it is not 96
// hexadecimal digits), else the program's own.
std::optional<QByteArray> ConfigPassPhrase(QString* error = nullptr);

// The protected form of a settings text (E;D followed by a line break).
QByteArray ProtectConfigText(const QString& plainText, const QByteArray& passPhrase);

enum class TUnprotectOutcome { Ok, DigestMismatch, Undecipherable };
// The settings text inside a protected text; *outcome says why when nullopt.
std::optional<QString> UnprotectConfigText(const QString& protectedText,
                                           const QByteArray& passPhrase,
                                           TUnprotectOutcome* outcome = nullptr);
