/*
 * Moves orders and lines between tables and orders. TransferOrder finds the destination table by
 * its code, refuses an unknown or identical table and an order already closed, and looks for an
 * open order of the same kind there. The move or merge then runs in one transaction that re-reads
 * both statuses under row locks, and totals are recalculated after the commit. TOrderSplit creates
 * its target order in its constructor, and Move shifts lines between source and target through the
 * order store. Finish, which the destructor also runs, deletes a target left empty and
 * recalculates the totals of both orders.
 */
#include "orders/order_moves.h"

#include "core/messages.h"

namespace {
// The status of an order, locked for the rest of the transaction; -1 when it does not exist.
int LockedStatus(TFbConnection& co, int orderId) {
    // "with lock" holds the row until the transaction ends, so a close on another workstation
    // waits for this transfer or has already finished before it. This only works when called
    // inside the transfer's transaction.
    TQuery q(co, "select status from SOrder where orderid=:orderid with lock");
    q.Param("orderid", orderId);
    q.Open();
    return q.IsEmpty() ? -1 : q.Field(0).AsInteger();
}
}  // namespace

TTransferResult TransferOrder(TFbConnection& co, TOrderStore& store, IPrompts& prompts,
                              IOrderTotalsUpdater* totals, int orderId, int fromTableId,
                              const QString& destCode) {
    TTransferResult result;
    TQuery table(co, "select tableid from RTable where code=:code");
    // The code was typed, so surrounding spaces are dropped before it is matched.
    table.Param("code", destCode.trimmed());
    table.Open();
    if (table.IsEmpty()) {
        prompts.ShowError(
            LookupMessage(933, QStringLiteral("The destination table does not exist.")));
        result.outcome = TTransferOutcome::NoSuchTable;
        return result;
    }
    const int tableId = table.Field(0).AsInteger();
    if (tableId == fromTableId) {
        prompts.ShowError(
            LookupMessage(926, QStringLiteral("Cannot transfer order to the same table.")));
        result.outcome = TTransferOutcome::SameTable;
        return result;
    }
    // A first check without a lock, so the merge question is not asked about an order that is
    // already closed. The status is checked again under the lock below.
    if (store.IsClosedElsewhere(orderId)) {
        store.ShowClosedElsewhere();
        result.outcome = TTransferOutcome::ClosedElsewhere;
        return result;
    }

    // Only an open order of the same kind is merged into: with tables chosen automatically,
    // quotes sit on the same table as sales, and a sale merged into a quote would be lost.
    TQuery open(co,
                "select d.orderid from SOrder d join SOrder s on s.orderid=:orderid where "
                "d.tableid=:tableid and d.status=0 and coalesce(d.ordertype, 1)=coalesce("
                "s.ordertype, 1) and d.orderid<>s.orderid order by d.sdate desc, d.orderid desc");
    open.Param("tableid", tableId).Param("orderid", orderId);
    open.Open();
    // When several open orders are found, the newest by start time and then by key is merged into.
    const int destOrder = open.IsEmpty() ? 0 : open.Field(0).AsInteger();
    // The question is asked only when a destination order exists. Answering No gives the same
    // result as finding no order: the order itself moves.
    const bool merge =
        destOrder != 0 &&
        prompts.AskYesNo(LookupMessage(
            872, QStringLiteral("Destination table already has open order. Do you want to merge "
                                "current order with order on destination’s table?")));

    try {
        TFbTransaction tr(co);
        if (LockedStatus(co, orderId) != 0) {
            tr.Rollback();
            store.ShowClosedElsewhere();
            result.outcome = TTransferOutcome::ClosedElsewhere;
            return result;
        }
        // If the destination order was closed between the search and this lock, the merge is
        // skipped and the order is moved to the table as a separate order instead.
        if (merge && LockedStatus(co, destOrder) == 0) {
            const auto move = [&co, orderId, destOrder](const char* sql) {
                TQuery q(co, sql);
                q.Param("neworderid", destOrder).Param("oldorderid", orderId).ExecSQL();
            };
            move("update menuitem set orderid=:neworderid where orderid=:oldorderid");
            move(
                "update OrderPmnt set orderid=:neworderid where orderid=:oldorderid and "
                "(OrderPmnt.paidforid=0 or OrderPmnt.paidforid=1)");
            // Charges to client accounts follow the payments that made them; deleting the
            // emptied order would otherwise take them back while the payments stay.
            move(
                "update ClientAccount set moveorderid=:neworderid where "
                "moveorderid=:oldorderid and movetypeid=0");
            // By this point the lines, the payments whose paidforid is 0 or 1, and the charges
            // have all moved. Deleting the emptied order therefore removes only its header and
            // whatever still points to it.
            store.DeleteOrder(orderId);
            result.outcome = TTransferOutcome::Merged;
            result.orderId = destOrder;
        } else {
            TQuery q(co, "update SOrder set tableid=:tableid where orderid=:orderid");
            q.Param("tableid", tableId).Param("orderid", orderId).ExecSQL();
            result.outcome = TTransferOutcome::Moved;
            result.orderId = orderId;
        }
        tr.Commit();
    } catch (const EDatabaseError& e) {
        // Reset to the default result, whose outcome is Failed and whose table and order are 0, so
        // the caller never sees a half-filled success.
        result = TTransferResult();
        result.error = QString::fromUtf8(e.what());
        prompts.ShowError(result.error);
        return result;
    }
    result.tableId = tableId;
    // The totals are computed after the commit, for the order that now holds the lines (the
    // destination's order after a merge).
    if (totals) totals->Recalculate(result.orderId);
    return result;
}

// --- splitting ----------------------------------------------------------------------------------

TOrderSplit::TOrderSplit(TFbConnection& co, TOrderStore& store, IOrderTotalsUpdater* totals,
                         int orderId, int kind, int tableId)
    : co_(co), store_(store), totals_(totals), source_(orderId) {
    // The target order is inserted at once, so it exists as an open order even if no line is ever
    // moved into it.
    target_ = store_.MakeNewOrder(kind, tableId);
}

TOrderSplit::~TOrderSplit() {
    try {
        // Finish is idempotent through finished_, so running it here after an explicit call does
        // nothing.
        Finish();
    } catch (...) {
        // A destructor does not throw; the empty order stays as an open order then.
    }
}

// Lines are sorted by an expression on the key, so the engine walks the order's lines by orderid.
// The left join keeps a line whose item row is gone; that line comes back with an empty name.
QList<TSplitLine> TOrderSplit::Lines(int orderId) const {
    QList<TSplitLine> lines;
    TQuery q(co_,
             "select m.menuitemid, i.name, m.qty from MenuItem m left join Item i on "
             "i.itemid=m.itemid where m.orderid=:orderid order by m.menuitemid + 0");
    q.Param("orderid", orderId);
    q.Open();
    for (; !q.Eof(); q.Next())
        lines.append({q.Field(0).AsInteger(), q.Field(1).AsString(), q.Field(2).AsFloat()});
    return lines;
}

bool TOrderSplit::Move(int fromOrderId, int menuItemId, bool whole) {
    // Computed before the check below. A fromOrderId that is neither order is rejected there, so
    // the value is never used in that case.
    const int toOrderId = fromOrderId == source_ ? target_ : source_;
    if (finished_ || (fromOrderId != source_ && fromOrderId != target_)) return false;
    if (store_.IsClosedElsewhere(source_) || store_.IsClosedElsewhere(target_)) {
        store_.ShowClosedElsewhere();
        return false;
    }
    // The line must belong to fromOrderId. A key taken from the other side of the dialog finds
    // nothing, and false is returned.
    TQuery q(co_, "select qty from MenuItem where menuitemid=:menuitemid and orderid=:orderid");
    q.Param("menuitemid", menuItemId).Param("orderid", fromOrderId);
    q.Open();
    if (q.IsEmpty()) return false;
    const double lineQty = q.Field(0).AsFloat();
    // For example, a line of 3 with whole false moves 1 unit and leaves 2. A line of 0.5 moves
    // whole, because a line of one unit or less always moves whole.
    store_.MoveLineToOrder(fromOrderId, menuItemId, toOrderId,
                           whole || lineQty <= 1 ? lineQty : 1.0);
    return true;
}

void TOrderSplit::Finish() {
    if (finished_) return;
    // Set before any database work, so that if this throws, the destructor does not try again.
    finished_ = true;
    TQuery q(co_, "select count(*) from MenuItem where orderid=:orderid");
    q.Param("orderid", target_);
    q.Open();
    if (q.Field(0).AsInteger() == 0) {
        store_.DeleteOrder(target_);
        // target_ becomes 0 so TargetId reports that no new order remains.
        target_ = 0;
    } else if (totals_) {
        totals_->Recalculate(target_);
    }
    // The source is recalculated whether or not the target survived.
    if (totals_) totals_->Recalculate(source_);
}
