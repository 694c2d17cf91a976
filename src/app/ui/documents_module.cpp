/*
 * Connects the root's document printing to the main window. It gives bill printing a
 * system-printer backend, and it supplies window callbacks: bill printer choice, a deferred Close
 * Order, and an HTML viewer for invoices and quotes. It also binds the document commands to the
 * window's command table. The destructor takes the printing backend and the window callbacks back
 * from the root, so no document code can reach them once this module is gone. The Bill
 * Configuration dialog receives the settings, printers, rendering and property details it needs,
 * plus the device option windows from the counter devices.
 */
#include "app/ui/documents_module.h"

#include <QMetaObject>

#include "app/documents_wiring.h"
#include "app/till_root.h"
#include "app/ui/main_window.h"
#include "documents/ui/bill_config_dialog.h"
#include "documents/ui/nprinters_window.h"
#include "documents/ui/qt_system_printing.h"
#include "documents/ui/templates_window.h"
#include "reports/ui/html_view_report.h"

// system_ is owned here and handed to printing as a raw pointer. The destructor clears that
// pointer before system_ is destroyed.
TDocumentsModule::TDocumentsModule(TTillRoot& root, TfrmMain& window)
    : root_(root), window_(window), system_(std::make_unique<TQtSystemPrinting>()) {
    TDocumentsTillModule& docs = root_.Documents();
    docs.Printing().SetSystemPrinting(system_.get());
    TDocumentsWindows w;
    w.chooseBillPrinter = [this] { ShowBillConfig(); };
    // Run once the Print Bill command has returned, as the Close Order button does.
    w.closeOrder = [this] {
        // The queued call runs the command from the event loop after the current command has
        // finished, not nested inside it.
        QMetaObject::invokeMethod(
            &window_, [this] { window_.Execute(Cmd::actCloseOrder); }, Qt::QueuedConnection);
    };
    w.showDocument = [this](const QString& html, const QString& title) {
        // Invoices and quotes open in "View Report", with its Print, Preview and Save.
        TfrmViewReport viewer(root_.Prompts(), html, &window_);
        viewer.setWindowTitle(title);
        window_.RunDialog(viewer);
    };
    docs.SetWindows(std::move(w));

    // Each name must already exist in the window's command table; RegisterCommand only warns about
    // an unknown name.
    const auto Bind = [this](const char* name, std::function<void()> handler) {
        window_.RegisterCommand(QString::fromLatin1(name), std::move(handler));
    };
    Bind(Cmd::actPrintNotifications, [this] {
        TSelling* s = root_.SellingIfMade();
        // Does nothing without a selling session that has an open sales order, so the optional log
        // off after printing never happens in that case.
        if (!s || !s->entry.HasOpenSalesOrder()) return;
        root_.Documents().PrintNotificationsCommand(*s);
        if (root_.Program().Main.LogOffAfterPrintNotifs) window_.LogOff();
    });
    Bind(Cmd::actShowBillConf, [this] { ShowBillConfig(); });
    // false asks for the X report and true for the Z report.
    Bind(Cmd::actFiscalXReport, [this] { root_.Documents().FiscalReportCommand(false); });
    Bind(Cmd::actFiscalZReport, [this] { root_.Documents().FiscalReportCommand(true); });
    // OpenScreen caches screens by key, so these windows are created once and reused on later
    // calls.
    Bind(Cmd::actShowNPrinters, [this] {
        window_.OpenScreen(
            QStringLiteral("NPrinters"), QStringLiteral("Notification Printers"),
            [this] { return new TfrmNPrinters(root_.Co(), root_.Settings(), root_.Prompts()); });
    });
    Bind(Cmd::actTemplates, [this] {
        window_.OpenScreen(QStringLiteral("Templates"), QStringLiteral("Templates"), [this] {
            return new TfrmTemplates(root_.Co(), root_.Settings(), root_.Prompts());
        });
    });
}

// Resetting these first means printing no longer points at system_ or at callbacks that capture
// this object when the members are destroyed.
TDocumentsModule::~TDocumentsModule() {
    root_.Documents().Printing().SetSystemPrinting(nullptr);
    root_.Documents().SetWindows({});
}

// The pole and drawer option buttons reuse the callbacks the devices module gave the root, so this
// dialog opens the same windows as the selling screen.
bool TDocumentsModule::ShowBillConfig() {
    TBillConfigContext c;
    c.store = &root_.Settings();
    c.configPath = root_.Shell().ConfigPath();
    c.dataFolder = root_.Shell().DataFolder();
    c.system = system_.get();
    c.receipts = root_.Documents().Printing().ReceiptPrinters();
    c.prompts = &root_.Prompts();
    c.render = TRenderSettings(root_.Program(), root_.Prefs());
    SetPropertyLines(c.property, root_.Program().Property, LoadPropertyAddress(root_.Settings()));
    c.property.worker = root_.Documents().Env().worker;
    c.property.now = root_.Clock().Now();
    c.saved = [this] { root_.SettingsChanged(); };
    c.showPoleSettings = root_.CounterDevices().showPoleSettings;
    c.showCashDrawerOptions = root_.CounterDevices().showCashDrawerOptions;
    TfrmBillConfig dlg(std::move(c), &window_);
    window_.RunDialog(dlg);
    // The fiscal report commands follow the fiscal printer setting.
    window_.RefreshCommands();
    return dlg.result() == QDialog::Accepted;
}
