#include "app/ui/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "app/app_session.h"
#include "app/app_shell.h"
#include "app/single_instance.h"
#include "app/themes.h"
#include "widgets/form_geometry.h"
#include "app/ui/main_window.h"
#include "app/ui/qt_prompts.h"
#include "app/ui/quit_signals.h"
#include "app/web_addresses.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/trace.h"
#include "settings/data_folder.h"
#include "data/data_module.h"
#include "data/schema_upgrade.h"
#include "inventory/stock_migration.h"

namespace {
// Language files: TILLORA_LANGUAGE_DIR, else "Language" beside the program, else the source
// tree's resources (a build that was not installed).
QString LanguageFolder(const QString& exeFolder) {
    const QString forced = qEnvironmentVariable("TILLORA_LANGUAGE_DIR");
    if (!forced.isEmpty()) return forced;
    const QString beside = exeFolder + QStringLiteral("Language");
    if (QFileInfo(beside).isDir()) return beside;
    return QStringLiteral(TILLORA_SOURCE_DIR "/resources/languages");
}

}  // namespace

int RunTillora(int argc, char** argv) {
    TraceCheckpoint(QStringLiteral("p 1"));
    TQuitSignals::Block();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tillora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tillora"));

    // One copy per installation folder.
    TSingleInstance instance(TSingleInstance::InstanceKey(QApplication::applicationFilePath()));
    try {
        if (instance.AnotherCopyRuns()) return 0;
    } catch (const std::exception& e) {
        TQtPrompts(nullptr).ShowError(QString::fromUtf8(e.what()));
        return 1;
    }

    const QString exeFolder = QApplication::applicationDirPath() + u'/';
    TraceCheckpoint(QStringLiteral("p 2"));

    TQtPrompts qtPrompts;
    TTerminatingPrompts prompts(qtPrompts);
    TraceCheckpoint(QStringLiteral("ea 1"));
    TfrmDM dm(prompts);
    dm.SetSignUpUrl(web_addresses::kSignUp);
    TAppSession session;
    TSystemClock clock;
    TAppShell shell(prompts, dm, DataFolder(), LanguageFolder(exeFolder));

    TraceCheckpoint(QStringLiteral("ea 2"));
    auto window = std::make_unique<TfrmMain>(shell, session, clock);
    qtPrompts.SetParent(window.get());
    window->SetThemeFolder(TThemeManager::ThemeFolder(exeFolder));
    // The login brings an older database to the current schema, its stock through the ledger.
    window->SetSchemaCheck([&shell, &clock](TfrmDM& dm, IPrompts& p) {
        TInvOptions options;
        options.useInventoryModule = shell.Prefs().UseInventoryModule;
        options.method = InvMethodFromSetting(shell.Prefs().InvMethod);
        options.unlimitedPropagation = shell.Prefs().UnlimitedPropagation;
        TStockMigration migration(clock, options);
        TDbUpgrader upgrader(dm.co, &p, &migration);
        upgrader.SetStepHook([](int) { QCoreApplication::processEvents(); });
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const TSchemaCheck check = upgrader.CheckSchemaVersion();
        QApplication::restoreOverrideCursor();
        return check.Ok();
    });
    // A quit from the system: every dialog and question ends at once, then the window closes
    // as with "Exit" once the dialogs' loops have unwound.
    bool quitBySignal = false;
    TQuitSignals quitSignals([&shell, &quitBySignal] {
        quitBySignal = true;
        shell.RequestTerminate();
        QCoreApplication::exit(0);
    });
    // Settings are loaded at the start of the creation; the language applies to what follows.
    shell.MainWindowCreate(*window);
    QObject::connect(&instance, &TSingleInstance::RaiseRequested, window.get(),
                     &TfrmMain::BringToFront);

    if (shell.TerminateRequested() || !shell.LoginSucceeded()) {
        window.reset();
        return 0;
    }
    TraceCheckpoint(QStringLiteral("ea 3"));
    RestoreFormGeometry(shell.Settings(), *window);
    window->show();

    TraceCheckpoint(QStringLiteral("p 12"));
    const int rc = quitBySignal ? 0 : app.exec();
    if (window->isVisible()) window->close();
    TraceCheckpoint(QStringLiteral("p 13"));
    window.reset();
    return rc;
}
