/*
 * Wires the bill, kitchen and fiscal printing service into the till root. The module owns a
 * TBillPrinting that fetches its environment through Env at each print. On each new selling it
 * installs the order entry's print and close hooks, which call that service and show its errors
 * through the root's prompts. A settings change pushes the fiscal printer setting to an existing
 * selling and releases unused receipt printers. The windows given by SetWindows are optional; the
 * code checks each one before calling it.
 */
#include "app/documents_wiring.h"

#include "core/log.h"
#include "devices/fiscal_admin.h"

// The service gets a lambda rather than a ready environment, so every print sees the root's
// current settings and session. The choose-printer callback reads windows_ when it runs, so it
// still works when SetWindows comes after construction.
TDocumentsTillModule::TDocumentsTillModule(TTillRoot& root)
    : root_(root), printing_(root.Co(), root.Clock(), [this] { return Env(); }) {
    printing_.SetChooseBillPrinter([this] {
        if (windows_.chooseBillPrinter) windows_.chooseBillPrinter();
    });
}

// The environment holds pointers into the root, so it is valid only while the root lives. The
// worker name is split at the first space: "Ann Marie Lee" gives fname "Ann" and lname "Marie
// Lee"; a one-word name leaves lname empty.
TDocumentsEnv TDocumentsTillModule::Env() const {
    TDocumentsEnv e;
    e.store = &root_.Settings();
    e.program = &root_.Program();
    e.prefs = &root_.Prefs();
    const TAppSession& s = root_.Session();
    e.worker.id = s.workerId;
    e.worker.login = s.workerLogin;
    e.worker.fname = s.workerName.section(u' ', 0, 0);
    e.worker.lname = s.workerName.section(u' ', 1);
    e.dataFolder = root_.Shell().DataFolder();
    return e;
}

// Without an open sales order nothing happens. UpdateAll runs first so the kitchen receives the
// lines as shown on screen, and GetOrder reloads the order afterwards even when some printers
// failed; the failures are shown together, separated by blank lines.
void TDocumentsTillModule::PrintNotificationsCommand(TSelling& selling) {
    TOrderEntry& e = selling.entry;
    if (!e.HasOpenSalesOrder()) return;
    e.UpdateAll();
    const TNotificationsOutcome r = printing_.PrintNotifications(e.OrderId());
    if (!r.Ok()) root_.Prompts().ShowError(r.failures.join(QStringLiteral("\n\n")));
    e.GetOrder();
}

// The rights check comes before the confirmation, so a worker without rights is never asked about
// the Z report.
void TDocumentsTillModule::FiscalReportCommand(bool z) {
    IPrompts& prompts = root_.Prompts();
    const TAppSession& s = root_.Session();
    if (!s.isAdmin && !s.isCashier) {
        prompts.ShowError(
            QStringLiteral("Only an administrator or a cashier may print the fiscal "
                           "printer's reports."));
        return;
    }
    if (z && !prompts.AskYesNo(QStringLiteral("Print the fiscal Z report now? It closes the fiscal "
                                              "day on the printer.")))
        return;
    const TFiscalReportOutcome r = printing_.FiscalReport(z);
    if (!r.ok) {
        prompts.ShowError((z ? QStringLiteral("The fiscal Z report failed: ")
                             : QStringLiteral("The fiscal X report failed: ")) +
                          r.error);
        return;
    }
    prompts.ShowMessage((z ? QStringLiteral("The fiscal Z report was printed on ")
                           : QStringLiteral("The fiscal X report was printed on ")) +
                        r.family + u'.');
}

// A selling that exists already gets the new fiscal printer setting at once; one made later gets
// it in SellingMade.
void TDocumentsTillModule::SettingsChanged(TTillRoot& root) {
    if (TSelling* s = root.SellingIfMade())
        s->entry.SetFiscalPrinter(FiscalPrinterConfigured(root.Settings()));
    // A receipt printer the bill configuration no longer names is released now.
    if (root.Session().LoggedIn()) {
        // The release needs the database, so it runs only with a logged-in worker, and a database
        // error there is only logged; the settings change itself is not undone.
        try {
            printing_.ReleaseUnusedReceiptPrinters();
        } catch (const EDatabaseError& e) {
            qCWarning(lcDocuments).noquote() << "receipt printers not checked:" << e.Message();
        }
    }
}

// The hooks live in the selling's order entry and capture the root's prompts and the selling by
// reference, so both must outlive the hooks.
void TDocumentsTillModule::SellingMade(TTillRoot& root, TSelling& s) {
    TOrderEntryHooks& hooks = s.entry.Hooks();
    IPrompts& prompts = root.Prompts();
    s.entry.SetFiscalPrinter(FiscalPrinterConfigured(root.Settings()));
    // The service runs the close itself through the given callback. Its outcome maps to what the
    // order entry expects: registered or already registered returns the close's own result, closed
    // elsewhere passes that on with no error text.
    hooks.closeWithFiscalReceipt = [this, &prompts](int orderId,
                                                    const std::function<TCloseResult()>& close) {
        const TFiscalSaleOutcome r = printing_.RegisterFiscalSale(orderId, close);
        switch (r.result) {
            case TFiscalSale::Registered:
            case TFiscalSale::AlreadyRegistered:
                // The close ran; a receipt text that did not print is said, the sale stands.
                if (!r.error.isEmpty()) prompts.ShowError(r.error);
                return r.close;
            case TFiscalSale::ClosedElsewhere:
                return TCloseResult{TCloseOutcome::ClosedElsewhere, {}};
            // Any other outcome is reported as a failed close carrying the service's error text.
            default:
                return TCloseResult{TCloseOutcome::Failed, r.error};
        }
    };
    hooks.printNotifications = [this, &prompts](int orderId) {
        const TNotificationsOutcome r = printing_.PrintNotifications(orderId);
        if (!r.Ok()) prompts.ShowError(r.failures.join(QStringLiteral("\n\n")));
    };
    // The kitchen gets the new lines once the bill is out, when the shop wants it so.
    const auto notifyAfterBill = [this, &hooks = hooks](int orderId) {
        if (root_.Program().Main.PrintNotifsAfterPrintBill) hooks.printNotifications(orderId);
    };
    // Returns whether the bill printed. An error can be shown even then, and only a printed bill
    // triggers the kitchen notification.
    hooks.printBill = [this, &prompts, notifyAfterBill](int orderId) {
        const TPrintOutcome r = printing_.PrintBill(orderId, prompts);
        if (!r.error.isEmpty()) prompts.ShowError(r.error);
        if (r.printed) notifyAfterBill(orderId);
        return r.printed;
    };
    // The command returns whether the order should be closed now and reports through printed
    // whether a bill came out. The two are used separately, and Close Order runs only when its
    // window callback was set.
    hooks.printBillCommand = [this, &prompts, notifyAfterBill](int orderId) {
        bool printed = false;
        const bool closeNow =
            printing_.PrintBillCommand(orderId, prompts, root_.Program().Main, &printed);
        // A bill declined, not due (cash orders only) or failed sends nothing to the kitchen.
        if (printed) notifyAfterBill(orderId);
        if (closeNow && windows_.closeOrder) windows_.closeOrder();
    };
    // Any order kind other than a quote prints as an invoice. The last template is kept per kind
    // in the module, so invoices and quotes each start from their own last choice across orders.
    hooks.printInvoice = [this, &prompts, &s](int orderId) {
        const bool invoice = s.entry.Kind() != otQuote;
        int& last = invoice ? lastInvoiceTemplate_ : lastQuoteTemplate_;
        const auto doc = printing_.RenderInvoice(orderId, invoice, prompts, last);
        // An empty result ends the command without any message.
        if (!doc) return;
        if (!doc->Ok()) {
            prompts.ShowError(QStringLiteral("The template's script failed: ") + doc->scriptError);
            return;
        }
        if (windows_.showDocument)
            windows_.showDocument(doc->text,
                                  invoice ? QStringLiteral("Invoice") : QStringLiteral("Quote"));
    };
}
