#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/terminating_prompts.h"
#include "core/messages.h"
#include "core/password_lookup.h"
#include "settings/config_file.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"
#include "settings/settings_store.h"

class TfrmDM;

// The parts of start-up that show windows. The main window implements them; tests script them.
class IShellWindows {
public:
    virtual ~IShellWindows() = default;
    // The welcome dialog; true when it was closed with OK.
    virtual bool ShowWelcome() = 0;
    // The login in start-up mode: connect, schema, worker, workstation, clock-in. True when a
    // worker is logged in.
    virtual bool RunLogin() = 0;
    // Title, logo and command visibility from the settings just loaded (and after the login).
    virtual void ApplySettings() = 0;
};

// The program's spine between process start and end, without windows: loading the settings file
// and every setting when the main window is created, the welcome and login steps, the terminate
// rules, and writing everything back when the main window is destroyed.
class TAppShell {
public:
    static constexpr int kPermissionCount = 30;

    // prompts: the dialogs of the whole program, which close at once after a terminate request
    // (the data module shows its messages through the same object). dataFolder ends with a
    // separator; languageFolder holds the language files (*.lng).
    TAppShell(TTerminatingPrompts& prompts, TfrmDM& dm, const QString& dataFolder,
              const QString& languageFolder = {});
    ~TAppShell();

    // The prompts every part of the program uses.
    IPrompts& Prompts() { return prompts_; }
    void RequestTerminate() { prompts_.RequestTerminate(); }
    bool TerminateRequested() const { return prompts_.TerminateRequested(); }

    // Creation of the main window: settings file, permissions, every setting, the welcome
    // dialog and the login, in that order. A settings file that fails its integrity test shows
    // "Configuration file is corrupted." and requests termination; the remaining steps still
    // run, with every dialog closing at once.
    void MainWindowCreate(IShellWindows& windows);

    // Close of the main window: no more reconnection, the database is disconnected.
    void MainWindowClose();

    // Destruction of the main window: the settings go back into the store and the store to
    // "default.cfg". A file that failed its integrity test is left exactly as it is, so that it
    // can still be recovered; nothing is written over it.
    void MainWindowDestroy();

    bool LoginSucceeded() const { return loginSucceeded_; }
    void SetLoginSucceeded(bool ok) { loginSucceeded_ = ok; }

    SettingsStore& Settings() { return store_; }
    TProgramSettings& Program() { return program_; }
    TPrefs& Prefs() { return prefs_; }
    QList<bool>& Permissions() { return permissions_; }
    TfrmDM& DM() { return dm_; }

    // The translation in use (installed for LookupMessage while the shell exists).
    const TMessages& Messages() const { return messages_; }
    QString LanguageFolder() const { return languageFolder_; }
    // Chooses the language in use ("English" needs no file).
    void SetLanguage(const QString& name) {
        program_.Main.Language = name;
        LoadLanguage();
    }

    QString DataFolder() const { return dataFolder_; }
    // This workstation's password lookup tags (in the data folder).
    TPasswordTags& PasswordTags() { return passwordTags_; }
    QString ConfigPath() const { return dataFolder_ + QStringLiteral("default.cfg"); }
    const TConfigFileResult& ConfigLoad() const { return configLoad_; }
    bool ConfigWritable() const { return configLoad_.Ok(); }

    // Checkpoints passed, in order (the same texts go to TraceCheckpoint).
    const QStringList& Checkpoints() const { return checkpoints_; }
    void Checkpoint(const QString& text);

private:
    void LoadLanguage();

    TTerminatingPrompts& prompts_;
    TfrmDM& dm_;
    QString dataFolder_;
    TPasswordTags passwordTags_;
    SettingsStore store_;
    TProgramSettings program_;
    TPrefs prefs_;
    QList<bool> permissions_;
    TConfigFileResult configLoad_;
    bool loginSucceeded_ = false;
    bool destroyed_ = false;
    QStringList checkpoints_;
    QString languageFolder_;
    TMessages messages_;
};
