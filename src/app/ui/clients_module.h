#pragma once

// Customer records in the main window: "Clients..." (the clients window in administration
// mode), "Client Types...", the order window's client button (the clients window choosing for
// the order), scanned client cards and swiped cards while the window is shown, deposits and
// their deletion through the payment window and the client accounts, "Print Form..." through
// the document renderer, and "Scan" on the scanner named in the preferences.

#include <QPointer>

#include "app/till_root.h"
#include "clients/page_scanner.h"
#include "clients/ui/clients_window.h"

class TfrmMain;
class TSellingModule;

class TClientsModule : public ITillModule {
public:
    TClientsModule(TTillRoot& root, TfrmMain& window, TSellingModule& selling);
    ~TClientsModule() override;

    void LoggedIn(TTillRoot&) override;
    void SettingsChanged(TTillRoot&) override;
    void SellingMade(TTillRoot&, TSelling& selling) override;

    // ShowClients: the window in mode 0 (administration) or 1 (choosing for orderId).
    void ShowClients(int mode, int orderId, int clientId);
    TfrmClients* Screen() const { return screen_; }

private:
    TClientsWindowOptions Options() const;
    TClientsWindowHooks Hooks();
    bool ScreenShown() const;
    void TakeDeposit(int clientId);
    void DeleteDeposit(int clientAccountId);
    void PrintForm(int clientId);
    void ExportCommand();
    void ImportCommand();

    // The scanner named in the preferences at the moment of the scan.
    class TPreferredScanner : public IPageScanner {
    public:
        explicit TPreferredScanner(TTillRoot& root) : root_(root) {}
        TScanResult Acquire() override;

    private:
        TTillRoot& root_;
    };

    TTillRoot& root_;
    TfrmMain& window_;
    TSellingModule& selling_;
    TPreferredScanner scanner_;
    QPointer<TfrmClients> screen_;
    // The order the window chooses for (mode 1): its kind and table, to go back to it.
    int chooseKind_ = 1;
    int chooseTable_ = 0;
};
