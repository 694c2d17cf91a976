/*
 * Refunds closed sales orders, either whole or line by line, moves open orders between workers,
 * and lists the z-closed orders of a period. RefundWholeOrder and RefundLine each work inside one
 * transaction. Each first re-reads the refunded order with LockOrder, so the checks and the writes
 * see the order as it stands while no other workstation holds its row. A refund is marked only
 * through its lines: refundorderid and refundmenuitemid point back at the refunded order and line,
 * and status 4 is set on refund lines. IsRefundOrder and the quantity sums all read those columns.
 */
#include "orders/refunds.h"

#include <cmath>

#include "core/messages.h"
#include "data/db_transaction.h"

namespace {

// One line is enough to make an order a refund: a line that points at a refunded order, or a line
// with status 4.
bool IsRefundOrder(TFbConnection& co, int orderId) {
    TQuery q(co,
             "select first 1 menuitemid from MenuItem where orderid=:orderid and "
             "(refundorderid is not null or status=4)");
    q.Param("orderid", orderId).Open();
    return !q.IsEmpty();
}

// The refunded order re-read under a row lock: its status and kind, as the transaction sees
// them once no other workstation holds the row.
struct TLockedOrder {
    bool found = false;
    int status = 0;
    int orderType = 0;
};

// The "with lock" read holds the row until the caller's transaction ends, so a second refund of
// the same order waits here. When the row is gone, found stays false and the other fields keep
// their defaults.
TLockedOrder LockOrder(TFbConnection& co, int orderId) {
    TQuery q(co, "select status, ordertype from SOrder where orderid=:orderid with lock");
    q.Param("orderid", orderId).Open();
    TLockedOrder o;
    if (q.IsEmpty()) return o;
    o.found = true;
    o.status = q.FieldByName("status").AsInteger();
    o.orderType = q.FieldByName("ordertype").AsInteger();
    return o;
}

// Only sales orders whose status lies in the range osClosed through osZClosed, both included,
// pass; open orders and quotes fail.
bool Refundable(const TLockedOrder& o) {
    return o.orderType == otSalesOrder && o.status >= osClosed && o.status <= osZClosed;
}

}  // namespace

// Done gives an empty text; the return after the switch covers values outside the enum.
QString RefundOutcomeText(TRefundOutcome outcome) {
    switch (outcome) {
        case TRefundOutcome::Done:
            return {};
        case TRefundOutcome::NotFound:
            return QStringLiteral("This order no longer exists.");
        case TRefundOutcome::NotClosed:
            return QStringLiteral("Only closed orders can be refunded.");
        case TRefundOutcome::AlreadyRefunded:
            return QStringLiteral("This order has already been refunded.");
        case TRefundOutcome::IsRefund:
            return QStringLiteral("This order is a refund and cannot be refunded.");
        case TRefundOutcome::NoLines:
            return QStringLiteral("This order has no items to refund.");
    }
    return {};
}

// The checks run in this order: the order exists, it is refundable, it is not itself a refund, no
// line anywhere refunds it yet, and it has lines. Because the "already refunded" test looks for
// any line with refundorderid set to this order, an earlier partial refund made through RefundLine
// also blocks a whole refund.
TRefundResult RefundWholeOrder(TFbConnection& co, TOrderStore& store, int orderId) {
    return InTransaction(co, [&]() -> TRefundResult {
        const TLockedOrder locked = LockOrder(co, orderId);
        if (!locked.found) return {TRefundOutcome::NotFound};
        if (!Refundable(locked)) return {TRefundOutcome::NotClosed};
        if (IsRefundOrder(co, orderId)) return {TRefundOutcome::IsRefund};
        {
            TQuery done(co,
                        "select first 1 menuitemid from MenuItem where "
                        "refundorderid=:orderid");
            done.Param("orderid", orderId).Open();
            if (!done.IsEmpty()) return {TRefundOutcome::AlreadyRefunded};
        }
        {
            // Its refund lines are what marks an order refunded: an order without lines
            // has nothing to refund and could be "refunded" again and again.
            TQuery any(co, "select first 1 menuitemid from MenuItem where orderid=:orderid");
            any.Param("orderid", orderId).Open();
            if (any.IsEmpty()) return {TRefundOutcome::NoLines};
        }
        TQuery o(co, "select * from SOrder where orderid=:orderid");
        o.Param("orderid", orderId).Open();
        const int discType = o.FieldByName("disctypeid").AsInteger();
        // A currency discount is an amount off the order: on negated lines it is the
        // negated amount. A percent applies to the negated lines as it stands.
        QVariant discount = o.FieldByName("discount").Value();
        // For example, a currency discount of 5 becomes -5 on the refund, while a percent discount
        // of 10 stays 10.
        if (discType == 1 && !discount.isNull()) discount = -discount.toDouble();

        // The new order's header is filled in by the two updates below, using the key that
        // MakeNewOrder returns.
        const int refund = store.MakeNewOrder(otSalesOrder);
        TQuery h(co,
                 "update sorder set tableid=:tableid, persons=:persons, "
                 "partscount=:partscount, istaxfree=:istaxfree, chit=:chit, "
                 "orderdiscid=:orderdiscid, disctypeid=:disctypeid, discount=:discount, "
                 "disc_perc=:disc_perc, ordertypeid=:ordertypeid, "
                 "clienttypeid=:clienttypeid, clienttypeno=:clienttypeno, "
                 "clientid=:clientid, refno=:refno, refundorderid=:refundorderid where "
                 "orderid=:orderid");
        for (const char* f :
             {"tableid", "persons", "partscount", "istaxfree", "chit", "orderdiscid", "disctypeid",
              "disc_perc", "ordertypeid", "clienttypeid", "clienttypeno", "clientid"})
            h.Param(f, o.FieldByName(f).Value());
        // refno carries the refunded order's invno, and refundorderid links the new header back to
        // the refunded order.
        h.Param("discount", discount)
            .Param("refno", o.FieldByName("invno").Value())
            .Param("refundorderid", orderId)
            .Param("orderid", refund)
            .ExecSQL();
        // What was paid is given back: the refunded order's figures, negated, whatever the
        // tax rates, limits and tips are now (the totals keep them while the refund's lines
        // are the refunded order's).
        TQuery figures(co,
                       "update SOrder set subtotal=:subtotal, tax=:tax, tax2=:tax2, tax3=:tax3, "
                       "tax4=:tax4, tax_perc=:tax_perc, tax_perc2=:tax_perc2, "
                       "tax_perc3=:tax_perc3, tax_perc4=:tax_perc4, taxabletotal=:taxabletotal, "
                       "taxabletotal2=:taxabletotal2, taxabletotal3=:taxabletotal3, "
                       "taxabletotal4=:taxabletotal4, tips=:tips, tips_perc=:tips_perc, "
                       "total=:total, points=:points where orderid=:orderid");
        // Amounts are negated one by one; for example, a total of 12.50 is written as -12.50.
        for (const char* f : {"subtotal", "tax", "tax2", "tax3", "tax4", "taxabletotal",
                              "taxabletotal2", "taxabletotal3", "taxabletotal4", "tips", "total"})
            figures.Param(f, -o.FieldByName(f).AsFloat());
        // Rates are copied through Value, so they keep their sign and any nulls.
        for (const char* f : {"tax_perc", "tax_perc2", "tax_perc3", "tax_perc4", "tips_perc"})
            figures.Param(f, o.FieldByName(f).Value());
        figures.Param("points", -o.FieldByName("points").AsInteger())
            .Param("orderid", refund)
            .ExecSQL();

        // The lines are read in key order, so the refund's lines are inserted in the same order as
        // the lines they refund.
        TQuery lines(co, "select * from menuitem where orderid=:orderid order by menuitemid + 0");
        lines.Param("orderid", orderId).Open();
        TQuery ins(co,
                   "insert into menuitem (orderid, itemid, price, qty, cost, refundorderid, "
                   "refundmenuitemid, status) values (:orderid, :itemid, :price, :qty, :cost, "
                   ":refundorderid, :refundmenuitemid, :status) returning menuitemid");
        // A line's modifiers, negated, in one statement (as CopyOrder copies them).
        TQuery mods(co,
                    "insert into menumod (menuitemid, modifierid, price, qty, cost) select "
                    ":newline, modifierid, -coalesce(price, 0), qty, cost from menumod where "
                    "menuitemid=:menuitemid order by menumodid + 0");
        // Each copy keeps the quantity and negates only the price. refundmenuitemid ties the copy
        // to its source line, which is what RefundableLines and RefundLine sum when they count
        // what has already been refunded.
        for (lines.First(); !lines.Eof(); lines.Next()) {
            const int line = lines.FieldByName("menuitemid").AsInteger();
            ins.Param("orderid", refund)
                .Param("itemid", lines.FieldByName("itemid").Value())
                .Param("price", -lines.FieldByName("price").AsFloat())
                .Param("qty", lines.FieldByName("qty").Value())
                .Param("cost", lines.FieldByName("cost").Value())
                .Param("refundorderid", orderId)
                .Param("refundmenuitemid", line)
                .Param("status", static_cast<int>(lsRefund))
                .ExecSQL();
            // The key from the insert's returning clause is the line the negated modifiers are
            // attached to.
            mods.Param("newline", ins.FieldByName("menuitemid").AsInteger())
                .Param("menuitemid", line)
                .ExecSQL();
        }
        // When the store has no totals updater, no recalculation runs and the figures written
        // above stand as they are.
        if (IOrderTotalsUpdater* totals = store.Totals()) totals->Recalculate(refund);
        return {TRefundOutcome::Done, refund};
    });
}

// When several sales orders share the number, the one with the highest key is taken. The result is
// empty when that order is not closed through z-closed or is a refund. itemId 0 accepts every
// item. exceptLine leaves one refund line out of the sums, so a line being edited does not count
// against itself. For example, a line with qty 3 that other lines refund 2 of is listed with 1
// left; with 3 refunded it is dropped.
QList<TRefundableLine> RefundableLines(TFbConnection& co, int orderNo, int itemId, int exceptLine) {
    QList<TRefundableLine> out;
    return InReadTransaction(co, [&] {
        out.clear();
        TQuery o(co,
                 "select orderid, status from SOrder where orderno=:orderno and ordertype=1 "
                 "order by orderid desc");
        o.Param("orderno", orderNo).Open();
        if (o.IsEmpty()) return out;
        const int orderId = o.FieldByName("orderid").AsInteger();
        const int status = o.FieldByName("status").AsInteger();
        if (status < osClosed || status > osZClosed || IsRefundOrder(co, orderId)) return out;
        TQuery q(co,
                 "select MenuItem.menuitemid, MenuItem.itemid, Item.name, MenuItem.price, "
                 "MenuItem.qty, (select coalesce(sum(r.qty), 0) from MenuItem r where "
                 "r.refundmenuitemid=MenuItem.menuitemid and r.menuitemid<>:except) as refunded "
                 "from MenuItem join Item on Item.itemid=MenuItem.itemid where "
                 "MenuItem.orderid=:orderid order by MenuItem.menuitemid + 0");
        q.Param("orderid", orderId).Param("except", exceptLine).Open();
        for (q.First(); !q.Eof(); q.Next()) {
            TRefundableLine l;
            l.menuItemId = q.FieldByName("menuitemid").AsInteger();
            l.itemId = q.FieldByName("itemid").AsInteger();
            l.name = q.FieldByName("name").AsString();
            l.price = q.FieldByName("price").AsFloat();
            l.qty = q.FieldByName("qty").AsFloat();
            l.refunded = q.FieldByName("refunded").AsFloat();
            // The 1e-9 margin drops lines whose remainder is only a rounding residue.
            if ((itemId == 0 || l.itemId == itemId) && l.qty - l.refunded > 1e-9) out.append(l);
        }
        return out;
    });
}

// The texts are parsed with the caller's locale and checked before any transaction starts. The
// refund line must belong to an open order and may only refund a line of another order that has
// the same item. Once it is updated, its status 4 makes its own order count as a refund, so that
// order can no longer be refunded itself.
TRefundLineResult RefundLine(TFbConnection& co, IOrderTotalsUpdater* totals,
                             const TRefundLineInput& in) {
    auto fail = [](const QString& e) { return TRefundLineResult{false, e}; };
    bool okQty = false, okPrice = false;
    const double qty = in.locale.toDouble(in.qtyText.trimmed(), &okQty);
    const double price = in.locale.toDouble(in.priceText.trimmed(), &okPrice);
    if (!okQty || !std::isfinite(qty) || qty <= 0)
        return fail(QStringLiteral("The quantity must be a number above 0."));
    if (!okPrice || !std::isfinite(price) || price < 0)
        return fail(QStringLiteral("The price must be a number, 0 or more."));
    if (in.refundedLineId == 0) return fail(QStringLiteral("Choose the line being refunded."));

    return InTransaction(co, [&]() -> TRefundLineResult {
        TQuery own(co,
                   "select MenuItem.orderid, MenuItem.itemid, SOrder.status from MenuItem join "
                   "SOrder on SOrder.orderid=MenuItem.orderid where MenuItem.menuitemid=:id");
        own.Param("id", in.menuItemId).Open();
        if (own.IsEmpty()) return fail(QStringLiteral("This line no longer exists."));
        // Message 639 is used when the refund line's own order is no longer open.
        if (own.FieldByName("status").AsInteger() != osOpen)
            return fail(LookupMessage(
                639, QStringLiteral("This order has already been closed on another workstation.")));
        const int ownOrder = own.FieldByName("orderid").AsInteger();

        TQuery ref(co, "select orderid, itemid, qty from MenuItem where menuitemid=:id");
        ref.Param("id", in.refundedLineId).Open();
        if (ref.IsEmpty()) return fail(QStringLiteral("The refunded line no longer exists."));
        const int refundedOrder = ref.FieldByName("orderid").AsInteger();
        if (refundedOrder == ownOrder)
            return fail(QStringLiteral("A line cannot refund a line of its own order."));
        if (ref.FieldByName("itemid").AsInteger() != own.FieldByName("itemid").AsInteger())
            return fail(QStringLiteral("The refunded line is of another item."));
        // The refunded order's row lock keeps two refunds of its lines apart.
        const TLockedOrder locked = LockOrder(co, refundedOrder);
        if (!locked.found || !Refundable(locked))
            return fail(QStringLiteral("Only lines of closed orders can be refunded."));
        if (IsRefundOrder(co, refundedOrder))
            return fail(QStringLiteral("A refund cannot be refunded."));
        TQuery done(co,
                    "select coalesce(sum(qty), 0) from MenuItem where refundmenuitemid=:id and "
                    "menuitemid<>:own");
        done.Param("id", in.refundedLineId).Param("own", in.menuItemId).Open();
        // The sum leaves out this line itself, so changing its own quantity is measured against
        // the others only. For example, with qty 5 and 3 refunded by other lines, 2 are left, and
        // 2.5 is refused with "At most 2".
        const double left = ref.FieldByName("qty").AsFloat() - done.Field(0).AsFloat();
        // The 1e-9 margin lets a quantity equal to the remainder pass despite rounding.
        if (qty > left + 1e-9)
            return fail(QStringLiteral("At most %1 of this line can still be refunded.")
                            .arg(in.locale.toString(std::max(left, 0.0), 'g', 10)));

        TQuery u(co,
                 "update MenuItem set refundorderid=:refundorderid, "
                 "refundmenuitemid=:refundmenuitemid, price=:price, refundreason=:refundreason, "
                 "qty=:qty, status=4 where menuitemid=:menuitemid");
        u.Param("refundorderid", refundedOrder)
            .Param("refundmenuitemid", in.refundedLineId)
            .Param("price", -price)
            .Param("refundreason",
                   in.reason.trimmed().isEmpty() ? QVariant() : QVariant(in.reason.trimmed()))
            .Param("qty", qty)
            .Param("menuitemid", in.menuItemId)
            .ExecSQL();
        if (totals) totals->Recalculate(ownOrder);
        return {true, {}};
    });
}

int TransferOpenOrders(TFbConnection& co, int fromWorkerId, int toWorkerId) {
    // Giving orders to the same worker runs no statement and reports 0.
    if (fromWorkerId == toWorkerId) return 0;
    // Only open sales orders of the first worker move; quotes and orders in any other status stay
    // where they are.
    TQuery q(co,
             "update sorder set workerid=:newworkerid where status=:status and "
             "workerid=:workerid and ordertype=:ordertype");
    q.Param("newworkerid", toWorkerId)
        .Param("status", static_cast<int>(osOpen))
        .Param("workerid", fromWorkerId)
        .Param("ordertype", static_cast<int>(otSalesOrder));
    return q.ExecSQL();
}

// The period covers whole days: from midnight of "from" up to, but not including, midnight after
// "to". With from equal to to, that is exactly one day. Only z-closed sales orders are listed, in
// key order.
QList<int> ZClosedOrdersOfPeriod(TFbConnection& co, const QDate& from, const QDate& to) {
    TQuery q(co,
             "select orderid from SOrder where status=3 and ordertype=1 and edate >= :sdate and "
             "edate < :edate order by orderid");
    q.Param("sdate", QDateTime(from, QTime(0, 0)))
        .Param("edate", QDateTime(to.addDays(1), QTime(0, 0)));
    q.Open();
    QList<int> out;
    for (q.First(); !q.Eof(); q.Next()) out << q.Field(0).AsInteger();
    return out;
}
