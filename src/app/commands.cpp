/*
 * Lists every main-window command with its caption, menu, key and the rule that decides who sees
 * it, and answers visibility queries against a TCommandContext. The table is built once on first
 * use and searched by name; CommandVisible and CommandKeyAllowed both go through FindCommand. Menu
 * rules are separate from entry rules, and key rules can let a command run from its key when its
 * entry is never shown.
 */
#include "app/commands.h"

namespace {
using C = const TCommandContext&;
// The small rule functions below are passed as visible or keyAllowed rules in the table.
bool Always(C) {
    return true;
}
bool Never(C) {
    return false;
}
bool Admin(C c) {
    return c.isAdmin;
}
bool AdminOrCashier(C c) {
    return c.isAdmin || c.isCashier;
}
bool PrintBill(C c) {
    return c.Perm(permNewOrder) || c.Perm(permOrders);
}
// Each call makes a rule bound to one permission, so a single helper serves many entries.
std::function<bool(C)> Perm(TPermission n) {
    return [n](C c) { return c.Perm(n); };
}
std::function<bool(C)> AdminOrPerm(TPermission n) {
    return [n](C c) { return c.isAdmin || c.Perm(n); };
}
}  // namespace

// A function-local static is built on the first call and shared by every later call.
const QList<TCommandDef>& CommandTable() {
    static const QList<TCommandDef> table = {
        // Action
        {Cmd::actNewOrder, "New Order", TMenu::Action, "Ins", Perm(permNewOrder)},
        {Cmd::actNewQuote, "New Quote", TMenu::Action, "", Perm(permNewQuote)},
        {Cmd::actPrintNotifications, "Print Notifications", TMenu::Action, "F7", Never, false,
         Always},
        {Cmd::actPrintBill, "Print Bill", TMenu::Action, "F8", PrintBill},
        {Cmd::actCloseOrder, "Close Order", TMenu::Action, "F9", PrintBill},
        {Cmd::actSplitOrder, "Split Order", TMenu::Action, "F5", Perm(permSplitOrder)},
        {Cmd::actTransferOrder, "Transfer Order", TMenu::Action, "F4", Never, false,
         Perm(permTransferOrder)},
        {Cmd::actLogOff, "Log Off", TMenu::Action, "F10", Always},
        {Cmd::actEnterBeginCash, "Enter Begin Cash", TMenu::Action, "", AdminOrCashier},
        {Cmd::actReconcile, "Reconcile Cash Drawer", TMenu::Action, "", AdminOrCashier},
        {Cmd::actEndOfDay, "End of Day", TMenu::Action, "", AdminOrCashier},
        {Cmd::actFiscalXReport, "Fiscal X Report", TMenu::Action, "",
         [](C c) { return c.fiscalPrinter && AdminOrCashier(c); }},
        {Cmd::actFiscalZReport, "Fiscal Z Report", TMenu::Action, "",
         [](C c) { return c.fiscalPrinter && AdminOrCashier(c); }},
        {Cmd::mniExit, "Exit", TMenu::Action, "Ctrl+Q", Always},
        // View
        {Cmd::actQuotes, "Quotes...", TMenu::View, "", Perm(permQuotes)},
        {Cmd::actOrders, "Orders...", TMenu::View, "", Perm(permOrders)},
        {Cmd::actClients, "Clients...", TMenu::View, "", Perm(permClients)},
        {Cmd::actGiftCards, "Gift Cards...", TMenu::View, "",
         [](C c) { return c.useGiftCards && PrintBill(c); }},
        {Cmd::actShifts, "Shifts...", TMenu::View, "", Perm(permShifts)},
        {Cmd::actReports, "Reports...", TMenu::View, "", AdminOrPerm(permViewReports)},
        {Cmd::actNotes, "Notes...", TMenu::View, "", Perm(permNotes)},
        {Cmd::actTasks, "Tasks...", TMenu::View, "", Perm(permTasks)},
        {Cmd::actEmailSender, "Email Sender...", TMenu::View, "", Admin},
        {Cmd::mniStoreSync, "StoreSync...", TMenu::View, "", Admin},
        {Cmd::actFullScreen, "Full Screen", TMenu::View, "F11", Always},
        // View, Toolbars: shown with the "Configuration" menu.
        {Cmd::actToolbarStandard, "Standard", TMenu::Toolbars, "", Always},
        {Cmd::actToolbarHeader, "Header", TMenu::Toolbars, "", Always},
        {Cmd::actToolbarStatus, "Status", TMenu::Toolbars, "", Always},
        // Inventory
        {Cmd::actPhysicalInventory, "Physical Inventory...", TMenu::Inventory, "", Always},
        {Cmd::actInvCats, "Inventory Categories...", TMenu::Inventory, "", Always},
        {Cmd::actInvUnits, "Inventory Units...", TMenu::Inventory, "", Always},
        // Purchasing
        {Cmd::actPOrders, "Purchase Orders...", TMenu::Purchasing, "", Always},
        {Cmd::actRecVouchers, "Receive Vouchers...", TMenu::Purchasing, "", Always},
        {Cmd::actRetVouchers, "Return Vouchers...", TMenu::Purchasing, "", Always},
        {Cmd::actVendors, "Vendors...", TMenu::Purchasing, "", Always},
        // Configuration
        {Cmd::actShowPropSettings, "Property Settings...", TMenu::Configuration, "", Admin},
        {Cmd::actPreferences, "Preferences...", TMenu::Configuration, "", Admin},
        {Cmd::actShowWorkers, "Workers...", TMenu::Configuration, "",
         AdminOrPerm(permCreateWorkers)},
        {Cmd::actSecRoles, "Security Roles...", TMenu::Configuration, "", Admin},
        {Cmd::actShowMenuItems, "Menu Items...", TMenu::Configuration, "", AdminOrPerm(permItems)},
        {Cmd::actShowMenuItemCats, "Menu Item Categories...", TMenu::Configuration, "", Admin},
        {Cmd::actMenuItemModifiers, "Menu Item Modifiers...", TMenu::Configuration, "", Admin},
        {Cmd::actShowTables, "Tables...", TMenu::Configuration, "", Admin},
        {Cmd::actTablesPlan, "Tables Plan...", TMenu::Configuration, "", Admin},
        {Cmd::actDiscounts, "Discounts...", TMenu::Configuration, "", Admin},
        {Cmd::actShowNPrinters, "Notification Printers...", TMenu::Configuration, "", Admin},
        {Cmd::actOrderTypes, "Order Types...", TMenu::Configuration, "", Admin},
        {Cmd::actOrderTags, "Order Tags...", TMenu::Configuration, "", Admin},
        {Cmd::actClientTypes, "Client Types...", TMenu::Configuration, "", Admin},
        {Cmd::actTemplates, "Templates...", TMenu::Configuration, "", Admin},
        {Cmd::actShowBillConf, "Bill Configuration...", TMenu::Configuration, "", Admin},
        {Cmd::actShowPaymentMethods, "Payment Methods...", TMenu::Configuration, "", Admin},
        {Cmd::actWorkstations, "Workstations...", TMenu::Configuration, "", Admin},
        {Cmd::actSalesLocations, "Sales Locations...", TMenu::Configuration, "", Admin},
        {Cmd::actStockLocations, "Stock Locations...", TMenu::Configuration, "", Always},
        {Cmd::mniService, "Service", TMenu::Configuration, "Ctrl+Alt+S", Never, true},
        {Cmd::mniService2, "Service2", TMenu::Configuration, "Ctrl+Alt+N", Never, true},
        {Cmd::mniSQLConsole, "SQL Console", TMenu::Configuration, "Ctrl+Alt+C", Never, true},
        // Help
        {Cmd::actContents, "Contents", TMenu::Help, "", Always},
        {Cmd::mniBackup, "Backup", TMenu::Help, "", Always},
        {Cmd::actAbout, "About...", TMenu::Help, "", Always},
    };
    return table;
}

// Linear search by exact name; returns the first match, or nullptr for an unknown name.
const TCommandDef* FindCommand(const QString& name) {
    for (const TCommandDef& d : CommandTable())
        if (name == QLatin1String(d.name)) return &d;
    return nullptr;
}

bool CommandVisible(const QString& name, const TCommandContext& c) {
    const TCommandDef* d = FindCommand(name);
    // An unknown name is not visible, and a hidden entry stays out of menus whatever its rule
    // says.
    return d && !d->hiddenEntry && d->visible(c);
}

bool MenuVisible(TMenu menu, const TCommandContext& c) {
    // No menu is shown before a login, whatever the other flags say.
    if (!c.loggedIn) return false;
    switch (menu) {
        case TMenu::Action:
        case TMenu::View:
        case TMenu::Help:
            // Under hideMainMenu only an administrator keeps these menus.
            return c.isAdmin || !c.hideMainMenu;
        case TMenu::Configuration:
        case TMenu::Toolbars:
            // Toolbars follows the Configuration rule, so a worker with permItems alone sees the
            // Configuration menu, though most of its entries are administrator-only.
            return c.isAdmin || c.Perm(permCreateWorkers) || c.Perm(permItems);
        case TMenu::Inventory:
            // Both inventory menus also need the inventory module to be in use.
            return (c.isAdmin || c.isInvClerk) && c.useInventoryModule;
        case TMenu::Purchasing:
            return (c.isAdmin || c.isPurchMan) && c.useInventoryModule;
    }
    // Reached only by an enum value outside the listed cases.
    return false;
}

QString MenuCaption(TMenu menu) {
    switch (menu) {
        case TMenu::Action:
            return QStringLiteral("Action");
        case TMenu::View:
            return QStringLiteral("View");
        case TMenu::Toolbars:
            return QStringLiteral("Toolbars");
        case TMenu::Inventory:
            return QStringLiteral("Inventory");
        case TMenu::Purchasing:
            return QStringLiteral("Purchasing");
        case TMenu::Configuration:
            return QStringLiteral("Configuration");
        case TMenu::Help:
            return QStringLiteral("Help");
    }
    // An out-of-range menu gets an empty caption.
    return {};
}

// For example, a non-admin cashier with permTransferOrder gets true for actTransferOrder through
// its key rule, although CommandVisible is false for it.
bool CommandKeyAllowed(const QString& name, const TCommandContext& c) {
    if (!c.loggedIn) return false;
    // The SQL console is checked before the Configuration rule, so a worker who sees that menu
    // without being an administrator still cannot open it.
    if (name == QLatin1String(Cmd::mniSQLConsole)) return c.isAdmin;
    if (name == QLatin1String(Cmd::mniService) || name == QLatin1String(Cmd::mniService2))
        return MenuVisible(TMenu::Configuration, c);
    const TCommandDef* d = FindCommand(name);
    if (!d) return false;
    // An entry without its own key rule falls back to its visibility alone.
    return d->visible(c) || (d->keyAllowed && d->keyAllowed(c));
}
