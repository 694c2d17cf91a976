#include "app/ui/startup.h"
#include "core/source_dir.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "app/single_instance.h"
#include "app/themes.h"
#include "app/till_root.h"
#include "app/ui/main_window.h"
#include "app/ui/qt_prompts.h"
#include "app/ui/quit_signals.h"
#include "app/ui/till_program.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/trace.h"
#include "settings/data_folder.h"
#include "widgets/form_geometry.h"
#include "widgets/guarded_application.h"

namespace {
// Language files: TILLORA_LANGUAGE_DIR, else "Language" beside the program, else the source
// tree's resources (a build that was not installed).
QString LanguageFolder(const QString& exeFolder) {
    const QString forced = qEnvironmentVariable("TILLORA_LANGUAGE_DIR");
    if (!forced.isEmpty()) return forced;
    const QString beside = exeFolder + QStringLiteral("Language");
    if (QFileInfo(beside).isDir()) return beside;
    return SourceDir() + QStringLiteral("/resources/languages");
}

}  // namespace

int RunTillora(int argc, char** argv) {
    TraceCheckpoint(QStringLiteral("p 1"));
    TQuitSignals::Block();
    TGuardedApplication app(argc, argv);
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
    TraceCheckpoint(QStringLiteral("ea 1"));
    TSystemClock clock;
    TLog log;
    log.Install(DataFolder());
    TTillProgram program(qtPrompts, clock, {DataFolder(), LanguageFolder(exeFolder)},
                         TThemeManager::ThemeFolder(exeFolder));
    TfrmMain* window = &program.Window();
    TTillRoot& root = program.Root();
    qtPrompts.SetParent(window);
    app.SetPrompts(&root.Prompts());
    TraceCheckpoint(QStringLiteral("ea 2"));
    // A quit from the system: every dialog and question ends at once, then the window closes
    // as with "Exit" once the dialogs' loops have unwound.
    bool quitBySignal = false;
    TQuitSignals quitSignals([&root, &quitBySignal] {
        quitBySignal = true;
        root.Shell().RequestTerminate();
        QCoreApplication::exit(0);
    });
    // Connected before the start: a second start while the login dialog shows must bring that
    // dialog to the front.
    QObject::connect(&instance, &TSingleInstance::RaiseRequested, window, &TfrmMain::BringToFront);
    // Settings are loaded at the start of the creation; the language applies to what follows.
    const bool started = program.Start();
    if (!started) return 0;
    TraceCheckpoint(QStringLiteral("ea 3"));
    // A windowed till opens where it was left; a full-screen one keeps the screen.
    if (!root.Program().Main.FullScreen) RestoreFormGeometry(root.Settings(), *window);
    window->show();

    TraceCheckpoint(QStringLiteral("p 12"));
    const int rc = quitBySignal ? 0 : app.exec();
    if (window->isVisible()) window->close();
    TraceCheckpoint(QStringLiteral("p 13"));
    app.SetPrompts(nullptr);  // the program's prompts go with it
    return rc;
}
