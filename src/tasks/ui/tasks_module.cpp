/*
 * Registers the actTasks command with the main window and, when it runs for a logged-in worker who
 * is an admin or holds permTasks, opens the tasks screen through the window's screen factory. The
 * factory builds a TTasksWorkflow with the module's clipboard_, opens it, and wraps it in a
 * TfrmTasks whose commands run through the window's Guarded. screen_ is a QPointer, so it turns
 * null once the screen is deleted.
 */
#include "tasks/ui/tasks_module.h"

#include "app/permissions.h"
#include "tasks/ui/tasks_window.h"
#include "widgets/till_window.h"

namespace {
const QString kScreen = QStringLiteral("Tasks");
}

TTasksModule::TTasksModule(TTillRoot& root, ITillWindow& window) : root_(root), window_(window) {
    window_.RegisterCommand(QStringLiteral("actTasks"), [this] { actTasksExecute(); });
}

// The screen belongs to the main window, which is gone by now.
TTasksModule::~TTasksModule() = default;

TfrmTasks* TTasksModule::Screen() const {
    return screen_;
}

void TTasksModule::actTasksExecute() {
    // Checked here too: a key or a stale menu entry must not open the tasks.
    const TAppSession& s = root_.Session();
    if (!s.LoggedIn() || !(s.isAdmin || s.Can(permTasks))) {
        root_.Prompts().ShowError(QStringLiteral("You have no right to use the tasks."));
        return;
    }
    window_.OpenScreen(kScreen, QStringLiteral("Tasks"), [this]() -> QWidget* {
        // The workflow is built only when the window calls the factory, not when the command runs.
        auto workflow = std::make_unique<TTasksWorkflow>(root_.Co(), root_.Clock(), root_.Prompts(),
                                                         root_.Settings(), clipboard_);
        workflow->Open();
        auto* screen = new TfrmTasks(
            std::move(workflow), root_.Clock(),
            [this](const std::function<void()>& step) { return window_.Guarded(step); });
        screen_ = screen;
        // Leaving the screen stores the panel and the settings.
        window_.SetScreenLeaveHandler(screen, [screen] { screen->StoreAll(); });
        return screen;
    });
}

void TTasksModule::LoggingOff(TTillRoot&) {
    if (screen_) {
        // Stored before RemoveScreen, while the screen still exists.
        screen_->StoreAll();
        window_.RemoveScreen(screen_);
    }
    // Emptied after the screen is gone, so the next worker starts with nothing to paste.
    clipboard_ = {};
}
