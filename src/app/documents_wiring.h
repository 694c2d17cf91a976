#pragma once

// Documents at the composition root: the bill and kitchen printing service of the workstation,
// reading the root's settings and session at each print, and the order window's print hooks.
// The window layer gives it the system printers and the windows it opens; the device layer
// gives it the receipt printers and the cash drawer.

#include <functional>
#include <memory>

#include "app/till_root.h"
#include "documents/bill_printing.h"

// The windows a print opens, set once by the window layer; without them the step is skipped.
struct TDocumentsWindows {
    // The bill configuration, shown when a bill finds no printer chosen.
    std::function<void()> chooseBillPrinter;
    // Close Order after the Print Bill command printed and the worker said so.
    std::function<void()> closeOrder;
    // An invoice or quote document to look at and print.
    std::function<void(const QString& html, const QString& title)> showDocument;
};

class TDocumentsTillModule : public ITillModule {
public:
    explicit TDocumentsTillModule(TTillRoot& root);

    TBillPrinting& Printing() { return printing_; }
    void SetWindows(TDocumentsWindows windows) { windows_ = std::move(windows); }
    // The current environment of a print (settings, worker, data folder).
    TDocumentsEnv Env() const;

    // Print Notifications (F7) on the order shown: the open order is stored first, the
    // failures of kitchen printers are shown, the order is read again.
    void PrintNotificationsCommand(TSelling& selling);

    // The fiscal printer's X or Z report for the logged-in worker (an administrator or a
    // cashier); the Z report is confirmed first. The outcome or the error is shown.
    void FiscalReportCommand(bool z);

    void SellingMade(TTillRoot& root, TSelling& selling) override;
    void SettingsChanged(TTillRoot& root) override;

private:
    TTillRoot& root_;
    TBillPrinting printing_;
    TDocumentsWindows windows_;
    int lastInvoiceTemplate_ = 0;
    int lastQuoteTemplate_ = 0;
};
