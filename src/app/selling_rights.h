#pragma once

#include "app/app_session.h"
#include "orders/order_entry.h"
#include "orders/orders_list.h"

// What the logged-in worker may do while selling, from the role's permissions. The order window,
// the orders list and the main window's selling commands check these where the command runs,
// so a key that reaches a hidden command is refused as the button would be.
struct TSellingRights {
    TOrderEntryRights entry;
    bool canTransfer = false;
    bool canCreateGiftCards = false;
    TOrdersListUser ordersList;
};

TSellingRights SellingRightsOf(const TAppSession& session);
