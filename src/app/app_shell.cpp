/*
 * Drives the main window's start-up and shutdown without showing windows itself. Creation loads
 * the settings file into the store, fills the program settings and prefs from it, loads the
 * language, then runs the welcome and login steps through IShellWindows. A corrupt file or failed
 * login only requests termination, and later steps check TerminateRequested before showing
 * anything. Destruction writes the settings back once. Checkpoint records each stage in order,
 * both in the list and in the trace.
 */
#include "app/app_shell.h"

#include <QDir>

#include "core/messages.h"
#include "core/trace.h"
#include "data/data_module.h"

TAppShell::TAppShell(TTerminatingPrompts& prompts, TfrmDM& dm, const QString& dataFolder,
                     const QString& languageFolder)
    : prompts_(prompts),
      dm_(dm),
      dataFolder_(dataFolder),
      passwordTags_(dataFolder),
      languageFolder_(languageFolder) {
    // Installed here and removed in the destructor, so LookupMessage uses this shell's translation
    // only while the shell exists.
    InstallMessages(&messages_);
}

TAppShell::~TAppShell() {
    InstallMessages(nullptr);
}

void TAppShell::LoadLanguage() {
    // Cleared first, so choosing English, or a language without a matching file, drops any
    // translation loaded earlier.
    messages_.Clear();
    const QString language = program_.Main.Language;
    if (language.isEmpty() || language == u"English" || languageFolder_.isEmpty()) return;
    // The first file whose name matches, ignoring case, is loaded; with no match the built-in
    // texts stay.
    for (const auto& file : TMessages::ListLanguageFiles(languageFolder_)) {
        if (file.name.compare(language, Qt::CaseInsensitive) == 0) {
            messages_.LoadFile(file.path);
            return;
        }
    }
}

void TAppShell::Checkpoint(const QString& text) {
    checkpoints_.append(text);
    TraceCheckpoint(text);
}

void TAppShell::MainWindowCreate(IShellWindows& windows) {
    Checkpoint(QStringLiteral("fc 1"));
    QDir().mkpath(dataFolder_);

    // The settings file. A file that fails its integrity test ends the program, and is kept.
    configLoad_ = LoadConfigFile(ConfigPath(), store_);
    Checkpoint(QStringLiteral("fc 6"));
    if (!configLoad_.Ok()) {
        QString text = LookupMessage(521, QStringLiteral("Configuration file is corrupted."));
        text += QStringLiteral("\n\n") + configLoad_.Message();
        text += QStringLiteral("\n") + ConfigPath();
        text += QStringLiteral("\n\nThe file has been left as it is.");
        prompts_.ShowMessageDialog(text, TMsgDlgType::Error, TMsgDlgButtons::OK);
        RequestTerminate();
    }

    // Every permission starts false until a login sets them.
    permissions_ = QList<bool>(kPermissionCount, false);
    Checkpoint(QStringLiteral("fc 7"));

    LoadSettings(store_, program_, prefs_);
    // A new workstation's till fills the screen; F11 and the View menu switch it, and the
    // choice is kept in the settings file from then on.
    if (configLoad_.status == TConfigFileResult::Status::Missing) program_.Main.FullScreen = true;
    LoadLanguage();
    dm_.SetBrokerUrl(program_.Startup.BrokerURL);
    windows.ApplySettings();
    Checkpoint(QStringLiteral("fc 8"));

    if (!program_.Startup.DontShow) {
        Checkpoint(QStringLiteral("fc 10"));
        // After a termination request the welcome is skipped and the login counts as failed.
        loginSucceeded_ = TerminateRequested() ? false : windows.ShowWelcome();
    }

    Checkpoint(QStringLiteral("fc 11"));
    loginSucceeded_ = TerminateRequested() ? false : windows.RunLogin();
    if (!loginSucceeded_) RequestTerminate();
    // Applied again so the title and commands reflect the logged-in worker.
    windows.ApplySettings();
    Checkpoint(QStringLiteral("fc 12"));
}

void TAppShell::MainWindowClose() {
    dm_.Disconnect();
}

void TAppShell::MainWindowDestroy() {
    // Repeated destroy calls save only once.
    if (destroyed_) return;
    destroyed_ = true;
    if (!ConfigWritable()) return;
    SaveSettings(store_, program_, prefs_);
    const TConfigFileResult saved = SaveConfigFile(ConfigPath(), store_);
    if (!saved.Ok()) {
        // The program is ending; the message is the last thing the person sees.
        prompts_.ShowError(saved.Message());
    }
}
