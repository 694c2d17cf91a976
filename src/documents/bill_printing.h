#pragma once

// Printing an order's documents: the bill (PrintBill, the Print Bill command), the kitchen
// and bar slips (PrintNotifications, F7) routed by item category, and the rendering behind
// both (PrintTemplate). The settings are read afresh for every print.

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>

#include "core/clock.h"
#include "core/prompts.h"
#include "data/fb_database.h"
#include "devices/fiscal_printer.h"
#include "documents/bill_config.h"
#include "documents/document_data.h"
#include "documents/document_printer.h"
#include "documents/printer_ports.h"
#include "documents/template_renderer.h"
#include "orders/order_store.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"
#include "settings/settings_store.h"

// What a print reads, as the workstation has it at that moment.
struct TDocumentsEnv {
    const SettingsStore* store = nullptr;  // "frmBillConfig" and "PropSettings"
    const TProgramSettings* program = nullptr;
    const TPrefs* prefs = nullptr;
    TDocWorker worker;
    QString dataFolder;  // where "billtemp.cfg" is; ends with a separator
};

// A kitchen or bar printer (table NPrinter).
struct TNPrinter {
    int nprinterId = 0;
    QString ldn;
    int cntype = 0;  // 0 system printer, 1 receipt printer of the device layer
    QString templateText;
    QString params;
    QString locName;
};
QList<TNPrinter> ReadNPrinters(TFbConnection& co);

struct TPrintOutcome {
    bool printed = false;
    QString error;  // why nothing was printed (empty when there was nothing to print)
};

struct TNotificationsOutcome {
    int claimed = 0;   // new lines this call marked as sent
    int printers = 0;  // printers that printed a slip
    // One sentence per printer that failed; its lines were given back (new again).
    QStringList failures;
    bool Ok() const { return failures.isEmpty(); }
};

// What registering an order's sale on the fiscal printer came to.
enum class TFiscalSale {
    Registered,         // the device took the receipt; the order is marked (and closed)
    AlreadyRegistered,  // registered before: nothing went to the device (the close still ran)
    ClosedElsewhere,    // closed by another workstation meanwhile: nothing changed
    NotFound,
    NotPaid,       // the payments do not cover the total: nothing changed
    Refused,       // no fiscal printer, training mode, a family this platform cannot drive
    NotClosed,     // the close failed (see close); nothing went to the device
    DeviceFailed,  // the device did not take the receipt; the order is as it was (the server
                   // family keeps its request for the next try)
    CheckPrinter   // the device stopped after it was reached, or an earlier try was
                   // interrupted: the receipt may be on it, so nothing is sent until an
                   // administrator records what the printer shows
};

struct TFiscalSaleOutcome {
    TFiscalSale result = TFiscalSale::Refused;
    TCloseResult close;  // what the close came to, when one was asked for
    QString error;
    QStringList exchanges;      // what was sent and answered, secrets left out
    QString receiptText;        // the server family's receipt text (printed on the bill printer)
    QByteArray receiptPicture;  // and its verification picture, Base64 GIF
    bool Ok() const {
        return result == TFiscalSale::Registered || result == TFiscalSale::AlreadyRegistered;
    }
};

// What an order row says of its fiscal registration.
struct TFiscalRecord {
    bool registered = false;    // fiscalized
    bool checkPrinter = false;  // registering: interrupted, in doubt, or under way elsewhere
    QString requestId;          // the server request kept for the next try
    QString receiptText;        // the server's receipt: the legal receipt of the order
    QByteArray receiptPicture;  // Base64 GIF
};
std::optional<TFiscalRecord> ReadFiscalRecord(TFbConnection& co, int orderId);
// What the worker is told of an order whose registration is in doubt.
QString FiscalCheckMessage(int orderId);

// An order whose registration is in doubt (registering, not registered).
struct TFiscalDoubt {
    int orderId = 0;
    int orderNo = 0;
    QDateTime started;
    double total = 0;
    QString requestId;  // a server request kept for the next try (no doubt then)
};
QList<TFiscalDoubt> FiscalOrdersToCheck(TFbConnection& co);

// What an administrator found on the fiscal printer for an order in doubt: registered (the
// order is marked so; closing it sends nothing) or not (the mark is cleared; closing it
// registers it). False when the order is not in doubt.
bool ResolveFiscalCheck(TFbConnection& co, int orderId, bool registered);

struct TFiscalReportOutcome {
    bool ok = false;
    QString family;
    QString error;
    QStringList exchanges;
};

class TDeviceService;

class TBillPrinting {
public:
    TBillPrinting(TFbConnection& co, const IClock& clock, std::function<TDocumentsEnv()> env);

    void SetSystemPrinting(ISystemPrinting* p) { system_ = p; }
    void SetReceiptPrinters(IReceiptPrinters* p) { receipts_ = p; }
    // The device layer a fiscal printer of the "OPOS" family is opened through.
    void SetDeviceService(TDeviceService* s) { devices_ = s; }
    ISystemPrinting* SystemPrinting() const { return system_; }
    IReceiptPrinters* ReceiptPrinters() const { return receipts_; }
    void SetDisplay(ICustomerDisplay* display) { display_ = display; }
    // Opens the cash drawer (the device layer sets it); an error text when it failed.
    void SetOpenDrawer(std::function<TPrintResult()> open) { openDrawer_ = std::move(open); }
    // Step of a bill without a bill printer: shows the bill configuration so that one is
    // chosen (the window layer sets it).
    void SetChooseBillPrinter(std::function<void()> choose) {
        chooseBillPrinter_ = std::move(choose);
    }

    // The bill template: "billtemp.cfg" of the data folder, or the default one.
    QString BillTemplate() const;

    // Renders without printing (the admin tool and the preview). kind Bill or Notification;
    // a notification is rendered for the printer given, with its lines as PrintOnlyNewItems
    // says (nothing is marked as sent). templateOverride replaces the template when not null.
    TRenderedDocument Render(int orderId, TDocKind kind, const TNPrinter* printer = nullptr,
                             const QString* templateOverride = nullptr);

    // The bill of an order on the bill printer. printed is false whenever nothing was printed
    // (no printer chosen, a printer failure, a failing script block). The cash drawer opens
    // with the bill (CashDrawerMode 0) only after it printed.
    //
    // With a fiscal printer the bill printed here is never the fiscal receipt: it is a copy
    // marked as such, on the bill printer when one is named (a sale is registered only by
    // RegisterFiscalSale). An order whose receipt the server returned reprints that receipt,
    // marked as a copy; an order in doubt prints its copy and says to check the printer.
    // RegisterFiscalSale). When the bill printer's name is the fiscal printer itself, nothing
    // is printed here and the bill counts as done: the device prints its receipt at the close.
    TPrintOutcome PrintTemplateBill(int orderId, IPrompts& prompts);

    // Registers the order's sale on the configured fiscal printer, once per order, in steps
    // that each commit, so that a failure or a stop at any point leads to one registration or
    // to an order an administrator is asked to check, never to a second receipt:
    //  1. the order row is locked and re-read (open, not registered, paid in full) and marked
    //     as registering (fiscalstate 1);
    //  2. the receipt goes to the device, outside any transaction;
    //  3. the outcome is recorded: registered (fiscalized, the server's receipt text and
    //     picture kept), or the mark cleared when the device was never reached, or the mark
    //     left for an administrator when it was (CheckPrinter);
    //  4. close runs (when given) in its own transaction.
    // An order already registered is not registered again (close still runs); one marked as
    // registering sends nothing (CheckPrinter).
    //
    // The server family keeps its request with its id on the order before posting it: a try
    // after a lost answer, another sale or a restart posts that very request again, so the
    // server never counts the sale twice.
    TFiscalSaleOutcome RegisterFiscalSale(int orderId,
                                          const std::function<TCloseResult()>& close = {});
    // The fiscal printer's X or Z report.
    TFiscalReportOutcome FiscalReport(bool z);
    // PrintBill: with PrintBillsForCashOrders, only an order with at least one cash payment.
    TPrintOutcome PrintBill(int orderId, IPrompts& prompts);

    // The Print Bill command: asks first when AskForPrintBill, prints, opens the drawer
    // (CashDrawerMode 1) after a printed bill, asks whether to close the order. True when the
    // order is to be closed now; *printed (when given) tells whether the bill was printed (false
    // when it was declined, not for cash, or failed).
    bool PrintBillCommand(int orderId, IPrompts& prompts, TMainSettings& main,
                          bool* printed = nullptr);

    // Lets go of the receipt printers kept open under names that neither the bill printer nor
    // a kitchen printer has any more (after the configuration changed).
    void ReleaseUnusedReceiptPrinters();

    // F7: claims the order's new lines in one transaction (another workstation pressing F7
    // at the same time gets none of them), prints each kitchen printer's slip, and gives the
    // lines of a printer that failed back (new again, so the next F7 prints them).
    TNotificationsOutcome PrintNotifications(int orderId);

    // The invoice or quote document of an order as HTML: from the Template row of its type
    // (asked for when there are several, the one chosen last time offered first; lastChosen
    // is updated), or the built-in layout when UseInvoiceTemplate is off. nullopt when no
    // template exists (the worker is told) or the choice was cancelled.
    std::optional<TRenderedDocument> RenderInvoice(int orderId, bool isInvoice, IPrompts& prompts,
                                                   int& lastChosen);

private:
    // Opens the drawer when the bill configuration uses one (after the bill printed).
    TPrintResult OpenDrawer(const TBillPrinterSettings& settings);
    // A bill done: the drawer that opens with the bill (CashDrawerMode 0), and the outcome.
    // The drawer opened with the bill when so configured; note: what is said besides.
    TPrintOutcome WithDrawer(const TBillPrinterSettings& settings, const QString& note = {});
    // Whether the bill printer's name is the fiscal printer's (the "OPOS" family, or a name
    // the device registry holds as a fiscal printer), where no copy can go.
    bool BillPrinterIsFiscalDevice(const TBillPrinterSettings& settings) const;
    TDocumentSource Source(const TDocumentsEnv& env, const QString& templateText) const;
    // The server's receipt text (and picture) on the bill printer.
    TPrintOutcome PrintFiscalReceiptText(const TBillConfig& config, const TDocumentsEnv& env,
                                         const QString& text, const QByteArray& picture, bool copy);
    TDocumentPrinter PrinterFor(const TBillPrinterSettings& settings, const QString& name, int type,
                                bool html, const TDocumentsEnv& env);
    QList<int> ClaimNewLines(int orderId);
    void PrintClaimed(int orderId, const TDocumentsEnv& env, const QSet<int>& claimed,
                      TNotificationsOutcome& out);
    void GiveBack(const QList<int>& menuItemIds);
    void RetainReceiptPrinters(const TDocumentsEnv& env, const QList<TNPrinter>& printers);

    TFbConnection& co_;
    const IClock& clock_;
    std::function<TDocumentsEnv()> env_;
    ISystemPrinting* system_ = nullptr;
    IReceiptPrinters* receipts_ = nullptr;
    TDeviceService* devices_ = nullptr;
    ICustomerDisplay* display_ = nullptr;
    std::function<TPrintResult()> openDrawer_;
    std::function<void()> chooseBillPrinter_;
};

// Template types of the templates editor.
inline constexpr int kTemplateInvoice = 0;
inline constexpr int kTemplateQuote = 1;
QStringList TemplateTypeNames();
// The built-in invoice layout (used while UseInvoiceTemplate is off).
QString DefaultInvoiceTemplate();

// Cash payments of an order (media type 1, paid for the order or as tips).
int CashPaymentCount(TFbConnection& co, int orderId);
