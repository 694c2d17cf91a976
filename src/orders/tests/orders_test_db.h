/*
 * Each builder runs one parameterized insert and returns the generated key through Returning, so a
 * test can chain ids: AddOrder, then AddLine with that order id, then AddModifier with that line
 * id. The temporary database lives in the static db_ from SetUpTestSuite to TearDownTestSuite, so
 * C() and Db() are only usable between those calls. A test's rows are not removed when it ends but
 * by the next test's SetUp. Value reads the first column of the first row of any query.
 */
#pragma once

// A store database shared by the tests of one suite, with small builders for the rows the
// order tests need. Each test starts from empty order, item and client tables.
#include <gtest/gtest.h>

#include <QVariant>

#include "data/schema.h"
#include "support/temp_database.h"

class OrdersDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = new TTempDatabase(TTempDatabase::Store::Plain); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        // Tables that refer to others are emptied first: MenuMod rows name a menuitemid, and
        // MenuItem rows name an orderid. Worker is not in the list, so workers added by one test
        // stay for the later tests of the suite.
        for (const char* table :
             {"MenuMod", "MenuItem", "SOrder", "Item", "OrderType", "ClientType", "Client",
              "ClientAccount", "CADeposit", "OrderPmnt", "loyaltypoint", "OrderDisc"})
            C().Execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
    }
    static TFbConnection& C() { return db_->Connection(); }
    static const TTempDatabase& Db() { return *db_; }

    // Used only with inserts that end in a returning clause; the new key is read from the first
    // field of that returned row.
    static int Returning(TQuery& q) {
        q.ExecSQL();
        return q.Field(0).AsInteger();
    }
    // An item; flags are '1'/'0' texts.
    static int AddItem(const QString& name, double price, const QString& applytax = "1",
                       const QString& nondisc = "0", const QVariant& comrate = {}) {
        // Only applytax and nondisc come from the caller; applytax2 to applytax4 and nontaxable
        // are always '0', so only the first tax flag can differ between items.
        TQuery q(C(),
                 "insert into Item (name, price, applytax, applytax2, applytax3, applytax4, "
                 "nontaxable, nondisc, comrate, status, issaleitem) values (:name, :price, "
                 ":applytax, '0', '0', '0', '0', :nondisc, :comrate, 0, '1') returning itemid");
        q.Param("name", name)
            .Param("price", price)
            .Param("applytax", applytax)
            .Param("nondisc", nondisc)
            .Param("comrate", comrate);
        return Returning(q);
    }
    // Every order gets orderno 1, so orderno never tells these orders apart; an empty clientId
    // binds an empty QVariant to clientid.
    static int AddOrder(int status = 0, const QVariant& clientId = {}, int ordertype = 1) {
        TQuery q(C(),
                 "insert into SOrder (orderno, ordertype, status, tableid, persons, istaxfree, "
                 "clientid, disctypeid, disc_perc, discount, chit) values (1, :ordertype, "
                 ":status, 0, 1, '0', :clientid, 0, 0, 0, ' 7 ') returning orderid");
        q.Param("status", status).Param("clientid", clientId).Param("ordertype", ordertype);
        return Returning(q);
    }
    // The line's price is given apart from the item's, so a line need not match Item.price.
    static int AddLine(int orderId, int itemId, double qty, double price, int status = 0) {
        TQuery q(C(),
                 "insert into MenuItem (orderid, itemid, qty, price, status) values (:orderid, "
                 ":itemid, :qty, :price, :status) returning menuitemid");
        q.Param("orderid", orderId)
            .Param("itemid", itemId)
            .Param("qty", qty)
            .Param("price", price)
            .Param("status", status);
        return Returning(q);
    }
    // The modifier is always modifierid 1 and no key is returned; qty is whole, unlike a line's
    // qty.
    static void AddModifier(int menuitemId, double price, int qty) {
        TQuery q(C(),
                 "insert into MenuMod (menuitemid, modifierid, price, qty) values (:m, 1, :price, "
                 ":qty)");
        q.Param("m", menuitemId).Param("price", price).Param("qty", qty).ExecSQL();
    }
    // All clients share the same names and an accountlimit of 100; only the balance and disc_perc
    // differ.
    static int AddClient(double balance = 0, const QVariant& discPerc = {}) {
        TQuery q(
            C(),
            "insert into Client (fname, lname, accountbalance, accountlimit, disc_perc) values "
            "('Ann', 'Lee', :balance, 100, :disc) returning clientid");
        q.Param("balance", balance).Param("disc", discPerc);
        return Returning(q);
    }
    // The login is bound twice, as login and as lname.
    static int AddWorker(const QString& login, double tipsrate = 0) {
        TQuery q(C(),
                 "insert into Worker (login, fname, lname, tipsrate) values (:login, 'W', :login, "
                 ":tipsrate) returning workerid");
        q.Param("login", login).Param("tipsrate", tipsrate);
        return Returning(q);
    }
    // Each map entry is bound by its key, for example {{"id", 5}} for ":id". A null QVariant is
    // returned when the query yields no row.
    static QVariant Value(const QString& sql, const QVariantMap& params = {}) {
        TQuery q(C(), sql);
        for (auto it = params.begin(); it != params.end(); ++it) q.SetParam(it.key(), it.value());
        q.Open();
        return q.IsEmpty() ? QVariant() : q.Field(0).Value();
    }

    // One database for every test of the suite; it is nullptr before SetUpTestSuite and after
    // TearDownTestSuite.
    static inline TTempDatabase* db_ = nullptr;
};
