/*
 * Runs the till's cash sessions for the main window. It builds the Z-out printer and the session
 * logic, gives the sessions their windows and the callbacks to call after a step (reloading
 * orders, printing Z-outs, backing up), registers three commands, and lends the shift questions
 * hooks into the sessions. The destructor takes those hooks back.
 */
#include "app/ui/cash_module.h"

#include "app/backup.h"
#include "app/documents_wiring.h"
#include "app/till_root.h"
#include "app/ui/main_window.h"
#include "app/ui/selling_module.h"
#include "orders/ui/orders_list_window.h"
#include "payments/ui/cash_windows.h"
#include "reports/ui/zout_preview.h"

TCashModule::TCashModule(TTillRoot& root, TfrmMain& window, TSellingModule& selling)
    : root_(root), window_(window), selling_(selling) {
    // The context is rebuilt on each call, so printers and settings are read when a Z-out is
    // printed, not when the module is built.
    zout_ = std::make_unique<TZOutPrinting>(root_.Co(), root_.Prompts(), [this] {
        TZOutContext c;
        c.store = &root_.Settings();
        c.program = &root_.Program();
        c.prefs = &root_.Prefs();
        c.system = root_.Documents().Printing().SystemPrinting();
        c.receipts = root_.Documents().Printing().ReceiptPrinters();
        c.preview = [this](const QString& text, const QString& title) {
            TfrmZOutPreview dlg(text, title, &window_);
            window_.RunDialog(dlg);
        };
        return c;
    });

    // The same lambda goes to the sessions and to their windows; each call copies the current
    // preferences and currency.
    const auto settings = [this] {
        TCashSettings s;
        s.tillLocation = root_.Prefs().TillLocation;
        s.decimals = root_.Program().Currency.Decimals();
        s.denominations = root_.Program().Currency.DenominationValues();
        s.showBackupDataOption = root_.Prefs().ShowBackupDataOption;
        s.showUploadSalesDataOption = root_.Prefs().ShowUploadSalesDataOption;
        return s;
    };
    sessions_ = std::make_unique<TCashSessions>(root_.Co(), root_.Prompts(), root_.Clock(),
                                                settings, [this] {
                                                    const TAppSession& s = root_.Session();
                                                    TCashWorker w;
                                                    w.where = s;
                                                    w.isAdmin = s.isAdmin;
                                                    w.isCashier = s.isCashier;
                                                    return w;
                                                });
    sessions_->SetWindows(QtCashWindows(settings, &window_));
    TCashAfter after;
    after.refreshOrders = [this] {
        // The orders list is reloaded only if the selling module has one open.
        if (TfrmOrdersList* list = selling_.OrdersListScreen()) list->Reload();
    };
    after.printDrawerZOut = [this](int id) { zout_->PrintZOut(TZOutMode::Drawer, id); };
    after.printSiteZOut = [this](int id) { zout_->PrintZOut(TZOutMode::Site, id); };
    // The local settings files, then the store's database through the engine's backup service.
    after.backup = [this] {
        const QString folder = root_.Shell().DataFolder();
        QString archive, error;
        // Only a local Failed stops the backup and returns false; NothingToBackUp here still goes
        // on to the database.
        if (BackupLocalFiles(folder, root_.Clock().Now(), &archive, &error) ==
            TBackupResult::Failed) {
            root_.Prompts().ShowError(error);
            return false;
        }
        const QString serverFolder = root_.Settings().ReadString(
            QStringLiteral("Database"), QStringLiteral("ServerBackupFolder"), {});
        // Ok and NothingToBackUp both count as success, the latter showing its text as a message
        // rather than an error; only Failed returns false.
        switch (BackupStoreDatabase(root_.Co().Params(), folder, serverFolder, root_.Clock().Now(),
                                    &archive, &error)) {
            case TBackupResult::Ok:
                return true;
            case TBackupResult::NothingToBackUp:
                root_.Prompts().ShowMessage(error);
                return true;
            case TBackupResult::Failed:
                root_.Prompts().ShowError(error);
                return false;
        }
        // Reached only for a result outside the three cases.
        return false;
    };
    sessions_->SetAfter(after);

    window_.RegisterCommand(Cmd::actEnterBeginCash, [this] { sessions_->EnterBeginCash(); });
    window_.RegisterCommand(Cmd::actReconcile, [this] { sessions_->ReconcileDrawer(); });
    window_.RegisterCommand(Cmd::actEndOfDay, [this] { sessions_->EndOfDay(); });

    TCashDrawerHooks hooks;
    hooks.beginCashEntered = [this] { return sessions_->BeginCashEntered(); };
    hooks.enterBeginCash = [this] { sessions_->EnterBeginCash(); };
    hooks.hasUnreconciledTakings = [this] { return sessions_->HasPaymentsToReconcile(); };
    hooks.reconcileCashDrawer = [this] { sessions_->ReconcileDrawer(); };
    root_.ClockQuestions().SetCashDrawerHooks(std::move(hooks));
}

TCashModule::~TCashModule() {
    // Clearing the hooks leaves the shift questions holding no lambdas that capture this module
    // once it is destroyed.
    root_.ClockQuestions().SetCashDrawerHooks({});
}
