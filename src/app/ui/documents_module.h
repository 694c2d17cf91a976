#pragma once

#include <memory>

class TfrmMain;
class TTillRoot;
class TQtSystemPrinting;

// Documents in the main window: printing on the system's printers for the root's bill and
// kitchen printing, "Print Notifications" (F7), the Bill Configuration dialog (also shown when
// a bill finds no printer), the notification printers and templates screens, and the invoice
// and quote viewer.
class TDocumentsModule {
public:
    TDocumentsModule(TTillRoot& root, TfrmMain& window);
    ~TDocumentsModule();

    // The Bill Configuration dialog, modal; true when it was saved.
    bool ShowBillConfig();

private:
    TTillRoot& root_;
    TfrmMain& window_;
    std::unique_ptr<TQtSystemPrinting> system_;
};
