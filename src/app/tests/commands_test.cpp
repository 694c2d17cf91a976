/*
 * Checks which commands and menus a worker sees, using command contexts built by hand rather than
 * by a login. Worker makes a logged-in context from an admin flag, a list of permission indices
 * and the hide-main-menu flag. VisibleCommands keeps each table command whose own check and whose
 * menu's check both pass. The table test pairs each kind of worker with commands that must and
 * must not appear, and the other tests cover hidden main menus, keyboard keys and settings that
 * switch commands or menus off.
 */
#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/permissions.h"

namespace {
// Each index is set through operator[], so it must lie inside the list the default context already
// holds; unlisted indices keep what the default context holds.
TCommandContext Worker(bool admin, std::initializer_list<int> perms, bool hideMainMenu = false) {
    TCommandContext c;
    c.loggedIn = true;
    c.isAdmin = admin;
    for (int p : perms) c.perms[p] = true;
    c.hideMainMenu = hideMainMenu;
    return c;
}

// Replaces the whole permission list, so the context takes the caller's list length as well as its
// ticks.
TCommandContext WithPerms(const QList<bool>& perms) {
    TCommandContext c = Worker(false, {});
    c.perms = perms;
    return c;
}

// A command counts only when its menu is shown too, so with hideMainMenu set this list can miss a
// command that CommandVisible alone allows.
QStringList VisibleCommands(const TCommandContext& c) {
    QStringList out;
    for (const TCommandDef& d : CommandTable())
        if (CommandVisible(QString::fromLatin1(d.name), c) && MenuVisible(d.menu, c))
            out << QString::fromLatin1(d.name);
    return out;
}
}  // namespace

TEST(Commands, VisibilityPerKindOfWorker) {
    struct Case {
        const char* who;
        TCommandContext context;
        QStringList mustSee;
        QStringList mustNotSee;
        bool configuration;
    };
    // The admin row shows that the admin flag alone does not bring in order commands such as
    // actNewOrder, while perm 15 opens the Configuration menu without admin rights.
    const Case cases[] = {
        {"perm 11 only",
         Worker(false, {11}),
         {"actNewOrder", "actPrintBill", "actCloseOrder", "actGiftCards", "actLogOff"},
         {"actOrders", "actShowPropSettings", "actNewQuote", "actEndOfDay"},
         false},
        {"perms 11 and 12",
         Worker(false, {11, 12}),
         {"actNewOrder", "actOrders", "actPrintBill"},
         {"actQuotes", "actShowWorkers"},
         false},
        {"admin",
         Worker(true, {}),
         {"actShowPropSettings", "actPreferences", "actSecRoles", "actEndOfDay", "actReports",
          "actWorkstations", "actStockLocations", "actToolbarHeader"},
         {"actNewOrder", "actPrintNotifications", "actTransferOrder", "mniSQLConsole"},
         true},
        {"perm 15 (items)",
         Worker(false, {15}),
         {"actShowMenuItems", "actStockLocations"},
         {"actShowPropSettings", "actShowWorkers"},
         true},
        {"no role",
         Worker(false, {}),
         {"actLogOff", "mniExit", "actFullScreen"},
         {"actPrintBill"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        const QStringList seen = VisibleCommands(c.context);
        for (const QString& name : c.mustSee)
            EXPECT_TRUE(seen.contains(name)) << name.toStdString();
        for (const QString& name : c.mustNotSee)
            EXPECT_FALSE(seen.contains(name)) << name.toStdString();
        // Menus are checked apart because VisibleCommands reports only command names.
        EXPECT_EQ(MenuVisible(TMenu::Configuration, c.context), c.configuration);
    }
}

TEST(Commands, HideMainMenuHidesMenusButNotTheCommands) {
    const TCommandContext cashier = Worker(false, {11, 12}, true);
    EXPECT_FALSE(MenuVisible(TMenu::Action, cashier));
    EXPECT_FALSE(MenuVisible(TMenu::View, cashier));
    EXPECT_FALSE(MenuVisible(TMenu::Help, cashier));
    // The tool bar buttons of visible actions remain.
    EXPECT_TRUE(CommandVisible(QStringLiteral("actNewOrder"), cashier));
    // An administrator keeps the menus despite hideMainMenu, while a default context, with nobody
    // logged in, gets none.
    EXPECT_TRUE(MenuVisible(TMenu::Action, Worker(true, {}, true)));
    EXPECT_FALSE(MenuVisible(TMenu::Action, TCommandContext{}));  // nobody logged in
}

TEST(Commands, ServiceKeysNeedTheConfigurationMenuAndTheConsoleAnAdministrator) {
    // As the table test shows, perm 11 does not open the Configuration menu but perm 15 does, and
    // that menu decides these service keys.
    EXPECT_FALSE(CommandKeyAllowed(QStringLiteral("mniService"), Worker(false, {11})));
    EXPECT_TRUE(CommandKeyAllowed(QStringLiteral("mniService2"), Worker(false, {15})));
    // Even with perms 0 and 15, the console key is refused without the admin flag.
    EXPECT_FALSE(CommandKeyAllowed(QStringLiteral("mniSQLConsole"), Worker(false, {0, 15})));
    EXPECT_TRUE(CommandKeyAllowed(QStringLiteral("mniSQLConsole"), Worker(true, {})));
    // Other keys follow the command's rights, whether or not its menu is shown.
    EXPECT_FALSE(CommandKeyAllowed(QStringLiteral("actNewOrder"), Worker(false, {})));
    EXPECT_TRUE(CommandKeyAllowed(QStringLiteral("actNewOrder"), Worker(false, {11}, true)));
    EXPECT_TRUE(CommandKeyAllowed(QStringLiteral("mniExit"), Worker(false, {}, true)));
    // Transfer is never a menu entry; its key needs the role's right.
    EXPECT_FALSE(CommandKeyAllowed(QStringLiteral("actTransferOrder"), Worker(false, {11})));
    EXPECT_TRUE(CommandKeyAllowed(QStringLiteral("actTransferOrder"), Worker(false, {6})));
    EXPECT_FALSE(CommandKeyAllowed(QStringLiteral("mniExit"), TCommandContext{}));
}

TEST(Commands, GiftCardsFollowPrintBillAndTheSetting) {
    // Perm 11 gives print bill, so gift cards show by default and disappear once useGiftCards is
    // cleared.
    TCommandContext c = Worker(false, {11});
    EXPECT_TRUE(CommandVisible(QStringLiteral("actGiftCards"), c));
    c.useGiftCards = false;
    EXPECT_FALSE(CommandVisible(QStringLiteral("actGiftCards"), c));
    // An inventory clerk with no permissions still gets the Inventory menu, but only while
    // useInventoryModule stays set.
    TCommandContext clerk = Worker(false, {});
    clerk.isInvClerk = true;
    EXPECT_TRUE(MenuVisible(TMenu::Inventory, clerk));
    clerk.useInventoryModule = false;
    EXPECT_FALSE(MenuVisible(TMenu::Inventory, clerk));
}
