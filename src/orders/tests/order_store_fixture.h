#pragma once

// A demo store shared by the order store tests of one suite, the store under test with
// scripted prompts and a fake clock, and fakes of the display, the totals and the ledger.

#include <gtest/gtest.h>

#include <QSet>
#include <memory>

#include "data/schema.h"
#include "orders/order_store.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

struct TFakeDisplay : ICustomerDisplay {
    struct Event {
        QString code;
        TDisplayValues values;
    };
    QList<Event> events;
    bool shows = true;
    void FireDisplayEvent(const QString& code, const TDisplayValues& values) override {
        events.append({code, values});
    }
    bool ShowsEvents() const override { return shows; }
    QStringList Codes() const {
        QStringList r;
        for (const auto& e : events) r << e.code;
        return r;
    }
};

struct TFakeTotals : IOrderTotalsUpdater {
    QList<int> orders;
    void Recalculate(int orderId) override { orders.append(orderId); }
};

struct TFakeLedger : IStockLedger {
    double onHand = 10;
    QSet<QString> serials;
    QList<QDateTime> expDates;
    std::function<void(int)> unpost;
    QList<int> posted;
    int failPosts = 0;  // postings that fail before one goes through
    bool CanRemoveQty(int, double qty) override { return onHand > qty; }
    void PostOrderToStock(int orderId) override {
        if (failPosts > 0) {
            --failPosts;
            throw EDatabaseError(QStringLiteral("lock conflict on no wait transaction"));
        }
        posted.append(orderId);
    }
    void UnpostOrderFromStock(int orderId) override {
        if (unpost) unpost(orderId);
    }
    bool SerialInStock(int, int, const QString& s) override { return serials.contains(s); }
    bool ExpDateInStock(int, int, const QDateTime& d) override { return expDates.contains(d); }
};

// Two workstations on one new store database of the test server: a on the database's own
// connection (workstation 1) and b on a second one (workstation 2), sharing the prompts, the
// clock and the preferences. sampleData: the demo shop's rows too.
struct TTwoWorkstations {
    TTwoWorkstations(const TDbParams& server, bool sampleData)
        : db(server), other(Built(db, sampleData).OpenAnother()) {}

    TTempDatabase db;
    std::unique_ptr<TFbConnection> other;
    TScriptedPrompts prompts;
    TFakeClock clock;
    TPrefs prefs;
    TOrderSession sessionA{1, 1, 0, 1}, sessionB{1, 2, 0, 1};
    TOrderStore a{db.Connection(), prompts, clock, prefs, sessionA};
    TOrderStore b{*other, prompts, clock, prefs, sessionB};

private:
    static TTempDatabase& Built(TTempDatabase& d, bool sampleData) {
        BuildStoreDatabase(d.Connection(), {sampleData, "admin-pw-1"});
        return d;
    }
};

class OrderStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = std::make_unique<TTempDatabase>(TTempDatabase::Store::Demo);
    }
    static void TearDownTestSuite() { db_.reset(); }

    void SetUp() override {
        session_.workerId = 1;
        session_.workstationId = 7;
        store_ = std::make_unique<TOrderStore>(Co(), prompts_, clock_, prefs_, session_);
        store_->SetDisplay(&display_);
        store_->SetTotals(&totals_);
        store_->SetLedger(&ledger_);
    }

    static TFbConnection& Co() { return db_->Connection(); }

    // A new item; extra is a list of "column=value" SQL fragments chosen by the test.
    static int NewItem(const QString& name, double price, const QString& barcode = {},
                       const QStringList& extra = {}) {
        QStringList cols{"itemcatid", "name", "price", "barcode"};
        QStringList vals{"(select first 1 itemcatid from ItemCat order by itemcatid)", ":name",
                         ":price", ":barcode"};
        for (const QString& e : extra) {
            cols << e.section('=', 0, 0);
            vals << e.section('=', 1);
        }
        TQuery q(Co(), QStringLiteral("insert into Item (%1) values (%2) returning itemid")
                           .arg(cols.join(','), vals.join(',')));
        q.Param("name", name)
            .Param("price", price)
            .Param("barcode", barcode.isEmpty() ? QVariant() : QVariant(barcode));
        q.ExecSQL();
        return q.FieldByName("itemid").AsInteger();
    }

    static QVariant Scalar(const QString& sql, const QVariantMap& params = {}) {
        TQuery q(Co(), sql);
        for (auto it = params.begin(); it != params.end(); ++it) q.Param(it.key(), it.value());
        q.Open();
        return q.IsEmpty() ? QVariant() : q.Field(0).Value();
    }

    static int LineCount(int orderId) {
        return Scalar("select count(*) from MenuItem where orderid=:o", {{"o", orderId}}).toInt();
    }

    static inline std::unique_ptr<TTempDatabase> db_;
    TScriptedPrompts prompts_;
    TFakeClock clock_;
    TPrefs prefs_;
    TOrderSession session_;
    TFakeDisplay display_;
    TFakeTotals totals_;
    TFakeLedger ledger_;
    std::unique_ptr<TOrderStore> store_;
};
