#pragma once

#include <memory>

#include "payments/cash_sessions.h"
#include "reports/zout_printing.h"

class TfrmMain;
class TTillRoot;
class TSellingModule;

// The till sessions in the main window: "Enter Begin Cash", "Reconcile Cash Drawer" and
// "End of Day", their windows, the Z-out they print and the shift questions that lead to them.
class TCashModule {
public:
    TCashModule(TTillRoot& root, TfrmMain& window, TSellingModule& selling);
    ~TCashModule();

    TCashSessions& Sessions() { return *sessions_; }
    TZOutPrinting& ZOut() { return *zout_; }

private:
    TTillRoot& root_;
    TfrmMain& window_;
    TSellingModule& selling_;
    std::unique_ptr<TZOutPrinting> zout_;
    std::unique_ptr<TCashSessions> sessions_;
};
