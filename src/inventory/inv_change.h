#pragma once

// The inventory ledger: every stock movement is one InvChange row with a signed quantity and
// a unit cost. Stock on hand is the sum of an item's rows at a stock location; its value is the
// sum of quantity times cost. Costing is weighted average, FIFO or LIFO; under FIFO/LIFO the
// incoming rows are layers whose avqty is consumed by outgoing rows (recorded in InvCover).
//
// One movement (the row, the layers it consumes, its InvCover rows and its cost) is written in
// one transaction. When the caller already has a transaction open on the connection (posting a
// whole order at once), the ledger works inside it under a savepoint, so that a failing movement
// leaves nothing half written in the caller's transaction either.
//
// Two workstations consuming the same layer at the same moment never take the same quantity
// twice: a layer is lowered by a conditional update (only while it still holds the quantity
// taken); a writer that meets another workstation's change to the layer undoes its movement and
// computes it again from the committed state.
//
// The ledger uses query objects of its own, never the data module's shared ones. Database
// errors raise EDatabaseError.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <optional>
#include <stdexcept>

#include "core/clock.h"
#include "data/fb_database.h"

// Change types of InvChange.changetypeid. Types 0 to 6 and 14 bring stock in, the others take
// it out.
enum class TChangeType : int {
    AdjustIn = 0,
    SaleReversed = 1,
    ModSaleReversed = 2,
    Purchase = 3,
    Return = 4,
    ModReturn = 5,
    VendorReturnReversed = 6,
    AdjustOut = 7,
    Sale = 8,
    ModSale = 9,
    PurchaseReversed = 10,
    ReturnReversed = 11,
    ModReturnReversed = 12,
    VendorReturn = 13,
    ManualIn = 14,
    ManualOut = 15,
};

// Costing method, preference InvMethod.
enum class TInvMethod : int { WeightedAverage = 0, FIFO = 1, LIFO = 2 };
// The method of a stored InvMethod value; anything but 1 and 2 is the weighted average.
TInvMethod InvMethodFromSetting(int value);

// The preferences the ledger follows, set by the composition root from TPrefs.
struct TInvOptions {
    bool useInventoryModule = true;  // UseInventoryModule: order posting does nothing when off
    TInvMethod method = TInvMethod::WeightedAverage;  // InvMethod
    bool unlimitedPropagation = false;                // UnlimitedPropagation
};

// One recorded movement: the key of its InvChange row and the unit cost written on it.
struct TChangeResult {
    int invChangeId = 0;
    double cost = 0;
};

// One order line's movement (MoveItemStock): always ok; the unit cost of the line's item (for a
// composite item the sum of its components' costs per unit).
struct TMoveResult {
    bool ok = true;
    double unitCost = 0;
};

// What the order hooks did.
enum class TOrderStockResult {
    Done,          // the order's lines were posted (or reversed)
    InventoryOff,  // UseInventoryModule is off: nothing was written
};

// "Remove from Stock" on the Items window.
enum class TRemoveResult {
    Removed,
    NotEnough,  // refused: "Cannot remove from stock this quantity" (908)
};

// Stock view of one item on the Items window, at the current stock location.
struct TItemStock {
    bool isStockItem = false;
    double onHandQty = 0;               // sum of qty, NULL costs included
    double totalCost = 0;               // sum of cost*qty
    std::optional<double> averageCost;  // total / quantity, when the quantity is above 0
};

// Posting an order whose serialized unit another order has sold since it was put on it.
class ESerialNotInStock : public std::runtime_error {
public:
    ESerialNotInStock(const QString& serialN, const QString& itemName)
        : std::runtime_error(
              QStringLiteral("The serial number %1 of %2 is no longer in stock: another order "
                             "has sold it.")
                  .arg(serialN, itemName)
                  .toStdString()),
          serialN_(serialN) {}
    const QString& SerialN() const { return serialN_; }

private:
    QString serialN_;
};

// Whether a type brings stock in (true) or takes it out.
bool IsInType(TChangeType type);
// +1 for an in type, -1 for an out type.
int ChangeSign(TChangeType type);
// The type of a stored changetypeid; nullopt outside 0..15.
std::optional<TChangeType> ChangeTypeFromInt(int value);

class TInvChange {
public:
    TInvChange(TFbConnection& connection, const IClock& clock, TInvOptions options = {});
    TInvChange(const TInvChange&) = delete;
    TInvChange& operator=(const TInvChange&) = delete;

    // ---- settings and current locations ----
    void SetOptions(const TInvOptions& options) { options_ = options; }
    const TInvOptions& Options() const { return options_; }
    void SetMethod(TInvMethod method) { options_.method = method; }

    // The current sales and stock location, as the login registered the workstation.
    void SetCurrentLocations(int salesLocId, int stockLocId);
    // "Set Current" of the sales-locations window: the sales location and the stock location it
    // draws from (1 when the sales location is 0 or unknown). Returns the stock location.
    int SelectSalesLoc(int salesLocId);
    int CurrentSalesLocId() const { return salesLocId_; }
    int CurrentStockLocId() const { return stockLocId_; }

    // ---- stock figures (current stock location) ----
    // Sum of the item's quantities with a cost; 0 when none.
    double ValuedOnHandQty(int itemId);
    // Sum of cost*qty of the item's rows with a cost; 0 when none.
    double ValuedOnHandCost(int itemId);
    // True when the valued quantity on hand is strictly greater than qty.
    bool CanRemoveQty(int itemId, double qty);
    // The Items window's stock view.
    TItemStock ItemStock(int itemId);

    // ---- movements ----
    // Records one movement. qty arrives signed; orderItemId nullopt for manual entries; cost 0
    // means no cost given; an empty serialN and an invalid expDate mean none.
    TChangeResult AddChange(int itemId, TChangeType type, double qty,
                            std::optional<int> orderItemId, double cost,
                            const QString& serialN = {}, const QDateTime& expDate = {});

    // The opening balance of the stock migration: a ManualIn movement for a positive quantity, a
    // ManualOut for a negative one (qty stays negative), at stockLocId, dated when (now when
    // invalid). A quantity of 0 writes nothing and returns an empty result.
    TChangeResult AddOpeningStock(int itemId, double qty, double unitCost, int stockLocId,
                                  const QDateTime& when = {});

    // "Add to Stock" (ManualIn with the cost given, 0 for none).
    TChangeResult AddToStock(int itemId, double qty, double cost);
    // "Remove from Stock": refused unless CanRemoveQty; otherwise a ManualOut of -qty.
    TRemoveResult RemoveFromStock(int itemId, double qty, double cost);

    // True for an in type; for an out type, true only when the latest row of the item with
    // that serial number (any stock location) is an in movement.
    bool SerialInStock(int itemId, TChangeType type, const QString& serialN);
    // True for an in type; for an out type, true when the item's quantity with exactly that
    // expiration timestamp (all stock locations) is above 0.
    bool ExpDateInStock(int itemId, TChangeType type, const QDateTime& expDate);

    // One order line's movement; qty unsigned (the type gives the sign). A composite item
    // (not a stock item) moves its components instead.
    TMoveResult MoveItemStock(int itemId, int orderItemId, TChangeType type,
                              const QDateTime& expDate, const QString& serialN, double qty);

    // Posts a closed order's lines and their modifiers' items, and stores their unit costs on
    // MenuItem.cost and MenuMod.cost. Runs in one transaction (the caller's, when one is open).
    // What an earlier close of the same order posted is kept on each line and modifier
    // (postedqty): each posts the difference to what it holds now, and a posted line or
    // modifier removed since is taken back. A serialized unit sold meanwhile by another order
    // raises ESerialNotInStock, and nothing is posted.
    TOrderStockResult PostOrderToStock(int orderId);
    // Reverses the sales and return movements of an order's own lines and modifier items (not
    // the components of composite items). Call it before the lines are deleted.
    TOrderStockResult UnpostOrderFromStock(int orderId);

    // Estimated cost of qty units (display only, writes nothing).
    double EstimateItemCost(int itemId, double qty);

    // Statements sent to the database since construction (for the benchmarks).
    qint64 StatementCount() const { return statements_; }

private:
    // What settling one line or modifier item did: its posted quantity now, the part of it
    // kept from before, and the part moved now at its unit cost.
    struct TSettled {
        double posted = 0;
        double kept = 0;
        double moved = 0;
        double unitCost = 0;
    };

    struct TLayer {
        int invChangeId = 0;
        double avqty = 0;
        double cost = 0;
    };

    // Runs body as one unit: in its own transaction, or under a savepoint of the caller's;
    // a conflict with another workstation's write is retried from the start.
    template <class F>
    auto RunAtomically(F&& body) -> decltype(body());

    TChangeResult AddChangeAt(int stockLocId, const QDateTime& when, int itemId, TChangeType type,
                              double qty, std::optional<int> orderItemId, double cost,
                              const QString& serialN, const QDateTime& expDate);
    double AverageCost(int itemId, int stockLocId, double fallback);
    QList<TLayer> Layers(int itemId, int stockLocId, int limit);
    double ConsumeLayers(int itemId, int stockLocId, int newRowId, double quantity);
    TMoveResult MoveItemStockOn(int itemId, int orderItemId, TChangeType type,
                                const QDateTime& expDate, const QString& serialN, double qty,
                                QSet<int>& path);
    double EstimateItemCostOn(int itemId, double qty, QSet<int>& path);
    // Takes back the fraction (1: all) of what the ledger still holds of an order line's
    // movements (modifier: a modifier item's), of onlyItemId alone when given.
    void TakeBack(int orderItemId, bool modifier, double fraction, std::optional<int> onlyItemId);
    // Moves a line's or modifier item's stock from what was posted of it to target (signed:
    // positive sold, negative returned).
    TSettled Settle(int itemId, int orderItemId, bool modifier, double posted, double target,
                    const QDateTime& expDate, const QString& serialN);
    // Takes back the movements of the posted lines and modifiers removed from the order.
    void TakeBackRemoved(int orderId);
    // Raises ESerialNotInStock unless the unit can still be sold; holds the item's row lock.
    void CheckSerialToSell(int itemId, const QString& serialN, const QString& itemName);

    // Opens / executes a query, counting the statement.
    void Open(TQuery& q);
    int Exec(TQuery& q);

    TFbConnection& co_;
    const IClock& clock_;
    TInvOptions options_;
    int salesLocId_ = 0;
    int stockLocId_ = 1;
    int depth_ = 0;  // nesting of RunAtomically
    qint64 statements_ = 0;
};
