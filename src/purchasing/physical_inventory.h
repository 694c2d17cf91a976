#pragma once

// The physical inventory: the counted quantity of each stock item at one stock location, the
// comparison with the ledger, count sheets, and Update, which brings the ledger in line with the
// count through adjustment rows (AdjustIn, AdjustOut) recorded under one InvUpdate.
//
// Counts are rows of InvCount, one per item and stock location, kept until Update applies them:
// an unfinished count survives closing the window or the program, and workstations counting
// other locations never touch it. Serialized items are counted by their units on vouchers, not
// here.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "core/clock.h"
#include "data/fb_database.h"
#include "inventory/inv_change.h"
#include "purchasing/vendor_documents.h"

struct TInvCategory {
    int id = 0;
    QString name;
};

// Which items a list, a sheet or an Update covers.
struct TCountScope {
    int stockLocId = 1;
    std::optional<int> invCatId;  // none: all categories
};

struct TCountRow {
    int itemId = 0;
    QString code;
    QString name;
    QString unit;
    std::optional<double> counted;
    double onHand = 0;  // the plain sum of the item's ledger quantities at the location

    std::optional<double> Difference() const {
        if (!counted) return std::nullopt;
        return *counted - onHand;
    }
};

struct TCountUpdateResult {
    int invUpdateId = 0;  // 0: nothing differed, no InvUpdate written
    int adjusted = 0;     // adjustment rows written
    int applied = 0;      // counts applied (and cleared)
};

// One line of a handheld scanner's file, items summed over their lines.
struct TCountFileEntry {
    int itemId = 0;
    double qty = 0;
};

struct TCountFileCheck {
    QList<TCountFileEntry> entries;
    QList<TVoucherImportProblem> problems;
    bool Clean() const { return problems.isEmpty(); }
};

enum class TCountSheetLayout {
    Blank = 1,          // "Physical Inventory without On Hand Qty"
    OnHand = 2,         // "Physical Inventory with On Hand Qty"
    OnHandAndDiff = 3,  // "Physical Inventory with On Hand Qty and Difference"
};

// The three entries of "Print Options".
QStringList CountSheetLayoutNames();
// "Physical Inventory" (862), with ": " and the category when one is chosen.
QString CountSheetTitle(const QString& categoryName);

// A count sheet's columns and cells, quantities in invQtyFormat.
struct TCountSheet {
    QString title;
    QStringList columns;
    QList<QStringList> rows;
};
TCountSheet BuildCountSheet(const QList<TCountRow>& rows, TCountSheetLayout layout,
                            const QString& title, const QString& invQtyFormat);
QString CountSheetText(const TCountSheet& sheet);
QString CountSheetCsv(const TCountSheet& sheet);
QString CountSheetHtml(const TCountSheet& sheet);

class TPhysicalInventory {
public:
    TPhysicalInventory(TFbConnection& co, TInvChange& ledger, const IClock& clock,
                       QString invQtyFormat = QStringLiteral("0.000"));
    void SetInvQtyFormat(const QString& format) { invQtyFormat_ = format; }
    const QString& InvQtyFormat() const { return invQtyFormat_; }

    // The inventory categories in id order.
    QList<TInvCategory> Categories();
    std::optional<TInvCategory> CategoryNamed(const QString& name);

    // The stock items of the scope (serialized ones left out), by code, with their count and
    // on-hand quantity; items without ledger rows at the location show 0 on hand.
    QList<TCountRow> Rows(const TCountScope& scope);

    // Records (or, with nullopt, clears) the counted quantity of an item at a location.
    // False when the quantity is below 0 or the item cannot be counted here.
    bool SetCount(int stockLocId, int itemId, std::optional<double> qty, int workerId);

    // Brings the ledger at the scope's location in line with the scope's counts, in one
    // transaction: the counts are read under lock, the on-hand quantities in the same
    // transaction, a difference that shows at the precision of InvQtyFormat becomes an
    // adjustment under one new InvUpdate, and the counts applied are cleared.
    TCountUpdateResult Update(const TCountScope& scope, int workerId);

    // Reads "code,quantity" lines (separator guessed) and checks each.
    TCountFileCheck CheckCountFile(const QByteArray& data);
    // Records the file's counts and runs Update over the whole location, in one transaction.
    TCountUpdateResult ApplyCountFile(int stockLocId, const TCountFileCheck& check, int workerId);

private:
    TCountUpdateResult UpdateIn(const TCountScope& scope, int workerId);
    void WriteCount(int stockLocId, int itemId, double qty, int workerId);

    TFbConnection& co_;
    TInvChange& ledger_;
    const IClock& clock_;
    QString invQtyFormat_;
};
