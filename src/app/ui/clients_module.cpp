/*
 * Ties the customer window to the main window and the selling module. The window is created on
 * first showing and kept in a guarded pointer. It gets rights and preferences from the session on
 * login, on settings changes and each time it is shown, and it is removed on log-off. Its buttons
 * call back through a hooks structure built here: new orders and order choices go to the selling
 * module, while deposits, forms, import and export go to this module, which throws its refusals as
 * EClientRefused. The order window's client button switches the window into choosing mode and
 * remembers the order's kind and table to return to it.
 */
#include "app/ui/clients_module.h"

#include <QFile>
#include <QTimer>
#include <QUrl>

#include "app/documents_wiring.h"
#include "app/ui/main_window.h"
#include "app/ui/selling_module.h"
#include "clients/client_transfer.h"
#include "clients/ui/client_import_dialog.h"
#include "core/messages.h"
#include "documents/template_renderer.h"
#include "orders/order_choosers.h"
#include "reports/ui/html_view_report.h"

namespace {

const QString kScreenCaption = QStringLiteral("Clients");

}  // namespace

TScanResult TClientsModule::TPreferredScanner::Acquire() {
    // A scanner is built on each scan from the current preference, so a changed device takes
    // effect at the next Acquire.
    TSanePageScanner scanner(root_.Prefs().ScannerDevice);
    return scanner.Acquire();
}

TClientsModule::TClientsModule(TTillRoot& root, TfrmMain& window, TSellingModule& selling)
    : root_(root), window_(window), selling_(selling), scanner_(root) {
    // Mode 0 with no order and no client: the administration view.
    window_.RegisterCommand(QStringLiteral("actClients"), [this] { ShowClients(0, 0, 0); });
    window_.RegisterCommand(QStringLiteral("actClientTypes"), [this] {
        if (!root_.Session().isAdmin) return;  // a key reaches the command as its entry does
        window_.OpenScreen(QStringLiteral("ClientTypes"), QStringLiteral("Client Types"), [this] {
            return new TfrmClientTypes(root_.Co(), root_.Prompts(), Options().rights);
        });
    });
    // The window shows the worker's rights: it goes with him.
    window_.AddLogOffHandler([this] {
        // screen_ is a QPointer, so a screen already deleted reads as null and is skipped.
        if (screen_) window_.RemoveScreen(screen_);
    });
    window_.AddScannerHandler([this](const QString& code) {
        const TPrefs& p = root_.Prefs();
        // A scanned code is taken only while this window is the current screen and both barcode
        // preferences are on; false reports it as not handled here.
        if (!ScreenShown() || !p.UseBarcodeReader || !p.UseBarcodeReaderForClientCards)
            return false;
        screen_->SearchFor(code, true);
        return true;
    });
    window_.AddCardHandler([this](const QString&, const QString& track2, const QString&) {
        const TPrefs& p = root_.Prefs();
        if (!ScreenShown() || !p.UseMSR || !p.UseMSRForClientCards) return false;
        // Only track 2 of the swipe is used, trimmed of surrounding whitespace, as the search
        // text.
        screen_->SearchFor(track2.trimmed(), true);
        return true;
    });
}

TClientsModule::~TClientsModule() = default;

bool TClientsModule::ScreenShown() const {
    // Existing is not enough: the window must also be the one the main window currently shows.
    return screen_ && window_.CurrentScreen() == screen_;
}

TClientsWindowOptions TClientsModule::Options() const {
    const TAppSession& s = root_.Session();
    const TPrefs& p = root_.Prefs();
    TClientsWindowOptions o;
    o.rights.isAdmin = s.isAdmin;
    // An administrator gets every right; otherwise editing is allowed unless the session holds the
    // disabling permission, e.g. a cashier with permDisableClientsEditing gets canEdit false, one
    // without it gets true.
    o.rights.canEdit = s.isAdmin || !s.Can(permDisableClientsEditing);
    o.rights.canDeleteDeposit = s.isAdmin || s.Can(permDeleteDeposit);
    o.rights.canPrintForm = s.isAdmin || s.Can(permPrintClientForm);
    o.useClientAccounts = p.UseClientAccounts;
    o.cardReaderOn = p.UseMSR;
    o.defaultAccountLimit = p.DefaultCAccountLimit;
    return o;
}

void TClientsModule::LoggedIn(TTillRoot&) {
    if (screen_) screen_->SetOptions(Options());
}

void TClientsModule::SettingsChanged(TTillRoot&) {
    if (screen_) screen_->SetOptions(Options());
}

void TClientsModule::SellingMade(TTillRoot&, TSelling& selling) {
    // The order window's client button: the clients window chooses for the order. It shows
    // once the button's command has returned, so that the order window reads its order first.
    selling.entry.Hooks().chooseClient = [this, &selling](int orderId) {
        // Kind and table are saved before the deferred call, because chooseForOrder in Hooks reads
        // them later to show the order again.
        chooseKind_ = selling.entry.Kind();
        chooseTable_ = selling.entry.TableId();
        const int current = selling.entry.ClientId();
        // orderId and the current client are copied into the timer lambda, so the window opens
        // with the values at the button press.
        QTimer::singleShot(0, &window_, [this, orderId, current] {
            window_.Guarded([&] { ShowClients(1, orderId, current); });
        });
    };
}

void TClientsModule::ShowClients(int mode, int orderId, int clientId) {
    // Nothing is shown without a logged-in session.
    if (!root_.Session().LoggedIn()) return;
    if (!screen_) {
        screen_ = new TfrmClients(root_.Co(), root_.Prompts(), scanner_, Options(), Hooks());
        // The leave handler is attached once, when the screen is created.
        window_.SetScreenLeaveHandler(screen_, [this] {
            // Leaving the window stores the client being edited (a refusal was shown).
            if (screen_) screen_->SaveIfEditing();
        });
    } else {
        // An existing window gets fresh options, since the rights may have changed since it was
        // built.
        screen_->SetOptions(Options());
    }
    window_.ShowScreen(screen_, kScreenCaption);
    screen_->ShowClients(mode, orderId, clientId);
}

TClientsWindowHooks TClientsModule::Hooks() {
    TClientsWindowHooks h;
    h.newOrder = [this](int clientId) { selling_.NewOrderForClient(clientId); };
    h.chooseForOrder = [this](int clientId) {
        // The order comes from the window, set when it was shown in mode 1; the client is written
        // to that order before the selling module shows it again with the saved kind and table.
        const int orderId = screen_->OrderId();
        SetOrderClient(root_.Co(), orderId, clientId);
        selling_.ShowOrder(orderId, chooseKind_, chooseTable_);
    };
    h.showOrder = [this](int orderId) { selling_.ShowOrder(orderId, 1); };
    h.takeDeposit = [this](int clientId) { TakeDeposit(clientId); };
    h.deleteDeposit = [this](int moveId) { DeleteDeposit(moveId); };
    h.printForm = [this](int clientId) { PrintForm(clientId); };
    h.chooseClientType = [this](int current) {
        return ChooseClientType(root_.Co(), current, &window_);
    };
    h.exportClients = [this] { ExportCommand(); };
    h.importClients = [this] { ImportCommand(); };
    h.openFile = [this](const QString& path) {
        root_.Prompts().OpenUrl(QUrl::fromLocalFile(path).toString());
    };
    return h;
}

void TClientsModule::TakeDeposit(int clientId) {
    // Deposits exist only with client accounts on; otherwise the call does nothing.
    if (!root_.Prefs().UseClientAccounts) return;
    TSelling& s = root_.Selling();
    struct TWindowDeposit : IDepositPayment {
        TTillRoot& root;
        TSelling& selling;
        TWindowDeposit(TTillRoot& r, TSelling& s) : root(r), selling(s) {}
        // Lets the client accounts take a deposit through the selling windows: with no takePayment
        // hook, or one that returns false, there is no payment; otherwise the amount is read back
        // from the deposit's record.
        std::optional<double> TakeDepositPayment(int depositId, int clientId) override {
            const auto& take = root.SellingWindows().takePayment;
            if (!take || !take(selling, depositId, clientId, true)) return std::nullopt;
            return TClientRecords(root.Co(), {}).DepositPaid(depositId);
        }
    } payment(root_, s);
    s.accounts.TakeDeposit(clientId, root_.Session().workerId, payment, root_.Prompts());
}

void TClientsModule::DeleteDeposit(int clientAccountId) {
    // The refusal is thrown, leaving its message to whoever catches EClientRefused.
    if (!Options().rights.canDeleteDeposit)
        throw EClientRefused(QStringLiteral("You are not allowed to delete deposits."));
    TSelling& s = root_.Selling();
    // Only the NotADeposit outcome produces a message here.
    if (s.accounts.DeleteDepositOfMove(clientAccountId, root_.Prompts()) ==
        TClientAccounts::TDeleteDepositOutcome::NotADeposit)
        root_.Prompts().ShowMessage(QStringLiteral("This account move is not a deposit."));
}

void TClientsModule::PrintForm(int clientId) {
    if (!Options().rights.canPrintForm)
        throw EClientRefused(QStringLiteral("You are not allowed to print client forms."));
    TClientRecords records(root_.Co(), Options().rights);
    const QList<TTemplateRow> templates = records.ClientFormTemplates();
    // With no client-form templates there is nothing to choose from, so the user is told and
    // nothing prints.
    if (templates.isEmpty()) {
        root_.Prompts().ShowMessage(
            QStringLiteral("Templates of this type not found. Add a template using menu "
                           "Configuration - Templates..."));
        return;
    }
    QStringList names;
    for (const TTemplateRow& t : templates) names << t.name;
    const QString caption = LookupMessage(912, QStringLiteral("Choose Client Form"));
    const auto chosen = root_.Prompts().AskChoice(caption, caption, names, 0);
    // A cancelled choice or an index outside the list, e.g. 3 with three templates, ends without
    // printing.
    if (!chosen || *chosen < 0 || *chosen >= templates.size()) return;
    const TClientFields f = records.Load(clientId);
    // A client whose record loads empty prints nothing.
    if (f.isEmpty()) return;

    TDocumentData d;
    SetPropertyLines(d, root_.Program().Property, LoadPropertyAddress(root_.Settings()));
    d.worker = root_.Documents().Env().worker;
    d.now = root_.Clock().Now();
    TDocClient c;
    const auto Text = [&](const char* column) { return f.value(QLatin1String(column)).toString(); };
    c.fname = Text("fname");
    c.lname = Text("lname");
    c.phone = Text("phone");
    c.fax = Text("fax");
    c.mobile = Text("mobile");
    c.email = Text("email");
    c.street1 = Text("street1");
    c.street2 = Text("street2");
    c.notes = Text("notes");
    c.city = Text("city");
    c.zip = Text("zip");
    c.jobTitle = Text("jobtitle");
    c.company = Text("company");
    c.code = Text("code");
    c.barcode = Text("barcode");
    c.vatId = Text("vatid");
    c.birthDate = f.value("birthdate").toDate();
    c.accountBalance = f.value("accountbalance").toDouble();
    c.accountLimit = f.value("accountlimit").toDouble();
    d.client = c;
    // The client type is matched by id only when the record has one; with several matches the last
    // one wins.
    for (const TClientTypeRow& t : records.ClientTypes())
        if (!f.value("clienttypeid").isNull() &&
            t.clientTypeId == f.value("clienttypeid").toInt()) {
            d.clientTypeName = t.name;
            d.clientTypeCode = t.code;
        }
    d.clientPoints = records.LoyaltyTotal(clientId);

    const TRenderedDocument doc =
        RenderDocument(records.TemplateBody(templates[*chosen].templateId), d, TDocKind::Invoice,
                       TDocumentLayout(), TRenderSettings(root_.Program(), root_.Prefs()));
    if (!doc.Ok()) {
        root_.Prompts().ShowError(doc.scriptError);
        return;
    }
    // Plain-text output is escaped and wrapped in pre so the HTML viewer shows it verbatim.
    const QString html =
        doc.html ? doc.text
                 : QStringLiteral("<pre>") + doc.text.toHtmlEscaped() + QStringLiteral("</pre>");
    TfrmViewReport viewer(root_.Prompts(), html, &window_);
    viewer.setObjectName(QStringLiteral("frmClientForm"));
    viewer.setWindowTitle(names[*chosen]);
    window_.RunDialog(viewer);
}

void TClientsModule::ExportCommand() {
    if (!Options().rights.canEdit)
        throw EClientRefused(QStringLiteral("You are not allowed to export clients."));
    const auto path = root_.Prompts().AskFileName(QStringLiteral("Export Clients"),
                                                  QStringLiteral("Text files (*.txt)"), true);
    if (!path) return;
    QString error;
    int count = 0;
    // A write failure is thrown with the path and the error text; on success the count of clients
    // written is reported.
    if (!ExportClients(root_.Co(), *path, &error, &count))
        throw EClientRefused(QStringLiteral("Cannot write %1: %2").arg(*path, error));
    root_.Prompts().ShowMessage(QStringLiteral("%1 clients exported.").arg(count));
}

void TClientsModule::ImportCommand() {
    const TClientsWindowOptions o = Options();
    if (!o.rights.isAdmin)
        throw EClientRefused(QStringLiteral("Only an administrator imports clients."));
    const auto path = root_.Prompts().AskFileName(
        QStringLiteral("Import Clients"),
        QStringLiteral("Text files (*.txt *.csv *.tsv);;All files (*)"), false);
    if (!path) return;
    QFile in(*path);
    if (!in.open(QIODevice::ReadOnly))
        throw EClientRefused(QStringLiteral("Cannot read %1: %2").arg(*path, in.errorString()));
    // The whole file is read into memory and handed to the dialog, which performs the import; a
    // message follows only if at least one client was imported.
    TfrmClientImport dlg(root_.Co(), root_.Prompts(), o.rights, o.defaultAccountLimit, in.readAll(),
                         &window_);
    window_.RunDialog(dlg);
    if (dlg.Imported() > 0)
        root_.Prompts().ShowMessage(QStringLiteral("%1 clients imported.").arg(dlg.Imported()));
}
