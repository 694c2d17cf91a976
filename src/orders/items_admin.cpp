/*
 * Database work behind the item administration screens: components with cycle checks, an item's
 * stock flags, deletion with its dependent rows, sales locations, price schedules for items or
 * modifiers, and the modifier editors. Writes that touch several rows open a TFbTransaction and
 * commit at the end. Leaving early skips the commit. Whenever a component row is added or removed
 * here, UpdateHasComps then recomputes the affected item's hascomps. TPriceSchedules wraps a
 * TTableEditor bound to one owner at a time, and Append does nothing until SetOwner has set an
 * owner id above 0.
 */
#include "orders/items_admin.h"

#include <QLocale>
#include <QSet>

#include "core/messages.h"
#include "data/row_rules.h"
#include "inventory/inv_change.h"
#include "orders/catalogue.h"

namespace {
// The seven weekday columns of a schedule row. They are used both to declare the editor's columns
// and to gather one row's days for DaysRange.
const char* const kDayColumns[7] = {"dmonday", "dtuesday",  "dwednesday", "dthursday",
                                    "dfriday", "dsaturday", "dsunday"};

// Time-of-day values are stored as timestamps on this day (only the time part is read).
const QDate kTimeBaseDate(1899, 12, 30);

// Flags are stored as the text "1" or "0". ReadItemStockFlags reads them back by comparing with
// "1".
QString Flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Whether the item still has component rows; stores hascomps accordingly (and clears the
// three locked flags when it is set).
void UpdateHasComps(TFbConnection& connection, int itemId) {
    TQuery q(connection, QStringLiteral("select count(*) from ItemComp where itemid=:itemid"));
    q.Param(QStringLiteral("itemid"), itemId);
    q.Open();
    const bool hasComps = q.Field(0).AsInteger() > 0;
    QVariantMap flags;
    SetItemHasComps(flags, hasComps);
    // The update is built from whatever keys SetItemHasComps put in the map, each bound to a
    // parameter of the same name, so its column list follows that function.
    QStringList sets;
    for (auto it = flags.constBegin(); it != flags.constEnd(); ++it)
        sets << it.key() + QStringLiteral("=:") + it.key();
    TQuery u(connection, QStringLiteral("update Item set %1 where itemid=:itemid")
                             .arg(sets.join(QStringLiteral(","))));
    for (auto it = flags.constBegin(); it != flags.constEnd(); ++it)
        u.SetParam(it.key(), it.value());
    u.SetParam(QStringLiteral("itemid"), itemId);
    u.ExecSQL();
}

// The items that contain itemId, directly or through other components.
QSet<int> ContainersOf(TFbConnection& connection, int itemId) {
    // Loads all of ItemComp once into a child-to-parents map, then walks upward with a stack. The
    // found set stops revisits, so a cycle already stored still ends the walk. Example: rows (A,B)
    // and (B,C), asked for C, give B and then A, so the result is {B, A}.
    QSet<int> found;
    QList<int> pending{itemId};
    TQuery q(connection, QStringLiteral("select itemid, compitemid from ItemComp"));
    q.Open();
    QMultiHash<int, int> parentsOf;
    // The key is compitemid, the component, and the value is the item that contains it.
    for (; !q.Eof(); q.Next()) parentsOf.insert(q.Field(1).AsInteger(), q.Field(0).AsInteger());
    while (!pending.isEmpty()) {
        const int id = pending.takeLast();
        for (int parent : parentsOf.values(id))
            if (!found.contains(parent)) {
                found.insert(parent);
                pending.append(parent);
            }
    }
    return found;
}

// The only columns SetItemStockFlag may write. The column name is checked against this list before
// it is put into the update text.
const QStringList& StockFlagColumns() {
    static const QStringList columns = {
        QStringLiteral("isstockitem"),   QStringLiteral("ispurchaseitem"),
        QStringLiteral("issaleitem"),    QStringLiteral("returntostock"),
        QStringLiteral("serialized"),    QStringLiteral("hasexpdate"),
        QStringLiteral("usepricesched"),
    };
    return columns;
}
}  // namespace

// ---- components ----

TComponentList ItemComponents(TFbConnection& connection, TInvChange& ledger, int itemId) {
    TComponentList list;
    // The left joins keep a component whose item or unit row is missing, with an empty name or
    // unit.
    TQuery q(connection, QStringLiteral("select c.itemcompid, c.compitemid, i.name, c.qty, u.name "
                                        "from ItemComp c left join Item i on i.itemid=c.compitemid "
                                        "left join InvUnit u on u.invunitid=i.invunitid "
                                        "where c.itemid=:itemid order by c.itemcompid"));
    q.Param(QStringLiteral("itemid"), itemId);
    q.Open();
    for (; !q.Eof(); q.Next()) {
        TItemComponent c;
        c.itemCompId = q.Field(0).AsInteger();
        c.compItemId = q.Field(1).AsInteger();
        c.name = q.Field(2).AsString();
        c.qty = q.Field(3).AsFloat();
        c.unit = q.Field(4).AsString();
        list.rows.append(c);
    }
    // Costs are estimated in a second pass, after every row has been read, and the total is the
    // sum of the per-component estimates.
    for (TItemComponent& c : list.rows) {
        c.cost = ledger.EstimateItemCost(c.compItemId, c.qty);
        list.totalCost += c.cost;
    }
    return list;
}

QList<TItemChoice> ComponentCandidates(TFbConnection& connection, int itemId) {
    // The item itself and every item that contains it are left out. That is the same test
    // AddItemComponent applies, so any candidate offered can be added without forming a cycle.
    const QSet<int> containers = ContainersOf(connection, itemId);
    QList<TItemChoice> items;
    TQuery q(connection, QStringLiteral("select itemid, name from Item order by name, itemid"));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const int id = q.Field(0).AsInteger();
        if (id == itemId || containers.contains(id)) continue;
        items.append({id, q.Field(1).AsString()});
    }
    return items;
}

TAddComponentResult AddItemComponent(TFbConnection& connection, int itemId, int compItemId) {
    // The cycle test, the insert and the hascomps update share this transaction. Example: A
    // contains B, and adding A to B finds A among B's containers, so the result is Circular and
    // nothing is committed. A new component starts with quantity 1.
    TFbTransaction tr(connection);
    if (compItemId == itemId || ContainersOf(connection, itemId).contains(compItemId))
        return TAddComponentResult::Circular;
    TQuery q(connection, QStringLiteral("insert into ItemComp (itemid,compitemid,qty) values "
                                        "(:itemid,:compitemid,1)"));
    q.Param(QStringLiteral("itemid"), itemId).Param(QStringLiteral("compitemid"), compItemId);
    q.ExecSQL();
    UpdateHasComps(connection, itemId);
    tr.Commit();
    return TAddComponentResult::Added;
}

QString CircularComponentText() {
    return QStringLiteral("An item cannot be made of itself or of an item that contains it.");
}

// There is no transaction and no hascomps update, because a quantity change does not change
// whether components exist. A quantity of 0 keeps the row.
void SetComponentQty(TFbConnection& connection, int itemCompId, double qty) {
    TQuery q(connection,
             QStringLiteral("update ItemComp set qty=:qty where itemcompid=:itemcompid"));
    q.Param(QStringLiteral("qty"), qty).Param(QStringLiteral("itemcompid"), itemCompId);
    q.ExecSQL();
}

void DeleteItemComponent(TFbConnection& connection, int itemCompId) {
    TFbTransaction tr(connection);
    TQuery q(connection,
             QStringLiteral("select itemid from ItemComp where itemcompid=:itemcompid"));
    q.Param(QStringLiteral("itemcompid"), itemCompId);
    q.Open();
    // A component id that no longer exists returns without deleting anything and without a commit.
    if (q.Eof()) return;
    const int itemId = q.Field(0).AsInteger();
    TQuery d(connection, QStringLiteral("delete from ItemComp where itemcompid=:itemcompid"));
    d.Param(QStringLiteral("itemcompid"), itemCompId);
    d.ExecSQL();
    UpdateHasComps(connection, itemId);
    tr.Commit();
}

QString DeleteComponentQuestion(const QString& name) {
    // Uses the same question as for an order type, with the component's name.
    return DeleteOrderTypeQuestion(name);
}

// ---- stock flags ----

TItemStockFlags ReadItemStockFlags(TFbConnection& connection, int itemId) {
    // found stays false for a missing item, and every flag keeps its default.
    TItemStockFlags f;
    TQuery q(connection, QStringLiteral("select isstockitem, ispurchaseitem, issaleitem, "
                                        "returntostock, serialized, hasexpdate, usepricesched, "
                                        "hascomps from Item where itemid=:itemid"));
    q.Param(QStringLiteral("itemid"), itemId);
    q.Open();
    if (q.Eof()) return f;
    // Only the exact text "1" counts as on; any other text reads as off.
    auto on = [&q](int i) { return q.Field(i).AsString() == QLatin1String("1"); };
    f.found = true;
    f.isStockItem = on(0);
    f.isPurchaseItem = on(1);
    f.isSaleItem = on(2);
    f.returnToStock = on(3);
    f.serialized = on(4);
    f.hasExpDate = on(5);
    f.usePriceSched = on(6);
    f.hasComps = on(7);
    return f;
}

bool SetItemStockFlag(TFbConnection& connection, int itemId, const QString& column, bool on) {
    // The name is lower-cased, so "IsStockItem" matches. The result is false for an unknown
    // column, a missing item or a locked flag, and then nothing is written.
    const QString name = column.toLower();
    if (!StockFlagColumns().contains(name)) return false;
    const TItemStockFlags flags = ReadItemStockFlags(connection, itemId);
    if (!flags.found) return false;
    // Only hascomps goes into the row given to HasCompsLocksFlags. Only isstockitem,
    // ispurchaseitem and serialized are subject to that lock; the other four flags are set whether
    // or not the item has components.
    QVariantMap item{{QStringLiteral("hascomps"), Flag(flags.hasComps)}};
    const bool locked =
        name == u"isstockitem" || name == u"ispurchaseitem" || name == u"serialized";
    if (locked && HasCompsLocksFlags(item)) return false;
    // The column name is one of the fixed names above, never outside text.
    TQuery q(connection,
             QStringLiteral("update Item set %1=:value where itemid=:itemid").arg(name));
    q.Param(QStringLiteral("value"), Flag(on)).Param(QStringLiteral("itemid"), itemId);
    q.ExecSQL();
    return true;
}

// ---- deletion ----

QString DeleteItemQuestion(const QString& name) {
    // The looked-up text for 63, or "Delete item" as the fallback, followed by the name in quotes.
    return LookupMessage(63, QStringLiteral("Delete item")) + QStringLiteral(" \"") + name +
           QStringLiteral("\"?");
}

QString ItemOnOpenOrderText() {
    return QStringLiteral(
        "This item is on an open order and cannot be deleted. Close or delete that order "
        "first.");
}

bool DeleteItemWithDependents(TFbConnection& connection, int itemId) {
    // The check and every deletion below belong to this one transaction. The early return inside
    // the block leaves without a commit.
    TFbTransaction tr(connection);
    {
        // The item's row lock keeps the check and the deletion together against another
        // deletion or change of the item.
        TQuery lock(connection,
                    QStringLiteral("select itemid from Item where itemid=:itemid with lock"));
        lock.Param(QStringLiteral("itemid"), itemId);
        lock.Open();
        TQuery open(connection,
                    QStringLiteral("select first 1 l.menuitemid from MenuItem l join SOrder o on "
                                   "o.orderid=l.orderid where l.itemid=:itemid and o.status=0"));
        open.Param(QStringLiteral("itemid"), itemId);
        open.Open();
        if (!open.IsEmpty()) return false;  // rolled back: nothing was written
    }
    // The containing items are collected before the ItemComp rows go, so their hascomps can be
    // recomputed afterwards. The itemid<>:itemid condition leaves out the item itself, which is
    // deleted anyway.
    QList<int> parents;
    {
        TQuery q(connection, QStringLiteral("select distinct itemid from ItemComp where "
                                            "compitemid=:itemid and itemid<>:itemid"));
        q.Param(QStringLiteral("itemid"), itemId);
        q.Open();
        for (; !q.Eof(); q.Next()) parents.append(q.Field(0).AsInteger());
    }
    // The Item row is deleted last, after every table that refers to it by itemid. Its ItemComp
    // rows go both as container and as component.
    for (const char* sql : {"delete from ItemComp where itemid=:itemid or compitemid=:itemid",
                            "delete from PriceSchedule where itemid=:itemid",
                            "delete from InvChange where itemid=:itemid",
                            "delete from ItemSalesLoc where itemid=:itemid",
                            "delete from Item where itemid=:itemid"}) {
        TQuery q(connection, QString::fromLatin1(sql));
        q.Param(QStringLiteral("itemid"), itemId);
        q.ExecSQL();
    }
    // This runs in the same transaction, so a containing item that has lost its last component has
    // hascomps cleared by the same commit.
    for (int parent : parents) UpdateHasComps(connection, parent);
    tr.Commit();
    return true;
}

// ---- sales locations ----

QList<TItemSalesLoc> ItemSalesLocations(TFbConnection& connection, int itemId) {
    QList<TItemSalesLoc> list;
    // Lists every sales location. The subquery counts this item's rows at each location, and a
    // count above 0 marks the item as offered there.
    TQuery q(connection, QStringLiteral("select s.saleslocid, s.name, (select count(*) from "
                                        "ItemSalesLoc i where i.saleslocid=s.saleslocid and "
                                        "i.itemid=:itemid) from SalesLoc s order by s.saleslocid"));
    q.Param(QStringLiteral("itemid"), itemId);
    q.Open();
    for (; !q.Eof(); q.Next())
        list.append({q.Field(0).AsInteger(), q.Field(1).AsString(), q.Field(2).AsInteger() > 0});
    return list;
}

void SetItemSalesLocation(TFbConnection& connection, int itemId, int salesLocId, bool offered) {
    // Deleting first and then inserting only when offered works whether or not the pair existed,
    // and a repeated call leaves at most one row.
    TFbTransaction tr(connection);
    TQuery d(connection, QStringLiteral("delete from ItemSalesLoc where itemid=:itemid and "
                                        "saleslocid=:saleslocid"));
    d.Param(QStringLiteral("itemid"), itemId).Param(QStringLiteral("saleslocid"), salesLocId);
    d.ExecSQL();
    if (offered) {
        TQuery i(connection, QStringLiteral("insert into ItemSalesLoc (itemid,saleslocid) values "
                                            "(:itemid,:saleslocid)"));
        i.Param(QStringLiteral("itemid"), itemId).Param(QStringLiteral("saleslocid"), salesLocId);
        i.ExecSQL();
    }
    tr.Commit();
}

// ---- price schedules ----

QString ScheduleDateText(const QVariant& stored) {
    // A null value or one that does not convert gives empty text.
    if (stored.isNull()) return {};
    const QDateTime dt = stored.toDateTime();
    return dt.isValid() ? dt.date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString ScheduleTimeText(const QVariant& stored) {
    if (stored.isNull()) return {};
    const QDateTime dt = stored.toDateTime();
    // Only hours and minutes are shown; the seconds are dropped.
    return dt.isValid() ? dt.time().toString(QStringLiteral("HH:mm")) : QString();
}

std::optional<QVariant> ParseScheduleDate(const QString& text) {
    const QString t = text.trimmed();
    // Empty text means no value and gives a null QVariant, while text that does not parse gives
    // nullopt. For example, "31/03/2026" is rejected.
    if (t.isEmpty()) return QVariant();
    const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return std::nullopt;
    return QVariant(QDateTime(d, QTime(0, 0)));
}

std::optional<QVariant> ParseScheduleTime(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return QVariant();
    // "H:mm" accepts "9:05" and "17:30", and "H:mm:ss" is tried next so that "17:30:15" also
    // parses. The time is stored on kTimeBaseDate.
    QTime time = QTime::fromString(t, QStringLiteral("H:mm"));
    if (!time.isValid()) time = QTime::fromString(t, QStringLiteral("H:mm:ss"));
    if (!time.isValid()) return std::nullopt;
    return QVariant(QDateTime(kTimeBaseDate, time));
}

TPriceSchedules::TPriceSchedules(TFbConnection& connection, Owner owner)
    : connection_(connection), owner_(owner) {
    // The owner chooses the table, the key and the owner column. Both tables share the day, date,
    // time and price columns.
    const bool item = owner_ == Owner::Item;
    const QString table = item ? QStringLiteral("PriceSchedule") : QStringLiteral("ModPriceSched");
    const QString key =
        item ? QStringLiteral("pricescheduleid") : QStringLiteral("modpriceschedid");
    const QString ownerColumn = item ? QStringLiteral("itemid") : QStringLiteral("modifierid");
    QList<TTableEditor::Column> columns = {{key, QString(), true}, {ownerColumn, QString()}};
    for (const char* c : kDayColumns) columns.append({QString::fromLatin1(c), QString()});
    for (const char* c : {"fromdate", "todate", "fromtime", "totime", "price"})
        columns.append({QString::fromLatin1(c), QString()});
    editor_ = std::make_unique<TTableEditor>(
        connection_, table, key,
        QStringLiteral("select * from %1 where %2=:owner order by %3").arg(table, ownerColumn, key),
        columns);
    // The editor is bound to owner 0 until SetOwner gives it a real owner.
    editor_->SetOpenParam(QStringLiteral("owner"), 0);
    // The lambda reads owner_ and ownerId_ when a row is appended, so a new row starts with the
    // current owner's price. A missing owner row gives price 0.
    editor_->newRowDefaults = [this, ownerColumn](QVariantMap& row) {
        const bool item = owner_ == Owner::Item;
        TQuery q(connection_, item ? QStringLiteral("select price from Item where itemid=:id")
                                   : QStringLiteral("select price from Modifier where "
                                                    "modifierid=:id"));
        q.Param(QStringLiteral("id"), ownerId_);
        q.Open();
        const double price = q.Eof() ? 0 : q.Field(0).AsFloat();
        const QVariantMap defaults = NewPriceScheduleRow(ownerColumn, ownerId_, price);
        for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
            row.insert(it.key(), it.value());
    };
}

void TPriceSchedules::SetOwner(int ownerId) {
    ownerId_ = ownerId;
    editor_->Cancel();
    editor_->SetOpenParam(QStringLiteral("owner"), ownerId);
    editor_->Open();
}

void TPriceSchedules::Append() {
    // An Append with no owner is ignored, so no schedule row is created for owner 0 or below.
    if (ownerId_ <= 0) return;
    editor_->Append();
}

QString TPriceSchedules::DaysOfWeek(int row) const {
    QVariantMap days;
    // Copies the seven day columns of the given row into one map, which is the input DaysRange
    // takes.
    for (const char* c : kDayColumns) days.insert(c, editor_->Value(row, QString::fromLatin1(c)));
    return DaysRange(days);
}

bool TPriceSchedules::SetTexts(const QString& fromDate, const QString& toDate,
                               const QString& fromTime, const QString& toTime, const QString& price,
                               QString* error) {
    // When error is null only the false result reports the failure.
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    // Every text is parsed and checked before anything is written, so a rejected call leaves the
    // current row unchanged.
    const auto fd = ParseScheduleDate(fromDate), td = ParseScheduleDate(toDate);
    if (!fd || !td) return fail(QStringLiteral("Enter dates as year-month-day, e.g. 2026-03-31."));
    const auto ft = ParseScheduleTime(fromTime), tt = ParseScheduleTime(toTime);
    if (!ft || !tt) return fail(QStringLiteral("Enter times as hours:minutes, e.g. 17:30."));
    // Example: a from date with an empty to date is rejected, while two empty dates store an open
    // range as nulls.
    if (fd->isNull() != td->isNull())
        return fail(QStringLiteral("Enter both dates of the range, or neither."));
    if (ft->isNull() != tt->isNull())
        return fail(QStringLiteral("Enter both times of the range, or neither."));
    // An empty price is stored as 0.0.
    QVariant priceValue = 0.0;
    if (!price.trimmed().isEmpty()) {
        bool ok = false;
        double p = QLocale().toDouble(price.trimmed(), &ok);
        if (!ok) p = price.trimmed().toDouble(&ok);
        if (!ok) return fail(QStringLiteral("The price is not a number."));
        priceValue = p;
    }
    editor_->SetValue(QStringLiteral("fromdate"), *fd);
    editor_->SetValue(QStringLiteral("todate"), *td);
    editor_->SetValue(QStringLiteral("fromtime"), *ft);
    editor_->SetValue(QStringLiteral("totime"), *tt);
    editor_->SetValue(QStringLiteral("price"), priceValue);
    return true;
}

// ---- stock actions ----

QString CannotRemoveFromStockText() {
    // The looked-up text for 908, with the English text as the fallback.
    return LookupMessage(908, QStringLiteral("Cannot remove from stock this quantity"));
}

// ---- modifiers ----

std::unique_ptr<TTableEditor> MakeModCatsEditor(TFbConnection& connection) {
    return std::make_unique<TTableEditor>(
        connection, QStringLiteral("ModCat"), QStringLiteral("modcatid"),
        QStringLiteral("select * from ModCat order by modcatid"),
        QList<TTableEditor::Column>{{QStringLiteral("modcatid"), QStringLiteral("Number"), true},
                                    {QStringLiteral("name"), QStringLiteral("Name")}});
}

std::unique_ptr<TTableEditor> MakeModifiersEditor(TFbConnection& connection) {
    auto editor = std::make_unique<TTableEditor>(
        connection, QStringLiteral("Modifier"), QStringLiteral("modifierid"),
        QStringLiteral("select * from Modifier where modcatid=:modcatid order by modifierid"),
        QList<TTableEditor::Column>{{QStringLiteral("modifierid"), QString(), true},
                                    {QStringLiteral("name"), QStringLiteral("Name")},
                                    {QStringLiteral("price"), QStringLiteral("Price")},
                                    {QStringLiteral("barcode"), QStringLiteral("Barcode")},
                                    {QStringLiteral("usepricesched"), QString()},
                                    {QStringLiteral("itemid"), QString()},
                                    {QStringLiteral("qty"), QString()},
                                    {QStringLiteral("modcatid"), QString()}});
    // The editor starts on category 0 until SetModifiersCategory is called with a real one.
    SetModifiersCategory(*editor, 0);
    return editor;
}

void SetModifiersCategory(TTableEditor& modifiers, int modcatid) {
    modifiers.SetOpenParam(QStringLiteral("modcatid"), modcatid);
    // The defaults lambda is replaced on each call, so new rows take the current category. The
    // price is set to 0.0 after the defaults, over any price they gave.
    modifiers.newRowDefaults = [modcatid](QVariantMap& row) {
        const QVariantMap defaults = NewModifierRow(modcatid);
        for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
            row.insert(it.key(), it.value());
        row.insert(QStringLiteral("price"), 0.0);
    };
}

void DeleteModifierWithSchedules(TFbConnection& connection, int modifierId) {
    // The modifier's schedules are deleted before the modifier itself, and both deletions share
    // one transaction.
    TFbTransaction tr(connection);
    for (const char* sql : {"delete from ModPriceSched where modifierid=:modifierid",
                            "delete from Modifier where modifierid=:modifierid"}) {
        TQuery q(connection, QString::fromLatin1(sql));
        q.Param(QStringLiteral("modifierid"), modifierId);
        q.ExecSQL();
    }
    tr.Commit();
}

QList<TItemChoice> ConsumedItemChoices(TFbConnection& connection) {
    QList<TItemChoice> items;
    // Only items that some modifier refers to through its itemid, sorted by name and then by id.
    TQuery q(connection, QStringLiteral("select itemid, name from Item where itemid in (select "
                                        "itemid from Modifier) order by name, itemid"));
    q.Open();
    for (; !q.Eof(); q.Next()) items.append({q.Field(0).AsInteger(), q.Field(1).AsString()});
    return items;
}
