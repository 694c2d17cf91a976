/*
 * Drives the start-up shell end to end on a temporary data folder. ScriptedWindows stands in for
 * the welcome, login and settings windows and logs which of them ran, and the fixture wraps
 * scripted prompts in the terminating prompts that the shell and the data module share. The tests
 * cover a damaged settings file, a first start whose settings are saved in protected form and read
 * back, a cancelled login, a language file that replaces a numbered message, and the full-screen
 * default of a new workstation. Tests that check the saved file call MainWindowDestroy before
 * reading it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/app_shell.h"
#include "data/data_module.h"
#include "support/scripted_prompts.h"

namespace {
// The windows of start-up, scripted: what they answer and which of them ran.
struct ScriptedWindows : IShellWindows {
    bool welcomeAnswer = true;
    bool loginAnswer = true;
    // The order in which the shell called the windows; the first-start test checks it as a whole.
    QStringList ran;
    bool ShowWelcome() override {
        ran << QStringLiteral("welcome");
        return welcomeAnswer;
    }
    bool RunLogin() override {
        ran << QStringLiteral("login");
        return loginAnswer;
    }
    void ApplySettings() override { ran << QStringLiteral("apply"); }
};

struct ShellFixture : ::testing::Test {
    QTemporaryDir dir;
    TScriptedPrompts scripted;
    // Both the shell and the data module get the wrapper, so once termination is requested all
    // their dialogs close at once, while the scripted prompts still record the messages shown
    // before that.
    TTerminatingPrompts prompts{scripted};
    TfrmDM dm{prompts};
    // The shell is given the folder with a trailing separator; its settings file is default.cfg
    // inside it.
    QString folder() const { return dir.path() + u'/'; }
    QString cfg() const { return folder() + QStringLiteral("default.cfg"); }
    void WriteCfg(const QByteArray& bytes) {
        QFile f(cfg());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray ReadCfg() const {
        QFile f(cfg());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
}  // namespace

TEST_F(ShellFixture, CorruptedSettingsFileEndsTheProgramAndIsKeptAsItIs) {
    // This content is not a settings file the shell can read, so loading it must fail.
    const QByteArray damaged = "bm90IHJlYWxseSBlbmNpcGhlcmVk;AAAAAAAAAAAAAAAAAAAAAA==\n";
    WriteCfg(damaged);
    ScriptedWindows windows;
    {
        TAppShell shell(prompts, dm, folder());
        shell.MainWindowCreate(windows);
        // The single message must name the damaged file's path so the user can find it.
        EXPECT_TRUE(shell.TerminateRequested());
        EXPECT_FALSE(shell.LoginSucceeded());
        ASSERT_EQ(scripted.Messages().size(), 1);
        EXPECT_TRUE(
            scripted.Messages()[0].startsWith(QStringLiteral("Configuration file is corrupted.")));
        EXPECT_TRUE(scripted.Messages()[0].contains(cfg()));
        // Neither the welcome dialog nor the login could be used.
        EXPECT_FALSE(windows.ran.contains(QStringLiteral("welcome")));
        EXPECT_FALSE(windows.ran.contains(QStringLiteral("login")));
        // Every dialog after the terminate request closes at once.
        EXPECT_EQ(shell.Prompts().ShowMessageDialog(QStringLiteral("x"), TMsgDlgType::Confirmation,
                                                    TMsgDlgButtons::YesNo),
                  TModalResult::No);
        // The file is compared after the shell is gone, so destroying a terminated shell must not
        // write over it.
        shell.MainWindowDestroy();
    }
    EXPECT_EQ(ReadCfg(), damaged);
}

TEST_F(ShellFixture, FirstStartShowsWelcomeThenLoginAndSavesTheProtectedFile) {
    ScriptedWindows windows;
    {
        TAppShell shell(prompts, dm, folder());
        shell.MainWindowCreate(windows);
        // Settings are applied once before the dialogs and again after the login.
        EXPECT_EQ(windows.ran, (QStringList{QStringLiteral("apply"), QStringLiteral("welcome"),
                                            QStringLiteral("login"), QStringLiteral("apply")}));
        EXPECT_TRUE(shell.LoginSucceeded());
        EXPECT_FALSE(shell.TerminateRequested());
        // A successful login fills one entry per permission.
        EXPECT_EQ(shell.Permissions().size(), TAppShell::kPermissionCount);
        EXPECT_EQ(shell.Program().Main.ThemeName, QStringLiteral("Zorvik"));
        // Written through the shell so the next start on the same folder finds it in the saved
        // file.
        shell.Settings().WriteBool(QStringLiteral("Welcome"), QStringLiteral("DontShow"), true);
        shell.MainWindowDestroy();
    }
    const QByteArray saved = ReadCfg();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_FALSE(saved.contains("[Main]"));  // the protected form

    // The next start reads it back: the welcome dialog is switched off.
    ScriptedWindows again;
    TAppShell shell(prompts, dm, folder());
    shell.MainWindowCreate(again);
    EXPECT_FALSE(again.ran.contains(QStringLiteral("welcome")));
    EXPECT_TRUE(again.ran.contains(QStringLiteral("login")));
}

TEST_F(ShellFixture, CancelledLoginRequestsTermination) {
    // A plain-text file with DontShow set skips the welcome, so only the login's answer decides;
    // refusing it must request termination.
    WriteCfg("[Main]\n[Welcome]\nDontShow=1\n");
    ScriptedWindows windows;
    windows.loginAnswer = false;
    TAppShell shell(prompts, dm, folder());
    shell.MainWindowCreate(windows);
    EXPECT_FALSE(shell.LoginSucceeded());
    EXPECT_TRUE(shell.TerminateRequested());
    EXPECT_EQ(windows.ran.count(QStringLiteral("welcome")), 0);
}

TEST_F(ShellFixture, LanguageFileTranslatesNumberedMessages) {
    QDir(folder()).mkpath(QStringLiteral("lang"));
    QFile lng(folder() + QStringLiteral("lang/deutsch.lng"));
    ASSERT_TRUE(lng.open(QIODevice::WriteOnly));
    // The escaped bytes must come out as the umlaut in the expected string, so the language file
    // has to be read as UTF-8.
    lng.write(
        "[Language]\nName=Deutsch\n[Messages]\n521=Die Konfigurationsdatei ist besch\xc3\xa4"
        "digt.\n");
    lng.close();
    WriteCfg("[Main]\nLanguage=Deutsch\n[Welcome]\nDontShow=1\n");
    ScriptedWindows windows;
    // The extra argument is the lang folder where the shell looks for the language the settings
    // name.
    TAppShell shell(prompts, dm, folder(), folder() + QStringLiteral("lang"));
    shell.MainWindowCreate(windows);
    // LookupMessage is global, so it is checked directly once the shell has loaded the language
    // file.
    EXPECT_EQ(LookupMessage(521, QStringLiteral("Configuration file is corrupted.")),
              QStringLiteral("Die Konfigurationsdatei ist beschädigt."));
}

// A new workstation (no settings file yet) starts full screen; a settings file without the key
// keeps the key's default, a windowed till.
TEST_F(ShellFixture, ANewWorkstationStartsFullScreen) {
    {
        ScriptedWindows windows;
        TAppShell shell(prompts, dm, folder());
        shell.MainWindowCreate(windows);
        // No settings file exists in the folder yet.
        EXPECT_TRUE(shell.Program().Main.FullScreen);
    }
    WriteCfg("[Main]\n[Welcome]\nDontShow=1\n");
    ScriptedWindows windows;
    TAppShell shell(prompts, dm, folder());
    shell.MainWindowCreate(windows);
    // The same folder, now with a settings file that lacks FullScreen, gives the key's default
    // instead.
    EXPECT_FALSE(shell.Program().Main.FullScreen);
}
