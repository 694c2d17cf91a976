#pragma once

// The rules of the items window below the item list, without the window: components
// (ingredients) with the item's hascomps flag, the stock flags that components lock, the
// sales locations that offer an item, price schedules of items and modifiers, and the
// deletion of an item together with its dependent rows.
//
// Database errors raise EDatabaseError; changes that belong together run in one transaction.

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

#include "data/table_editor.h"

class TInvChange;

// ---- components ----

struct TItemComponent {
    int itemCompId = 0;
    int compItemId = 0;
    QString name;
    double qty = 0;
    QString unit;     // InvUnit.name of the component; empty when it has none
    double cost = 0;  // EstimateItemCost(component, qty)
};

struct TComponentList {
    QList<TItemComponent> rows;  // in itemcompid order
    double totalCost = 0;        // "Total cost": the sum of the rows' costs
};

TComponentList ItemComponents(TFbConnection& connection, TInvChange& ledger, int itemId);

// Items that may become a component of itemId: every item but itemId itself and the items
// that already contain itemId (directly or through other components), by name.
struct TItemChoice {
    int itemId = 0;
    QString name;
};
QList<TItemChoice> ComponentCandidates(TFbConnection& connection, int itemId);

enum class TAddComponentResult {
    Added,
    Circular,  // the component is the item itself or contains it: refused
};
// Adds compItemId with quantity 1 and sets the item's hascomps (which clears isstockitem,
// ispurchaseitem and serialized), in one transaction.
TAddComponentResult AddItemComponent(TFbConnection& connection, int itemId, int compItemId);
QString CircularComponentText();

// A new quantity of a component row.
void SetComponentQty(TFbConnection& connection, int itemCompId, double qty);

// Deletes a component row; its item's hascomps becomes whether rows remain.
void DeleteItemComponent(TFbConnection& connection, int itemCompId);
// "Are you sure you want to delete %s?" (689) with the component's name.
QString DeleteComponentQuestion(const QString& name);

// ---- stock flags ----

// The item's inventory flags as shown on the Stock tab.
struct TItemStockFlags {
    bool found = false;
    bool isStockItem = false;
    bool isPurchaseItem = false;
    bool isSaleItem = false;
    bool returnToStock = false;
    bool serialized = false;
    bool hasExpDate = false;
    bool usePriceSched = false;
    bool hasComps = false;  // while set, isstockitem, ispurchaseitem and serialized are read-only
};
TItemStockFlags ReadItemStockFlags(TFbConnection& connection, int itemId);

// Stores one of the flags above ("isstockitem", "ispurchaseitem", "issaleitem",
// "returntostock", "serialized", "hasexpdate", "usepricesched"). False (nothing written) for
// another column, or for a flag that the item's components lock.
bool SetItemStockFlag(TFbConnection& connection, int itemId, const QString& column, bool on);

// ---- deletion ----

// "Delete item "name"?" (63).
QString DeleteItemQuestion(const QString& name);
// Deletes the item with its components, price schedules, ledger rows and sales locations, and
// its rows as a component of other items (whose hascomps is brought up to date), in one
// transaction. False, and nothing deleted, while an open order has a line of the item: that
// order's lines and totals still need it (ItemOnOpenOrderText says so).
bool DeleteItemWithDependents(TFbConnection& connection, int itemId);
QString ItemOnOpenOrderText();

// ---- sales locations ----

struct TItemSalesLoc {
    int salesLocId = 0;
    QString name;
    bool offered = false;  // the item has an ItemSalesLoc row for it
};
QList<TItemSalesLoc> ItemSalesLocations(TFbConnection& connection, int itemId);
// Adds or removes the item's ItemSalesLoc row of the location (never two rows for one).
void SetItemSalesLocation(TFbConnection& connection, int itemId, int salesLocId, bool offered);

// ---- price schedules ----

// Dates are shown and typed as yyyy-MM-dd, times as HH:mm; an empty text is "any".
QString ScheduleDateText(const QVariant& stored);
QString ScheduleTimeText(const QVariant& stored);
// The stored value of a typed text: a null QVariant when empty, nullopt when unreadable.
std::optional<QVariant> ParseScheduleDate(const QString& text);
std::optional<QVariant> ParseScheduleTime(const QString& text);

// The price schedules of one item (PriceSchedule) or one modifier (ModPriceSched).
class TPriceSchedules {
public:
    enum class Owner { Item, Modifier };

    TPriceSchedules(TFbConnection& connection, Owner owner);
    TPriceSchedules(const TPriceSchedules&) = delete;
    TPriceSchedules& operator=(const TPriceSchedules&) = delete;

    // Reads the rows of an owner (0: none).
    void SetOwner(int ownerId);
    int OwnerId() const { return ownerId_; }
    // Add: a new row with every day set and the owner's current price.
    void Append();
    TTableEditor& Editor() { return *editor_; }
    const TTableEditor& Editor() const { return *editor_; }

    // "Days of Week" of a row.
    QString DaysOfWeek(int row) const;
    // Sets the dates, times and price of the row being edited from typed texts. False with
    // *error (and nothing changed) when a text is unreadable or only one end of a range is given.
    bool SetTexts(const QString& fromDate, const QString& toDate, const QString& fromTime,
                  const QString& toTime, const QString& price, QString* error);

private:
    TFbConnection& connection_;
    Owner owner_;
    int ownerId_ = 0;
    std::unique_ptr<TTableEditor> editor_;
};

// ---- stock actions ----

// "Cannot remove from stock this quantity" (908).
QString CannotRemoveFromStockText();

// ---- modifiers ----

// Modifier categories by number.
std::unique_ptr<TTableEditor> MakeModCatsEditor(TFbConnection& connection);
// The modifiers of one category (SetModifiersCategory; none until then): name, price, barcode,
// price schedule flag, and the stock item consumed with its quantity. A new row has price 0.
std::unique_ptr<TTableEditor> MakeModifiersEditor(TFbConnection& connection);
// Rows of modcatid at the next Open; new rows belong to it.
void SetModifiersCategory(TTableEditor& modifiers, int modcatid);
// Deletes a modifier with its price schedules, in one transaction.
void DeleteModifierWithSchedules(TFbConnection& connection, int modifierId);
// The items that modifiers consume now, by name: the names the modifiers form shows. A new one
// is chosen with the item search among stock items (ChooseStockItemByName).
QList<TItemChoice> ConsumedItemChoices(TFbConnection& connection);
