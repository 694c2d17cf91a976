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
