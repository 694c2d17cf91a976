#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "app/permissions.h"

// The main window's commands: name, caption, menu, key and the rule that tells whether the
// logged-in worker sees it. The window builds its menus and tool bar from this table and asks
// it again at every login (RefreshCommands).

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
};

const QList<TCommandDef>& CommandTable();
const TCommandDef* FindCommand(const QString& name);

// The rule of a command, and the rule of a whole menu.
bool CommandVisible(const QString& name, const TCommandContext& c);
bool MenuVisible(TMenu menu, const TCommandContext& c);
QString MenuCaption(TMenu menu);

// Whether the key of a command may run it for this worker. Keys run a command whenever it is
// enabled, also while it is hidden; the three service keys of the configuration ("Service",
// "Service2", "SQL Console") work only for a worker who could see the "Configuration" menu, and
// the SQL console only for administrators, since it runs any statement on the store's database.
bool CommandKeyAllowed(const QString& name, const TCommandContext& c);
