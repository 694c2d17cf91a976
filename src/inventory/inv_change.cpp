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

EDatabaseError LayerTaken() {
    return EDatabaseError(QStringLiteral("A stock layer was taken by another workstation"), -913,
                          FbError::kUpdateConflict);
}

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
    explicit TDepthGuard(int& d) : depth(d) { ++depth; }
    ~TDepthGuard() { --depth; }
    int& depth;
};

}  // namespace

bool IsInType(TChangeType type) {
    const int t = static_cast<int>(type);
    return (t >= 0 && t <= 6) || t == 14;
}

int ChangeSign(TChangeType type) {
    return IsInType(type) ? 1 : -1;
}

std::optional<TChangeType> ChangeTypeFromInt(int value) {
    if (value < 0 || value > 15) return std::nullopt;
    return static_cast<TChangeType>(value);
}

TInvMethod InvMethodFromSetting(int value) {
    if (value == 1) return TInvMethod::FIFO;
    if (value == 2) return TInvMethod::LIFO;
    return TInvMethod::WeightedAverage;
}

TInvChange::TInvChange(TFbConnection& connection, const IClock& clock, TInvOptions options)
    : co_(connection), clock_(clock), options_(options) {}

// ---- plumbing ----

void TInvChange::Open(TQuery& q) {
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
    stockLocId_ = stockLocId > 0 ? stockLocId : 1;
}

int TInvChange::SelectSalesLoc(int salesLocId) {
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

bool TInvChange::CanRemoveQty(int itemId, double qty) {
    return ValuedOnHandQty(itemId) > qty;
}

TItemStock TInvChange::ItemStock(int itemId) {
    TItemStock s;
    TQuery q(co_, QStringLiteral("select isstockitem from Item where itemid=:itemid"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    Open(q);
    s.isStockItem = !q.Eof() && q.Field(0).AsString() == QLatin1String("1");
    if (!s.isStockItem) return s;
    q.SetSQL(
        QStringLiteral("select sum(qty), sum(cost*qty) from InvChange where itemid=:itemid "
                       "and stocklocid=:stocklocid"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.SetParam(QStringLiteral("stocklocid"), stockLocId_);
    Open(q);
    s.onHandQty = q.Field(0).AsFloat();
    s.totalCost = q.Field(1).AsFloat();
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
    return qty > 0 ? q.Field(1).AsFloat() / qty : fallback;
}

// ---- layers ----

QList<TInvChange::TLayer> TInvChange::Layers(int itemId, int stockLocId, int limit) {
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
    double remaining = std::fabs(quantity);
    double value = 0;
    TQuery take(co_, QStringLiteral("update InvChange set avqty=avqty-:take where "
                                    "invchangeid=:invchangeid and avqty>=:take"));
    TQuery cover(co_, QStringLiteral("insert into InvCover (qty, sinvchangeid, dinvchangeid) "
                                     "values (:qty, :sinvchangeid, :dinvchangeid)"));
    while (remaining > 0) {
        const QList<TLayer> layers = Layers(itemId, stockLocId, kLayerPage);
        if (layers.isEmpty()) break;  // the uncovered rest carries no value
        for (const TLayer& layer : layers) {
            if (remaining <= 0) break;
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
    return AddChangeAt(stockLocId_, clock_.Now(), itemId, type, qty, orderItemId, cost, serialN,
                       expDate);
}

TChangeResult TInvChange::AddChangeAt(int stockLocId, const QDateTime& when, int itemId,
                                      TChangeType type, double qty, std::optional<int> orderItemId,
                                      double cost, const QString& serialN,
                                      const QDateTime& expDate) {
    return RunAtomically([&]() -> TChangeResult {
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
        const bool layered = options_.method != TInvMethod::WeightedAverage;

        double unit = cost;
        if (IsInType(costing)) {
            if (costing == TChangeType::AdjustIn || costing == TChangeType::Return ||
                costing == TChangeType::ModReturn) {
                if (!layered) {
                    unit = AverageCost(itemId, stockLocId, cost);
                } else {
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
            q.SetParam(QStringLiteral("invchangeid"), newId);
            Open(q);
            unit = (!q.Eof() && !q.Field(0).IsNull()) ? q.Field(0).AsFloat()
                                                      : AverageCost(itemId, stockLocId, cost);
        } else if (costing == TChangeType::AdjustOut || costing == TChangeType::Sale ||
                   costing == TChangeType::ModSale) {
            if (!layered) {
                unit = AverageCost(itemId, stockLocId, cost);
            } else {
                const double value = ConsumeLayers(itemId, stockLocId, newId, qty);
                unit = qty != 0 ? value / std::fabs(qty) : AverageCost(itemId, stockLocId, cost);
            }
        } else if (layered) {
            ConsumeLayers(itemId, stockLocId, newId, qty);
        }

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
    if (qty == 0) return {};
    const TChangeType type = qty > 0 ? TChangeType::ManualIn : TChangeType::ManualOut;
    return AddChangeAt(stockLocId > 0 ? stockLocId : 1, when.isValid() ? when : clock_.Now(),
                       itemId, type, qty, std::nullopt, unitCost, QString(), QDateTime());
}

TChangeResult TInvChange::AddToStock(int itemId, double qty, double cost) {
    return AddChange(itemId, TChangeType::ManualIn, qty, std::nullopt, cost);
}

TRemoveResult TInvChange::RemoveFromStock(int itemId, double qty, double cost) {
    if (!CanRemoveQty(itemId, qty)) return TRemoveResult::NotEnough;
    AddChange(itemId, TChangeType::ManualOut, -qty, std::nullopt, cost);
    return TRemoveResult::Removed;
}

bool TInvChange::SerialInStock(int itemId, TChangeType type, const QString& serialN) {
    if (IsInType(type)) return true;
    TQuery q(co_, QStringLiteral("select first 1 changetypeid from InvChange where itemid=:itemid "
                                 "and serialn=:serialn order by invchangeid desc"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.SetParam(QStringLiteral("serialn"), serialN);
    Open(q);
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
    const bool returnable = q.Eof() || q.Field(1).AsString() != QLatin1String("0");

    if (isStock) {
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

    path.insert(itemId);
    double total = 0;
    for (const TComp& c : comps) {
        if (isReturn && !c.returnable) continue;
        double unit = 0;
        if (options_.unlimitedPropagation) {
            // A component that contains the item itself would never end: it costs nothing.
            if (!path.contains(c.itemId))
                unit = MoveItemStockOn(c.itemId, orderItemId, type, QDateTime(), QString(),
                                       qty * c.qty, path)
                           .unitCost;
        } else if (c.isStock) {
            unit = AddChange(c.itemId, type, qty * c.qty * sign, orderItemId, 0).cost;
        }
        total += c.qty * unit;
    }
    path.remove(itemId);
    return {true, total};
}

// ---- order hooks ----

TOrderStockResult TInvChange::PostOrderToStock(int orderId) {
    if (!options_.useInventoryModule) return TOrderStockResult::InventoryOff;
    return RunAtomically([&] {
        // The order's row lock keeps a retried posting on another workstation from crossing
        // this one between reading which lines are already posted and the writes.
        TQuery q(co_,
                 QStringLiteral("select partscount from SOrder where orderid=:orderid with lock"));
        q.SetParam(QStringLiteral("orderid"), orderId);
        Open(q);
        // A missing or zero count posts the whole order (never a division by zero).
        double parts = q.Eof() ? 1 : q.Field(0).AsFloat();
        if (parts <= 0) parts = 1;

        // Posting stores every line's and modifier's unit cost: one that has it was posted by
        // an earlier close of the same order (closed, reopened, closed again) and is left as
        // it is, so each is posted once and its one reversal on deletion balances it.
        struct TLine {
            int menuItemId, itemId;
            double qty, price;
            QDateTime expDate;
            QString serialN;
            bool posted;
        };
        q.SetSQL(
            QStringLiteral("select menuitemid, itemid, qty, price, expdate, serialn, cost from "
                           "MenuItem where orderid=:orderid order by menuitemid + 0"));
        q.SetParam(QStringLiteral("orderid"), orderId);
        Open(q);
        QList<TLine> lines;
        for (; !q.Eof(); q.Next())
            lines.append({q.Field(0).AsInteger(), q.Field(1).AsInteger(), q.Field(2).AsFloat(),
                          q.Field(3).AsFloat(),
                          q.Field(4).IsNull() ? QDateTime() : q.Field(4).AsDateTime(),
                          q.Field(5).AsString(), !q.Field(6).IsNull()});

        TQuery mods(co_,
                    QStringLiteral("select mm.menumodid, mm.qty, m.itemid, m.qty from MenuMod mm "
                                   "inner join Modifier m on m.modifierid=mm.modifierid where "
                                   "mm.menuitemid=:menuitemid and not m.itemid is null and "
                                   "mm.cost is null order by mm.menumodid + 0"));
        TQuery modCost(co_,
                       QStringLiteral("update MenuMod set cost=:cost where menumodid=:menumodid"));
        TQuery lineCost(
            co_, QStringLiteral("update MenuItem set cost=:cost where menuitemid=:menuitemid"));
        for (const TLine& line : lines) {
            const bool sold = line.price >= 0;
            mods.SetParam(QStringLiteral("menuitemid"), line.menuItemId);
            Open(mods);
            struct TMod {
                int menuModId;
                double count;
                int itemId;
                double perModifier;
            };
            QList<TMod> list;
            for (; !mods.Eof(); mods.Next())
                list.append({mods.Field(0).AsInteger(), mods.Field(1).AsFloat(),
                             mods.Field(2).AsInteger(), mods.Field(3).AsFloat()});
            for (const TMod& m : list) {
                const TChangeType type = sold ? TChangeType::ModSale : TChangeType::ModReturn;
                const double quantity = line.qty * m.count * m.perModifier / parts;
                const TMoveResult r =
                    MoveItemStock(m.itemId, m.menuModId, type, QDateTime(), QString(), quantity);
                modCost.SetParam(QStringLiteral("cost"), m.perModifier * r.unitCost);
                modCost.SetParam(QStringLiteral("menumodid"), m.menuModId);
                Exec(modCost);
            }
            if (line.posted) continue;
            const TChangeType type = sold ? TChangeType::Sale : TChangeType::Return;
            const TMoveResult r = MoveItemStock(line.itemId, line.menuItemId, type, line.expDate,
                                                line.serialN, line.qty / parts);
            lineCost.SetParam(QStringLiteral("cost"), r.unitCost);
            lineCost.SetParam(QStringLiteral("menuitemid"), line.menuItemId);
            Exec(lineCost);
        }
        return TOrderStockResult::Done;
    });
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
        TQuery row(co_,
                   QStringLiteral("select first 1 changetypeid, qty, cost, serialn, expdate from "
                                  "InvChange where orderitemid=:orderitemid and itemid=:itemid and "
                                  "(changetypeid=:t1 or changetypeid=:t2) order by invchangeid"));
        // Undoes the first movement of (orderItemId, itemId) among the types given.
        auto undo = [&](int orderItemId, int itemId, TChangeType returnType, TChangeType saleType,
                        TChangeType undoReturn, TChangeType undoSale, bool withUnitInfo) {
            row.SetParam(QStringLiteral("orderitemid"), orderItemId);
            row.SetParam(QStringLiteral("itemid"), itemId);
            row.SetParam(QStringLiteral("t1"), static_cast<int>(returnType));
            row.SetParam(QStringLiteral("t2"), static_cast<int>(saleType));
            Open(row);
            if (row.Eof()) return;
            const TChangeType newType =
                row.Field(0).AsInteger() == static_cast<int>(returnType) ? undoReturn : undoSale;
            const double qty = std::fabs(row.Field(1).AsFloat()) * ChangeSign(newType);
            const double cost = row.Field(2).AsFloat();
            const QString serial = withUnitInfo ? row.Field(3).AsString() : QString();
            const QDateTime exp =
                (withUnitInfo && !row.Field(4).IsNull()) ? row.Field(4).AsDateTime() : QDateTime();
            AddChange(itemId, newType, qty, orderItemId, cost, serial, exp);
        };

        for (const TMovement& line : lines) {
            mods.SetParam(QStringLiteral("menuitemid"), line.orderItemId);
            Open(mods);
            modItems.clear();
            for (; !mods.Eof(); mods.Next())
                modItems.append({mods.Field(0).AsInteger(), mods.Field(1).AsInteger()});
            for (const TMovement& m : modItems)
                undo(m.orderItemId, m.itemId, TChangeType::ModReturn, TChangeType::ModSale,
                     TChangeType::ModReturnReversed, TChangeType::ModSaleReversed, false);
            undo(line.orderItemId, line.itemId, TChangeType::Return, TChangeType::Sale,
                 TChangeType::ReturnReversed, TChangeType::SaleReversed, true);
        }
        return TOrderStockResult::Done;
    });
}

// ---- estimates ----

double TInvChange::EstimateItemCost(int itemId, double qty) {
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
            total += c;
            TraceCheckpoint(QStringLiteral(" total ingredient cost ") + QString::number(total));
        }
        path.remove(itemId);
    }
    TraceCheckpoint(QStringLiteral("total item cost: ") + QString::number(total));
    return total;
}
