// The orders list on a copy of the demo store: its filters, search, sort, daily totals, delete
// and the order selected again after a reload. The clock stands on Monday 2026-03-02 at noon.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include <memory>

#include "data/db_plan.h"
#include "orders/orders_list.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

namespace {

// At(1) is Sunday 1 March, At(3) is Friday 27 February, At(45) is in January and At(80) is in
// December of the year before.
const QDate kToday(2026, 3, 2);  // a Monday
QDateTime At(int daysBefore, int hour = 10) {
    return QDateTime(kToday.addDays(-daysBefore), QTime(hour, 0));
}

// The defaults give an open sales order started today at 10:00 with a total of 10. Each Add call
// overrides only the fields it names.
struct TNewOrder {
    int orderNo = 1;
    int kind = otSalesOrder;
    int status = 0;
    QDateTime sdate = At(0);
    QDateTime edate{};  // invalid: not closed
    int workerId = 0;   // 0: the cashier
    double total = 10;
    QVariant clientId{};
    QVariant tagId{};
    QVariant tableId{};
};

class OrdersListTest : public ::testing::Test {
protected:
    // One copy of the demo store serves the whole suite. The two workers' ids are read by login,
    // so later tests need not rely on fixed ids.
    static void SetUpTestSuite() {
        db_ = std::make_unique<TTempDatabase>(TTempDatabase::Store::Demo);
        admin_ = Scalar("select workerid from Worker where login='admin'").toInt();
        cashier_ = Scalar("select workerid from Worker where login='cashier'").toInt();
    }
    static void TearDownTestSuite() { db_.reset(); }

    void SetUp() override {
        // Each test starts with no orders, lines, payments or tags. Lines and payments, which
        // refer to an order, are emptied before SOrder, and SOrder, which refers to a tag, before
        // OrderTag.
        for (const char* table : {"MenuMod", "MenuItem", "OrderPmnt", "SOrder", "OrderTag"})
            Co().Execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        session_.workerId = cashier_;
        // The store and the list are built fresh for each test. The list starts as the cashier,
        // with no admin rights and no right to delete.
        store_ = std::make_unique<TOrderStore>(Co(), prompts_, clock_, prefs_, session_);
        list_ = std::make_unique<TOrdersList>(Co(), prompts_, clock_, prefs_, main_, currency_,
                                              *store_, TOrdersListUser{cashier_, false, false});
    }

    static TFbConnection& Co() { return db_->Connection(); }
    // Binds each named parameter and returns the first column of the first row, or a null QVariant
    // when no row comes back.
    static QVariant Scalar(const QString& sql, const QVariantMap& params = {}) {
        TQuery q(Co(), sql);
        for (auto it = params.begin(); it != params.end(); ++it) q.Param(it.key(), it.value());
        q.Open();
        return q.IsEmpty() ? QVariant() : q.Field(0).Value();
    }

    // An invalid edate is written as null, which makes an open order, and a workerId of 0 becomes
    // the cashier. The orderid is read back from the returning clause.
    static int Add(const TNewOrder& o) {
        TQuery q(Co(),
                 "insert into SOrder (orderno, ordertype, status, sdate, edate, workerid, total, "
                 "clientid, ordertagid, tableid, persons) values (:orderno, :ordertype, :status, "
                 ":sdate, :edate, :workerid, :total, :clientid, :tagid, :tableid, 1) "
                 "returning orderid");
        q.Param("orderno", o.orderNo)
            .Param("ordertype", o.kind)
            .Param("status", o.status)
            .Param("sdate", o.sdate)
            .Param("edate", o.edate.isValid() ? QVariant(o.edate) : QVariant())
            .Param("workerid", o.workerId ? o.workerId : cashier_)
            .Param("total", o.total)
            .Param("clientid", o.clientId)
            .Param("tagid", o.tagId)
            .Param("tableid", o.tableId);
        q.ExecSQL();
        return q.Field(0).AsInteger();
    }
    static int AddTag(const QString& name) {
        TQuery q(Co(), "insert into OrderTag (name) values (:name) returning ordertagid");
        q.Param("name", name).ExecSQL();
        return q.Field(0).AsInteger();
    }

    // Reloads through the list and returns the order numbers in the list's own order, so filter
    // and sort are checked together.
    QList<int> Numbers() {
        EXPECT_TRUE(list_->Reload());
        QList<int> n;
        for (const auto& r : list_->Rows()) n << r.orderNo;
        return n;
    }

    // Shared by the whole suite and released in TearDownTestSuite.
    static inline std::unique_ptr<TTempDatabase> db_;
    static inline int admin_ = 0, cashier_ = 0;
    TScriptedPrompts prompts_;
    // The clock stays at noon today for every period and daily total.
    TFakeClock clock_{QDateTime(kToday, QTime(12, 0))};
    TPrefs prefs_;
    TMainSettings main_;
    TCurrencySettings currency_;
    TOrderSession session_;
    std::unique_ptr<TOrderStore> store_;
    std::unique_ptr<TOrdersList> list_;
};

TEST_F(OrdersListTest, FiltersByStatusPeriodKindAndWorker) {
    // Nine orders cover each status, period and worker that the cases below tell apart.
    Add({.orderNo = 1, .sdate = At(1)});                                   // open since yesterday
    Add({.orderNo = 2, .status = 1, .sdate = At(1), .edate = At(1, 18)});  // closed yesterday
    Add({.orderNo = 3, .status = 1, .edate = At(0, 11)});                  // closed today
    Add({.orderNo = 4, .status = 2, .edate = At(0, 11)});                  // reconciled today
    Add({.orderNo = 5, .status = 3, .sdate = At(3), .edate = At(3)});      // z-closed Friday
    Add({.orderNo = 6, .status = 1, .sdate = At(45), .edate = At(45)});    // in January
    Add({.orderNo = 7, .status = 1, .sdate = At(80), .edate = At(80)});    // last year
    Add({.orderNo = 8, .workerId = admin_});                               // the admin's, open
    Add({.orderNo = 9, .kind = otQuote});                                  // a quote

    struct Case {
        const char* name;
        TOrdersFilter filter;
        int kind = otSalesOrder;
        QList<int> expected;
    };
    using P = TOrdersPeriod;
    // A filter reads as open, closed, reconciled, z-closed and period. An open order shows
    // whatever its start date (order 1 began yesterday). The week starts on Monday, so order 2
    // from Sunday falls out. The quarter and the year reach back to order 6 in January but not to
    // order 7 from last year. Order 4 is reconciled, never closed, and the quote 9 never shows
    // among sales orders.
    const QList<Case> cases = {
        {"open only, today: yesterday's open order, not yesterday's closed one",
         {true, false, false, false, P::Today},
         otSalesOrder,
         {1, 8}},
        {"open and closed, today", {true, true, false, false, P::Today}, otSalesOrder, {1, 3, 8}},
        {"every status, all dates", {}, otSalesOrder, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"nothing ticked", {false, false, false, false}, otSalesOrder, {}},
        {"closed, last 2 days", {false, true, false, false, P::Last2Days}, otSalesOrder, {2, 3}},
        {"closed, week (Sunday was last week)",
         {false, true, false, false, P::Week},
         otSalesOrder,
         {3}},
        {"z-closed, week", {false, false, false, true, P::Week}, otSalesOrder, {}},
        {"closed, month", {false, true, false, false, P::Month}, otSalesOrder, {2, 3}},
        {"closed, quarter", {false, true, false, false, P::Quarter}, otSalesOrder, {2, 3, 6}},
        {"closed, year", {false, true, false, false, P::Year}, otSalesOrder, {2, 3, 6}},
        {"quotes: statuses are not offered", {false, false, false, false}, otQuote, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list_->SetKind(c.kind);
        list_->SetFilter(c.filter);
        EXPECT_EQ(Numbers(), c.expected);
    }

    // Who sees whose orders.
    struct Rule {
        bool ownOnly, adminsSeeAll, isAdmin;
        QList<int> expected;
    };
    list_->SetKind(otSalesOrder);
    list_->SetFilter({.open = true, .closed = false, .reconciled = false, .zClosed = false});
    // With ownOnly off both open orders show. With it on, a worker sees only their own, and an
    // admin sees all only when adminsSeeAll is also on.
    for (const Rule& r : QList<Rule>{{false, false, false, {1, 8}},
                                     {true, false, false, {1}},
                                     {true, true, false, {1}},
                                     {true, false, true, {8}},
                                     {true, true, true, {1, 8}}}) {
        SCOPED_TRACE(testing::Message() << r.ownOnly << r.adminsSeeAll << r.isAdmin);
        main_.WorkerCanSeeOwnOrders = r.ownOnly;
        main_.AdminsCanSeeAllOrders = r.adminsSeeAll;
        list_->SetUser({r.isAdmin ? admin_ : cashier_, r.isAdmin, false});
        EXPECT_EQ(Numbers(), r.expected);
    }
    // None of these reloads may put a question to the user.
    EXPECT_TRUE(prompts_.Questions().isEmpty());
}

TEST_F(OrdersListTest, SearchIsBoundAndMatchesTypedTextLiterally) {
    const int client = Scalar("select first 1 clientid from Client order by clientid").toInt();
    const QString clientName =
        Scalar("select lname from Client where clientid=:c", {{"c", client}}).toString();
    const int table = Scalar("select tableid from RTable where code='2'").toInt();
    Add({.orderNo = 12});
    Add({.orderNo = 112});
    Add({.orderNo = 20, .workerId = admin_, .clientId = client});
    Add({.orderNo = 21, .workerId = admin_, .tagId = AddTag("a_b")});
    Add({.orderNo = 22, .workerId = admin_, .tagId = AddTag("axb")});
    Add({.orderNo = 23, .workerId = admin_, .tableId = table});

    struct Case {
        QString text;
        QList<int> expected;
    };
    // Each text is matched in its own way: against the order number exactly, case-insensitively
    // against the login, against the client's name and the tag, and against the table code
    // exactly. For "2", only order 23 matches, since 12, 112 and 20 to 22 are not 2 exactly and
    // order 23 sits at table 2.
    for (const Case& c : QList<Case>{
             {"12", {12}},                  // the number exactly, not 112
             {"CASH", {12, 112}},           // part of the cashier's login, any case
             {clientName.toUpper(), {20}},  // the client's name
             {"a_b", {21}},                 // "_" is itself, not any character
             {"_", {21}},                   //
             {"2", {23}},                   // the table's code exactly
             {"%", {}},                     // nothing has a "%"
             {"o'brien", {}},               // a quote is just a character
             {"\\", {}},                    //
             {"' or 1=1 --", {}},           //
             {QString(300, u'x'), {}},      // longer than any column
         }) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        list_->Filter().search = c.text;
        EXPECT_EQ(Numbers(), c.expected);
    }
    // The typed text is never part of the statement.
    list_->Filter().search = "o'brien";
    // Only the built statement is checked here, so the typed text has to travel as a bound
    // parameter.
    EXPECT_FALSE(list_->Query().sql.contains("brien"));
    EXPECT_TRUE(prompts_.Questions().isEmpty());
}

TEST_F(OrdersListTest, SortsByTheGridColumnOrByKey) {
    Add({.orderNo = 1, .total = 30});
    Add({.orderNo = 2, .workerId = admin_, .total = 10});
    Add({.orderNo = 3, .total = 20});
    // The flag set to true gives a descending order: totals 30, 20 and 10 put orders 1, 3 and 2 in
    // turn.
    list_->SetSort(ocTotal, true);
    EXPECT_EQ(Numbers(), (QList<int>{1, 3, 2}));
    // "Administrator" sorts before "Demo Cashier"; equal names keep the key's order.
    list_->SetSort(ocCashier, false);
    EXPECT_EQ(Numbers(), (QList<int>{2, 1, 3}));
    // All three orders share the open status, so the key decides, and the descending flag reverses
    // it to 3, 2, 1.
    list_->SetSort(ocStatus, true);
    EXPECT_EQ(Numbers(), (QList<int>{3, 2, 1}));
    // Not a column: by key.
    list_->SetSort(99, false);
    EXPECT_EQ(Numbers(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(list_->Rows()[0].statusName, "open");
    EXPECT_EQ(list_->Rows()[1].cashier, "Administrator");
}

TEST_F(OrdersListTest, TheLastOrderSelectedIsSelectedAgainForItsKind) {
    Add({.orderNo = 1});
    const int second = Add({.orderNo = 2});
    Add({.orderNo = 3});
    const int quote = Add({.orderNo = 1, .kind = otQuote});
    Add({.orderNo = 2, .kind = otQuote});

    ASSERT_TRUE(list_->Reload());
    // The last selection is kept for each kind: choosing an order among sales orders does not
    // carry over to quotes.
    EXPECT_EQ(list_->RowToSelect(), 0);  // nothing chosen yet: the first row
    list_->SetLastSelected(second);

    list_->SetKind(otQuote);
    ASSERT_TRUE(list_->Reload());
    EXPECT_EQ(list_->RowToSelect(), 0);
    list_->SetLastSelected(quote);

    list_->SetKind(otSalesOrder);
    list_->SetSort(ocOrderNo, true);
    ASSERT_TRUE(list_->Reload());
    // Back among sales orders the remembered order is found again, and it sits in row 1 when
    // sorted by order number.
    EXPECT_EQ(list_->RowToSelect(), 1);
    EXPECT_EQ(list_->Rows()[1].orderId, second);

    // Filtered out: the first row.
    list_->Filter().search = "3";
    ASSERT_TRUE(list_->Reload());
    EXPECT_EQ(list_->RowToSelect(), 0);
    list_->Filter().search = "nobody";
    ASSERT_TRUE(list_->Reload());
    // A remembered order that is filtered out falls back to row 0, and an empty list gives -1.
    EXPECT_EQ(list_->RowToSelect(), -1);
}

// Years of orders are read a piece at a time: every order once, in the list's order, and the
// last order selected is read with the first pieces when it lies further down.
TEST_F(OrdersListTest, LongListIsReadInPiecesInOrder) {
    QList<int> ids;
    // The totals run 1, 2, 3, 0 over and over, so many orders tie and the order within each tie
    // must stay stable from piece to piece.
    for (int n = 1; n <= 23; ++n) ids << Add({.orderNo = n, .total = double(n % 4)});
    list_->SetFetchSize(5);
    list_->SetSort(ocTotal, false);
    ASSERT_TRUE(list_->Reload());
    EXPECT_EQ(list_->Rows().size(), 5);
    ASSERT_TRUE(list_->CanFetchMore());
    // An order sorted to the top between two pieces is not read twice.
    Add({.orderNo = 24, .total = -1});
    // 23 orders at 5 a piece need a handful of reads; the cap of 10 ends the loop if CanFetchMore
    // never turns false.
    for (int piece = 0; piece < 10 && list_->CanFetchMore(); ++piece)
        list_->AddRows(list_->ReadMore());
    EXPECT_FALSE(list_->CanFetchMore());
    QList<int> got;
    QList<double> totals;
    for (const auto& r : list_->Rows()) {
        got << r.orderId;
        totals << r.total;
    }
    EXPECT_EQ(QSet<int>(got.begin(), got.end()).size(), got.size());
    for (int id : ids) EXPECT_TRUE(got.contains(id)) << id;
    EXPECT_TRUE(std::is_sorted(totals.begin() + 1, totals.end()));

    // Order 22's total is 2, and the five orders with total 0 fill the first piece, so it sits
    // below row 5. Reload has to read on until the order is loaded.
    list_->SetLastSelected(ids[21]);  // total 2, far down by total
    ASSERT_TRUE(list_->Reload());
    ASSERT_GE(list_->RowToSelect(), 5);
    EXPECT_EQ(list_->Rows()[list_->RowToSelect()].orderId, ids[21]);
}

TEST_F(OrdersListTest, DeleteAsksThenDeletesTheOrderWithItsLines) {
    const int keep = Add({.orderNo = 1});
    const int gone = Add({.orderNo = 2});
    Co().Execute(
        "insert into MenuItem (orderid, itemid, qty, price, status) values (:o, (select first 1 "
        "itemid from Item), 1, 2.5, 0)",
        {{"o", gone}});

    // Shown by the order window's rules.
    struct Rule {
        // Across these rows, the delete command shows only when ShowDeleteOrder is on. After that,
        // the admin flag decides when only admins may delete, and canDelete decides otherwise.
        bool show, onlyAdmins, isAdmin, canDelete, shown;
    };
    for (const Rule& r : QList<Rule>{{false, false, true, true, false},
                                     {true, false, false, true, true},
                                     {true, false, true, false, false},
                                     {true, true, false, true, false},
                                     {true, true, true, false, true}}) {
        main_.ShowDeleteOrder = r.show;
        main_.OnlyAdminsCanDeleteOrder = r.onlyAdmins;
        list_->SetUser({cashier_, r.isAdmin, r.canDelete});
        EXPECT_EQ(list_->DeleteShown(), r.shown) << r.show << r.onlyAdmins << r.isAdmin;
    }
    main_.ShowDeleteOrder = false;
    // A hidden delete returns false without asking anything.
    EXPECT_FALSE(list_->DeleteOrder(gone));  // not shown: nothing asked
    EXPECT_TRUE(prompts_.Questions().isEmpty());

    main_.ShowDeleteOrder = true;
    main_.OnlyAdminsCanDeleteOrder = false;
    list_->SetUser({cashier_, false, true});
    ASSERT_TRUE(list_->Reload());
    list_->SetLastSelected(gone);

    prompts_.Answer(TModalResult::No);
    // Answering No leaves both orders in place.
    EXPECT_FALSE(list_->DeleteOrder(gone));
    EXPECT_EQ(Scalar("select count(*) from SOrder").toInt(), 2);

    prompts_.Answer(TModalResult::Yes);
    EXPECT_TRUE(list_->DeleteOrder(gone));
    EXPECT_EQ(prompts_.Questions().back().text, "Are you sure you want to delete this order?");
    EXPECT_EQ(Scalar("select count(*) from MenuItem where orderid=:o", {{"o", gone}}).toInt(), 0);
    // The list reloads after a delete, and since the deleted order was the last one selected,
    // LastSelected resets to 0.
    ASSERT_EQ(list_->Rows().size(), 1);  // reloaded
    EXPECT_EQ(list_->Rows()[0].orderId, keep);
    EXPECT_EQ(list_->LastSelected(), 0);
}

// One order at a time goes only while no drawer count has taken a payment of it: what a Z-out
// printed stays as printed. The payments of a refused order stay too.
TEST_F(OrdersListTest, DeletingOneOrderLeavesCountedOrdersAlone) {
    main_.ShowDeleteOrder = true;
    list_->SetUser({cashier_, false, true});
    struct Case {
        const char* what;
        int status;
        QList<int> paymentStatuses;  // OrderPmnt.status of its payments
        bool deleted;
    };
    for (const Case& c : QList<Case>{{"open, a payment window cancelled", 0, {0}, true},
                                     {"closed, not counted yet", 1, {1, 1}, true},
                                     {"closed, one payment counted", 1, {2, 1}, false},
                                     {"reconciled", 2, {2}, false},
                                     {"closed by End of Day", 3, {3}, false}}) {
        SCOPED_TRACE(c.what);
        // Each case adds an order numbered 1 again. Payments with a status of 2 or more get a
        // drawer id, which marks them counted.
        const int order =
            Add({.status = c.status, .edate = c.status ? At(0) : QDateTime(), .total = 10});
        for (const int st : c.paymentStatuses)
            Co().Execute(
                "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, status, "
                "zdrawerid) values (:o, 0, 1, 5, 5, :st, :d)",
                {{"o", order}, {"st", st}, {"d", st >= 2 ? QVariant(7) : QVariant()}});
        // The Yes is queued before each call, so a refused order finds the answer unused and shows
        // a message instead.
        prompts_.Answer(TModalResult::Yes);
        EXPECT_EQ(list_->DeleteOrder(order), c.deleted);
        EXPECT_EQ(Scalar("select count(*) from SOrder where orderid=:o", {{"o", order}}).toInt(),
                  c.deleted ? 0 : 1);
        EXPECT_EQ(Scalar("select count(*) from OrderPmnt where orderid=:o", {{"o", order}}).toInt(),
                  c.deleted ? 0 : c.paymentStatuses.size());
        // Whenever an order is refused, the last message must explain that it was already counted.
        if (!c.deleted)
            EXPECT_TRUE(prompts_.Messages().back().contains("already been counted"))
                << prompts_.Messages().back().toStdString();
    }
}

TEST_F(OrdersListTest, DailyTotalsCountTodaysOpenByStartAndClosedByClosingDate) {
    // The open total adds the orders started today, here order 1 and the quote, 10 + 5 = 15; order
    // 2 started yesterday. The closed total takes order 4, closed today at 7.5. Order 5 closed
    // yesterday, and the reconciled order 6 is left out.
    Add({.orderNo = 1, .total = 10});                   // open today
    Add({.orderNo = 2, .sdate = At(1), .total = 100});  // open since yesterday
    Add({.orderNo = 3, .kind = otQuote, .total = 5});   // a quote, open today
    Add({.orderNo = 4, .status = 1, .sdate = At(1), .edate = At(0, 9), .total = 7.5});
    Add({.orderNo = 5, .status = 1, .sdate = At(1), .edate = At(1), .total = 1000});
    Add({.orderNo = 6, .status = 2, .edate = At(0), .total = 3000});  // reconciled: not "closed"

    EXPECT_EQ(list_->DailyTotalsText(), "");  // ShowDailyTotals off
    prefs_.ShowDailyTotals = true;
    EXPECT_EQ(list_->DailyTotalsText(), "Total open: " + FormatMoney(15, currency_) +
                                            ", closed: " + FormatMoney(7.5, currency_));
}

TEST(OrdersListCaption, DescribesStatusesKindAndPeriod) {
    using P = TOrdersPeriod;
    struct Case {
        int kind;
        TOrdersFilter filter;
        const char* expected;
    };
    // For quotes the caption says "all", whatever statuses are ticked. An empty filter gives every
    // status over all dates.
    for (const Case& c : QList<Case>{
             {otSalesOrder, {true, false, false, false, P::Today}, "open orders from today"},
             {otSalesOrder,
              {true, true, true, false, P::Last2Days},
              "open, closed and reconciled orders from the last 2 days"},
             {otSalesOrder,
              {false, true, false, true, P::Week},
              "closed and z-closed orders from the current week"},
             {otSalesOrder, {}, "all orders covering all dates"},
             {otSalesOrder,
              {false, false, false, false, P::Year},
              "no orders from the current year"},
             {otQuote, {true, false, false, false, P::Month}, "all quotes from the current month"},
         })
        EXPECT_EQ(OrdersFilterCaption(c.kind, c.filter), c.expected);
}

TEST(OrdersListFilter, KeptInTheSettings) {
    SettingsStore store;
    TMainSettings main;
    // An empty store gives every status ticked over all dates.
    TOrdersFilter f = LoadOrdersFilter(store, main);
    EXPECT_TRUE(f.open && f.closed && f.reconciled && f.zClosed);
    EXPECT_EQ(f.period, TOrdersPeriod::AllDates);

    f = {false, false, true, false, TOrdersPeriod::Quarter, "kept out"};
    // The open flag goes to the store under Orders, while the closed flag and the period go to the
    // main settings, where Quarter is saved as 4. The search text is not saved.
    SaveOrdersFilter(store, main, f);
    EXPECT_FALSE(store.ReadBool("Orders", "ShowOpenOrders", true));
    EXPECT_FALSE(main.ShowClosedOrders);
    EXPECT_EQ(main.OrderFilterPeriod, 4);
    const TOrdersFilter back = LoadOrdersFilter(store, main);
    EXPECT_EQ(std::tuple(back.open, back.closed, back.reconciled, back.zClosed, back.period),
              std::tuple(false, false, true, false, TOrdersPeriod::Quarter));
    EXPECT_TRUE(back.search.isEmpty());

    main.OrderFilterPeriod = 42;  // a value the filter does not offer
    // A saved period that is out of range loads as AllDates.
    EXPECT_EQ(LoadOrdersFilter(store, main).period, TOrdersPeriod::AllDates);
}

}  // namespace

// A period of the list reads its orders through the closing date's index (and the open orders
// through the same index's nulls), whatever the sort: never the whole history.
TEST(OrdersListPlans, APeriodReadsItsOrdersByTheClosingDate) {
    // Each period crossed with each sort, -1 among them, must produce a plan that range-scans the
    // closing date's index, with no full scan of the table or of any index.
    TTempDatabase db(TTempDatabase::Store::Plain);
    TStatementPlans plans(db.Params());
    for (TOrdersPeriod period :
         {TOrdersPeriod::Today, TOrdersPeriod::Last2Days, TOrdersPeriod::Week, TOrdersPeriod::Year})
        for (int sort : {-1, int(ocStartDate), int(ocTotal), int(ocClient)}) {
            TOrdersQueryOptions o;
            o.filter.period = period;
            o.today = kToday;
            o.sortColumn = sort;
            o.onlyWorkerId = 1;
            const QString plan = plans.Plan(BuildOrdersListQuery(o).sql);
            SCOPED_TRACE(plan.toStdString());
            EXPECT_TRUE(plan.contains(QStringLiteral("Index \"SORDER_EDATE_DESC\" Range Scan")));
            EXPECT_FALSE(plan.contains(QStringLiteral("Table \"SORDER\" Full Scan")));
            EXPECT_FALSE(
                plan.contains(QRegularExpression(QStringLiteral("Index \"[^\"]*\" Full Scan"))));
        }
}

// The week of Wednesday 1 January 2025 began on Monday 30 December 2024: an order closed that
// Monday is in this week's list (the week number and the year no longer have to agree).
TEST(OrdersListQuery, TheWeekOverNewYearIsMondayToSunday) {
    TOrdersQueryOptions o;
    o.filter.period = TOrdersPeriod::Week;
    o.today = QDate(2025, 1, 1);
    // periodfrom is Monday 30 December at midnight, and periodto is the next Monday, seven days
    // later.
    const TOrdersListQuery q = BuildOrdersListQuery(o);
    EXPECT_EQ(q.params.value(QStringLiteral("periodfrom")).toDateTime(),
              QDateTime(QDate(2024, 12, 30), QTime(0, 0)));
    EXPECT_EQ(q.params.value(QStringLiteral("periodto")).toDateTime(),
              QDateTime(QDate(2025, 1, 6), QTime(0, 0)));
}
