/*
 * Copies one store database into the local head-office database in a fixed order of steps: stock
 * locations, sales locations, workers, workstations, tables, item categories, items, payment
 * options and modifiers, then the finished orders with their lines, line modifiers and payments.
 * Each reference step reads the store's rows, matches them to local rows by a natural key (name,
 * login, code), inserts the rows with no match, and fills a store-key to local-key map that later
 * steps use to translate foreign keys. TStoreSync::Run checks the store database, takes a
 * cross-process mark in DbInfo and drives a TRun, which reports progress and stop requests through
 * ISyncProgress and fills a TSyncResult. SyncReportLines turns that result into readable lines.
 */
#include "sync/store_sync.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "core/messages.h"
#include "data/db_transaction.h"
#include "data/schema.h"

namespace {

// Orders and payments of a store come in as closed by an end of day: the store counts its own
// drawers and days, so the head office's reconciliation and end of day never take them.
constexpr int kImportedStatus = 3;

// A store's value of a column, NULL when the store's schema has no such column (an older store
// is read as it stands).
class TRowReader {
public:
    // The reader keeps a reference to the cursor, so the cursor must outlive it and stay on the
    // row being read.
    explicit TRowReader(const TCursor& c) : c_(c) {}
    // Columns are named by literals: their address finds the column's index without building a
    // key for every value of every row.
    QVariant operator()(const char* column) {
        // The first lookup of a column asks the cursor for its index once; later rows reuse the
        // cached index.
        auto it = index_.constFind(column);
        if (it == index_.constEnd())
            it = index_.insert(column, c_.FieldIndex(QLatin1String(column)));
        // A cached index below zero means the store has no such column, and the value reads as a
        // null QVariant.
        return *it < 0 ? QVariant() : c_.Field(*it).Value();
    }
    QString Text(const char* column) { return (*this)(column).toString(); }
    int Int(const char* column) { return (*this)(column).toInt(); }

private:
    const TCursor& c_;
    // Keyed by pointer, so two literals with the same text at different addresses each get their
    // own entry.
    QHash<const char*, int> index_;
};

// A store key -> local key; a store key without an entry translates to NULL.
using TKeyMap = QHash<int, int>;

// A null store key stays null, and a key missing from the map also becomes null, so a reference to
// an untaken row is written as NULL. For example, with map {5: 12}, key 5 gives 12 and key 7 gives
// null.
QVariant Translate(const TKeyMap& map, const QVariant& storeKey) {
    if (storeKey.isNull()) return {};
    const auto it = map.constFind(storeKey.toInt());
    return it == map.constEnd() ? QVariant() : QVariant(*it);
}

// The local rows of a table by their matching key (the first row of a key wins).
QHash<QString, int> LocalKeys(TFbConnection& co, const QString& sql) {
    QHash<QString, int> keys;
    TQuery q(co, sql);
    q.Open();
    // Column 0 is the local key and column 1 the matching text; since the callers' queries order
    // by key, the lowest key of duplicate texts wins.
    for (; !q.Eof(); q.Next()) {
        const QString key = q.Field(1).AsString();
        if (!keys.contains(key)) keys.insert(key, q.Field(0).AsInteger());
    }
    return keys;
}

// One row of the store that a step takes: its key there, its matching key, and how to insert it
// here (returning the new key).
struct TStepRow {
    int storeKey = 0;
    QString match;
    // Runs the local insert for this row and returns the key from its RETURNING clause; it is only
    // called inside the step's transaction.
    std::function<int()> insert;
};

// A forward-only stream of a store's rows in order of their order key.
struct TOrderStream {
    // Kept on the heap next to the reader, which refers to it; the cursor is created first and the
    // reader only after it is open.
    std::unique_ptr<TCursor> cursor;
    std::unique_ptr<TRowReader> row;
    // True while the cursor stands on a row.
    bool has = false;

    // The query must take a :fromorder parameter and yield rows ascending by order id, because At
    // only ever moves forward.
    TOrderStream(TFbConnection& co, const QString& sql, int fromOrder) {
        cursor = std::make_unique<TCursor>(co, sql);
        cursor->SetParam(QStringLiteral("fromorder"), fromOrder);
        cursor->Open();
        row = std::make_unique<TRowReader>(*cursor);
        has = cursor->Next();
    }
    // Each stream's query must have a column named orderid; the modifier stream gets it from its
    // join to menuitem.
    int OrderId() { return (*row)("orderid").toInt(); }
    // Skips the rows of orders before orderId; true while a row of orderId stands.
    bool At(int orderId) {
        while (has && OrderId() < orderId) has = cursor->Next();
        // Rows belonging to orders that are not imported are dropped on the way, so callers must
        // ask for order ids in ascending order.
        return has && OrderId() == orderId;
    }
    void Next() { has = cursor->Next(); }
};

// Holds the state of one sync run: the key maps built by the reference steps, the stop flag and
// the result being filled.
class TRun {
public:
    // progress may be null; every use of it is checked. result is filled in place and must outlive
    // the run.
    TRun(TFbConnection& local, TFbConnection& store, const QString& storeId, int perCommit,
         ISyncProgress* progress, TSyncResult& result)
        : local_(local),
          store_(store),
          storeId_(storeId),
          perCommit_(perCommit),
          progress_(progress),
          result_(result) {}

    // The order matters: each step translates its foreign keys through maps filled by earlier
    // steps (sales locations through stock locations, workstations through sales locations, items
    // through categories, orders through workers, workstations, items, payment options and
    // modifiers). Once a stop is seen every later step returns at once.
    void Steps() {
        Step(1, QStringLiteral("Stock locations"), StockLocations(), stockLocs_);
        Step(2, QStringLiteral("Sales locations"), SalesLocations(), salesLocs_);
        Step(3, QStringLiteral("Workers"), Workers(), workers_);
        // Step 4 is not matched by a single key, so it has its own loop instead of Step.
        Workstations();
        TKeyMap tables;
        Step(5, QStringLiteral("Tables"), Tables(), tables);
        Step(6, QStringLiteral("Item categories"), ItemCategories(), itemCats_);
        Items();
        Step(8, QStringLiteral("Payment options"), PayOptions(), payOptions_);
        Modifiers();
        // Modifiers adds no result entry, so a run that reached the orders has eight step results.
        if (!stopped_) Orders();
    }
    bool Stopped() const { return stopped_; }

private:
    // The flag stays set once it is set; the steps that follow check stopped_ and do nothing.
    bool StopAsked() {
        if (progress_ && progress_->StopRequested()) stopped_ = true;
        return stopped_;
    }
    void Started(int step, const QString& name) {
        if (progress_) progress_->StepStarted(step, name);
    }
    void Finished(int step) {
        if (progress_) progress_->StepDone(step);
    }

    // A step of reference rows matched by one key: a row whose key is known here is left alone,
    // any other is inserted. The whole step is one local transaction.
    void Step(int step, const QString& name, std::pair<QList<TStepRow>, QHash<QString, int>> rows,
              TKeyMap& map) {
        // The store rows and local keys in rows are already read by the caller before this check.
        if (stopped_) return;
        Started(step, name);
        TSyncStepResult r{name};
        // An exception from the body leaves the step unrecorded and propagates to Run, which
        // reports Failed.
        InTransaction(local_, [&] {
            // Counts and map are reset first, so a rerun of the body by InTransaction does not
            // count rows twice or keep stale keys.
            r = TSyncStepResult{name};
            map.clear();
            // A copy, so that rows inserted here join the known keys without changing the caller's
            // list: store rows "Bar" (key 5) and "Bar" (key 9) against no local "Bar" give one
            // insert returning 12, then 9 is matched to 12; taken 2, added 1, left alone 1.
            QHash<QString, int> known = rows.second;
            for (const TStepRow& row : rows.first) {
                ++r.taken;
                auto it = known.constFind(row.match);
                // A known row is not updated: only its key is mapped.
                if (it != known.constEnd()) {
                    ++r.leftAlone;
                    map.insert(row.storeKey, *it);
                    continue;
                }
                // The new key is added to known so that a later store row with the same match is
                // mapped to it and not inserted again.
                const int key = row.insert();
                known.insert(row.match, key);
                map.insert(row.storeKey, key);
                ++r.added;
            }
        });
        // Recorded only after the transaction has committed.
        result_.steps << r;
        Finished(step);
        // A stop request is honoured only between steps; a step in progress always finishes.
        StopAsked();
    }

    // Reads every row of a store query (in the store's read-only transaction).
    template <class F>
    void EachStoreRow(const QString& sql, F&& each) {
        // Every store query goes through the connection with its read-only transaction opened in
        // Run.
        TCursor c(store_, sql);
        c.Open();
        TRowReader row(c);
        while (c.Next()) each(row);
    }

    // Runs an insert with RETURNING and gives the new key.
    int Insert(const QString& sql, const QVariantMap& values) {
        // The parameters are bound by name from the map, so an entry whose name is not in the
        // statement is not checked here.
        TQuery q(local_, sql);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            q.SetParam(it.key(), it.value());
        q.ExecSQL();
        // Reads the first column returned by the insert's RETURNING clause.
        return q.Field(0).AsInteger();
    }

    // Stock locations are matched by name; a store location with an empty name is still taken and
    // matched under the empty text.
    std::pair<QList<TStepRow>, QHash<QString, int>> StockLocations() {
        QList<TStepRow> rows;
        EachStoreRow(
            QStringLiteral("select * from stockloc order by stocklocid"), [&](TRowReader& r) {
                const QString name = r.Text("name");
                rows.push_back({r.Int("stocklocid"), name, [this, name] {
                                    return Insert(
                                        QStringLiteral("insert into stockloc (name) values "
                                                       "(:name) returning stocklocid"),
                                        {{"name", name}});
                                }});
            });
        // The local keys are read before the step's transaction starts.
        return {rows, LocalKeys(local_, QStringLiteral("select stocklocid, name from stockloc "
                                                       "order by stocklocid"))};
    }

    // A sales location whose stock location is gone on the store is still taken, without one.
    std::pair<QList<TStepRow>, QHash<QString, int>> SalesLocations() {
        QList<TStepRow> rows;
        EachStoreRow(
            QStringLiteral("select * from salesloc order by saleslocid"), [&](TRowReader& r) {
                const QString name = r.Text("name");
                // Translated while the store rows are read, so stockLocs_ must already hold the
                // result of step 1.
                const QVariant stockLoc = Translate(stockLocs_, r("stocklocid"));
                rows.push_back({r.Int("saleslocid"), name, [this, name, stockLoc] {
                                    return Insert(
                                        QStringLiteral("insert into salesloc (name, "
                                                       "stocklocid) values (:name, "
                                                       ":stocklocid) returning saleslocid"),
                                        {{"name", name}, {"stocklocid", stockLoc}});
                                }});
            });
        return {rows, LocalKeys(local_, QStringLiteral("select saleslocid, name from salesloc "
                                                       "order by saleslocid"))};
    }

    // Workers are copied for the names on their sales, without a password and without any role:
    // a worker of a store cannot log in at the head office until an administrator says so.
    std::pair<QList<TStepRow>, QHash<QString, int>> Workers() {
        QList<TStepRow> rows;
        EachStoreRow(QStringLiteral("select * from worker order by workerid"), [&](TRowReader& r) {
            const QString login = r.Text("login");
            // A worker without a login cannot be matched and is not taken; its sales then carry no
            // worker.
            if (login.isEmpty()) return;
            const QVariant fname = r("fname"), lname = r("lname");
            rows.push_back(
                {r.Int("workerid"), login, [this, login, fname, lname] {
                     return Insert(
                         QStringLiteral("insert into worker (login, fname, lname, isadmin, "
                                        "iscashier, isinvclerk, ispurchman, iswaitress, "
                                        "ishostess) values (:login, :fname, :lname, '0', '0', "
                                        "'0', '0', '0', '0') returning workerid"),
                         {{"login", login}, {"fname", fname}, {"lname", lname}});
                 }});
        });
        // Local workers without a login are not matched against.
        return {rows, LocalKeys(local_, QStringLiteral("select workerid, login from worker where "
                                                       "login is not null order by workerid"))};
    }

    // A store's workstation is matched among the workstations that came from the same store;
    // one known from an earlier run follows the store's sales location.
    void Workstations() {
        if (stopped_) return;
        const QString name = QStringLiteral("Workstations");
        Started(4, name);
        struct TStoreWs {
            int key;
            QString name;
            QVariant salesLoc;
        };
        // All store workstations are read before the local transaction begins, with their sales
        // location already translated to a local key or null.
        QList<TStoreWs> store;
        EachStoreRow(QStringLiteral("select * from workstation order by workstationid"),
                     [&](TRowReader& r) {
                         store.push_back({r.Int("workstationid"), r.Text("name"),
                                          Translate(salesLocs_, r("saleslocid"))});
                     });
        TSyncStepResult r{name};
        // As in Step, the counts and the map are reset at the start of the body.
        InTransaction(local_, [&] {
            r = TSyncStepResult{name};
            workstations_.clear();
            // Name to local key and local sales location; only workstations tagged with this
            // store's id are candidates, so a workstation of the same name from another store or
            // from the head office itself is never matched.
            QHash<QString, std::pair<int, QVariant>> known;
            TQuery q(local_, QStringLiteral("select workstationid, name, saleslocid from "
                                            "workstation where storeid = :storeid order by "
                                            "workstationid"));
            q.SetParam("storeid", storeId_);
            q.Open();
            // The lowest key wins when several local workstations of this store share a name.
            for (; !q.Eof(); q.Next())
                if (!known.contains(q.Field(1).AsString()))
                    known.insert(q.Field(1).AsString(),
                                 {q.Field(0).AsInteger(), q.Field(2).Value()});
            for (const TStoreWs& ws : store) {
                ++r.taken;
                auto it = known.constFind(ws.name);
                // A new workstation is tagged with storeId_, so the next run finds it again.
                if (it == known.constEnd()) {
                    const int key = Insert(
                        QStringLiteral("insert into workstation (name, saleslocid, storeid) values "
                                       "(:name, :saleslocid, :storeid) returning workstationid"),
                        {{"name", ws.name}, {"saleslocid", ws.salesLoc}, {"storeid", storeId_}});
                    known.insert(ws.name, {key, ws.salesLoc});
                    workstations_.insert(ws.key, key);
                    ++r.added;
                    continue;
                }
                workstations_.insert(ws.key, it->first);
                // Two sales locations are the same when both are null or both are set to the same
                // key; null against 4, or 4 against 6, counts as a move.
                if (it->second.isNull() == ws.salesLoc.isNull() &&
                    (ws.salesLoc.isNull() || it->second.toInt() == ws.salesLoc.toInt())) {
                    ++r.leftAlone;
                    continue;
                }
                // The known entry keeps its old sales location, so a second store workstation of
                // the same name is compared with the value read from the local table.
                local_.Execute(QStringLiteral("update workstation set saleslocid = :saleslocid "
                                              "where workstationid = :workstationid"),
                               {{"saleslocid", ws.salesLoc}, {"workstationid", it->first}});
                ++r.moved;
            }
        });
        result_.steps << r;
        Finished(4);
        StopAsked();
    }

    std::pair<QList<TStepRow>, QHash<QString, int>> Tables() {
        QList<TStepRow> rows;
        EachStoreRow(QStringLiteral("select * from rtable order by tableid"), [&](TRowReader& r) {
            const QString code = r.Text("code");
            // A table without a code is not taken; lines referring to it are not translated
            // anywhere later.
            if (code.isEmpty()) return;
            rows.push_back({r.Int("tableid"), code, [this, code] {
                                return Insert(QStringLiteral("insert into rtable (code) values "
                                                             "(:code) returning tableid"),
                                              {{"code", code}});
                            }});
        });
        return {rows, LocalKeys(local_, QStringLiteral("select tableid, code from rtable where "
                                                       "code is not null order by tableid"))};
    }

    std::pair<QList<TStepRow>, QHash<QString, int>> ItemCategories() {
        QList<TStepRow> rows;
        EachStoreRow(
            QStringLiteral("select * from itemcat order by itemcatid"), [&](TRowReader& r) {
                const QString name = r.Text("name");
                // A missing btcolor column or a NULL value is replaced in the insert by the
                // default given in the statement.
                const QVariant color = r("btcolor"), alias = r("alias");
                rows.push_back({r.Int("itemcatid"), name, [this, name, color, alias] {
                                    return Insert(
                                        QStringLiteral("insert into itemcat (name, "
                                                       "btcolor, alias) values (:name, "
                                                       "coalesce(:btcolor, 14480885), "
                                                       ":alias) returning itemcatid"),
                                        {{"name", name}, {"btcolor", color}, {"alias", alias}});
                                }});
            });
        return {rows, LocalKeys(local_, QStringLiteral("select itemcatid, name from itemcat "
                                                       "order by itemcatid"))};
    }

    // Items are matched by their code when they have one, else by their name; an item without a
    // category (or with one that is gone) is copied all the same, without a category. An item
    // with neither code nor name cannot be told apart from any other and is not taken.
    void Items() {
        // Step 7 is written out because an item is matched under one of two keys depending on
        // whether it has a code.
        if (stopped_) return;
        const QString name = QStringLiteral("Items");
        Started(7, name);
        struct TStoreItem {
            int key;
            QString name, code;
            QVariant cat, price, note;
        };
        QList<TStoreItem> store;
        EachStoreRow(QStringLiteral("select * from item order by itemid"), [&](TRowReader& r) {
            // The category is translated through itemCats_ from step 6, null if the store's
            // category was not taken.
            store.push_back({r.Int("itemid"), r.Text("name"), r.Text("code"),
                             Translate(itemCats_, r("itemcatid")), r("price"), r("note")});
            // Names of all store items, kept for the report of order lines whose item has no local
            // match.
            storeItemNames_.insert(r.Int("itemid"), r.Text("name"));
        });
        TSyncStepResult r{name};
        InTransaction(local_, [&] {
            r = TSyncStepResult{name};
            items_.clear();
            // Coded local items can only be matched by code, uncoded ones only by name, so a store
            // item with code "A1" never matches a local item named "A1" that has no code.
            QHash<QString, int> byCode = LocalKeys(
                local_, QStringLiteral("select itemid, code from item where code is not null and "
                                       "code <> '' order by itemid"));
            QHash<QString, int> byName = LocalKeys(
                local_, QStringLiteral("select itemid, name from item where code is null or code "
                                       "= '' order by itemid"));
            for (const TStoreItem& it : store) {
                const bool coded = !it.code.isEmpty();
                // Neither code nor name: skipped without counting it as taken.
                if (!coded && it.name.isEmpty()) continue;
                ++r.taken;
                // A reference to one of the two maps, so a new item is added to the map it was
                // looked up in.
                QHash<QString, int>& keys = coded ? byCode : byName;
                const QString match = coded ? it.code : it.name;
                auto found = keys.constFind(match);
                if (found != keys.constEnd()) {
                    items_.insert(it.key, *found);
                    ++r.leftAlone;
                    continue;
                }
                // An empty code is written as NULL, which keeps the new item in the by-name group
                // on later runs.
                const int key =
                    Insert(QStringLiteral("insert into item (name, itemcatid, price, code, note) "
                                          "values (:name, :itemcatid, :price, :code, :note) "
                                          "returning itemid"),
                           {{"name", it.name},
                            {"itemcatid", it.cat},
                            {"price", it.price},
                            {"code", coded ? QVariant(it.code) : QVariant()},
                            {"note", it.note}});
                keys.insert(match, key);
                items_.insert(it.key, key);
                ++r.added;
            }
        });
        result_.steps << r;
        Finished(7);
        StopAsked();
    }

    std::pair<QList<TStepRow>, QHash<QString, int>> PayOptions() {
        QList<TStepRow> rows;
        EachStoreRow(
            QStringLiteral("select * from payoption order by payoptionid"), [&](TRowReader& r) {
                const QString name = r.Text("name");
                if (name.isEmpty()) return;
                const QVariant media = r("mediatype");
                rows.push_back({r.Int("payoptionid"), name, [this, name, media] {
                                    return Insert(QStringLiteral("insert into payoption (name, "
                                                                 "mediatype) values (:name, "
                                                                 ":mediatype) returning "
                                                                 "payoptionid"),
                                                  {{"name", name}, {"mediatype", media}});
                                }});
            });
        return {rows, LocalKeys(local_, QStringLiteral("select payoptionid, name from payoption "
                                                       "where name is not null order by "
                                                       "payoptionid"))};
    }

    // Modifiers are not copied; a line's modifier names the local modifier of the same name in
    // the category of the same name, else of the same name anywhere, else none.
    void Modifiers() {
        if (stopped_) return;
        // The text key is the category name, the character with code 1, then the modifier name,
        // with a missing name read as empty; the separator keeps category "A" with modifier "BC"
        // apart from category "AB" with modifier "C".
        QHash<QString, int> local = LocalKeys(
            local_, QStringLiteral("select m.modifierid, coalesce(c.name, '') || ascii_char(1) || "
                                   "coalesce(m.name, '') from modifier m left join modcat c on "
                                   "c.modcatid = m.modcatid order by m.modifierid"));
        // Fallback by the modifier's name alone; the lowest key wins among modifiers with the same
        // name.
        QHash<QString, int> byName = LocalKeys(
            local_, QStringLiteral("select modifierid, name from modifier order by modifierid"));
        EachStoreRow(
            QStringLiteral("select m.modifierid, coalesce(c.name, '') || ascii_char(1) || "
                           "coalesce(m.name, '') as catname, m.name from modifier m left join "
                           "modcat c on c.modcatid = m.modcatid"),
            [&](TRowReader& r) {
                // value returns 0 when there is no entry, so 0 stands for not found here.
                int key = local.value(r.Text("catname"), 0);
                if (!key) key = byName.value(r.Text("name"), 0);
                // A store modifier with no match gets no entry, and its line modifiers are written
                // with a NULL modifier.
                if (key) modifiers_.insert(r.Int("modifierid"), key);
            });
    }

    // The orders finished on the store that are not here yet, each whole in a local transaction
    // together with its record in SyncOrder; several orders share one commit.
    void Orders() {
        Started(9, QStringLiteral("Orders"));
        // Store order ids already imported from this store, as recorded by earlier committed
        // batches.
        QSet<int> imported;
        {
            TQuery q(local_,
                     QStringLiteral("select storeorderid from syncorder where storeid = :storeid"));
            q.SetParam("storeid", storeId_);
            q.Open();
            for (; !q.Eof(); q.Next()) imported.insert(q.Field(0).AsInteger());
        }
        QList<int> pending;
        {
            // Statuses 1 to 3 count as finished; a null or other status is only counted as still
            // open.
            TCursor c(store_,
                      QStringLiteral("select orderid, status from sorder order by orderid"));
            c.Open();
            while (c.Next()) {
                const int id = c.Field(0).AsInteger();
                const QVariant status = c.Field(1).Value();
                if (status.isNull() || status.toInt() < 1 || status.toInt() > 3)
                    ++result_.ordersNotFinished;
                else if (imported.contains(id))
                    ++result_.ordersAlreadyImported;
                else
                    pending << id;
            }
        }
        const int total = pending.size();
        if (progress_) progress_->StepProgress(0, total);
        if (total == 0) {
            Finished(9);
            return;
        }
        // Pending ids come ascending because the query orders by orderid, so the first one is the
        // smallest and all four streams start there.
        const QSet<int> wanted(pending.begin(), pending.end());
        const int from = pending.first();
        // This stream also returns finished orders that were imported before; the loop skips them
        // through wanted.
        TOrderStream orders(store_,
                            QStringLiteral("select * from sorder where orderid >= :fromorder and "
                                           "status in (1, 2, 3) order by orderid"),
                            from);
        // Lines, line modifiers and payments are read as three more ascending streams and merged
        // with the orders by order id, instead of one query per order.
        TOrderStream lines(store_,
                           QStringLiteral("select * from menuitem where orderid >= :fromorder "
                                          "order by orderid, menuitemid"),
                           from);
        TOrderStream mods(store_,
                          QStringLiteral("select mm.*, mi.orderid from menumod mm join menuitem "
                                         "mi on mi.menuitemid = mm.menuitemid where mi.orderid >= "
                                         ":fromorder order by mi.orderid, mm.menumodid"),
                          from);
        TOrderStream payments(store_,
                              QStringLiteral("select * from orderpmnt where orderid >= :fromorder "
                                             "order by orderid, orderpmntid"),
                              from);
        // Prepared once and reused for every order of every batch.
        TLocalStatements st(local_);
        int done = 0;
        // Each pass commits one batch; the loop ends when the order stream is used up or a stop
        // was seen.
        while (orders.has && !stopped_) {
            // One commit for up to perCommit_ orders; a stop request ends it after the order in
            // hand, and what it holds is committed whole.
            int inBatch = 0;
            QList<TUnmatchedLine> unmatched;
            InTransaction(
                local_,
                [&] {
                    // Reset at the start of the body, as the other steps do.
                    inBatch = 0;
                    unmatched.clear();
                    // The for's Next moves past an order skipped by continue as well as past an
                    // imported one.
                    for (; orders.has && inBatch < perCommit_; orders.Next()) {
                        const int storeOrderId = orders.OrderId();
                        // An order imported before is skipped without counting against the batch;
                        // its lines, modifiers and payments are dropped later by At.
                        if (!wanted.contains(storeOrderId)) continue;
                        ImportOrder(st, *orders.row, lines, mods, payments, unmatched);
                        ++inBatch;
                        // Checked after each order, so a stop ends the batch after the order in
                        // hand and that batch is still committed.
                        if (progress_ && progress_->StopRequested()) {
                            stopped_ = true;
                            // break skips the loop's own Next, so it is done here to leave the
                            // stream past the order just imported.
                            orders.Next();
                            break;
                        }
                    }
                },
                NoRetry());
            // Counted only after the commit, so ordersImported never includes orders of a batch
            // that failed.
            done += inBatch;
            result_.ordersImported = done;
            // Unmatched lines are only recorded for committed batches.
            result_.unmatchedLines << unmatched;
            if (progress_) progress_->StepProgress(done, total);
        }
        // A stopped order step is left open in the progress report.
        if (!stopped_) Finished(9);
    }

    // Options for a transaction body that is run at most once.
    static TTxOptions NoRetry() {
        TTxOptions o;
        o.tries = 1;  // the streams have moved on: a batch is never run twice
        return o;
    }

    // The local statements of the order step, each prepared once for the whole run.
    struct TLocalStatements {
        // Every parameter of each statement is set again before each execution, so no value
        // carries over from the previous row.
        explicit TLocalStatements(TFbConnection& co)
            : order(co,
                    QStringLiteral(
                        "insert into sorder (orderno, discount, disc_perc, tips, tips_perc, "
                        "subtotal, total, tax, tax2, tax3, tax4, tax_perc, tax_perc2, tax_perc3, "
                        "tax_perc4, taxabletotal, taxabletotal2, taxabletotal3, taxabletotal4, "
                        "sdate, edate, fdate, status, address, istaxfree, chit, ordertype, points, "
                        "workstationid, workerid, partscount, persons, invno, refno) values "
                        "(:orderno, :discount, :disc_perc, :tips, :tips_perc, :subtotal, :total, "
                        ":tax, :tax2, :tax3, :tax4, :tax_perc, :tax_perc2, :tax_perc3, :tax_perc4, "
                        ":taxabletotal, :taxabletotal2, :taxabletotal3, :taxabletotal4, :sdate, "
                        ":edate, :fdate, :status, :address, :istaxfree, :chit, :ordertype, "
                        ":points, :workstationid, :workerid, :partscount, :persons, :invno, "
                        ":refno) returning orderid")),
              line(co, QStringLiteral(
                           "insert into menuitem (orderid, addtime, cost, fnshtime, itemid, price, "
                           "rcvdtime, serialn, status, comamount, comrate, expdate, qty) values "
                           "(:orderid, :addtime, :cost, :fnshtime, :itemid, :price, :rcvdtime, "
                           ":serialn, :status, :comamount, :comrate, :expdate, :qty) returning "
                           "menuitemid")),
              mod(co, QStringLiteral("insert into menumod (menuitemid, modifierid, qty, price, "
                                     "cost) values (:menuitemid, :modifierid, :qty, :price, "
                                     ":cost)")),
              payment(co,
                      QStringLiteral(
                          "insert into orderpmnt (orderid, status, workerid, workstationid, "
                          "payoptionid, edate, paid, change, net, authcode, medianumber, "
                          "paidforid, transid) values (:orderid, :status, :workerid, "
                          ":workstationid, :payoptionid, :edate, :paid, :change, :net, :authcode, "
                          ":medianumber, :paidforid, :transid)")),
              record(co, QStringLiteral("insert into syncorder (storeid, storeorderid, orderid, "
                                        "syncdate) values (:storeid, :storeorderid, :orderid, "
                                        "current_timestamp)")) {}
        // One statement each for the order, its lines, its line modifiers, its payments and the
        // SyncOrder record.
        TQuery order, line, mod, payment, record;
    };

    // The four streams must be positioned at or before this order; each is left on the first row
    // of a later order.
    void ImportOrder(TLocalStatements& st, TRowReader& o, TOrderStream& lines, TOrderStream& mods,
                     TOrderStream& payments, QList<TUnmatchedLine>& unmatched) {
        const int storeOrderId = o.Int("orderid");
        for (const char* c :
             {"orderno",      "discount",      "disc_perc",     "tips",          "tips_perc",
              "subtotal",     "total",         "tax",           "tax2",          "tax3",
              "tax4",         "tax_perc",      "tax_perc2",     "tax_perc3",     "tax_perc4",
              "taxabletotal", "taxabletotal2", "taxabletotal3", "taxabletotal4", "sdate",
              "edate",        "fdate",         "status",        "address",       "istaxfree",
              "chit",         "ordertype",     "points",        "partscount",    "persons",
              "invno",        "refno"})
            st.order.SetParam(QLatin1String(c), o(c));
        // Replaces the store's status copied just above.
        st.order.SetParam("status", kImportedStatus);
        // Workstations and workers that were not taken are written as NULL.
        st.order.SetParam("workstationid", Translate(workstations_, o("workstationid")));
        st.order.SetParam("workerid", Translate(workers_, o("workerid")));
        st.order.ExecSQL();
        // The new local order key, read from RETURNING and used by the lines, payments and record
        // below.
        const int orderId = st.order.Field(0).AsInteger();
        if (progress_) progress_->OrderWriting(storeOrderId);

        TKeyMap lineKeys;
        // Every line of the order is inserted, even one whose item has no match.
        for (; lines.At(storeOrderId); lines.Next()) {
            TRowReader& l = *lines.row;
            for (const char* c : {"addtime", "cost", "fnshtime", "price", "rcvdtime", "serialn",
                                  "status", "comamount", "comrate", "expdate", "qty"})
                st.line.SetParam(QLatin1String(c), l(c));
            const QVariant storeItem = l("itemid");
            const QVariant item = Translate(items_, storeItem);
            // Only a line that named a store item with no local match is reported; a line with no
            // item at all is not. The item name is empty when the store item is unknown.
            if (item.isNull() && !storeItem.isNull())
                unmatched << TUnmatchedLine{storeOrderId, o.Int("orderno"), storeItem.toInt(),
                                            storeItemNames_.value(storeItem.toInt())};
            st.line.SetParam("itemid", item);
            st.line.SetParam("orderid", orderId);
            st.line.ExecSQL();
            // Store line key to new local line key, used only for this order's modifiers.
            lineKeys.insert(l.Int("menuitemid"), st.line.Field(0).AsInteger());
        }
        for (; mods.At(storeOrderId); mods.Next()) {
            TRowReader& m = *mods.row;
            const QVariant line = Translate(lineKeys, m("menuitemid"));
            // A modifier whose line is not among this order's lines is not written.
            if (line.isNull()) continue;
            st.mod.SetParam("menuitemid", line);
            // Null when the store modifier had no match in Modifiers.
            st.mod.SetParam("modifierid", Translate(modifiers_, m("modifierid")));
            for (const char* c : {"qty", "price", "cost"}) st.mod.SetParam(QLatin1String(c), m(c));
            st.mod.ExecSQL();
        }
        for (; payments.At(storeOrderId); payments.Next()) {
            TRowReader& p = *payments.row;
            for (const char* c : {"status", "edate", "paid", "change", "net", "authcode",
                                  "medianumber", "paidforid", "transid"})
                st.payment.SetParam(QLatin1String(c), p(c));
            const QVariant status = p("status");
            // A payment with status 1 or 2 is written with the imported status; any other status,
            // including null, is kept as it is.
            if (!status.isNull() && status.toInt() >= 1 && status.toInt() <= 2)
                st.payment.SetParam("status", kImportedStatus);
            st.payment.SetParam("orderid", orderId);
            st.payment.SetParam("workerid", Translate(workers_, p("workerid")));
            st.payment.SetParam("workstationid", Translate(workstations_, p("workstationid")));
            st.payment.SetParam("payoptionid", Translate(payOptions_, p("payoptionid")));
            st.payment.ExecSQL();
        }
        // Written in the same transaction as the order, so both commit together and the next run
        // finds this order in the imported set.
        st.record.SetParam("storeid", storeId_);
        st.record.SetParam("storeorderid", storeOrderId);
        st.record.SetParam("orderid", orderId);
        st.record.ExecSQL();
    }

    TFbConnection& local_;
    TFbConnection& store_;
    const QString storeId_;
    const int perCommit_;
    // May be null; then nothing is reported and a stop cannot be requested.
    ISyncProgress* progress_;
    TSyncResult& result_;
    // Set by a stop request between steps or after an order; never cleared during a run.
    bool stopped_ = false;
    // Store key to local key for each taken kind of row, filled by the steps in order.
    TKeyMap stockLocs_, salesLocs_, workers_, workstations_, itemCats_, items_, payOptions_,
        modifiers_;
    // Store item key to name, for the unmatched-line report.
    QHash<int, QString> storeItemNames_;
};

// Joins the looked-up connect message and the database error with one space.
QString ConnectError(const QString& error) {
    return LookupMessage(180, QStringLiteral("Error when trying to connect to DB")) +
           QStringLiteral(" ") + error;
}

}  // namespace

// Reads the store id kept in DbInfo; an empty string stands for a database without one.
QString TStoreSync::StoreIdentity(TFbConnection& co) {
    TQuery q(co, QStringLiteral("select val from DbInfo where param = 'storeid'"));
    q.Open();
    // The value is trimmed, so one with surrounding spaces still compares equal.
    return q.IsEmpty() ? QString() : q.Field(0).AsString().trimmed();
}

// Returns before any work with AlreadyRunning, FileNotFound, ConnectFailed, Unreadable, NewerStore
// or SameDatabase; otherwise it runs the steps and ends with Done, Stopped or Failed.
TSyncResult TStoreSync::Run(const TSyncSource& source, ISyncProgress* progress) {
    TSyncResult result;
    // Guards against a second run in this process; the check across processes comes later from the
    // DbInfo mark.
    if (running_.exchange(true)) {
        result.outcome = TSyncOutcome::AlreadyRunning;
        result.message = QStringLiteral("A store sync is running already.");
        return result;
    }
    // Clears the flag on every return path, including those after the try block.
    struct TDone {
        std::atomic<bool>& flag;
        ~TDone() { flag = false; }
    } done{running_};

    QString error;
    std::optional<TDbParams> params = ParseDatabaseArgument(source.database.trimmed(), &error);
    // Without a host the database must be an existing local file; with a host the path is not
    // checked here.
    if (!params || params->database.isEmpty() ||
        (params->host.isEmpty() && !QFileInfo(params->database).isFile())) {
        result.outcome = TSyncOutcome::FileNotFound;
        result.message = QStringLiteral("Database file not found. Please check path to database");
        return result;
    }
    // The credentials come from the source and replace any parsed from the database argument.
    params->user = source.user;
    params->password = source.password;

    TFbConnection store;
    try {
        // Only EDatabaseError is caught here; it becomes ConnectFailed.
        store.Open(*params);
    } catch (const EDatabaseError& e) {
        result.outcome = TSyncOutcome::ConnectFailed;
        result.message = ConnectError(e.Message());
        return result;
    }

    try {
        // Everything of the store is read in one read-only transaction: nothing is written
        // there, and its schema is never upgraded.
        TFbTransaction readOnly(store, true);
        // A version text that is missing or cannot be parsed both end as Unreadable.
        const std::optional<QString> versionText = ReadSchemaVersionText(store);
        const std::optional<int> version =
            versionText ? ParseSchemaVersion(*versionText) : std::nullopt;
        if (!version) {
            result.outcome = TSyncOutcome::Unreadable;
            result.message = QStringLiteral(
                "The store database has no schema version: it is not "
                "a database of this program.");
            return result;
        }
        // An older store is accepted: columns it lacks are read as NULL by TRowReader.
        if (*version > CurrentSchemaVersion) {
            result.outcome = TSyncOutcome::NewerStore;
            result.message = QStringLiteral(
                                 "The store database is at schema version %1, newer than this "
                                 "program's (%2). Update the program at the head office first.")
                                 .arg(*version)
                                 .arg(CurrentSchemaVersion);
            return result;
        }
        // The identity is needed to tag this store's workstations and its SyncOrder records.
        result.storeId = StoreIdentity(store);
        if (result.storeId.isEmpty()) {
            result.outcome = TSyncOutcome::Unreadable;
            result.message = QStringLiteral(
                "The store database has no store identity yet. Log in once on the store with "
                "this version of the program (which brings its database up to date), then sync "
                "again.");
            return result;
        }
        // The same identity on both sides means the local database would be synced with itself.
        if (result.storeId == StoreIdentity(local_)) {
            result.outcome = TSyncOutcome::SameDatabase;
            result.message = QStringLiteral(
                "The store database is this database (or a copy of it): nothing to sync.");
            return result;
        }
        // One sync at a time on this database, also from other processes (the till's window and
        // the nightly timer): the mark names the attachment that runs one, and a mark whose
        // attachment is gone (a killed process) counts for nothing.
        const bool free = InTransaction(local_, [&] {
            // The join keeps only a mark whose attachment is still connected and is not this
            // connection.
            TQuery q(local_,
                     QStringLiteral("select 1 from DbInfo d join mon$attachments a on "
                                    "a.mon$attachment_id = cast(d.val as bigint) where d.param = "
                                    "'syncrunning' and a.mon$attachment_id <> current_connection"));
            q.Open();
            // Returning false commits nothing and leaves the other run's mark in place.
            if (!q.IsEmpty()) return false;
            // Writes this connection's attachment id as the mark, creating the DbInfo row when it
            // is missing.
            local_.Execute(
                QStringLiteral("update or insert into DbInfo (param, val) values "
                               "('syncrunning', current_connection) matching (param)"));
            return true;
        });
        if (!free) {
            result.outcome = TSyncOutcome::AlreadyRunning;
            result.message = QStringLiteral("A store sync is running already.");
            return result;
        }
        // Declared only after the mark is taken, so the early returns above never delete another
        // run's mark; the delete also matches this connection's id.
        struct TMark {
            TFbConnection& co;
            ~TMark() {
                try {
                    if (co.IsOpen())
                        co.Execute(
                            QStringLiteral("delete from DbInfo where param = 'syncrunning' "
                                           "and val = current_connection"));
                } catch (const EDatabaseError&) {
                    // A mark left behind names an attachment that is gone: it counts for nothing.
                }
            }
        } mark{local_};
        // Constructed after the mark, so the mark is removed on every path out, including when an
        // exception leaves the run.
        TRun run(local_, store, result.storeId, ordersPerCommit_, progress, result);
        run.Steps();
        // A stopped run still keeps every step and batch committed so far.
        if (run.Stopped()) {
            result.outcome = TSyncOutcome::Stopped;
            result.message =
                QStringLiteral("Sync stopped: %1 orders imported.").arg(result.ordersImported);
            return result;
        }
    } catch (const EDatabaseError& e) {
        result.outcome = TSyncOutcome::Failed;
        result.message = e.Message();
        return result;
    }
    // Reached only when the steps ran to the end without a stop.
    result.outcome = TSyncOutcome::Done;
    result.message = QStringLiteral("Done!");
    return result;
}

// One line per recorded step, then the order counts when every reference step was recorded, then
// one line per unmatched order line.
QStringList SyncReportLines(const TSyncResult& r) {
    QStringList lines;
    for (const TSyncStepResult& s : r.steps) {
        QString line = QStringLiteral("%1: %2 taken, %3 added, %4 left alone")
                           .arg(s.name)
                           .arg(s.taken)
                           .arg(s.added)
                           .arg(s.leftAlone);
        // The count of moved workstations is added only when it is not zero, which happens only
        // for the workstation step.
        if (s.moved) line += QStringLiteral(", %1 moved to another sales location").arg(s.moved);
        lines << line;
    }
    // A run stopped before the order step has fewer step results, and its order counts are left
    // out.
    if (r.steps.size() == kSyncStepCount - 1)
        lines << QStringLiteral("Orders: %1 imported, %2 imported before, %3 still open")
                     .arg(r.ordersImported)
                     .arg(r.ordersAlreadyImported)
                     .arg(r.ordersNotFinished);
    // The item name is quoted after the id when it is known, for example: item 42 "Soup".
    for (const TUnmatchedLine& l : r.unmatchedLines)
        lines << QStringLiteral(
                     "Line without a matching item: store order %1 (number %2), "
                     "item %3%4")
                     .arg(l.storeOrderId)
                     .arg(l.storeOrderNo)
                     .arg(l.storeItemId)
                     .arg(l.itemName.isEmpty() ? QString()
                                               : QStringLiteral(" \"%1\"").arg(l.itemName));
    return lines;
}
