// A head office pulling its stores' rows and sales, on the Firebird server as a chain runs it.
#include "sync/store_sync.h"

#include <gtest/gtest.h>

#include <QFile>

#include "data/schema.h"
#include "reports/report_builder.h"
#include "support/temp_database.h"

namespace {

int Returning(TFbConnection& co, const QString& sql, const QVariantMap& values) {
    TQuery q(co, sql);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        q.SetParam(it.key(), it.value());
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

QVariant Value(TFbConnection& co, const QString& sql, const QVariantMap& values = {}) {
    TQuery q(co, sql);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        q.SetParam(it.key(), it.value());
    q.Open();
    return q.IsEmpty() ? QVariant() : q.Field(0).Value();
}

int Count(TFbConnection& co, const QString& sql, const QVariantMap& values = {}) {
    return Value(co, sql, values).toInt();
}

// A store of the chain, built as tillora-admin creates one, with the rows the tests sell with.
struct TStore {
    std::unique_ptr<TTempDatabase> db;
    int mainSales = 0, anna = 0, till = 0, coffee = 0, tea = 0;

    TFbConnection& Co() { return db->Connection(); }

    explicit TStore(const TDbParams& server) {
        db = std::make_unique<TTempDatabase>(server);
        BuildStoreDatabase(Co(), TCreateOptions{false, QStringLiteral("adm1n-pw")});
    }
    // The first sales location "Main" (on the seeded stock location "Main"), a worker "anna",
    // a workstation "Till 1", coffee (code 100) and tea (no code) in "Drinks".
    void Furnish(const QString& annaName, double coffeePrice) {
        mainSales = Returning(Co(),
                              "insert into salesloc (name, stocklocid) values ('Main', 1) "
                              "returning saleslocid",
                              {});
        anna = Returning(Co(),
                         "insert into worker (login, fname) values ('anna', :f) returning workerid",
                         {{"f", annaName}});
        till = Returning(Co(),
                         "insert into workstation (name, saleslocid) values ('Till 1', :s) "
                         "returning workstationid",
                         {{"s", mainSales}});
        const int drinks =
            Returning(Co(), "insert into itemcat (name) values ('Drinks') returning itemcatid", {});
        coffee = Item("Coffee", "100", drinks, coffeePrice);
        tea = Item("Tea", QString(), drinks, 2);
    }
    int Item(const QString& name, const QString& code, const QVariant& cat, double price) {
        return Returning(Co(),
                         "insert into item (name, code, itemcatid, price) values (:n, :c, :cat, "
                         ":p) returning itemid",
                         {{"n", name},
                          {"c", code.isEmpty() ? QVariant() : QVariant(code)},
                          {"cat", cat},
                          {"p", price}});
    }
    // An order of the lines (item, qty, price), paid in cash, created at sdate.
    int Order(int status, const QDateTime& sdate,
              const QList<std::tuple<int, double, double>>& lines, int worker = -1,
              int workstation = -1) {
        double total = 0;
        for (const auto& [item, qty, price] : lines) total += qty * price;
        const int id = Returning(
            Co(),
            "insert into sorder (orderno, ordertype, status, sdate, edate, workerid, "
            "workstationid, subtotal, total) values (gen_id(gen_orderid, 0), 1, :st, :sd, :ed, "
            ":w, :ws, :t, :t) returning orderid",
            {{"st", status},
             {"sd", sdate},
             {"ed", status ? QVariant(sdate.addSecs(60)) : QVariant()},
             {"w", worker < 0 ? anna : worker},
             {"ws", workstation < 0 ? till : workstation},
             {"t", total}});
        for (const auto& [item, qty, price] : lines)
            Co().Execute(
                "insert into menuitem (orderid, itemid, qty, price, status) values (:o, "
                ":i, :q, :p, 1)",
                {{"o", id}, {"i", item}, {"q", qty}, {"p", price}});
        if (status)
            Co().Execute(
                "insert into orderpmnt (orderid, payoptionid, paid, net, workerid, "
                "workstationid, edate, status, paidforid) values (:o, (select min("
                "payoptionid) from payoption where name = 'Cash'), :t, :t, :w, :ws, :e, "
                "1, 0)",
                {{"o", id}, {"t", total}, {"w", anna}, {"ws", till}, {"e", sdate}});
        return id;
    }
    TSyncSource Source() const {
        const TDbParams& p = db->Params();
        return {
            p.host + (p.port ? QStringLiteral("/%1").arg(p.port) : QString()) + u':' + p.database,
            p.user, p.password};
    }
};

class StoreSyncOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = TestServerParams();
        if (!server_) GTEST_SKIP() << "needs the Firebird server (TILLORA_TEST_SERVER)";
    }
    std::optional<TDbParams> server_;
};

const QDateTime kNoon(QDate(2026, 3, 2), QTime(12, 0));

// The store's lines and payments of every imported order arrived whole, each order once.
void ExpectWholeOrders(TStore& store, TFbConnection& office) {
    TQuery q(office, "select s.storeorderid, s.orderid from syncorder s where s.storeid = :id");
    q.SetParam("id", TStoreSync::StoreIdentity(store.Co()));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const int there = q.Field(0).AsInteger(), here = q.Field(1).AsInteger();
        for (const char* table : {"menuitem", "orderpmnt"}) {
            const QString sql = QStringLiteral("select count(*) from %1 where orderid = :o")
                                    .arg(QLatin1String(table));
            EXPECT_EQ(Count(office, sql, {{"o", here}}), Count(store.Co(), sql, {{"o", there}}))
                << table << " of store order " << there;
        }
    }
    EXPECT_EQ(
        Count(office, "select count(*) from syncorder where storeid = :id",
              {{"id", TStoreSync::StoreIdentity(store.Co())}}),
        Count(office, "select count(distinct storeorderid) from syncorder where storeid = :id",
              {{"id", TStoreSync::StoreIdentity(store.Co())}}));
}

}  // namespace

// Two stores that name their location, worker, workstation and items alike go into one head
// office: shared reference rows once, each store's workstations its own, every finished order
// once, an order open at one run taken at the next once closed.
TEST_F(StoreSyncOnServer, TwoStoresIntoOneHeadOffice) {
    TStore office(*server_), a(*server_), b(*server_);
    TFbConnection& ho = office.Co();
    const int officeLoc = Returning(
        ho, "insert into salesloc (name, stocklocid) values ('Office', 1) returning saleslocid",
        {});
    const int ownTill = Returning(ho,
                                  "insert into workstation (name, saleslocid) values ('Till 1', "
                                  ":s) returning workstationid",
                                  {{"s", officeLoc}});
    const int ownCoffee = office.Item("Espresso", "100", QVariant(), 3);

    a.Furnish("Anna", 2.5);
    b.Furnish("Annabel", 2.7);
    // Store A: a sale with a modifier, a cake without a category sold by a worker since
    // deleted, an item deleted after its sale, and an order still open.
    const int milkCat =
        Returning(a.Co(), "insert into modcat (name) values ('Extras') returning modcatid", {});
    const int milk = Returning(a.Co(),
                               "insert into modifier (modcatid, name, price) values (:c, 'Milk', "
                               "0.3) returning modifierid",
                               {{"c", milkCat}});
    const int a1 = a.Order(1, kNoon, {{a.coffee, 2, 2.5}, {a.tea, 1, 2}});
    a.Co().Execute(
        "insert into menumod (menuitemid, modifierid, qty, price) values ((select min(menuitemid) "
        "from menuitem where orderid = :o), :m, 1, 0.3)",
        {{"o", a1}, {"m", milk}});
    const int cake = a.Item("Cake", QString(), QVariant(), 4);
    const int gone = a.Item("Scone", QString(), QVariant(), 1);
    const int temp =
        Returning(a.Co(), "insert into worker (login) values ('temp') returning workerid", {});
    a.Order(2, kNoon.addSecs(600), {{cake, 1, 4}, {gone, 2, 1}}, temp);
    a.Co().Execute("delete from worker where workerid = :w", {{"w", temp}});
    a.Co().Execute("delete from item where itemid = :i", {{"i", gone}});
    const int open = a.Order(0, kNoon.addSecs(1200), {{a.tea, 3, 2}});
    // Store B: two orders of the same second, its till at a location of its own.
    b.Order(1, kNoon, {{b.coffee, 1, 2.7}});
    b.Order(3, kNoon, {{b.tea, 2, 2}});

    TStoreSync sync(ho);
    const TSyncResult ra = sync.Run(a.Source());
    ASSERT_EQ(ra.outcome, TSyncOutcome::Done) << ra.message.toStdString();
    EXPECT_EQ(ra.ordersImported, 2);
    EXPECT_EQ(ra.ordersNotFinished, 1);
    ASSERT_EQ(ra.unmatchedLines.size(), 1);
    EXPECT_EQ(ra.unmatchedLines[0].storeItemId, gone);
    const TSyncResult rb = sync.Run(b.Source());
    ASSERT_EQ(rb.outcome, TSyncOutcome::Done) << rb.message.toStdString();
    EXPECT_EQ(rb.ordersImported, 2);
    ASSERT_EQ(rb.steps.size(), 8);
    EXPECT_EQ(rb.steps[0].leftAlone, 1);  // "Main"
    EXPECT_EQ(rb.steps[1].leftAlone, 1);  // "Main", from store A
    EXPECT_EQ(rb.steps[3].added, 1);      // its own "Till 1"

    // Shared reference rows once; the head office's own rows untouched.
    EXPECT_EQ(Count(ho, "select count(*) from stockloc where name = 'Main'"), 1);
    EXPECT_EQ(Count(ho, "select count(*) from salesloc where name = 'Main'"), 1);
    EXPECT_EQ(Count(ho, "select count(*) from worker where login = 'anna'"), 1);
    EXPECT_EQ(Value(ho, "select fname from worker where login = 'anna'").toString(), "Anna");
    EXPECT_EQ(Value(ho, "select isadmin from worker where login = 'anna'").toString(), "0");
    EXPECT_EQ(Count(ho, "select count(*) from item where code = '100'"), 1);
    EXPECT_EQ(Value(ho, "select name from item where code = '100'").toString(), "Espresso");
    EXPECT_EQ(Count(ho, "select count(*) from item where name = 'Tea'"), 1);
    EXPECT_EQ(Count(ho, "select count(*) from item where name = 'Cake'"), 1);
    EXPECT_EQ(
        Value(ho, "select saleslocid from workstation where workstationid = :w", {{"w", ownTill}})
            .toInt(),
        officeLoc);
    EXPECT_EQ(Count(ho, "select count(*) from workstation where name = 'Till 1'"), 3);
    EXPECT_EQ(Count(ho, "select count(distinct storeid) from workstation where name = 'Till 1'"),
              2);

    // Every finished order once, whole, with the local keys of its rows.
    EXPECT_EQ(Count(ho, "select count(*) from sorder"), 4);
    ExpectWholeOrders(a, ho);
    ExpectWholeOrders(b, ho);
    // Counted in the stores' drawers and days, never in the head office's.
    EXPECT_EQ(Count(ho, "select count(*) from sorder where status <> 3"), 0);
    EXPECT_EQ(Count(ho, "select count(*) from orderpmnt where status <> 3"), 0);
    EXPECT_EQ(Count(ho, "select count(*) from menumod"), 1);
    EXPECT_EQ(Count(ho, "select count(*) from sorder where workerid is null"), 1);
    EXPECT_EQ(
        Count(ho, "select count(*) from menuitem where itemid is null and qty = 2 and price = 1"),
        1);
    EXPECT_EQ(Count(ho,
                    "select count(*) from sorder o join workstation w on w.workstationid = "
                    "o.workstationid where w.storeid = :s",
                    {{"s", TStoreSync::StoreIdentity(b.Co())}}),
              2);
    EXPECT_EQ(Count(ho,
                    "select count(*) from orderpmnt p join payoption o on o.payoptionid = "
                    "p.payoptionid where o.name = 'Cash'"),
              4);

    // The head office's sales report covers both stores: coffee of A and B under the one code.
    TReportOptions options;
    options.now = kNoon.addDays(1);
    const TReportResult byItem = BuildReport(ho, 8, {}, options);
    ASSERT_TRUE(byItem.Ok()) << byItem.message.toStdString();
    bool sawCoffee = false;
    for (const TReportRow& row : byItem.rows)
        if (row.values[0].toString() == "100") {
            sawCoffee = true;
            EXPECT_DOUBLE_EQ(row.values[2].toDouble(), 3);  // 2 at A, 1 at B
            EXPECT_EQ(row.values[3].toInt(), 2);
        }
    EXPECT_TRUE(sawCoffee);
    EXPECT_EQ(ownCoffee, Value(ho, "select itemid from item where code = '100'").toInt());

    // Again: nothing new. Then the open order is closed on the store and comes at the next run.
    const TSyncResult again = sync.Run(a.Source());
    ASSERT_TRUE(again.Ok()) << again.message.toStdString();
    EXPECT_EQ(again.ordersImported, 0);
    EXPECT_EQ(again.ordersAlreadyImported, 2);
    EXPECT_EQ(
        again.steps[0].added + again.steps[2].added + again.steps[3].added + again.steps[6].added,
        0);
    a.Co().Execute("update sorder set status = 1, edate = :e where orderid = :o",
                   {{"o", open}, {"e", kNoon.addDays(1)}});
    const TSyncResult closed = sync.Run(a.Source());
    ASSERT_TRUE(closed.Ok()) << closed.message.toStdString();
    EXPECT_EQ(closed.ordersImported, 1);
    EXPECT_EQ(Count(ho, "select count(*) from sorder"), 5);
    ExpectWholeOrders(a, ho);
}

namespace {

// Kills the head office's attachment from another connection when the sync is half way through
// writing an order, as a process killed there leaves it.
class TKillAt : public ISyncProgress {
public:
    TKillAt(const TDbParams& office, int attachment, int atOrder)
        : office_(office), attachment_(attachment), atOrder_(atOrder) {}
    void OrderWriting(int) override {
        if (++seen_ != atOrder_) return;
        TFbConnection killer;
        killer.Open(office_);
        killer.Execute("delete from mon$attachments where mon$attachment_id = :a",
                       {{"a", attachment_}});
    }

private:
    TDbParams office_;
    int attachment_, atOrder_;
    int seen_ = 0;
};

}  // namespace

TEST_F(StoreSyncOnServer, KilledInTheMiddleOfAnOrderThenRunAgain) {
    TStore office(*server_), store(*server_);
    store.Furnish("Anna", 2.5);
    for (int i = 0; i < 25; ++i)
        store.Order(1, kNoon.addSecs(i),
                    {{store.coffee, 1, 2.5}, {store.tea, 2, 2}, {store.tea, 1, 2}});

    {
        TStoreSync sync(office.Co());
        sync.SetOrdersPerCommit(10);
        TKillAt kill(office.db->Params(),
                     Value(office.Co(), "select current_connection from rdb$database").toInt(), 17);
        const TSyncResult r = sync.Run(store.Source(), &kill);
        EXPECT_EQ(r.outcome, TSyncOutcome::Failed);
    }
    TFbConnection again;
    again.Open(office.db->Params());
    // The orders of the committed transaction are there whole, nothing of the one killed.
    EXPECT_EQ(Count(again, "select count(*) from sorder"), 10);
    EXPECT_EQ(Count(again, "select count(*) from menuitem"), 30);
    EXPECT_EQ(Count(again, "select count(*) from syncorder"), 10);

    TStoreSync sync(again);
    const TSyncResult r = sync.Run(store.Source());
    ASSERT_TRUE(r.Ok()) << r.message.toStdString();
    EXPECT_EQ(r.ordersImported, 15);
    EXPECT_EQ(r.ordersAlreadyImported, 10);
    EXPECT_EQ(Count(again, "select count(*) from sorder"), 25);
    EXPECT_EQ(Count(again, "select count(*) from menuitem"), 75);
    EXPECT_EQ(Count(again, "select count(*) from orderpmnt"), 25);
    ExpectWholeOrders(store, again);
}

// What is refused before anything is read, with the message the person sees; the store is
// never written.
TEST(StoreSync, RefusesWithTheReason) {
    TTempDatabase office(TTempDatabase::Store::Plain);
    TTempDatabase store(TTempDatabase::Store::Plain);
    // Copies of one template: give the store an identity of its own, as its creation does.
    store.Connection().Execute(
        "update DbInfo set val = uuid_to_char(gen_uuid()) where param = 'storeid'");
    TStoreSync sync(office.Connection());
    const QString user = QStringLiteral("SYSDBA");

    TSyncResult r = sync.Run({office.Path() + ".missing", user, {}});
    EXPECT_EQ(r.outcome, TSyncOutcome::FileNotFound);
    EXPECT_EQ(r.message, "Database file not found. Please check path to database");

    const QString notADatabase = office.Path() + ".txt";
    {
        QFile f(notADatabase);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database");
    }
    r = sync.Run({notADatabase, user, {}});
    EXPECT_EQ(r.outcome, TSyncOutcome::ConnectFailed);
    EXPECT_TRUE(r.message.startsWith("Error when trying to connect to DB "))
        << r.message.toStdString();
    QFile::remove(notADatabase);

    r = sync.Run({office.Path(), user, {}});
    EXPECT_EQ(r.outcome, TSyncOutcome::SameDatabase);

    // A newer store is refused as it stands; one without an identity cannot be told apart.
    store.Connection().Execute("update DbInfo set val = :v where param = 'version'",
                               {{"v", QString::number(CurrentSchemaVersion + 1)}});
    r = sync.Run({store.Path(), user, {}});
    EXPECT_EQ(r.outcome, TSyncOutcome::NewerStore);
    EXPECT_EQ(Value(store.Connection(), "select val from DbInfo where param = 'version'").toInt(),
              CurrentSchemaVersion + 1);
    store.Connection().Execute("update DbInfo set val = '94' where param = 'version'");
    store.Connection().Execute("delete from DbInfo where param = 'storeid'");
    r = sync.Run({store.Path(), user, {}});
    EXPECT_EQ(r.outcome, TSyncOutcome::Unreadable);
    EXPECT_EQ(Count(office.Connection(), "select count(*) from syncorder"), 0);
}

// An older store is read as it stands: columns its schema lacks are taken as empty.
TEST(StoreSync, ReadsAnOlderStoreAsItStands) {
    TTempDatabase office(TTempDatabase::Store::Plain);
    TTempDatabase store(TTempDatabase::Store::Plain);
    TFbConnection& s = store.Connection();
    s.Execute("update DbInfo set val = uuid_to_char(gen_uuid()) where param = 'storeid'");
    const int item =
        Returning(s, "insert into item (name, price) values ('Bun', 1) returning itemid", {});
    const int order = Returning(s,
                                "insert into sorder (status, ordertype, sdate, edate) values (1, "
                                "1, :d, :d) returning orderid",
                                {{"d", kNoon}});
    s.Execute(
        "insert into menuitem (orderid, itemid, qty, price, comamount) values (:o, :i, 1, 1, 0.1)",
        {{"o", order}, {"i", item}});
    s.ExecuteDirect("alter table MenuItem drop comamount");
    s.ExecuteDirect("update DbInfo set val = '80' where param = 'version'");

    TStoreSync sync(office.Connection());
    const TSyncResult r = sync.Run({store.Path(), QStringLiteral("SYSDBA"), {}});
    ASSERT_TRUE(r.Ok()) << r.message.toStdString();
    EXPECT_EQ(r.ordersImported, 1);
    EXPECT_EQ(Count(office.Connection(),
                    "select count(*) from menuitem m join item i on i.itemid = m.itemid where "
                    "i.name = 'Bun' and m.comamount is null"),
              1);
    EXPECT_EQ(Value(s, "select val from DbInfo where param = 'version'").toString(), "80");
}

namespace {

// Starts a second sync on another connection to the same head office while the first runs.
class TSecondSync : public ISyncProgress {
public:
    TSecondSync(const TDbParams& office, TSyncSource source) : office_(office), source_(source) {}
    void StepStarted(int step, const QString&) override {
        if (step != 1) return;
        TFbConnection other;
        other.Open(office_);
        TStoreSync second(other);
        outcome = second.Run(source_).outcome;
    }
    std::optional<TSyncOutcome> outcome;

private:
    TDbParams office_;
    TSyncSource source_;
};

}  // namespace

// One sync at a time on a head office, whether the second comes from this program or another;
// the mark of a run that ended (or whose process died) stops nobody.
TEST(StoreSync, RunsOnceAtATime) {
    TTempDatabase office(TTempDatabase::Store::Plain);
    TTempDatabase store(TTempDatabase::Store::Plain);
    store.Connection().Execute(
        "update DbInfo set val = uuid_to_char(gen_uuid()) where param = 'storeid'");
    const TSyncSource source{store.Path(), QStringLiteral("SYSDBA"), {}};
    TStoreSync sync(office.Connection());
    TSecondSync second(office.Params(), source);
    ASSERT_TRUE(sync.Run(source, &second).Ok());
    EXPECT_EQ(second.outcome, TSyncOutcome::AlreadyRunning);

    EXPECT_EQ(Count(office.Connection(), "select count(*) from DbInfo where param = 'syncrunning'"),
              0);
    office.Connection().Execute(
        "update or insert into DbInfo (param, val) values ('syncrunning', '999999') matching "
        "(param)");
    EXPECT_TRUE(sync.Run(source).Ok());
}
