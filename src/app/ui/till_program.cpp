/*
 * Builds the workstation program in dependency order: the root, then the main window on it, then
 * the modules that plug into the window. Some modules are owned here and the rest are handed to
 * the root with AddModule. Start runs the window's creation through the root's shell and reports
 * whether a logged-in worker goes on. The destructor removes the window first, then the modules
 * owned here in the reverse of their creation, and the root's own modules go last with root_.
 */
#include "app/ui/till_program.h"

#include <QApplication>

#include "app/ui/admin_module.h"
#include "app/ui/cash_module.h"
#include "app/ui/clients_module.h"
#include "app/ui/devices_module.h"
#include "app/ui/documents_module.h"
#include "app/ui/main_window.h"
#include "app/ui/reports_module.h"
#include "app/ui/selling_module.h"
#include "data/schema_upgrade.h"
#include "inventory/stock_migration.h"
#include "mail/ui/mail_module.h"
#include "purchasing/ui/purchasing_module.h"
#include "sync/ui/sync_module.h"
#include "tasks/ui/tasks_module.h"
#include "web/web_module.h"

TTillProgram::TTillProgram(IPrompts& prompts, IClock& clock, const TTillPaths& paths,
                           const QString& themeFolder)
    : root_(prompts, clock, paths) {
    // The window is built on root_, so root_ must already exist; it comes first in the initializer
    // list and first among the members.
    window_ = std::make_unique<TfrmMain>(root_);
    window_->SetThemeFolder(themeFolder);
    // The login brings an older database to the current schema, its stock through the ledger.
    window_->SetSchemaCheck([this](TfrmDM& dm, IPrompts& p) {
        TStockMigration migration(root_.Clock(), root_.LedgerOptions());
        TDbUpgrader upgrader(dm.co, &p, &migration);
        // Handling events after each upgrade step keeps the window repainting while a long upgrade
        // runs.
        upgrader.SetStepHook([](int) { QCoreApplication::processEvents(); });
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const TSchemaCheck check = upgrader.CheckSchemaVersion();
        QApplication::restoreOverrideCursor();
        return check.Ok();
    });
    selling_ = std::make_unique<TSellingModule>(root_, *window_);
    admin_ = std::make_unique<TAdminModule>(root_, *window_);
    documents_ = std::make_unique<TDocumentsModule>(root_, *window_);
    // The root takes ownership of the devices module; devices_ keeps a plain pointer that stays
    // valid as long as root_ does.
    auto devices = std::make_unique<TDevicesModule>(root_, *window_, *selling_);
    devices_ = devices.get();
    root_.AddModule(std::move(devices));
    root_.AddModule(std::make_unique<TWebModule>());
    root_.AddModule(std::make_unique<TTasksModule>(root_, *window_));
    root_.AddModule(std::make_unique<TSyncModule>(root_, *window_));
    root_.AddModule(std::make_unique<TClientsModule>(root_, *window_, *selling_));
    cash_ = std::make_unique<TCashModule>(root_, *window_, *selling_);
    // Reports takes the cash module's ZOut and mail takes its Sessions, so cash_ must be created
    // before both.
    reports_ = std::make_unique<TReportsModule>(root_, *window_, cash_->ZOut());
    root_.AddModule(std::make_unique<TMailModule>(root_, *window_, cash_->Sessions()));
    purchasing_ = std::make_unique<TPurchasingModule>(root_, *window_);
}

TTillProgram::~TTillProgram() {
    // The window first: leaving, it stores the order shown through the modules' handlers.
    window_.reset();
    // The reverse of creation: reports goes before the cash module it took ZOut from, and cash
    // goes before the selling module it was built on.
    purchasing_.reset();
    reports_.reset();
    cash_.reset();
    documents_.reset();
    admin_.reset();
    selling_.reset();
}

bool TTillProgram::Start() {
    // Start returns true only when no termination was requested during the creation and the login
    // succeeded.
    root_.Shell().MainWindowCreate(*window_);
    return !root_.Shell().TerminateRequested() && root_.Shell().LoginSucceeded();
}
