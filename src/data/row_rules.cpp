/*
 * Implements the row rules of the sales tables on QVariantMap rows. The New…Row functions fill the
 * default columns of a fresh row. The Prepare… functions and SetItemHasComps adjust a row before
 * it is saved. The Check… functions run queries or plain tests and return a TRuleCheck, and the
 * remaining functions turn code values into display texts. Flag writes flags as the texts "1" and
 * "0", IsSet decides everywhere when a value counts as missing, and LookupMessage supplies message
 * texts with the English text as fallback.
 */
#include "data/row_rules.h"

#include <QStringList>

#include "core/messages.h"
#include "data/fb_database.h"

namespace {

QString Flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

bool IsSet(const QVariant& v) {
    // Invalid, null and empty-text values all count as unset, so an empty string in a price cell
    // is treated like no price; a numeric 0 is set, since its text is "0".
    return v.isValid() && !v.isNull() && !v.toString().isEmpty();
}

// The key bound in "... and itemid<>:itemid": a row that has no key yet must not match
// itself, and a NULL would match nothing at all.
QVariant KeyForCompare(const QVariant& key) {
    // Example: a new item with a null or 0 key is bound as -1, so "itemid<>-1" lets the check see
    // every stored item.
    if (!IsSet(key) || key.toLongLong() == 0) return QVariant(-1);
    return key;
}

bool AnyRow(TFbConnection& connection, const QString& sql, const QVariantMap& params) {
    TQuery q(connection, sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it) q.SetParam(it.key(), it.value());
    q.Open();
    // True when the query returns at least one row; each map entry is bound to the parameter of
    // the same name.
    return !q.IsEmpty();
}

// Same Monday-first order as TWeekdays, so index i of a weekday array and column i here mean the
// same day.
const char* const kDayColumns[7] = {"dmonday", "dtuesday",  "dwednesday", "dthursday",
                                    "dfriday", "dsaturday", "dsunday"};

}  // namespace

// ---- new rows ----

QVariantMap NewItemRow(const TTaxSwitches& taxesEnabled) {
    QVariantMap r;
    r["name"] = QString();
    // Tax switches 0..3 map in order to applytax, applytax2, applytax3 and applytax4.
    r["applytax"] = Flag(taxesEnabled[0]);
    r["applytax2"] = Flag(taxesEnabled[1]);
    r["applytax3"] = Flag(taxesEnabled[2]);
    r["applytax4"] = Flag(taxesEnabled[3]);
    for (const char* c : {"nontaxable", "nondisc", "flagged", "choosehostess", "askforprice",
                          "hascomps", "serialized", "hasexpdate", "usepricesched"})
        r[c] = Flag(false);
    for (const char* c : {"issaleitem", "ispurchaseitem", "isstockitem", "returntostock"})
        r[c] = Flag(true);
    r["price"] = 0.0;
    // Status 0 is shown as "available" by ItemStatusName.
    r["status"] = 0;
    return r;
}

QVariantMap NewCategoryRow() {
    return {{"btcolor", 14480885}, {"name", QString()}};
}

QVariantMap NewModifierRow(int modcatid) {
    return {{"name", QString()}, {"usepricesched", Flag(false)}, {"modcatid", modcatid}};
}

QVariantMap NewPriceScheduleRow(const QString& ownerColumn, int ownerId, double ownerPrice) {
    QVariantMap r;
    // All seven day flags start on, so DaysRange shows a new schedule as "All Days"; its price
    // starts as the owner's price.
    for (const char* c : kDayColumns) r[c] = Flag(true);
    r["price"] = ownerPrice;
    r[ownerColumn] = ownerId;
    return r;
}

QVariantMap NewWorkerRow() {
    QVariantMap r;
    for (const char* c :
         {"isadmin", "iswaitress", "ishostess", "iscashier", "isinvclerk", "ispurchman"})
        r[c] = Flag(false);
    return r;
}

QVariantMap NewClientRow(double defaultAccountLimit) {
    return {{"accountbalance", 0.0}, {"accountlimit", defaultAccountLimit}};
}

QVariantMap NewPayOptionRow() {
    return {{"mediatype", 0}, {"countmedia", Flag(false)}};
}

QVariantMap NewGiftCardRow(const QDateTime& now) {
    return {{"cdate", now}};
}

QVariantMap NewNPrinterRow() {
    return {{"cntype", 0}};
}

QVariantMap NewShiftRow(int workerId) {
    return {{"workerid", workerId}};
}

// ---- before saving ----

void PrepareItemForSave(QVariantMap& item) {
    if (!IsSet(item.value("price"))) item["price"] = 0.0;
    if (!IsSet(item.value("itemcatid"))) item["itemcatid"] = 0;
}

void PrepareGiftCardForSave(QVariantMap& card) {
    // When amount is also missing, balance gets that missing value as it stands.
    if (!IsSet(card.value("balance"))) card["balance"] = card.value("amount");
}

void SetItemHasComps(QVariantMap& item, bool hasComps) {
    item["hascomps"] = Flag(hasComps);
    // Turning hascomps off leaves the three flags as they are; only turning it on clears them.
    if (hasComps) {
        item["isstockitem"] = Flag(false);
        item["ispurchaseitem"] = Flag(false);
        item["serialized"] = Flag(false);
    }
}

bool HasCompsLocksFlags(const QVariantMap& item) {
    // Only the text "1" locks the flags; "0", an empty value or a missing one leaves them
    // editable.
    return item.value("hascomps").toString() == u"1";
}

// ---- validations ----

TRuleCheck CheckItemCodeUnique(TFbConnection& connection, const QString& code,
                               const QVariant& itemId) {
    // An empty code is never checked, so any number of items may share an empty code.
    if (code.isEmpty()) return TRuleCheck::Ok();
    if (AnyRow(connection, "select * from Item where code=:code and itemid<>:itemid",
               {{"code", code}, {"itemid", KeyForCompare(itemId)}}))
        return TRuleCheck::Refused(
            637, LookupMessage(637, QStringLiteral("The list of items already contains an item "
                                                   "with this code.\nPlease enter another code.")));
    return TRuleCheck::Ok();
}

TRuleCheck CheckItemBarcodeUnique(TFbConnection& connection, const QString& barcode,
                                  const QVariant& itemId) {
    // Same rule as for codes: an empty barcode is never checked.
    if (barcode.isEmpty()) return TRuleCheck::Ok();
    if (AnyRow(connection, "select * from Item where barcode=:barcode and itemid<>:itemid",
               {{"barcode", barcode}, {"itemid", KeyForCompare(itemId)}}))
        return TRuleCheck::Refused(
            638, LookupMessage(638, QStringLiteral("The list of items already contains an item "
                                                   "with this bar code.\nPlease enter another bar "
                                                   "code.")));
    return TRuleCheck::Ok();
}

TRuleCheck CheckWorkerLogin(const QString& login) {
    if (login.isEmpty())
        return TRuleCheck::Refused(0, QStringLiteral("Login cannot be empty for worker."));
    return TRuleCheck::Ok();
}

TRuleCheck CheckAdminCanBeCleared(TFbConnection& connection, const QVariant& workerId) {
    // Clearing is allowed as soon as any other worker has isadmin '1'; this worker's own flag is
    // not read here.
    if (AnyRow(connection, "select * from Worker where workerid<>:workerid and isadmin='1'",
               {{"workerid", KeyForCompare(workerId)}}))
        return TRuleCheck::Ok();
    return TRuleCheck::Refused(
        600, LookupMessage(600, QStringLiteral(
                                    "You cannot uncheck Is Admin option for this worker.\nBecause "
                                    "of there are no other administrators in this database.\nCheck "
                                    "Is Admin option for one of other workers.\nAfter that you may "
                                    "uncheck the option for this worker.")));
}

TRuleCheck CheckPersonNames(const QString& fname, const QString& lname) {
    // Either name empty refuses the row; the names are not trimmed, so a name made only of spaces
    // passes.
    if (fname.isEmpty() || lname.isEmpty())
        return TRuleCheck::Refused(
            634, LookupMessage(634, QStringLiteral("Please specify first name and last name.")));
    return TRuleCheck::Ok();
}

// ---- derived texts ----

QString StatusName(int status) {
    switch (status) {
        case 1:
            // Only "closed" and "open" go through message lookup; "reconciled" and "z-closed" are
            // fixed texts.
            return LookupMessage(228, QStringLiteral("closed"));
        case 2:
            return QStringLiteral("reconciled");
        case 3:
            return QStringLiteral("z-closed");
        default:
            return LookupMessage(227, QStringLiteral("open"));
    }
}

QString DaysRange(const TWeekdays& days) {
    struct Day {
        int number;
        const char* text;
    };
    // The numbers are message numbers for the day names; Sunday sits last to follow the
    // Monday-first order of TWeekdays, even though its number is the lowest.
    static const Day kDays[7] = {{608, "Monday"},   {609, "Tuesday"}, {610, "Wednesday"},
                                 {611, "Thursday"}, {612, "Friday"},  {613, "Saturday"},
                                 {607, "Sunday"}};
    bool all = true;
    QStringList names;
    for (int i = 0; i < 7; ++i) {
        if (days[i])
            names << LookupMessage(kDays[i].number, QString::fromLatin1(kDays[i].text));
        else
            all = false;
    }
    // Example: only Monday and Wednesday set gives "Monday, Wednesday"; no day set gives an empty
    // text.
    if (all) return LookupMessage(618, QStringLiteral("All Days"));
    return names.join(QStringLiteral(", "));
}

QString DaysRange(const QVariantMap& scheduleRow) {
    TWeekdays days{};
    // Only the text "1" counts as a set day; a missing column counts as not set.
    for (int i = 0; i < 7; ++i) days[i] = scheduleRow.value(kDayColumns[i]).toString() == u"1";
    return DaysRange(days);
}

QString FullName(const QString& fname, const QString& lname, const QString& company) {
    QString s = fname;
    // Example: fname "Ann", lname "Lee" and company "Shop" give "Ann Lee (Shop)"; with an empty
    // fname the result starts with a space.
    if (!lname.isEmpty()) s += u' ' + lname;
    if (!company.isEmpty()) s += QStringLiteral(" (") + company + u')';
    return s;
}

std::optional<double> AuthorizedAmount(const QVariant& accountLimit,
                                       const QVariant& accountBalance) {
    if (!IsSet(accountLimit) || !IsSet(accountBalance)) return std::nullopt;
    const double limit = accountLimit.toDouble();
    // Written as !(limit > 0) so that a limit of 0, a negative limit and NaN all give no amount.
    // Example: limit 500 and balance 120 give 380; a balance above the limit gives a negative
    // amount.
    if (!(limit > 0)) return std::nullopt;
    return limit - accountBalance.toDouble();
}

QString DiscLabel(int discTypeId, double value,
                  const std::function<QString(double)>& moneyFormatter) {
    if (discTypeId == 1) return moneyFormatter(value);
    // Up to 15 significant digits and no trailing zeros: 12.5 gives "12.5 %" and 10 gives "10 %".
    return QString::number(value, 'g', 15) + QStringLiteral(" %");
}

QString PaidForName(int paidForId) {
    switch (paidForId) {
        case 0:
            return QStringLiteral("Order");
        case 1:
            return QStringLiteral("Tips");
        case 2:
            return QStringLiteral("Deposit");
        default:
            return QString();
    }
}

QString MediaTypeName(int mediaType) {
    switch (mediaType) {
        case 1:
            return QStringLiteral("Cash");
        case 2:
            return QStringLiteral("Check");
        case 3:
            return QStringLiteral("Account");
        case 4:
            return QStringLiteral("Gift Card");
        case 5:
            return QStringLiteral("Loyalty Points");
        default:
            // Media type 0, which PaymentMediaType returns for a missing method, falls here and
            // shows as "Card".
            return QStringLiteral("Card");
    }
}

int PaymentMediaType(const QVariant& methodMediaType) {
    return IsSet(methodMediaType) ? methodMediaType.toInt() : 0;
}

QString ItemStatusName(int status) {
    switch (status) {
        case 0:
            return LookupMessage(193, QStringLiteral("available"));
        case 1:
            return LookupMessage(194, QStringLiteral("inaccessible"));
        default:
            return QString();
    }
}

QString ItemTypeName(int itemType) {
    switch (itemType) {
        case 0:
            return QStringLiteral("Ordinal Item");
        case 1:
            return QStringLiteral("Gift Card");
        default:
            return QString();
    }
}

QString PrinterTypeName(int cnType) {
    switch (cnType) {
        case 0:
            return LookupMessage(202, QStringLiteral("Windows Driver"));
        case 1:
            return LookupMessage(203, QStringLiteral("OPOS Driver"));
        default:
            return QString();
    }
}

QString AccountMoveName(int moveTypeId, double amount) {
    switch (moveTypeId) {
        case 0:
            return QStringLiteral("Sales Order");
        case 1:
            // A negative amount is a deposit; zero and positive amounts read as a withdrawal.
            return amount < 0 ? QStringLiteral("Deposit into Account")
                              : QStringLiteral("Withdraw from Account");
        case 2:
            return QStringLiteral("Room Charge");
        default:
            return QString();
    }
}

QString IdLdn(int nprinterId, const QString& ldn) {
    // Example: key 3 and ldn "Bar" give "3 - Bar".
    return QString::number(nprinterId) + QStringLiteral(" - ") + ldn;
}
