/*
 * Registers the Store Sync command on the main window when constructed. Its handler lets in only a
 * logged-in administrator and opens the window with the till's own database login, on the module's
 * single sync object.
 */
#include "sync/ui/sync_module.h"

#include "app/ui/main_window.h"
#include "sync/ui/store_sync_window.h"

TSyncModule::TSyncModule(TTillRoot& root, TfrmMain& window)
    : root_(root), window_(window), sync_(root.Co()) {
    window_.RegisterCommand(QStringLiteral("mniStoreSync"), [this] { mniStoreSyncClick(); });
}

void TSyncModule::mniStoreSyncClick() {
    // Checked here too: the command's key or a stale menu must not open it.
    const TAppSession& s = root_.Session();
    if (!s.LoggedIn() || !s.isAdmin) {
        root_.Prompts().ShowError(QStringLiteral("Only an administrator can sync stores."));
        return;
    }
    const TDbParams& local = root_.Co().Params();
    TfrmStoreSync dlg(sync_, root_.Prompts(), local.user, local.password, &window_);
    window_.RunDialog(dlg);
}
