/*
 * Gives the report tests a small store built from helpers that each wrap a single insert
 * statement. Insert does the shared work: it adds a returning clause for the key, binds the
 * parameter map by name, runs the statement and reads back the first field. The other helpers fill
 * the columns their table needs with fixed values, so a test passes only the figures it checks.
 * Keys flow from one helper into the next, such as a category key into Item, or an order key and
 * an item key into Line.
 */
#pragma once

// A small store for the report tests: a few items, workers and orders with hand-checked figures.
// Each helper writes one row and returns its key.

#include <QDateTime>
#include <QVariantMap>

#include "data/fb_database.h"

namespace report_test {

// The hour defaults to noon, so a date alone falls in the middle of its day.
inline QDateTime At(int y, int m, int d, int h = 12, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// With no key given, the returned column is the third space-separated word of the statement plus
// "id": "insert into ItemCat (name) ..." gives "returning ItemCatid". Order passes its key
// explicitly because its statement would otherwise give "SOrderid".
inline int Insert(TFbConnection& co, const QString& sql, const QVariantMap& params,
                  const QString& key = {}) {
    TQuery q(co, sql + QStringLiteral(" returning ") +
                     (key.isEmpty() ? sql.section(u' ', 2, 2) + QStringLiteral("id") : key));
    for (auto it = params.begin(); it != params.end(); ++it) q.SetParam(it.key(), it.value());
    q.ExecSQL();
    // Field 0 is the column named in the returning clause, which is the new row's key.
    return q.Field(0).AsInteger();
}

inline int Category(TFbConnection& co, const QString& name) {
    return Insert(co, QStringLiteral("insert into ItemCat (name) values (:name)"),
                  {{"name", name}});
}

// The :name parameter is bound to both name and code, the price is fixed at 10, and the stock flag
// is written as the text '1' or '0'.
inline int Item(TFbConnection& co, const QString& name, int catId, bool stock = true) {
    return Insert(co,
                  QStringLiteral("insert into Item (name, code, itemcatid, price, status, "
                                 "issaleitem, isstockitem, hascomps) values (:name, :name, :cat, "
                                 "10, 0, '1', :stock, '0')"),
                  {{"name", name}, {"cat", catId}, {"stock", stock ? "1" : "0"}});
}

// The login is bound from the last name through the same :l parameter.
inline int Worker(TFbConnection& co, const QString& fname, const QString& lname) {
    return Insert(co,
                  QStringLiteral("insert into Worker (fname, lname, login) values (:f, :l, :l)"),
                  {{"f", fname}, {"l", lname}});
}

// A closed order; subtotal and total as given (total differs by tax or discount).
inline int Order(TFbConnection& co, const QDateTime& edate, double subtotal, double total,
                 int workerId = 0, const QDateTime& sdate = {}) {
    // Without an sdate the order opens when it closes. A workerId of 0 binds a null QVariant, so
    // the order gets no worker.
    return Insert(co,
                  QStringLiteral("insert into SOrder (orderno, ordertype, status, sdate, edate, "
                                 "workerid, subtotal, total, partscount, tax) values (1, 1, 1, "
                                 ":sdate, :edate, :w, :sub, :tot, 1, 0)"),
                  {{"sdate", sdate.isValid() ? sdate : edate},
                   {"edate", edate},
                   {"w", workerId ? QVariant(workerId) : QVariant()},
                   {"sub", subtotal},
                   {"tot", total}},
                  QStringLiteral("orderid"));
}

inline int Line(TFbConnection& co, int orderId, int itemId, double qty, double price,
                double cost = 0) {
    // Each line is written with the fixed status 8, and its cost is 0 unless one is given.
    return Insert(co,
                  QStringLiteral("insert into MenuItem (orderid, itemid, qty, price, cost, status) "
                                 "values (:o, :i, :q, :p, :c, 8)"),
                  {{"o", orderId}, {"i", itemId}, {"q", qty}, {"p", price}, {"c", cost}});
}

// The cost is a QVariant so that a caller can store a row with no cost, as ReportsLooks does for
// bread. The location defaults to 1 and the change type to 14.
inline int Stock(TFbConnection& co, int itemId, double qty, const QVariant& cost,
                 const QDateTime& when, int stockLocId = 1, int changeType = 14) {
    return Insert(co,
                  QStringLiteral("insert into InvChange (itemid, qty, cost, sdate, stocklocid, "
                                 "changetypeid) values (:i, :q, :c, :d, :s, :t)"),
                  {{"i", itemId},
                   {"q", qty},
                   {"c", cost},
                   {"d", when},
                   {"s", stockLocId},
                   {"t", changeType}});
}

}  // namespace report_test
