#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "app/permissions.h"

// The main window's commands: name, caption, menu, key and the rule that tells whether the
// logged-in worker sees it. The window builds its menus and tool bar from this table and asks
// it again at every login (RefreshCommands).

// The names of the commands, one constant each, shared by the table and the modules that bind
// handlers to them: a misspelt name does not compile.
namespace Cmd {
inline constexpr char actNewOrder[] = "actNewOrder";
inline constexpr char actNewQuote[] = "actNewQuote";
inline constexpr char actPrintNotifications[] = "actPrintNotifications";
inline constexpr char actPrintBill[] = "actPrintBill";
inline constexpr char actCloseOrder[] = "actCloseOrder";
inline constexpr char actSplitOrder[] = "actSplitOrder";
inline constexpr char actTransferOrder[] = "actTransferOrder";
inline constexpr char actLogOff[] = "actLogOff";
inline constexpr char actEnterBeginCash[] = "actEnterBeginCash";
inline constexpr char actReconcile[] = "actReconcile";
inline constexpr char actEndOfDay[] = "actEndOfDay";
inline constexpr char actFiscalXReport[] = "actFiscalXReport";
inline constexpr char actFiscalZReport[] = "actFiscalZReport";
inline constexpr char mniExit[] = "mniExit";
inline constexpr char actQuotes[] = "actQuotes";
inline constexpr char actOrders[] = "actOrders";
inline constexpr char actClients[] = "actClients";
inline constexpr char actGiftCards[] = "actGiftCards";
inline constexpr char actShifts[] = "actShifts";
inline constexpr char actReports[] = "actReports";
inline constexpr char actNotes[] = "actNotes";
inline constexpr char actTasks[] = "actTasks";
inline constexpr char actEmailSender[] = "actEmailSender";
inline constexpr char mniStoreSync[] = "mniStoreSync";
inline constexpr char actFullScreen[] = "actFullScreen";
inline constexpr char actToolbarStandard[] = "actToolbarStandard";
inline constexpr char actToolbarHeader[] = "actToolbarHeader";
inline constexpr char actToolbarStatus[] = "actToolbarStatus";
inline constexpr char actPhysicalInventory[] = "actPhysicalInventory";
inline constexpr char actInvCats[] = "actInvCats";
inline constexpr char actInvUnits[] = "actInvUnits";
inline constexpr char actPOrders[] = "actPOrders";
inline constexpr char actRecVouchers[] = "actRecVouchers";
inline constexpr char actRetVouchers[] = "actRetVouchers";
inline constexpr char actVendors[] = "actVendors";
inline constexpr char actShowPropSettings[] = "actShowPropSettings";
inline constexpr char actPreferences[] = "actPreferences";
inline constexpr char actShowWorkers[] = "actShowWorkers";
inline constexpr char actSecRoles[] = "actSecRoles";
inline constexpr char actShowMenuItems[] = "actShowMenuItems";
inline constexpr char actShowMenuItemCats[] = "actShowMenuItemCats";
inline constexpr char actMenuItemModifiers[] = "actMenuItemModifiers";
inline constexpr char actShowTables[] = "actShowTables";
inline constexpr char actTablesPlan[] = "actTablesPlan";
inline constexpr char actDiscounts[] = "actDiscounts";
inline constexpr char actShowNPrinters[] = "actShowNPrinters";
inline constexpr char actOrderTypes[] = "actOrderTypes";
inline constexpr char actOrderTags[] = "actOrderTags";
inline constexpr char actClientTypes[] = "actClientTypes";
inline constexpr char actTemplates[] = "actTemplates";
inline constexpr char actShowBillConf[] = "actShowBillConf";
inline constexpr char actShowPaymentMethods[] = "actShowPaymentMethods";
inline constexpr char actWorkstations[] = "actWorkstations";
inline constexpr char actSalesLocations[] = "actSalesLocations";
inline constexpr char actStockLocations[] = "actStockLocations";
inline constexpr char mniService[] = "mniService";
inline constexpr char mniService2[] = "mniService2";
inline constexpr char mniSQLConsole[] = "mniSQLConsole";
inline constexpr char actContents[] = "actContents";
inline constexpr char mniBackup[] = "mniBackup";
inline constexpr char actAbout[] = "actAbout";
}  // namespace Cmd

// What the visibility rules look at.
struct TCommandContext {
    bool loggedIn = false;
    bool isAdmin = false;
    bool isCashier = false;
    bool isInvClerk = false;
    bool isPurchMan = false;
    QList<bool> perms = QList<bool>(kPermissionCount, false);
    bool hideMainMenu = false;
    bool useGiftCards = true;
    bool useInventoryModule = true;
    bool fiscalPrinter = false;  // the bill printer is a fiscal printer

    bool Perm(TPermission n) const { return n >= 0 && n < perms.size() && perms[n]; }
};

enum class TMenu { Action, View, Toolbars, Inventory, Purchasing, Configuration, Help };

struct TCommandDef {
    const char* name;     // "actNewOrder"; entries without an action of their own: "mniExit"
    const char* caption;  // "New Order"
    TMenu menu;
    const char* key;  // "Ins", "Ctrl+Alt+S"; empty for none
    // Whether the worker sees the entry (in its menu and on the tool bar).
    std::function<bool(const TCommandContext&)> visible;
    bool hiddenEntry = false;  // reached by its key alone
    // Whether the worker may run it from its key, when that differs from the entry's rule (a
    // command never shown in a menu whose key still works for the right role).
    std::function<bool(const TCommandContext&)> keyAllowed = {};
};

const QList<TCommandDef>& CommandTable();
const TCommandDef* FindCommand(const QString& name);

// The rule of a command, and the rule of a whole menu.
bool CommandVisible(const QString& name, const TCommandContext& c);
bool MenuVisible(TMenu menu, const TCommandContext& c);
QString MenuCaption(TMenu menu);

// Whether the key of a command may run it for this worker. Keys follow the command's rights, not
// whether its menu is shown (a worker under "HideMainMenu" keeps them): a command runs from its
// key when its rule lets the worker see it, or when its own key rule allows it. The three service
// keys of the configuration ("Service", "Service2", "SQL Console") work only for a worker who
// could see the "Configuration" menu, and the SQL console only for administrators, since it runs
// any statement on the store's database.
bool CommandKeyAllowed(const QString& name, const TCommandContext& c);
