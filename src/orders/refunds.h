#pragma once

// Work on whole orders from the orders list: refunding an order or one line, giving a worker's
// open orders to another worker and deleting the z-closed orders of a period.
//
// A refund is linked to what it refunds: its lines carry refundorderid (the refunded order)
// and refundmenuitemid (the refunded line), and a refund order's refno is the refunded order's
// invno. An order is refunded at most once in all (a whole-order refund is refused once any of
// its lines was refunded), a line at most up to the quantity sold, and a refund is never
// refunded. Each refund runs in one transaction that first re-reads the refunded order under a
// row lock, so two workstations refunding the same order at once never both succeed.

#include <QDate>
#include <QLocale>
#include <QString>

#include "data/fb_database.h"
#include "orders/order_store.h"

enum class TRefundOutcome {
    Done,
    NotFound,         // no such order or line
    NotClosed,        // only closed, reconciled or z-closed sales orders are refunded
    AlreadyRefunded,  // the order (or some of its lines) was refunded before
    IsRefund,         // the order is itself a refund
    NoLines           // nothing to refund
};

struct TRefundResult {
    TRefundOutcome outcome = TRefundOutcome::NotFound;
    int refundOrderId = 0;
    bool Ok() const { return outcome == TRefundOutcome::Done; }
};

// The text shown to the worker for a refusal (empty for Done).
QString RefundOutcomeText(TRefundOutcome outcome);

// Refund Order: a new open sales order (through the store, for the logged-in worker) with the
// refunded order's header, every line and modifier at the negated price with the same quantity
// and cost, lines in status 4 linked to the lines they refund; a currency discount is negated
// with them. The refund names the refunded order (SOrder.refundorderid) and takes its figures
// (subtotal, discount, taxes with their rates, tips, total, points) negated: what was paid is
// given back whatever the settings are now, and the totals keep those figures while the
// refund's lines are still the refunded order's. Database errors reach the caller; then
// nothing was made.
TRefundResult RefundWholeOrder(TFbConnection& co, TOrderStore& store, int orderId);

// Refund Item on a line of an open order: the line becomes a refund of refundedLineId (a line
// of a closed sales order that is no refund) for the quantity and the unit price typed, both
// read in the worker's locale; the price is stored negative. The quantity is limited to what the
// refunded line sold less what other lines refunded of it already.
struct TRefundLineInput {
    int menuItemId = 0;
    int refundedLineId = 0;
    QString qtyText;
    QString priceText;
    QString reason;
    QLocale locale;
};

struct TRefundLineResult {
    bool ok = false;
    QString error;  // why nothing was changed, for the worker
};

TRefundLineResult RefundLine(TFbConnection& co, IOrderTotalsUpdater* totals,
                             const TRefundLineInput& input);

// A line of a closed order offered as the refunded line, with what can still be refunded.
struct TRefundableLine {
    int menuItemId = 0;
    int itemId = 0;
    QString name;
    double price = 0;
    double qty = 0;       // sold
    double refunded = 0;  // refunded by other lines already
};

// The lines of the sales order numbered orderNo whose item is itemId (0: any) and that still
// have something to refund; empty when that order is not closed or is a refund itself.
// exceptLine: a refund line whose own quantity is not counted as refunded.
QList<TRefundableLine> RefundableLines(TFbConnection& co, int orderNo, int itemId,
                                       int exceptLine = 0);

// Transfer to Worker: every open sales order of fromWorkerId goes to toWorkerId, in one
// statement. Returns how many orders moved.
int TransferOpenOrders(TFbConnection& co, int fromWorkerId, int toWorkerId);

// The z-closed sales orders closed on the days from..to (both included: closing times from
// "from" 00:00 up to but not including the day after "to" 00:00). Orders of any other status are
// never among them.
QList<int> ZClosedOrdersOfPeriod(TFbConnection& co, const QDate& from, const QDate& to);
