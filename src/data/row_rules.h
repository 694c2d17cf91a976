#pragma once

// Row rules of the sales-core tables, as the data module applies them when rows are created or
// edited through its shared queries: new-row defaults, validations with their messages, and
// the derived display texts of the code values.
//
// Rows are QVariantMaps keyed by lower-case column names; flags are "1"/"0".

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <array>
#include <functional>
#include <optional>

class TFbConnection;

// ---- new-row defaults ----

// Whether taxes 1..4 are switched on in the property settings ("CalcTax".."CalcTax4").
using TTaxSwitches = std::array<bool, 4>;

QVariantMap NewItemRow(const TTaxSwitches& taxesEnabled);
QVariantMap NewCategoryRow();
QVariantMap NewModifierRow(int modcatid);
// ownerColumn is "itemid" (PriceSchedule) or "modifierid" (ModPriceSched).
QVariantMap NewPriceScheduleRow(const QString& ownerColumn, int ownerId, double ownerPrice);
QVariantMap NewWorkerRow();
QVariantMap NewClientRow(double defaultAccountLimit);
QVariantMap NewPayOptionRow();
QVariantMap NewGiftCardRow(const QDateTime& now);
QVariantMap NewNPrinterRow();
QVariantMap NewShiftRow(int workerId);

// ---- changes before a row is saved ----

// An empty price is stored as 0, a cleared category as 0.
void PrepareItemForSave(QVariantMap& item);
// A card saved without a balance gets its amount as balance.
void PrepareGiftCardForSave(QVariantMap& card);

// Setting hascomps to "1" clears isstockitem, ispurchaseitem and serialized; the three are then
// read-only (HasCompsLocksFlags) until hascomps goes back to "0".
void SetItemHasComps(QVariantMap& item, bool hasComps);
bool HasCompsLocksFlags(const QVariantMap& item);

// ---- validations ----

// Outcome of a check: ok, or refused with the message the user is shown (and its number, 0 when
// the message has none).
struct TRuleCheck {
    bool ok = true;
    int messageNumber = 0;
    QString message;

    static TRuleCheck Ok() { return {}; }
    static TRuleCheck Refused(int number, const QString& text) { return {false, number, text}; }
};

// An item's non-empty code (barcode) must not be another item's. itemId is the row's key;
// a row without a key yet (null or 0) is compared with every item.
TRuleCheck CheckItemCodeUnique(TFbConnection& connection, const QString& code,
                               const QVariant& itemId);
TRuleCheck CheckItemBarcodeUnique(TFbConnection& connection, const QString& barcode,
                                  const QVariant& itemId);

// A worker needs a login.
TRuleCheck CheckWorkerLogin(const QString& login);

// Clearing "Is Admin" of a worker is refused (600) while no other worker is an administrator;
// the caller then puts the flag back to "1".
TRuleCheck CheckAdminCanBeCleared(TFbConnection& connection, const QVariant& workerId);

// Clients and vendors are saved only with a first and a last name (634).
TRuleCheck CheckPersonNames(const QString& fname, const QString& lname);

// ---- derived texts ----

// Order and payment status: 1 "closed" (228), 2 "reconciled", 3 "z-closed", anything else
// "open" (227).
QString StatusName(int status);

// Weekday flags in the order Monday .. Sunday.
using TWeekdays = std::array<bool, 7>;
// The flagged days' names joined by ", " (Monday first); "All Days" (618) when all are set.
QString DaysRange(const TWeekdays& days);
// The same from a schedule row's dmonday .. dsunday columns.
QString DaysRange(const QVariantMap& scheduleRow);

// fname, then " " + lname when present, then " (" + company + ")" when present.
QString FullName(const QString& fname, const QString& lname, const QString& company);

// accountlimit - accountbalance when both are set and the limit is above 0.
std::optional<double> AuthorizedAmount(const QVariant& accountLimit,
                                       const QVariant& accountBalance);

// Discount label: type 1 is an amount (money text), any other type a rate followed by " %".
QString DiscLabel(int discTypeId, double value,
                  const std::function<QString(double)>& moneyFormatter);

// OrderPmnt.paidforid: 0 "Order", 1 "Tips", 2 "Deposit"; empty for any other value.
QString PaidForName(int paidForId);
// Media types: 1 "Cash", 2 "Check", 3 "Account", 4 "Gift Card", 5 "Loyalty Points", other "Card".
QString MediaTypeName(int mediaType);
// Media type of a payment row's method: 0 (card) when the method is missing.
int PaymentMediaType(const QVariant& methodMediaType);
// Item.status: 0 "available" (193), 1 "inaccessible" (194).
QString ItemStatusName(int status);
// Item.itemtype: 0 "Ordinal Item", 1 "Gift Card".
QString ItemTypeName(int itemType);
// NPrinter.cntype: 0 "Windows Driver" (202), 1 "OPOS Driver" (203).
QString PrinterTypeName(int cnType);
// ClientAccount.movetypeid with the move's amount.
QString AccountMoveName(int moveTypeId, double amount);
// NPrinter's derived idldn: key + " - " + ldn.
QString IdLdn(int nprinterId, const QString& ldn);
