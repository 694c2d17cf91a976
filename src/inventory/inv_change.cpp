/*
 * Keeps the inventory ledger (InvChange) and values stock by weighted average, FIFO or LIFO. Each
 * movement is inserted first and costed afterwards: adjustments and returns take the average or
 * first-layer cost, while sales consume open layers and record InvCover links. Order posting
 * reconciles each line's and modifier's postedqty with its current quantity through Settle and
 * TakeBack, and unposting reverses it. Composites resolve through ItemComp, with a path set
 * against cycles. RunAtomically gives the outermost operation one transaction with retries.
 * stockLocId_ is the default location.
 */
#include "inventory/inv_change.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/trace.h"
#include "data/db_transaction.h"
#include "data/fb_errors.h"

namespace {

// How often a movement is tried before the conflict is given to the caller. Between tries the
// writer steps aside for a few milliseconds (more each time, with some chance in it), so that
// two tills selling the same item at full speed do not keep meeting on the same layer.
constexpr int kMaxAttempts = 40;
constexpr std::chrono::milliseconds kBackoff{3};
// Layers read at a time; most sales are covered by the first one or two.
constexpr int kLayerPage = 16;

// Carries the update-conflict kind, so the transaction's retries treat a lost layer like any other
// write conflict and run the movement again.
EDatabaseError LayerTaken() {
    return EDatabaseError(QStringLiteral("A stock layer was taken by another workstation"), -913,
                          FbError::kUpdateConflict);
}

// Empty strings and invalid times become NULL parameters, so serialn and expdate stay NULL on
// movements without them.
QVariant OptionalText(const QString& s) {
    return s.isEmpty() ? QVariant() : QVariant(s);
}
QVariant OptionalTime(const QDateTime& t) {
    return t.isValid() ? QVariant(t) : QVariant();
}

bool IsReturnType(TChangeType t) {
    return t == TChangeType::Return || t == TChangeType::ModReturn;
}

// Counts nesting so that only the ledger's outermost operation takes a transaction or savepoint:
// the ones it calls are undone with it.
struct TDepthGuard {
    // The counter is raised for the guard's lifetime and lowered on every exit, including an
    // exception thrown out of the body.
    explicit TDepthGuard(int& d) : depth(d) { ++depth; }
    ~TDepthGuard() { --depth; }
    int& depth;
};

}  // namespace

// Types 0 to 6 and 14 bring stock in; every other value counts as outbound.
bool IsInType(TChangeType type) {
    const int t = static_cast<int>(type);
    return (t >= 0 && t <= 6) || t == 14;
}

// Inbound types add with +1 and all others with -1; MoveItemStockOn multiplies the caller's
// positive quantity by this sign.
int ChangeSign(TChangeType type) {
    return IsInType(type) ? 1 : -1;
}

// Only 0 to 15 map to a type; any other stored value yields no type.
std::optional<TChangeType> ChangeTypeFromInt(int value) {
    if (value < 0 || value > 15) return std::nullopt;
    return static_cast<TChangeType>(value);
}

// 1 selects FIFO and 2 selects LIFO; 0 and any unknown setting fall back to weighted average.
TInvMethod InvMethodFromSetting(int value) {
    if (value == 1) return TInvMethod::FIFO;
    if (value == 2) return TInvMethod::LIFO;
    return TInvMethod::WeightedAverage;
}

TInvChange::TInvChange(TFbConnection& connection, const IClock& clock, TInvOptions options)
    : co_(connection), clock_(clock), options_(options) {}

// ---- plumbing ----

void TInvChange::Open(TQuery& q) {
    // Every statement goes through Open or Exec, so statements_ counts all queries this object has
    // run.
    ++statements_;
    q.Open();
}

int TInvChange::Exec(TQuery& q) {
    ++statements_;
    return q.ExecSQL();
}

// Inside a caller's transaction a failed movement is undone alone, and one that lost a race is
// tried again there: under read committed the movement run again sees the other workstation's
// committed change.
template <class F>
auto TInvChange::RunAtomically(F&& body) -> decltype(body()) {
    // A nested call runs the body directly in the enclosing transaction. Its failure propagates to
    // the outer operation's retry.
    if (depth_ > 0) {
        TDepthGuard inner(depth_);
        return body();
    }
    TDepthGuard outer(depth_);
    TTxOptions opts;
    opts.tries = kMaxAttempts;
    opts.backoff = kBackoff;
    opts.retryInSavepoint = true;
    return InTransaction(co_, std::forward<F>(body), opts);
}

// ---- locations ----

void TInvChange::SetCurrentLocations(int salesLocId, int stockLocId) {
    salesLocId_ = salesLocId;
    // A non-positive stock location falls back to location 1, so later queries never filter on 0.
    stockLocId_ = stockLocId > 0 ? stockLocId : 1;
}

int TInvChange::SelectSalesLoc(int salesLocId) {
    // A sales location of 0, an unknown one, or one with a NULL stock location all use stock
    // location 1.
    int stock = 1;
    if (salesLocId != 0) {
        TQuery q(co_,
                 QStringLiteral("select stocklocid from SalesLoc where saleslocid=:saleslocid"));
        q.SetParam(QStringLiteral("saleslocid"), salesLocId);
        Open(q);
        if (!q.Eof() && !q.Field(0).IsNull()) stock = q.Field(0).AsInteger();
    }
    SetCurrentLocations(salesLocId, stock);
    return stockLocId_;
}

// ---- stock figures ----

double TInvChange::ValuedOnHandQty(int itemId) {
    // Only costed rows count. A new row is NULL-costed from its insert until its update, so it is
    // excluded while its own cost is being worked out.
    TQuery q(co_, QStringLiteral("select sum(qty) from InvChange where itemid=:itemid and "
                                 "stocklocid=:stocklocid and not cost is null"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.SetParam(QStringLiteral("stocklocid"), stockLocId_);
    Open(q);
    return q.Field(0).AsFloat();
}

double TInvChange::ValuedOnHandCost(int itemId) {
    TQuery q(co_, QStringLiteral("select sum(cost*qty) from InvChange where itemid=:itemid and "
                                 "stocklocid=:stocklocid and not cost is null"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.SetParam(QStringLiteral("stocklocid"), stockLocId_);
    Open(q);
    return q.Field(0).AsFloat();
}

// The comparison is strict: removing exactly the valued quantity on hand, e.g. 5 of 5, is refused.
bool TInvChange::CanRemoveQty(int itemId, double qty) {
    return ValuedOnHandQty(itemId) > qty;
}

TItemStock TInvChange::ItemStock(int itemId) {
    TItemStock s;
    TQuery q(co_, QStringLiteral("select isstockitem from Item where itemid=:itemid"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    Open(q);
    // A missing item reads as not stocked, and the figures stay at their defaults.
    s.isStockItem = !q.Eof() && q.Field(0).AsString() == QLatin1String("1");
    if (!s.isStockItem) return s;
    // Unlike the valued figures, this sums every row at the current location, costed or not.
    q.SetSQL(
        QStringLiteral("select sum(qty), sum(cost*qty) from InvChange where itemid=:itemid "
                       "and stocklocid=:stocklocid"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.SetParam(QStringLiteral("stocklocid"), stockLocId_);
    Open(q);
    s.onHandQty = q.Field(0).AsFloat();
    s.totalCost = q.Field(1).AsFloat();
    // The average stays at its default when either sum is NULL or nothing is on hand, which avoids
    // a division by zero.
    if (!q.Field(0).IsNull() && !q.Field(1).IsNull() && s.onHandQty > 0)
        s.averageCost = s.totalCost / s.onHandQty;
    return s;
}

double TInvChange::AverageCost(int itemId, int stockLocId, double fallback) {
    TQuery q(co_, QStringLiteral("select sum(qty), sum(cost*qty) from InvChange where "
                                 "itemid=:itemid and stocklocid=:stocklocid and not cost is null"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.SetParam(QStringLiteral("stocklocid"), stockLocId);
    Open(q);
    const double qty = q.Field(0).AsFloat();
    // 10 valued units worth 25 give an average of 2.5. With nothing valued on hand, the caller's
    // fallback is returned.
    return qty > 0 ? q.Field(1).AsFloat() / qty : fallback;
}

// ---- layers ----

QList<TInvChange::TLayer> TInvChange::Layers(int itemId, int stockLocId, int limit) {
    // An open layer is an inbound row with a cost and some avqty left. FIFO reads them oldest
    // first and LIFO newest first, by invchangeid.
    const bool lifo = options_.method == TInvMethod::LIFO;
    // The CASE expression is the one of the index INVCHANGE_OPENLAYER, so that only the item's
    // open layers are read however long its history; "+0" keeps the optimizer from walking the
    // location index or the whole key index instead.
    TQuery q(co_, QStringLiteral("select first %1 invchangeid, avqty, cost from InvChange where "
                                 "(case when qty > 0 and avqty > 0 and cost is not null then "
                                 "itemid end) = :itemid and stocklocid+0 = :stocklocid "
                                 "order by invchangeid+0%2")
                      .arg(limit)
                      .arg(lifo ? QStringLiteral(" desc") : QString()));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.SetParam(QStringLiteral("stocklocid"), stockLocId);
    Open(q);
    QList<TLayer> out;
    for (; !q.Eof(); q.Next())
        out.append({q.Field(0).AsInteger(), q.Field(1).AsFloat(), q.Field(2).AsFloat()});
    return out;
}

double TInvChange::ConsumeLayers(int itemId, int stockLocId, int newRowId, double quantity) {
    // Works on the magnitude because outbound quantities are stored negative.
    double remaining = std::fabs(quantity);
    double value = 0;
    TQuery take(co_, QStringLiteral("update InvChange set avqty=avqty-:take where "
                                    "invchangeid=:invchangeid and avqty>=:take"));
    TQuery cover(co_, QStringLiteral("insert into InvCover (qty, sinvchangeid, dinvchangeid) "
                                     "values (:qty, :sinvchangeid, :dinvchangeid)"));
    // Each pass lowers avqty on the layers it reads, so the next page of up to 16 starts from the
    // layers still open.
    while (remaining > 0) {
        const QList<TLayer> layers = Layers(itemId, stockLocId, kLayerPage);
        if (layers.isEmpty()) break;  // the uncovered rest carries no value
        for (const TLayer& layer : layers) {
            if (remaining <= 0) break;
            // Example: 7 wanted against layers of 5 at 2.00 and 10 at 3.00 takes 5 (value 10),
            // then 2 (value 6), for a total of 16.
            const double part = layer.avqty >= remaining ? remaining : layer.avqty;
            take.SetParam(QStringLiteral("take"), part);
            take.SetParam(QStringLiteral("invchangeid"), layer.invChangeId);
            // Lowered only while the layer still holds what was read: another workstation that
            // took from it first makes this movement start again from the committed state.
            if (Exec(take) != 1) throw LayerTaken();
            value += layer.cost * part;
            cover.SetParam(QStringLiteral("qty"), part);
            cover.SetParam(QStringLiteral("sinvchangeid"), layer.invChangeId);
            cover.SetParam(QStringLiteral("dinvchangeid"), newRowId);
            // Each InvCover row links the consumed layer (sinvchangeid) to the outbound row
            // (dinvchangeid), with the quantity taken.
            Exec(cover);
            remaining -= part;
        }
    }
    return value;
}

// ---- movements ----

TChangeResult TInvChange::AddChange(int itemId, TChangeType type, double qty,
                                    std::optional<int> orderItemId, double cost,
                                    const QString& serialN, const QDateTime& expDate) {
    // Uses the current stock location and the clock's time.
    return AddChangeAt(stockLocId_, clock_.Now(), itemId, type, qty, orderItemId, cost, serialN,
                       expDate);
}

TChangeResult TInvChange::AddChangeAt(int stockLocId, const QDateTime& when, int itemId,
                                      TChangeType type, double qty, std::optional<int> orderItemId,
                                      double cost, const QString& serialN,
                                      const QDateTime& expDate) {
    return RunAtomically([&]() -> TChangeResult {
        // avqty starts equal to qty. An inbound row thus becomes a consumable layer, while an
        // outbound row's negative qty never matches the open-layer filter.
        TQuery ins(co_, QStringLiteral(
                            "insert into InvChange (stocklocid, itemid, qty, avqty, changetypeid, "
                            "orderitemid, sdate, serialn, expdate) values (:stocklocid, :itemid, "
                            ":qty, :qty, :changetypeid, :orderitemid, :sdate, :serialn, :expdate) "
                            "returning invchangeid"));
        ins.SetParam(QStringLiteral("stocklocid"), stockLocId);
        ins.SetParam(QStringLiteral("itemid"), itemId);
        ins.SetParam(QStringLiteral("qty"), qty);
        ins.SetParam(QStringLiteral("changetypeid"), static_cast<int>(type));
        ins.SetParam(QStringLiteral("orderitemid"),
                     orderItemId ? QVariant(*orderItemId) : QVariant());
        ins.SetParam(QStringLiteral("sdate"), when);
        ins.SetParam(QStringLiteral("serialn"), OptionalText(serialN));
        ins.SetParam(QStringLiteral("expdate"), OptionalTime(expDate));
        Exec(ins);
        // The key comes from the insert itself: a manual entry has no order line to find it by.
        const int newId = ins.Field(0).AsInteger();

        // Without a cost, a manual entry is valued like a count adjustment.
        TChangeType costing = type;
        if (cost == 0 && type == TChangeType::ManualIn) costing = TChangeType::AdjustIn;
        if (cost == 0 && type == TChangeType::ManualOut) costing = TChangeType::AdjustOut;
        // Layers are consumed only under FIFO or LIFO; weighted average values movements at the
        // running average.
        const bool layered = options_.method != TInvMethod::WeightedAverage;

        double unit = cost;
        // Inbound types keep the given cost, except adjustments and returns, which take a cost
        // from the stock.
        if (IsInType(costing)) {
            if (costing == TChangeType::AdjustIn || costing == TChangeType::Return ||
                costing == TChangeType::ModReturn) {
                if (!layered) {
                    unit = AverageCost(itemId, stockLocId, cost);
                } else {
                    // Under FIFO or LIFO a return comes back at the cost of the first open layer
                    // in consumption order. It falls back to the average when no layer is open.
                    const QList<TLayer> first = Layers(itemId, stockLocId, 1);
                    unit = first.isEmpty() ? AverageCost(itemId, stockLocId, cost)
                                           : first.front().cost;
                }
            }
        } else if (!serialN.isEmpty()) {
            // The unit leaves at the cost at which it was last moved.
            TQuery q(co_, QStringLiteral("select first 1 cost from InvChange where itemid=:itemid "
                                         "and serialn=:serialn and invchangeid<:invchangeid "
                                         "order by invchangeid desc"));
            q.SetParam(QStringLiteral("itemid"), itemId);
            q.SetParam(QStringLiteral("serialn"), serialN);
            // invchangeid below the new row's keeps the just-inserted row out of the search.
            q.SetParam(QStringLiteral("invchangeid"), newId);
            Open(q);
            unit = (!q.Eof() && !q.Field(0).IsNull()) ? q.Field(0).AsFloat()
                                                      : AverageCost(itemId, stockLocId, cost);
        } else if (costing == TChangeType::AdjustOut || costing == TChangeType::Sale ||
                   costing == TChangeType::ModSale) {
            if (!layered) {
                unit = AverageCost(itemId, stockLocId, cost);
            } else {
                // The sale's unit cost is the consumed value over the quantity: 16 over 7 units
                // gives about 2.2857. Units beyond all layers add quantity but no value.
                const double value = ConsumeLayers(itemId, stockLocId, newId, qty);
                unit = qty != 0 ? value / std::fabs(qty) : AverageCost(itemId, stockLocId, cost);
            }
        } else if (layered) {
            ConsumeLayers(itemId, stockLocId, newId, qty);
        }

        // The cost is written after consumption, so the new row stays out of valued stock while
        // its own cost is computed.
        TQuery upd(
            co_, QStringLiteral("update InvChange set cost=:cost where invchangeid=:invchangeid"));
        upd.SetParam(QStringLiteral("cost"), unit);
        upd.SetParam(QStringLiteral("invchangeid"), newId);
        Exec(upd);
        return TChangeResult{newId, unit};
    });
}

TChangeResult TInvChange::AddOpeningStock(int itemId, double qty, double unitCost, int stockLocId,
                                          const QDateTime& when) {
    // A zero quantity writes nothing and returns a default result. The sign picks ManualIn or
    // ManualOut, so a negative opening figure removes stock.
    if (qty == 0) return {};
    const TChangeType type = qty > 0 ? TChangeType::ManualIn : TChangeType::ManualOut;
    return AddChangeAt(stockLocId > 0 ? stockLocId : 1, when.isValid() ? when : clock_.Now(),
                       itemId, type, qty, std::nullopt, unitCost, QString(), QDateTime());
}

TChangeResult TInvChange::AddToStock(int itemId, double qty, double cost) {
    return AddChange(itemId, TChangeType::ManualIn, qty, std::nullopt, cost);
}

TRemoveResult TInvChange::RemoveFromStock(int itemId, double qty, double cost) {
    // The check and the movement are one unit under the item's row lock: two workstations
    // removing the same item at once are taken in turn, the second seeing the first's removal.
    return RunAtomically([&] {
        TQuery lock(co_, QStringLiteral("select itemid from Item where itemid=:itemid with lock"));
        lock.SetParam(QStringLiteral("itemid"), itemId);
        Open(lock);
        // The lock is taken before the check, so the on-hand figure cannot change until this
        // transaction ends.
        if (!CanRemoveQty(itemId, qty)) return TRemoveResult::NotEnough;
        // The stored quantity is negative: removing 3 writes a ManualOut row of -3.
        AddChange(itemId, TChangeType::ManualOut, -qty, std::nullopt, cost);
        return TRemoveResult::Removed;
    });
}

bool TInvChange::SerialInStock(int itemId, TChangeType type, const QString& serialN) {
    // Inbound movements need no unit to be present.
    if (IsInType(type)) return true;
    TQuery q(co_, QStringLiteral("select first 1 changetypeid from InvChange where itemid=:itemid "
                                 "and serialn=:serialn order by invchangeid desc"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.SetParam(QStringLiteral("serialn"), serialN);
    Open(q);
    // A unit never seen is not in stock. Otherwise its latest movement decides: an inbound one
    // means it is on hand.
    if (q.Eof()) return false;
    const auto last = ChangeTypeFromInt(q.Field(0).AsInteger());
    return last && IsInType(*last);
}

bool TInvChange::ExpDateInStock(int itemId, TChangeType type, const QDateTime& expDate) {
    if (IsInType(type)) return true;
    if (!expDate.isValid()) return false;
    TQuery q(co_, QStringLiteral("select sum(qty) as onhandqty from InvChange where "
                                 "itemid=:itemid and expdate=:expdate"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.SetParam(QStringLiteral("expdate"), expDate);
    Open(q);
    // Sums over all locations: the quantity with that expiry date must be positive anywhere.
    return q.Field(0).AsFloat() > 0;
}

TMoveResult TInvChange::MoveItemStock(int itemId, int orderItemId, TChangeType type,
                                      const QDateTime& expDate, const QString& serialN,
                                      double qty) {
    return RunAtomically([&] {
        QSet<int> path;
        return MoveItemStockOn(itemId, orderItemId, type, expDate, serialN, qty, path);
    });
}

TMoveResult TInvChange::MoveItemStockOn(int itemId, int orderItemId, TChangeType type,
                                        const QDateTime& expDate, const QString& serialN,
                                        double qty, QSet<int>& path) {
    const int sign = ChangeSign(type);
    const bool isReturn = IsReturnType(type);
    TQuery q(co_,
             QStringLiteral("select isstockitem, returntostock from Item where itemid=:itemid"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    Open(q);
    const bool isStock = !q.Eof() && q.Field(0).AsString() == QLatin1String("1");
    // A missing item, or any returntostock other than "0", counts as returnable.
    const bool returnable = q.Eof() || q.Field(1).AsString() != QLatin1String("0");

    if (isStock) {
        // A return of a non-returnable stock item reports success at zero cost and writes nothing.
        if (isReturn && !returnable) return {true, 0};
        const TChangeResult r =
            AddChange(itemId, type, qty * sign, orderItemId, 0, serialN, expDate);
        return {true, r.cost};
    }

    struct TComp {
        int itemId;
        double qty;
        bool returnable;
        bool isStock;
    };
    // A non-stock item is treated as composite. Through the left join, a component missing from
    // Item counts as returnable and not stocked.
    q.SetSQL(QStringLiteral(
        "select ic.compitemid, ic.qty, i.returntostock, i.isstockitem from ItemComp ic "
        "left join Item i on i.itemid=ic.compitemid where ic.itemid=:itemid order by "
        "ic.itemcompid"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    Open(q);
    QList<TComp> comps;
    for (; !q.Eof(); q.Next())
        comps.append({q.Field(0).AsInteger(), q.Field(1).AsFloat(),
                      q.Field(2).AsString() != QLatin1String("0"),
                      q.Field(3).AsString() == QLatin1String("1")});

    // path holds the items on the current recursion chain. Each item is removed on the way out, so
    // a component may appear in separate branches.
    path.insert(itemId);
    double total = 0;
    for (const TComp& c : comps) {
        if (isReturn && !c.returnable) continue;
        double unit = 0;
        // With unlimited propagation, components are expanded to any depth. Otherwise only direct
        // stock components move, and non-stock ones add nothing.
        if (options_.unlimitedPropagation) {
            // A component that contains the item itself would never end: it costs nothing.
            if (!path.contains(c.itemId))
                unit = MoveItemStockOn(c.itemId, orderItemId, type, QDateTime(), QString(),
                                       qty * c.qty, path)
                           .unitCost;
        } else if (c.isStock) {
            unit = AddChange(c.itemId, type, qty * c.qty * sign, orderItemId, 0).cost;
        }
        // The composite's unit cost sums component quantity times component unit cost: 2 of a 1.50
        // part plus 1 of a 0.40 part give 3.40.
        total += c.qty * unit;
    }
    path.remove(itemId);
    return {true, total};
}

// ---- order hooks ----

namespace {

constexpr double kQtyEps = 1e-9;

// The change types of one kind of order movement: a line's own (keyed by its menuitemid) or a
// modifier item's (keyed by its menumodid).
struct TFamily {
    TChangeType sale, ret, saleReversed, returnReversed;
};
constexpr TFamily kLineFamily{TChangeType::Sale, TChangeType::Return, TChangeType::SaleReversed,
                              TChangeType::ReturnReversed};
constexpr TFamily kModFamily{TChangeType::ModSale, TChangeType::ModReturn,
                             TChangeType::ModSaleReversed, TChangeType::ModReturnReversed};

// The unit cost of a line after a further part was posted: what was kept of the earlier part
// at its cost, the new part at the new cost.
QVariant BlendedCost(const QVariant& oldCost, double keptQty, double movedQty, double movedCost) {
    const double total = keptQty + movedQty;
    // With nothing kept or moved, the old cost stands, which avoids a division by zero.
    if (total <= kQtyEps) return oldCost;
    // Kept 2 at 3.00 plus 1 moved at 6.00 gives (6 + 6) / 3 = 4.00.
    return (keptQty * oldCost.toDouble() + movedQty * movedCost) / total;
}

}  // namespace

void TInvChange::TakeBack(int orderItemId, bool modifier, double fraction,
                          std::optional<int> onlyItemId) {
    const TFamily& f = modifier ? kModFamily : kLineFamily;
    // What the ledger holds of the movement, per item (the line's own, or a composite's
    // components), location and unit.
    TQuery q(co_,
             QStringLiteral(
                 "select itemid, stocklocid, serialn, expdate, sum(qty), sum(qty*cost) from "
                 "InvChange where orderitemid=:orderitemid and changetypeid in (:t1, :t2, :t3, "
                 ":t4)%1 group by itemid, stocklocid, serialn, expdate order by min(invchangeid)")
                 .arg(onlyItemId ? QStringLiteral(" and itemid=:itemid") : QString()));
    q.SetParam(QStringLiteral("orderitemid"), orderItemId);
    q.SetParam(QStringLiteral("t1"), static_cast<int>(f.sale));
    q.SetParam(QStringLiteral("t2"), static_cast<int>(f.ret));
    q.SetParam(QStringLiteral("t3"), static_cast<int>(f.saleReversed));
    q.SetParam(QStringLiteral("t4"), static_cast<int>(f.returnReversed));
    if (onlyItemId) q.SetParam(QStringLiteral("itemid"), *onlyItemId);
    Open(q);
    struct TNet {
        int itemId, stockLocId;
        QString serialN;
        QDateTime expDate;
        double qty, value;
    };
    QList<TNet> nets;
    for (; !q.Eof(); q.Next())
        nets.append({q.Field(0).AsInteger(), q.Field(1).AsInteger(), q.Field(2).AsString(),
                     q.Field(3).IsNull() ? QDateTime() : q.Field(3).AsDateTime(),
                     q.Field(4).AsFloat(), q.Field(5).AsFloat()});
    for (const TNet& n : nets) {
        // Groups netting to zero are already fully reversed and are skipped.
        if (std::fabs(n.qty) <= kQtyEps) continue;
        // Stock still out (a sale) comes back in; stock still in (a return) goes out again, at
        // the cost it moved at.
        const TChangeType type = n.qty < 0 ? f.saleReversed : f.returnReversed;
        // The reversal is the opposite of the net, scaled: a net of -4 with fraction 0.25 puts 1
        // back. It is costed at the group's value per unit, and location 0 becomes 1.
        AddChangeAt(n.stockLocId > 0 ? n.stockLocId : 1, clock_.Now(), n.itemId, type,
                    -n.qty * fraction, orderItemId, n.value / n.qty, n.serialN, n.expDate);
    }
}

TInvChange::TSettled TInvChange::Settle(int itemId, int orderItemId, bool modifier, double posted,
                                        double target, const QDateTime& expDate,
                                        const QString& serialN) {
    const TFamily& f = modifier ? kModFamily : kLineFamily;
    TSettled r;
    // A zero target counts as not positive, so posted 3 against a target of 0 or -2 is a sign
    // change.
    const bool signChanged = (posted > 0) != (target > 0);
    // Going to zero or across zero reverses everything posted and starts again from nothing.
    if (std::fabs(posted) > kQtyEps && (std::fabs(target) <= kQtyEps || signChanged)) {
        TakeBack(orderItemId, modifier, 1.0, std::nullopt);
        posted = 0;
    } else if (std::fabs(target) < std::fabs(posted) - kQtyEps) {
        TakeBack(orderItemId, modifier, (std::fabs(posted) - std::fabs(target)) / std::fabs(posted),
                 std::nullopt);
        posted = target;
    }
    r.kept = std::fabs(posted);
    // Growth posts only the difference: posted 2, target 5 moves 3 more, as a sale or, for a
    // negative target, as a return.
    if (std::fabs(target) > std::fabs(posted) + kQtyEps) {
        r.moved = std::fabs(target) - std::fabs(posted);
        r.unitCost = MoveItemStock(itemId, orderItemId, target > 0 ? f.sale : f.ret, expDate,
                                   serialN, r.moved)
                         .unitCost;
    }
    // kept is what stays posted at the old cost and moved is the new part. posted is the signed
    // figure to store, with a near-zero target stored as 0.
    r.posted = std::fabs(target) <= kQtyEps ? 0 : target;
    return r;
}

void TInvChange::CheckSerialToSell(int itemId, const QString& serialN, const QString& itemName) {
    // The item's row lock keeps two orders selling the same unit apart: the second waits for
    // the first to commit and then finds the unit gone.
    TQuery lock(co_, QStringLiteral("select itemid from Item where itemid=:itemid with lock"));
    lock.SetParam(QStringLiteral("itemid"), itemId);
    Open(lock);
    if (!SerialInStock(itemId, TChangeType::Sale, serialN))
        throw ESerialNotInStock(serialN, itemName);
}

TOrderStockResult TInvChange::PostOrderToStock(int orderId) {
    // With the inventory module off, nothing is read or written.
    if (!options_.useInventoryModule) return TOrderStockResult::InventoryOff;
    return RunAtomically([&] {
        // The order's row lock keeps a retried posting on another workstation from crossing
        // this one between reading what is posted already and the writes.
        TQuery q(co_,
                 QStringLiteral("select partscount from SOrder where orderid=:orderid with lock"));
        q.SetParam(QStringLiteral("orderid"), orderId);
        Open(q);
        // A missing or zero count posts the whole order (never a division by zero).
        double parts = q.Eof() ? 1 : q.Field(0).AsFloat();
        if (parts <= 0) parts = 1;

        // Each line and modifier item keeps what the ledger holds of it (postedqty); the
        // ledger follows the order's lines as they are now: each posts the difference, so a
        // count changed after a reopening is posted by its change alone.
        struct TLine {
            int menuItemId, itemId;
            double qty, price;
            QDateTime expDate;
            QString serialN;
            QVariant cost;
            double posted;
            QString name;
        };
        q.SetSQL(QStringLiteral(
            "select l.menuitemid, l.itemid, l.qty, l.price, l.expdate, l.serialn, l.cost, "
            "l.postedqty, i.name from MenuItem l left join Item i on i.itemid=l.itemid where "
            "l.orderid=:orderid order by l.menuitemid + 0"));
        q.SetParam(QStringLiteral("orderid"), orderId);
        Open(q);
        QList<TLine> lines;
        for (; !q.Eof(); q.Next())
            lines.append({q.Field(0).AsInteger(), q.Field(1).AsInteger(), q.Field(2).AsFloat(),
                          q.Field(3).AsFloat(),
                          q.Field(4).IsNull() ? QDateTime() : q.Field(4).AsDateTime(),
                          q.Field(5).AsString().trimmed(), q.Field(6).Value(), q.Field(7).AsFloat(),
                          q.Field(8).AsString()});

        // A serial number was checked when its unit was put on the order; another order may
        // have sold it since.
        for (const TLine& line : lines)
            if (!line.serialN.isEmpty() && line.price >= 0 && line.posted <= kQtyEps &&
                line.qty > kQtyEps)
                CheckSerialToSell(line.itemId, line.serialN, line.name);

        // Only modifiers tied to an item move stock. The statement is built once and rerun for
        // each line.
        TQuery mods(co_,
                    QStringLiteral("select mm.menumodid, mm.qty, m.itemid, m.qty, mm.cost, "
                                   "mm.postedqty from MenuMod mm inner join Modifier m on "
                                   "m.modifierid=mm.modifierid where mm.menuitemid=:menuitemid "
                                   "and not m.itemid is null order by mm.menumodid + 0"));
        TQuery modPosted(co_, QStringLiteral("update MenuMod set cost=:cost, postedqty=:posted "
                                             "where menumodid=:menumodid"));
        TQuery linePosted(co_, QStringLiteral("update MenuItem set cost=:cost, postedqty=:posted "
                                              "where menuitemid=:menuitemid"));
        for (const TLine& line : lines) {
            // A negative price marks a returned line; the sign flips its targets so Settle posts
            // returns instead of sales.
            const double sign = line.price >= 0 ? 1 : -1;
            mods.SetParam(QStringLiteral("menuitemid"), line.menuItemId);
            Open(mods);
            struct TMod {
                int menuModId;
                double count;
                int itemId;
                double perModifier;
                QVariant cost;
                double posted;
            };
            QList<TMod> list;
            for (; !mods.Eof(); mods.Next())
                list.append({mods.Field(0).AsInteger(), mods.Field(1).AsFloat(),
                             mods.Field(2).AsInteger(), mods.Field(3).AsFloat(),
                             mods.Field(4).Value(), mods.Field(5).AsFloat()});
            for (const TMod& m : list) {
                // Target = signed line quantity x modifier count x item quantity per modifier /
                // parts; e.g. 2 x 1 x 0.5 / 2 = 0.5.
                const double target = sign * line.qty * m.count * m.perModifier / parts;
                const TSettled r =
                    Settle(m.itemId, m.menuModId, true, m.posted, target, QDateTime(), QString());
                // When nothing moved and nothing was reversed, the stored row is left as it is.
                if (r.moved <= 0 && std::fabs(r.posted - m.posted) <= kQtyEps) continue;
                // The modifier's cost is that of one modifier: its item's quantity times the
                // item's unit cost.
                const QVariant cost =
                    r.moved > 0 ? BlendedCost(m.cost, r.kept, r.moved, m.perModifier * r.unitCost)
                                : m.cost;
                modPosted.SetParam(QStringLiteral("cost"), cost);
                modPosted.SetParam(QStringLiteral("posted"), r.posted);
                modPosted.SetParam(QStringLiteral("menumodid"), m.menuModId);
                Exec(modPosted);
            }
            // The line's own item is settled after its modifiers, with its signed quantity divided
            // among the order's parts.
            const TSettled r = Settle(line.itemId, line.menuItemId, false, line.posted,
                                      sign * line.qty / parts, line.expDate, line.serialN);
            if (r.moved <= 0 && std::fabs(r.posted - line.posted) <= kQtyEps) continue;
            linePosted.SetParam(
                QStringLiteral("cost"),
                r.moved > 0 ? BlendedCost(line.cost, r.kept, r.moved, r.unitCost) : line.cost);
            linePosted.SetParam(QStringLiteral("posted"), r.posted);
            linePosted.SetParam(QStringLiteral("menuitemid"), line.menuItemId);
            Exec(linePosted);
        }
        // Removed lines are reversed after the current ones, inside the same transaction.
        TakeBackRemoved(orderId);
        return TOrderStockResult::Done;
    });
}

void TInvChange::TakeBackRemoved(int orderId) {
    // Lines and modifiers removed from the order after they were posted.
    TQuery q(co_, QStringLiteral("select removedpostingid, orderitemid, ismod from RemovedPosting "
                                 "where orderid=:orderid order by removedpostingid"));
    q.SetParam(QStringLiteral("orderid"), orderId);
    Open(q);
    struct TRemoved {
        int id, orderItemId;
        bool modifier;
    };
    QList<TRemoved> removed;
    for (; !q.Eof(); q.Next())
        removed.append({q.Field(0).AsInteger(), q.Field(1).AsInteger(),
                        q.Field(2).AsString() == QLatin1String("1")});
    // Each record is deleted once its movements are reversed, so a later posting does not reverse
    // them again.
    TQuery done(co_, QStringLiteral("delete from RemovedPosting where removedpostingid=:id"));
    for (const TRemoved& r : removed) {
        TakeBack(r.orderItemId, r.modifier, 1.0, std::nullopt);
        done.SetParam(QStringLiteral("id"), r.id);
        Exec(done);
    }
}

TOrderStockResult TInvChange::UnpostOrderFromStock(int orderId) {
    if (!options_.useInventoryModule) return TOrderStockResult::InventoryOff;
    return RunAtomically([&] {
        struct TMovement {
            int orderItemId, itemId;
        };
        QList<TMovement> lines, modItems;
        TQuery q(co_,
                 QStringLiteral("select menuitemid, itemid from MenuItem where orderid=:orderid "
                                "order by menuitemid + 0"));
        q.SetParam(QStringLiteral("orderid"), orderId);
        Open(q);
        for (; !q.Eof(); q.Next()) lines.append({q.Field(0).AsInteger(), q.Field(1).AsInteger()});

        TQuery mods(co_, QStringLiteral(
                             "select mm.menumodid, m.itemid from MenuMod mm inner join Modifier m "
                             "on m.modifierid=mm.modifierid where mm.menuitemid=:menuitemid and "
                             "not m.itemid is null order by mm.menumodid + 0"));
        // Only the movements of the line's own item and of the modifier's item are taken back;
        // a composite item's components stay as sold.
        for (const TMovement& line : lines) {
            mods.SetParam(QStringLiteral("menuitemid"), line.orderItemId);
            Open(mods);
            modItems.clear();
            for (; !mods.Eof(); mods.Next())
                modItems.append({mods.Field(0).AsInteger(), mods.Field(1).AsInteger()});
            // The item filter limits each reversal to the modifier's or line's own item, which
            // leaves component movements in the ledger.
            for (const TMovement& m : modItems) TakeBack(m.orderItemId, true, 1.0, m.itemId);
            TakeBack(line.orderItemId, false, 1.0, line.itemId);
        }
        TakeBackRemoved(orderId);
        // Nothing is left posted: lines deleted after this leave nothing to take back.
        TQuery zero(co_,
                    QStringLiteral("update MenuMod set postedqty=0 where menuitemid in (select "
                                   "menuitemid from MenuItem where orderid=:orderid) and "
                                   "postedqty<>0"));
        zero.SetParam(QStringLiteral("orderid"), orderId);
        Exec(zero);
        zero.SetSQL(QStringLiteral(
            "update MenuItem set postedqty=0 where orderid=:orderid and postedqty<>0"));
        zero.SetParam(QStringLiteral("orderid"), orderId);
        Exec(zero);
        return TOrderStockResult::Done;
    });
}

// ---- estimates ----

double TInvChange::EstimateItemCost(int itemId, double qty) {
    // Only reads the ledger: it writes no movement and opens no transaction of its own.
    QSet<int> path;
    return EstimateItemCostOn(itemId, qty, path);
}

double TInvChange::EstimateItemCostOn(int itemId, double qty, QSet<int>& path) {
    TraceCheckpoint(QStringLiteral("ITEM: ") + QString::number(itemId));
    TQuery q(co_, QStringLiteral("select isstockitem from Item where itemid=:itemid"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    Open(q);
    const bool isStock = !q.Eof() && q.Field(0).AsString() == QLatin1String("1");
    double total = 0;
    if (isStock) {
        q.SetSQL(
            QStringLiteral("select sum(cost*qty), sum(qty) from InvChange where "
                           "itemid=:itemid and stocklocid=:stocklocid"));
        q.SetParam(QStringLiteral("itemid"), itemId);
        q.SetParam(QStringLiteral("stocklocid"), stockLocId_);
        Open(q);
        const double sumQty = q.Field(1).AsFloat();
        // A stock item is priced at the location's average over all rows: 10 units worth 25 give
        // 2.5 each, so 4 units cost 10. A zero quantity sum gives 0.
        if (sumQty != 0) total = qty * (q.Field(0).AsFloat() / sumQty);
        TraceCheckpoint(QStringLiteral("simple cost: ") + QString::number(total));
    } else {
        TraceCheckpoint(QStringLiteral("ingredients:"));
        q.SetSQL(
            QStringLiteral("select compitemid, qty from ItemComp where itemid=:itemid "
                           "order by itemcompid"));
        q.SetParam(QStringLiteral("itemid"), itemId);
        Open(q);
        QList<std::pair<int, double>> comps;
        for (; !q.Eof(); q.Next()) comps.append({q.Field(0).AsInteger(), q.Field(1).AsFloat()});
        path.insert(itemId);
        for (const auto& [compId, compQty] : comps) {
            TraceCheckpoint(QStringLiteral("ingredient: ") + QString::number(compId));
            // A component containing the item itself is left out instead of recursing forever.
            const double c =
                path.contains(compId) ? 0 : EstimateItemCostOn(compId, compQty * qty, path);
            TraceCheckpoint(QStringLiteral(" ingredient cost ") + QString::number(c));
            TraceCheckpoint(QStringLiteral(" ingredient qty ") + QString::number(compQty));
            TraceCheckpoint(QStringLiteral(" parent qty ") + QString::number(qty));
            // The composite's cost is the sum of its components' costs for the requested quantity.
            total += c;
            TraceCheckpoint(QStringLiteral(" total ingredient cost ") + QString::number(total));
        }
        path.remove(itemId);
    }
    TraceCheckpoint(QStringLiteral("total item cost: ") + QString::number(total));
    return total;
}
