/*
 * Inserts fixture rows (items, component links, orders, order lines, modifiers) with raw SQL on a
 * given connection and returns the generated ids, and reads an item's ledger rows or a single
 * number back out. LedgerTest ties these helpers to the per-process store: Co() and the ledger_
 * member both go through SharedStore(), so every test of one executable writes to the same
 * database. Item() names each new item from a counter shared by all tests of the process. Ledger()
 * sets the method on the one TInvChange before handing it out, so a test gets the method it asked
 * for on each call.
 */
#pragma once

// A store database shared by the ledger tests of one executable: each test makes items of its
// own, so that tests never see each other's movements.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "data/schema.h"
#include "inventory/inv_change.h"
#include "support/fake_clock.h"
#include "support/temp_database.h"

namespace ledger_test {

struct TItemFlags {
    bool isStock = true;
    bool returnToStock = true;
    bool serialized = false;
    bool hasExpDate = false;
};

// Flag columns hold the text '1' or '0', the same form as the literal '0' and '1' values in
// NewItem's insert.
inline QString Flag(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// Every item gets price 10, status 0, no components and is both a sale and a purchase item; only
// the four flags come from f. The id comes from the insert's returning clause, read as field 0
// after ExecSQL.
inline int NewItem(TFbConnection& co, const QString& name, const TItemFlags& f = {}) {
    TQuery q(co, QStringLiteral(
                     "insert into Item (name, price, status, isstockitem, returntostock, "
                     "serialized, hasexpdate, hascomps, issaleitem, ispurchaseitem) values "
                     "(:name, 10, 0, :isstock, :ret, :ser, :exp, '0', '1', '1') returning itemid"));
    q.SetParam(QStringLiteral("name"), name);
    q.SetParam(QStringLiteral("isstock"), Flag(f.isStock));
    q.SetParam(QStringLiteral("ret"), Flag(f.returnToStock));
    q.SetParam(QStringLiteral("ser"), Flag(f.serialized));
    q.SetParam(QStringLiteral("exp"), Flag(f.hasExpDate));
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

// NewItem writes hascomps as '0', so the parent is switched to '1' here after its component row is
// inserted.
inline void AddComp(TFbConnection& co, int itemId, int compId, double qty) {
    co.Execute(QStringLiteral("insert into ItemComp (itemid, compitemid, qty) values "
                              "(:itemid, :compitemid, :qty)"),
               {{QStringLiteral("itemid"), itemId},
                {QStringLiteral("compitemid"), compId},
                {QStringLiteral("qty"), qty}});
    co.Execute(QStringLiteral("update Item set hascomps='1' where itemid=:itemid"),
               {{QStringLiteral("itemid"), itemId}});
}

// Every order gets orderno 1, so callers must tell orders apart by the returned orderid, never by
// number.
inline int NewOrder(TFbConnection& co, int partsCount = 1) {
    TQuery q(co, QStringLiteral("insert into SOrder (orderno, ordertype, status, partscount, "
                                "persons, istaxfree) values (1, 1, 1, :parts, 1, '0') "
                                "returning orderid"));
    q.SetParam(QStringLiteral("parts"), partsCount);
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

// An empty serial number or an invalid date is bound as a null QVariant, so the column is NULL
// rather than an empty string or a zero date.
inline int AddLine(TFbConnection& co, int orderId, int itemId, double qty, double price,
                   const QString& serialN = {}, const QDateTime& expDate = {}) {
    TQuery q(co, QStringLiteral("insert into MenuItem (orderid, itemid, qty, price, status, "
                                "serialn, expdate) values (:orderid, :itemid, :qty, :price, 0, "
                                ":serialn, :expdate) returning menuitemid"));
    q.SetParam(QStringLiteral("orderid"), orderId);
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.SetParam(QStringLiteral("qty"), qty);
    q.SetParam(QStringLiteral("price"), price);
    q.SetParam(QStringLiteral("serialn"), serialN.isEmpty() ? QVariant() : QVariant(serialN));
    q.SetParam(QStringLiteral("expdate"), expDate.isValid() ? QVariant(expDate) : QVariant());
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

// A modifier that takes perModifier units of itemId, put count times on a line.
inline int AddModifier(TFbConnection& co, int menuItemId, int itemId, double perModifier,
                       int count) {
    TQuery q(co, QStringLiteral("insert into Modifier (name, price, itemid, qty) values "
                                "('extra', 1, :itemid, :qty) returning modifierid"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.SetParam(QStringLiteral("qty"), perModifier);
    q.ExecSQL();
    const int modifierId = q.Field(0).AsInteger();
    // The same query object is reused for the second insert. The per-modifier quantity goes into
    // Modifier.qty and the count into MenuMod.qty.
    q.SetSQL(
        QStringLiteral("insert into MenuMod (menuitemid, modifierid, qty, price) values "
                       "(:menuitemid, :modifierid, :qty, 1) returning menumodid"));
    q.SetParam(QStringLiteral("menuitemid"), menuItemId);
    q.SetParam(QStringLiteral("modifierid"), modifierId);
    q.SetParam(QStringLiteral("qty"), count);
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

// One ledger row as the tests look at it.
struct TRow {
    int id = 0;
    int type = -1;
    double qty = 0;
    double avqty = 0;
    // Kept as QVariant so that a NULL cost or order line can be told apart from 0.
    QVariant cost;
    QVariant orderItemId;
    int stockLocId = 0;
};

// Rows come back in ascending invchangeid order, so tests can check them by position, oldest
// movement first.
inline QList<TRow> Rows(TFbConnection& co, int itemId) {
    TQuery q(co, QStringLiteral("select invchangeid, changetypeid, qty, avqty, cost, orderitemid, "
                                "stocklocid from InvChange where itemid=:itemid order by "
                                "invchangeid"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.Open();
    QList<TRow> out;
    for (; !q.Eof(); q.Next())
        out.append({q.Field(0).AsInteger(), q.Field(1).AsInteger(), q.Field(2).AsFloat(),
                    q.Field(3).AsFloat(), q.Field(4).Value(), q.Field(5).Value(),
                    q.Field(6).AsInteger()});
    return out;
}

// Each map entry is bound by its key as a named parameter. Only the first column of the first row
// is read, as a float.
inline double Scalar(TFbConnection& co, const QString& sql, const QVariantMap& params = {}) {
    TQuery q(co, sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it) q.SetParam(it.key(), it.value());
    q.Open();
    return q.Field(0).AsFloat();
}

// A store for the tests of one process, copied from a template built once (see the .cpp).
TFbConnection& SharedStore();

class LedgerTest : public ::testing::Test {
protected:
    TFbConnection& Co() { return SharedStore(); }
    // Defaults to WeightedAverage. The method is set on every call, so a test that asked for FIFO
    // earlier gets WeightedAverage back unless it asks again.
    TInvChange& Ledger(TInvMethod method = TInvMethod::WeightedAverage) {
        ledger_.SetMethod(method);
        return ledger_;
    }
    // itemNo_ is static, so names keep counting up across every test of the process and never
    // repeat within the shared store.
    int Item(const TItemFlags& f = {}) {
        return NewItem(Co(), QStringLiteral("item %1").arg(++itemNo_), f);
    }

    static inline int itemNo_ = 0;
    TFakeClock clock_;
    // Declared after clock_, so clock_ is already built when ledger_ is given a reference to it.
    TInvChange ledger_{SharedStore(), clock_};
};

}  // namespace ledger_test
