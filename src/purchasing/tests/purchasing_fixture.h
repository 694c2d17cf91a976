/*
 * Helpers for purchasing tests that run against the shared store. NewItem inserts an item row and
 * returns its id. Scalar, Moves and OnHand read results back, mostly from InvChange.
 * PurchasingTest gives each test a connection, a fake clock and a ledger bound to both. Tests make
 * their own items with numbered names, so rows left by earlier tests in the same process stay
 * apart from theirs.
 */
#pragma once

// A store shared by the purchasing tests of one process; each test makes items of its own.

#include <gtest/gtest.h>

#include <QString>
#include <QVariantMap>

#include "inventory/inv_change.h"
#include "support/fake_clock.h"
#include "support/temp_database.h"

namespace purchasing_test {

struct TItemFlags {
    bool serialized = false;
    bool hasExpDate = false;
    QString code;
    int invCatId = 0;
};

inline int NewItem(TFbConnection& co, const QString& name, const TItemFlags& f = {}) {
    TQuery q(co, QStringLiteral(
                     "insert into Item (name, code, price, status, isstockitem, returntostock, "
                     "serialized, hasexpdate, hascomps, issaleitem, ispurchaseitem, invcatid) "
                     "values (:name, :code, 10, 0, '1', '1', :ser, :exp, '0', '1', '1', :cat) "
                     "returning itemid"));
    q.SetParam(QStringLiteral("name"), name);
    // An empty code is replaced by the name, so Item() with no flags inserts code "article 3" for
    // the item "article 3".
    q.SetParam(QStringLiteral("code"), f.code.isEmpty() ? QVariant(name) : QVariant(f.code));
    q.SetParam(QStringLiteral("ser"), f.serialized ? QStringLiteral("1") : QStringLiteral("0"));
    q.SetParam(QStringLiteral("exp"), f.hasExpDate ? QStringLiteral("1") : QStringLiteral("0"));
    // A category of 0 or below is written as NULL rather than as id 0.
    q.SetParam(QStringLiteral("cat"), f.invCatId > 0 ? QVariant(f.invCatId) : QVariant());
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

inline double Scalar(TFbConnection& co, const QString& sql, const QVariantMap& params = {}) {
    TQuery q(co, sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it) q.SetParam(it.key(), it.value());
    q.Open();
    // Only the first column of the first row is read, as a double, so counts and sums both come
    // back as double.
    return q.Field(0).AsFloat();
}

// The item's ledger rows as "type qty cost" texts.
inline QStringList Moves(TFbConnection& co, int itemId) {
    TQuery q(co, QStringLiteral("select changetypeid, qty, cost from InvChange where "
                                "itemid=:itemid order by invchangeid"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.Open();
    QStringList out;
    for (; !q.Eof(); q.Next())
        out << QStringLiteral("%1 %2 %3")
                   .arg(q.Field(0).AsInteger())
                   .arg(q.Field(1).AsFloat())
                   .arg(q.Field(2).AsFloat(), 0, 'f', 2);
    return out;
}

inline double OnHand(TFbConnection& co, int itemId, int stockLocId = 1) {
    // Sums every movement of the item at one location, location 1 unless another is given.
    return Scalar(co,
                  QStringLiteral("select sum(qty) from InvChange where itemid=:i and "
                                 "stocklocid=:l"),
                  {{QStringLiteral("i"), itemId}, {QStringLiteral("l"), stockLocId}});
}

// One store per test process, copied from the shared template.
TFbConnection& SharedStore();

class PurchasingTest : public ::testing::Test {
protected:
    TFbConnection& Co() { return SharedStore(); }
    int Item(const TItemFlags& f = {}) {
        return NewItem(Co(), QStringLiteral("article %1").arg(++itemNo_), f);
    }

    // Shared by all tests in the process, so each call to Item gives a name no earlier test used
    // on the one store.
    static inline int itemNo_ = 0;
    TFakeClock clock_;
    // Declared after clock_ because members are built in declaration order, so the ledger gets a
    // clock that already exists.
    TInvChange ledger_{SharedStore(), clock_};
};

}  // namespace purchasing_test
