#pragma once

#include <memory>

#include "app/till_root.h"

class IClock;
class IPrompts;
class TfrmMain;
class TSellingModule;
class TAdminModule;
class TDocumentsModule;
class TDevicesModule;
class TReportsModule;
class TCashModule;
class TPurchasingModule;

// The workstation program as main builds it, and as the window tests build it: the composition
// root, the main window and the parts that plug their commands and screens into it.
class TTillProgram {
public:
    TTillProgram(IPrompts& prompts, IClock& clock, const TTillPaths& paths,
                 const QString& themeFolder = {});
    ~TTillProgram();

    // Creation of the main window: settings file, welcome dialog, login. True when a worker is
    // logged in and the program goes on.
    bool Start();

    TTillRoot& Root() { return root_; }
    TfrmMain& Window() { return *window_; }
    TSellingModule& Selling() { return *selling_; }
    TDocumentsModule& Documents() { return *documents_; }
    TDevicesModule& Devices() { return *devices_; }
    TCashModule& Cash() { return *cash_; }
    TPurchasingModule& Purchasing() { return *purchasing_; }

private:
    TTillRoot root_;
    std::unique_ptr<TfrmMain> window_;
    std::unique_ptr<TSellingModule> selling_;
    std::unique_ptr<TAdminModule> admin_;
    std::unique_ptr<TDocumentsModule> documents_;
    TDevicesModule* devices_ = nullptr;  // owned by the root
    std::unique_ptr<TReportsModule> reports_;
    std::unique_ptr<TCashModule> cash_;
    std::unique_ptr<TPurchasingModule> purchasing_;
};
