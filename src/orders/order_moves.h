#pragma once

// Moving orders and lines between tables and orders: "Transfer Order" (an order to another
// table, merged into the open order found there when the worker wants) and "Split Order" (lines
// of an order moved into a new order of the same table).

#include <QList>
#include <QString>

#include "core/prompts.h"
#include "data/fb_database.h"
#include "orders/order_store.h"

enum class TTransferOutcome {
    NoSuchTable,      // message 933
    SameTable,        // message 926
    ClosedElsewhere,  // the order is no longer open (message 639)
    Moved,            // the order now sits on the destination table
    Merged,           // its lines and payments went into the destination's open order
    Failed            // a database error; nothing was changed (see error)
};

struct TTransferResult {
    TTransferOutcome outcome = TTransferOutcome::Failed;
    int tableId = 0;  // the destination table when moved or merged
    int orderId = 0;  // the order that holds the lines now
    QString error;
    bool Ok() const {
        return outcome == TTransferOutcome::Moved || outcome == TTransferOutcome::Merged;
    }
};

// Moves orderId (on fromTableId) to the table whose code is destCode (typed; trimmed). When
// the destination has an open order of the same kind, asks whether to merge (message 872):
// Yes moves the lines, the order and tips payments and the client-account charges into that
// order and deletes the emptied one, all in one transaction; No (or no such order) moves the
// order itself. Errors are shown through the prompts. totals may be null.
TTransferResult TransferOrder(TFbConnection& co, TOrderStore& store, IPrompts& prompts,
                              IOrderTotalsUpdater* totals, int orderId, int fromTableId,
                              const QString& destCode);

// A line of one side of the split dialog.
struct TSplitLine {
    int menuItemId = 0;
    QString name;
    double qty = 0;
};

// Splitting an order: a new order of the same kind and table is made at once; lines move
// between the two one unit or whole; when the split ends and the new order has no lines, it
// is deleted.
class TOrderSplit {
public:
    TOrderSplit(TFbConnection& co, TOrderStore& store, IOrderTotalsUpdater* totals, int orderId,
                int kind, int tableId);
    ~TOrderSplit();
    TOrderSplit(const TOrderSplit&) = delete;
    TOrderSplit& operator=(const TOrderSplit&) = delete;

    int SourceId() const { return source_; }
    int TargetId() const { return target_; }
    QList<TSplitLine> Lines(int orderId) const;

    // Moves one unit (whole = false; a line of one unit or less moves whole) or the whole line
    // from one order to the other. False when nothing moved: the line is not on fromOrder, or
    // one of the orders was closed on another workstation meanwhile (message 639 shown).
    bool Move(int fromOrderId, int menuItemId, bool whole);
    // Ends the split: the new order is deleted when it has no lines, the totals of both are
    // stored. Also run by the destructor when not called.
    void Finish();

private:
    TFbConnection& co_;
    TOrderStore& store_;
    IOrderTotalsUpdater* totals_;
    int source_ = 0;
    int target_ = 0;
    bool finished_ = false;
};
