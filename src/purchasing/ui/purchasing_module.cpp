/*
 * Wires purchasing and physical inventory into the main window: the constructor registers five
 * commands and a scanner handler, and each command checks the session's rights before opening its
 * screen. Screens are opened through window_.OpenScreen with a key and a factory lambda that
 * stores the new widget in lists_, documents_ or inventory_, and the command then reloads that
 * stored widget. The TVendorDocuments and TPhysicalInventory back ends are created on first use
 * and owned here; screens reach them through hooks that call Documents() or Inventory(), so each
 * access picks up the current preferences.
 */
#include "purchasing/ui/purchasing_module.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>

#include "core/messages.h"

#include "app/till_root.h"
#include "app/ui/main_window.h"
#include "inventory/ui/ask_exp_date_dialog.h"
#include "inventory/ui/ask_serial_dialog.h"
#include "orders/order_choosers.h"
#include "purchasing/ui/physical_inventory_window.h"
#include "purchasing/ui/vendor_documents_window.h"
#include "purchasing/vendors.h"
#include "widgets/table_screen.h"

// The command names link these handlers to the main window's actions; the three voucher commands
// share OpenList and differ only in kind.
TPurchasingModule::TPurchasingModule(TTillRoot& root, TfrmMain& window)
    : root_(root), window_(window) {
    window_.RegisterCommand(QStringLiteral("actPOrders"),
                            [this] { OpenList(TVoucherKind::PurchaseOrder); });
    window_.RegisterCommand(QStringLiteral("actRecVouchers"),
                            [this] { OpenList(TVoucherKind::Receiving); });
    window_.RegisterCommand(QStringLiteral("actRetVouchers"),
                            [this] { OpenList(TVoucherKind::Return); });
    window_.RegisterCommand(QStringLiteral("actVendors"), [this] { OpenVendors(); });
    window_.RegisterCommand(QStringLiteral("actPhysicalInventory"),
                            [this] { OpenPhysicalInventory(); });
    // The handler's result says whether the scan was taken; Scanned takes it only for an open
    // document screen.
    window_.AddScannerHandler([this](const QString& code) { return Scanned(code); });
}

TPurchasingModule::~TPurchasingModule() = default;

// Checked where the command runs: its key or a stale menu must not open the screen.
bool TPurchasingModule::MayPurchase() {
    const TAppSession& s = root_.Session();
    // Needs a logged-in session plus either right; on refusal the error is shown here, so callers
    // simply return.
    if (s.LoggedIn() && (s.isAdmin || s.isPurchMan)) return true;
    root_.Prompts().ShowError(QStringLiteral("You have no right to use purchasing."));
    return false;
}

bool TPurchasingModule::MayCount() {
    const TAppSession& s = root_.Session();
    // Same check as MayPurchase with the inventory clerk right in place of the purchasing manager
    // right.
    if (s.LoggedIn() && (s.isAdmin || s.isInvClerk)) return true;
    root_.Prompts().ShowError(QStringLiteral("You have no right to count the inventory."));
    return false;
}

TVendorDocuments& TPurchasingModule::Documents() {
    // The ledger at the session's stock location and the preferences as they are now.
    TInvChange& ledger = root_.Ledger();
    const TVoucherOptions options{root_.Prefs().SpreadDiscount,
                                  root_.Program().Currency.Decimals()};
    // The ledger is passed only when the object is created; the options are reapplied on every
    // call, so a changed discount preference or currency decimals reach the existing object.
    if (!docs_)
        docs_ = std::make_unique<TVendorDocuments>(root_.Co(), ledger, root_.Clock(), options);
    docs_->SetOptions(options);
    return *docs_;
}

TPhysicalInventory& TPurchasingModule::Inventory() {
    TInvChange& ledger = root_.Ledger();
    // Created on first use like Documents; the quantity format preference is reapplied on every
    // call, and ShowRows reads it back through InvQtyFormat.
    if (!inv_) inv_ = std::make_unique<TPhysicalInventory>(root_.Co(), ledger, root_.Clock());
    inv_->SetInvQtyFormat(root_.Prefs().InvQtyFormat);
    return *inv_;
}

// Shows the print dialog under the report title; the HTML is rendered through QTextDocument onto
// the printer the user picked.
void TPurchasingModule::Print(const QString& html, const QString& title) {
    QPrinter printer;
    printer.setDocName(title);
    QPrintDialog dialog(&printer, &window_);
    dialog.setWindowTitle(title);
    // Cancelling the dialog prints nothing.
    if (dialog.exec() != QDialog::Accepted) return;
    QTextDocument doc;
    doc.setHtml(html);
    doc.print(&printer);
}

void TPurchasingModule::OpenList(TVoucherKind kind) {
    if (!MayPurchase()) return;
    // Index is the kind's enum value; it picks the slot in the three-element lists_ and is part of
    // the screen key, so kind value 1 uses key "VOrders1" and lists_[1].
    const int i = Index(kind);
    window_.OpenScreen(
        QStringLiteral("VOrders%1").arg(i), VoucherListCaption(kind), [this, kind, i] {
            TVoucherWindowHooks hooks;
            // The hook calls Documents() each time rather than holding a reference, so the list
            // always sees the current options.
            hooks.documents = [this]() -> TVendorDocuments& { return Documents(); };
            hooks.openDocument = [this](TVoucherKind k, int id) { OpenDocument(k, id); };
            hooks.moneyDecimals = root_.Program().Currency.Decimals();
            // The factory records the widget so the Reload below and ListWindow can reach it.
            lists_[i] = new TfrmVOrders(kind, std::move(hooks), root_.Prompts());
            return lists_[i];
        });
    // Runs on every open, so a list brought back shows the documents as they are now.
    lists_[i]->Reload();
}

void TPurchasingModule::OpenDocument(TVoucherKind kind, int id) {
    if (!MayPurchase()) return;
    const int i = Index(kind);
    // One document screen per kind, keyed "VOrder" plus the index; the same widget is reused for
    // each id through Load.
    window_.OpenScreen(QStringLiteral("VOrder%1").arg(i), VoucherCaption(kind), [this, kind, i] {
        TVoucherWindowHooks hooks;
        hooks.documents = [this]() -> TVendorDocuments& { return Documents(); };
        hooks.chooseItem = [this](const QString& text) {
            return ChooseItemByName(root_.Co(), root_.Prompts(), text);
        };
        // Returns the chosen vendor's id, or 0 when there are no vendors or the choice is
        // cancelled; the current vendor is preselected, so current id 7 found at position 2 gives
        // at 2, and an unknown id leaves the first vendor selected.
        hooks.chooseVendor = [this](int current) {
            const QList<TVendor> vendors = TVendors(root_.Co()).Find();
            QStringList names;
            int at = 0;
            for (int n = 0; n < vendors.size(); ++n) {
                names << vendors[n].DisplayName();
                if (vendors[n].id == current) at = n;
            }
            // Checked after the loop, so an empty vendor table shows a hint instead of an empty
            // choice.
            if (vendors.isEmpty()) {
                root_.Prompts().ShowMessage(
                    QStringLiteral("There are no vendors yet: add them "
                                   "with \"Vendors...\"."));
                return 0;
            }
            const auto choice = root_.Prompts().AskChoice(QStringLiteral("Vendors"),
                                                          QStringLiteral("Choose"), names, at);
            return choice ? vendors[*choice].id : 0;
        };
        // Both dialogs return nothing on cancel, which makes AddItem abandon the line.
        hooks.askSerial = [this](int itemId, TChangeType type) -> std::optional<QString> {
            TfrmAskSerialN dlg(root_.Prompts(), root_.Ledger(), itemId, type, &window_);
            if (dlg.exec() != QDialog::Accepted) return std::nullopt;
            return dlg.SerialN();
        };
        hooks.askExpDate = [this](int itemId, TChangeType type) -> std::optional<QDateTime> {
            // The dialog gets today's date from the root's clock.
            TfrmAskExpDate dlg(root_.Prompts(), root_.Ledger(), itemId, type,
                               root_.Clock().Now().date(), &window_);
            if (dlg.exec() != QDialog::Accepted) return std::nullopt;
            return dlg.ExpDate();
        };
        hooks.print = [this](const QString& html, const QString& title) { Print(html, title); };
        hooks.openList = [this](TVoucherKind k) { OpenList(k); };
        hooks.moneyDecimals = root_.Program().Currency.Decimals();
        documents_[i] = new TfrmVOrder(kind, std::move(hooks), root_.Prompts());
        return documents_[i];
    });
    // Reloads the document screen with the requested id every time, even when the screen was
    // already showing another document.
    documents_[i]->Load(id);
}

void TPurchasingModule::OpenVendors() {
    if (!MayPurchase()) return;
    window_.OpenScreen(QStringLiteral("Vendors"), QStringLiteral("Vendors"), [this] {
        // A generic table screen over the vendor editor, with its own layout section and a delete
        // question for vendors.
        TfrmTableScreen::Options options;
        options.title = QStringLiteral("Vendors");
        options.layoutSection = QStringLiteral("frmVendors");
        options.deleteQuestion = [](const TTableEditor&, int) {
            return LookupMessage(678, QStringLiteral("Are you sure you want to delete this "
                                                     "vendor?"));
        };
        // Builds a plain text field spec capped at 50 characters; the twelve fields below use it,
        // and notes is added as a memo.
        const auto text = [](const char* column, const char* caption) {
            TFieldSpec f;
            f.column = QLatin1String(column);
            f.caption = QLatin1String(caption);
            f.maxLength = 50;
            return f;
        };
        QList<TFieldSpec> fields = {text("company", "Company"), text("fname", "First Name"),
                                    text("lname", "Last Name"), text("jobtitle", "Job Title"),
                                    text("phone", "Phone"),     text("mobile", "Mobile"),
                                    text("fax", "Fax"),         text("email", "E-mail"),
                                    text("street1", "Street"),  text("street2", "Street 2"),
                                    text("city", "City"),       text("zip", "Zip")};
        TFieldSpec notes;
        notes.column = QStringLiteral("notes");
        notes.caption = QStringLiteral("Notes");
        notes.kind = TFieldSpec::Kind::Memo;
        fields << notes;
        // The search row is created with screen as parent and placed above the grid, so it lives
        // and dies with the screen.
        auto* screen = new TfrmTableScreen(MakeVendorsEditor(root_.Co()), fields, options,
                                           root_.Settings(), root_.Prompts());
        auto* search = new QLineEdit(screen);
        search->setObjectName(QStringLiteral("edtVendorSearch"));
        search->setPlaceholderText(QStringLiteral("Name, company or phone"));
        auto* find = new QPushButton(QStringLiteral("Find Now"), screen);
        auto* clear = new QPushButton(QStringLiteral("Clear"), screen);
        auto* row = new QWidget(screen);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(search, 1);
        layout->addWidget(find);
        layout->addWidget(clear);
        screen->AddAboveGrid(row);
        // Find, Enter in the search box and Clear all go through apply, which sets the search text
        // on the editor and reopens it; Clear empties the box first, so apply passes empty text.
        const auto apply = [screen, search] {
            SetVendorsSearch(screen->Editor(), search->text());
            screen->Reopen();
        };
        // The screen is the connection context, so these connections are dropped when the screen
        // is destroyed.
        QObject::connect(find, &QPushButton::clicked, screen, apply);
        QObject::connect(search, &QLineEdit::returnPressed, screen, apply);
        QObject::connect(clear, &QPushButton::clicked, screen, [search, apply] {
            search->clear();
            apply();
        });
        return screen;
    });
}

// Gated by MayCount rather than MayPurchase, so inventory clerks can reach this screen without
// purchasing rights.
void TPurchasingModule::OpenPhysicalInventory() {
    if (!MayCount()) return;
    window_.OpenScreen(
        QStringLiteral("PhysicalInventory"),
        LookupMessage(862, QStringLiteral("Physical Inventory")), [this] {
            TfrmPhysicalInventory::Hooks hooks;
            hooks.inventory = [this]() -> TPhysicalInventory& { return Inventory(); };
            // These hooks read the session at call time, so the stock location and worker follow
            // the session in effect when a count or update happens.
            hooks.stockLocId = [this] { return root_.Session().stockLocId; };
            hooks.workerId = [this] { return root_.Session().workerId; };
            hooks.print = [this](const QString& html, const QString& title) { Print(html, title); };
            inventory_ = new TfrmPhysicalInventory(std::move(hooks), root_.Prompts());
            return inventory_;
        });
    // Reloaded on every open, picking up new categories and counts.
    inventory_->Reload();
}

// Acts only when the current screen is one of the document windows and that document is open;
// otherwise the scan is left unhandled.
bool TPurchasingModule::Scanned(const QString& code) {
    QWidget* screen = window_.CurrentScreen();
    for (TfrmVOrder* doc : documents_) {
        // Null slots are document screens never opened; a document screen that is not current is
        // skipped.
        if (!doc || doc != screen || !doc->IsOpenDocument()) continue;
        // The order entry's barcode lookup, as a scan at the counter resolves it.
        const TBarcodeItem found = root_.Selling().store.FindItemByBarcode(code);
        // An unknown barcode still counts as handled: the error is shown and the scan goes no
        // further.
        if (!found.found) {
            root_.Prompts().ShowError(QStringLiteral("No item has the barcode %1.").arg(code));
            return true;
        }
        // Adds the item the same way the Add button does, including any serial or expiry prompts;
        // its result is not passed on.
        doc->AddItem(found.itemId);
        return true;
    }
    // No open document screen is current, so the scan is not taken.
    return false;
}
