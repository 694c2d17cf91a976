#include "app/commands.h"

namespace {
using C = const TCommandContext&;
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
std::function<bool(C)> Perm(TPermission n) {
    return [n](C c) { return c.Perm(n); };
}
std::function<bool(C)> AdminOrPerm(TPermission n) {
    return [n](C c) { return c.isAdmin || c.Perm(n); };
}
}  // namespace

const QList<TCommandDef>& CommandTable() {
    static const QList<TCommandDef> table = {
        // Action
        {"actNewOrder", "New Order", TMenu::Action, "Ins", Perm(permNewOrder)},
        {"actNewQuote", "New Quote", TMenu::Action, "", Perm(permNewQuote)},
        {"actPrintNotifications", "Print Notifications", TMenu::Action, "F7", Never, false, Always},
        {"actPrintBill", "Print Bill", TMenu::Action, "F8", PrintBill},
        {"actCloseOrder", "Close Order", TMenu::Action, "F9", PrintBill},
        {"actSplitOrder", "Split Order", TMenu::Action, "F5", Perm(permSplitOrder)},
        {"actTransferOrder", "Transfer Order", TMenu::Action, "F4", Never, false,
         Perm(permTransferOrder)},
        {"actLogOff", "Log Off", TMenu::Action, "F10", Always},
        {"actEnterBeginCash", "Enter Begin Cash", TMenu::Action, "", AdminOrCashier},
        {"actReconcile", "Reconcile Cash Drawer", TMenu::Action, "", AdminOrCashier},
        {"actEndOfDay", "End of Day", TMenu::Action, "", AdminOrCashier},
        {"actFiscalXReport", "Fiscal X Report", TMenu::Action, "",
         [](C c) { return c.fiscalPrinter && AdminOrCashier(c); }},
        {"actFiscalZReport", "Fiscal Z Report", TMenu::Action, "",
         [](C c) { return c.fiscalPrinter && AdminOrCashier(c); }},
        {"mniExit", "Exit", TMenu::Action, "Ctrl+Q", Always},
        // View
        {"actQuotes", "Quotes...", TMenu::View, "", Perm(permQuotes)},
        {"actOrders", "Orders...", TMenu::View, "", Perm(permOrders)},
        {"actClients", "Clients...", TMenu::View, "", Perm(permClients)},
        {"actGiftCards", "Gift Cards...", TMenu::View, "",
         [](C c) { return c.useGiftCards && PrintBill(c); }},
        {"actShifts", "Shifts...", TMenu::View, "", Perm(permShifts)},
        {"actReports", "Reports...", TMenu::View, "", AdminOrPerm(permViewReports)},
        {"actNotes", "Notes...", TMenu::View, "", Perm(permNotes)},
        {"actTasks", "Tasks...", TMenu::View, "", Perm(permTasks)},
        {"actEmailSender", "Email Sender...", TMenu::View, "", Admin},
        {"mniStoreSync", "StoreSync...", TMenu::View, "", Admin},
        {"actFullScreen", "Full Screen", TMenu::View, "F11", Always},
        // View, Toolbars: shown with the "Configuration" menu.
        {"actToolbarStandard", "Standard", TMenu::Toolbars, "", Always},
        {"actToolbarHeader", "Header", TMenu::Toolbars, "", Always},
        {"actToolbarStatus", "Status", TMenu::Toolbars, "", Always},
        // Inventory
        {"actPhysicalInventory", "Physical Inventory...", TMenu::Inventory, "", Always},
        {"actInvCats", "Inventory Categories...", TMenu::Inventory, "", Always},
        {"actInvUnits", "Inventory Units...", TMenu::Inventory, "", Always},
        // Purchasing
        {"actPOrders", "Purchase Orders...", TMenu::Purchasing, "", Always},
        {"actRecVouchers", "Receive Vouchers...", TMenu::Purchasing, "", Always},
        {"actRetVouchers", "Return Vouchers...", TMenu::Purchasing, "", Always},
        {"actVendors", "Vendors...", TMenu::Purchasing, "", Always},
        // Configuration
        {"actShowPropSettings", "Property Settings...", TMenu::Configuration, "", Admin},
        {"actPreferences", "Preferences...", TMenu::Configuration, "", Admin},
        {"actShowWorkers", "Workers...", TMenu::Configuration, "", AdminOrPerm(permCreateWorkers)},
        {"actSecRoles", "Security Roles...", TMenu::Configuration, "", Admin},
        {"actShowMenuItems", "Menu Items...", TMenu::Configuration, "", AdminOrPerm(permItems)},
        {"actShowMenuItemCats", "Menu Item Categories...", TMenu::Configuration, "", Admin},
        {"actMenuItemModifiers", "Menu Item Modifiers...", TMenu::Configuration, "", Admin},
        {"actShowTables", "Tables...", TMenu::Configuration, "", Admin},
        {"actTablesPlan", "Tables Plan...", TMenu::Configuration, "", Admin},
        {"actDiscounts", "Discounts...", TMenu::Configuration, "", Admin},
        {"actShowNPrinters", "Notification Printers...", TMenu::Configuration, "", Admin},
        {"actOrderTypes", "Order Types...", TMenu::Configuration, "", Admin},
        {"actOrderTags", "Order Tags...", TMenu::Configuration, "", Admin},
        {"actClientTypes", "Client Types...", TMenu::Configuration, "", Admin},
        {"actTemplates", "Templates...", TMenu::Configuration, "", Admin},
        {"actShowBillConf", "Bill Configuration...", TMenu::Configuration, "", Admin},
        {"actShowPaymentMethods", "Payment Methods...", TMenu::Configuration, "", Admin},
        {"actWorkstations", "Workstations...", TMenu::Configuration, "", Admin},
        {"actSalesLocations", "Sales Locations...", TMenu::Configuration, "", Admin},
        {"actStockLocations", "Stock Locations...", TMenu::Configuration, "", Always},
        {"mniService", "Service", TMenu::Configuration, "Ctrl+Alt+S", Never, true},
        {"mniService2", "Service2", TMenu::Configuration, "Ctrl+Alt+N", Never, true},
        {"mniSQLConsole", "SQL Console", TMenu::Configuration, "Ctrl+Alt+C", Never, true},
        // Help
        {"actContents", "Contents", TMenu::Help, "", Always},
        {"mniBackup", "Backup", TMenu::Help, "", Always},
        {"actAbout", "About...", TMenu::Help, "", Always},
    };
    return table;
}

const TCommandDef* FindCommand(const QString& name) {
    for (const TCommandDef& d : CommandTable())
        if (name == QLatin1String(d.name)) return &d;
    return nullptr;
}

bool CommandVisible(const QString& name, const TCommandContext& c) {
    const TCommandDef* d = FindCommand(name);
    return d && !d->hiddenEntry && d->visible(c);
}

bool MenuVisible(TMenu menu, const TCommandContext& c) {
    if (!c.loggedIn) return false;
    switch (menu) {
        case TMenu::Action:
        case TMenu::View:
        case TMenu::Help:
            return c.isAdmin || !c.hideMainMenu;
        case TMenu::Configuration:
        case TMenu::Toolbars:
            return c.isAdmin || c.Perm(permCreateWorkers) || c.Perm(permItems);
        case TMenu::Inventory:
            return (c.isAdmin || c.isInvClerk) && c.useInventoryModule;
        case TMenu::Purchasing:
            return (c.isAdmin || c.isPurchMan) && c.useInventoryModule;
    }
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
    return {};
}

bool CommandKeyAllowed(const QString& name, const TCommandContext& c) {
    if (!c.loggedIn) return false;
    if (name == u"mniSQLConsole") return c.isAdmin;
    if (name == u"mniService" || name == u"mniService2")
        return MenuVisible(TMenu::Configuration, c);
    const TCommandDef* d = FindCommand(name);
    if (!d) return false;
    return d->visible(c) || (d->keyAllowed && d->keyAllowed(c));
}
