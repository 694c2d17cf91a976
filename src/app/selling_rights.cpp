/*
 * Maps the logged-in worker's flags and role permissions to the rights used by the order entry,
 * order transfer, gift cards and the orders list.
 */
#include "app/selling_rights.h"

TSellingRights SellingRightsOf(const TAppSession& s) {
    TSellingRights r;
    r.entry.isAdmin = s.isAdmin;
    r.entry.isCashier = s.isCashier;
    // "Only administrators" settings are applied by the order window on top of these.
    r.entry.canDeleteOrders = s.Can(permDeleteOrder);
    r.entry.canSplit = s.Can(permSplitOrder);
    r.entry.canChooseCommission = s.Can(permChooseCommission);
    r.entry.canReopen = s.Can(permOpenOrder);
    r.entry.canPrintClosedBills = s.Can(permPrintBillClosed);
    r.entry.canSeeDiscountField = s.Can(permDiscountField);
    r.canTransfer = s.Can(permTransferOrder);
    // Administrators may create gift cards even without the permission; the other rights here
    // follow the role alone.
    r.canCreateGiftCards = s.isAdmin || s.Can(permNewGiftCard);
    r.ordersList.workerId = s.workerId;
    r.ordersList.isAdmin = s.isAdmin;
    r.ordersList.canDeleteOrders = s.Can(permDeleteOrder);
    r.ordersList.canRefundOrders = s.Can(permRefundOrder);
    r.ordersList.canTransferToWorker = s.Can(permTransferToWorker);
    return r;
}
