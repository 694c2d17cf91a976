/*
 * Checks SellingRightsOf, which turns a session's worker id, administrator and cashier flags and
 * permission vector into TSellingRights, with its order-entry rights and its orders-list user.
 * Each case starts from a default TAppSession and changes only the fields it is about.
 */
#include <gtest/gtest.h>

#include "app/selling_rights.h"

namespace {

// Each permission opens exactly its own command; the administrator flag alone opens none of the
// role's rights (an administrator works under a role, and "only administrators" settings are
// applied by the windows on top).
TEST(SellingRights, EachPermissionGrantsItsOwnRight) {
    // Each pointer to member names the flag one permission should set at that level, or is nullptr
    // when the permission sets nothing there; permDeleteOrder sets both the entry flag and the
    // orders-list flag.
    struct Case {
        TPermission perm;
        bool TSellingRights::*top;
        bool TOrderEntryRights::*entry;
        bool TOrdersListUser::*list;
    };
    const Case cases[] = {
        {permDeleteOrder, nullptr, &TOrderEntryRights::canDeleteOrders,
         &TOrdersListUser::canDeleteOrders},
        {permSplitOrder, nullptr, &TOrderEntryRights::canSplit, nullptr},
        {permChooseCommission, nullptr, &TOrderEntryRights::canChooseCommission, nullptr},
        {permOpenOrder, nullptr, &TOrderEntryRights::canReopen, nullptr},
        {permPrintBillClosed, nullptr, &TOrderEntryRights::canPrintClosedBills, nullptr},
        {permDiscountField, nullptr, &TOrderEntryRights::canSeeDiscountField, nullptr},
        {permTransferOrder, &TSellingRights::canTransfer, nullptr, nullptr},
        {permNewGiftCard, &TSellingRights::canCreateGiftCards, nullptr, nullptr},
    };
    // Counts the eight covered flags; with one permission on, the count must be 1, so no other
    // covered right comes along. The ordersList flags are not counted here, only checked through
    // list.
    const auto granted = [](const TSellingRights& r) {
        int n = 0;
        for (bool b : {r.entry.canDeleteOrders, r.entry.canSplit, r.entry.canChooseCommission,
                       r.entry.canReopen, r.entry.canPrintClosedBills, r.entry.canSeeDiscountField,
                       r.canTransfer, r.canCreateGiftCards})
            n += b;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.perm));
        TAppSession s;
        s.workerId = 5;
        const TSellingRights none = SellingRightsOf(s);
        EXPECT_EQ(granted(none), 0);
        s.permissions[c.perm] = true;
        const TSellingRights r = SellingRightsOf(s);
        EXPECT_EQ(granted(r), 1);
        if (c.top) EXPECT_TRUE(r.*c.top);
        if (c.entry) EXPECT_TRUE(r.entry.*c.entry);
        if (c.list) EXPECT_TRUE(r.ordersList.*c.list);
    }
}

// The administrator and cashier flags and the worker id are copied into entry and ordersList,
// while role rights such as deleting and reopening orders stay off; gift cards are granted by the
// administrator flag alone.
TEST(SellingRights, AdministratorFlagAndWorker) {
    TAppSession s;
    s.workerId = 9;
    s.isAdmin = true;
    s.isCashier = true;
    const TSellingRights r = SellingRightsOf(s);
    EXPECT_FALSE(r.entry.canDeleteOrders);
    EXPECT_FALSE(r.entry.canReopen);
    EXPECT_TRUE(r.entry.isAdmin);
    EXPECT_TRUE(r.entry.isCashier);
    EXPECT_TRUE(r.canCreateGiftCards);  // gift cards: administrators, or the role's right
    EXPECT_EQ(r.ordersList.workerId, 9);
    EXPECT_TRUE(r.ordersList.isAdmin);
}

}  // namespace
