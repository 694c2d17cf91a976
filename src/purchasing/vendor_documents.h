#pragma once

// Vendor documents: purchase orders, receiving vouchers and return vouchers. They share the
// tables VOrder (the header) and VOItem (the lines). Closing a voucher posts its lines to the
// inventory ledger; deleting a closed voucher takes exactly that posting back. A purchase order
// never touches stock.
//
// Every change runs in one transaction that first locks the document's row: a document closed or
// deleted on another workstation meanwhile refuses the change, and closing (or deleting) on two
// workstations at once posts (or reverses) once. Document numbers come from one generator per
// kind, keys from RETURNING.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/clock.h"
#include "core/delimited_text.h"
#include "data/fb_database.h"
#include "inventory/inv_change.h"

enum class TVoucherKind : int { PurchaseOrder = 0, Receiving = 1, Return = 2 };

// "purchase", "receiving", "return" (the names of the command line); nullopt for others.
std::optional<TVoucherKind> VoucherKindNamed(const QString& name);
QString VoucherKindName(TVoucherKind kind);
// "Purchase Order" (649), "Receiving Voucher" (645), "Return Voucher" (647).
QString VoucherCaption(TVoucherKind kind);
// "Purchase Orders" (650), "Receiving Vouchers" (646), "Return Vouchers" (648).
QString VoucherListCaption(TVoucherKind kind);
// "open" (227), "closed" (228).
QString VoucherStatusText(int status);

constexpr int kVoucherOpen = 0;
constexpr int kVoucherClosed = 1;

struct TVoucherHeader {
    int id = 0;
    TVoucherKind kind = TVoucherKind::PurchaseOrder;
    int code = 0;
    QDate date;
    int status = kVoucherOpen;
    int vendorId = 0;  // 0: none
    QString vendorName;
    QString notes;
    double subtotal = 0;
    double discPerc = 0;
    double discount = 0;
    double freight = 0;
    double fee = 0;
    double total = 0;

    bool Closed() const { return status != kVoucherOpen; }
};

struct TVoucherLine {
    int id = 0;
    int itemId = 0;
    QString itemName;
    QString unit;
    double qty = 0;
    double cost = 0;
    QString serialN;
    QDateTime expDate;
    bool serialized = false;

    // The item name, with ". Serial #: N" when the line has a serial number.
    QString DisplayName() const;
    double Extended() const { return qty * cost; }
};

struct TVoucher {
    TVoucherHeader header;
    QList<TVoucherLine> lines;
};

// ---- the figures of a document ----

// The discount of a percentage: subtotal x percent / 100 at the money's decimals.
double DiscountFromPercent(double subtotal, double percent, int decimals);
// The percentage of a discount, at two decimals (0 when the subtotal is 0).
double PercentFromDiscount(double subtotal, double discount);

struct TSpreadLine {
    double qty = 0;
    double cost = 0;
};

// The unit costs at which the lines enter stock when discount, freight and fee are spread over
// them in proportion to their value: the lines' values add up to the total to the cent (what
// rounding leaves over goes to the biggest lines, a cent each), and no unit cost is below 0.
// Without a subtotal above 0 the costs stay as they are.
QList<double> SpreadUnitCosts(const QList<TSpreadLine>& lines, double total, int decimals);

// ---- outcomes ----

enum class TVoucherOutcome {
    Done,
    NotFound,       // no such document (deleted on another workstation)
    AlreadyClosed,  // closed before (here or on another workstation): nothing changed
    Invalid,        // the value was refused; message says why
};

struct TVoucherResult {
    TVoucherOutcome outcome = TVoucherOutcome::Done;
    QString message;
    int id = 0;    // the document (Create) or the line (AddLine)
    int code = 0;  // the document number (Create)

    bool Ok() const { return outcome == TVoucherOutcome::Done; }
};

QString InvalidDiscountText();  // message 644
QString SerializedQtyText();    // message 651
QString DocumentClosedText();   // the document was closed meanwhile
QString DocumentGoneText();     // the document was deleted meanwhile

// ---- import of lines ----

struct TImportLine {
    int line = 0;  // in the file
    int itemId = 0;
    QString itemName;
    double qty = 0;
    double cost = 0;
    QString serialN;
    QDateTime expDate;
};

struct TVoucherImportProblem {
    int line = 0;
    QString message;
    // "Line 3: ..."
    QString Text() const;
};

struct TVoucherImportCheck {
    QList<TImportLine> lines;               // the lines that can be added, in file order
    QList<TVoucherImportProblem> problems;  // every line that cannot, in line order
    bool Clean() const { return problems.isEmpty(); }
};

// A number as a file or a person writes it: "12.5", also "12,5" when no "." is in it.
std::optional<double> ParseFileNumber(const QString& text);

struct TVoucherOptions {
    bool spreadDiscount = true;  // SpreadDiscount
    int moneyDecimals = 2;       // of CurrencyFormat
};

// Defaults of a line for an item: its latest line on any document, else 1 at 0.00.
struct TLineDefaults {
    double qty = 1;
    double cost = 0;
};

// What a new line of an item needs to be asked for.
struct TItemNeeds {
    bool found = false;
    QString name;
    bool serialized = false;
    bool hasExpDate = false;
};

class TVendorDocuments {
public:
    TVendorDocuments(TFbConnection& co, TInvChange& ledger, const IClock& clock,
                     TVoucherOptions options = {});

    void SetOptions(const TVoucherOptions& options) { options_ = options; }
    const TVoucherOptions& Options() const { return options_; }

    // The documents of one kind (all kinds when none) in the order they were made.
    QList<TVoucherHeader> List(std::optional<TVoucherKind> kind = std::nullopt);
    std::optional<TVoucher> Load(int id);
    std::optional<int> FindByCode(TVoucherKind kind, int code);

    // A new open document dated today with the next number of its kind.
    TVoucherResult Create(TVoucherKind kind, int vendorId = 0);

    // ---- header ----
    TVoucherResult SetVendor(int id, int vendorId);
    TVoucherResult SetDate(int id, const QDate& date);
    TVoucherResult SetNotes(int id, const QString& notes);
    // Percent from 0 to below 100; the discount follows.
    TVoucherResult SetDiscountPercent(int id, double percent);
    // From 0 to the subtotal; the percentage follows.
    TVoucherResult SetDiscountAmount(int id, double discount);
    TVoucherResult SetFreight(int id, double freight);
    TVoucherResult SetFee(int id, double fee);

    // ---- lines ----
    TItemNeeds ItemNeeds(int itemId);
    TLineDefaults LineDefaults(int itemId);
    // Adds a line with the item's defaults (a serialized item: one unit). The serial number
    // and expiration date are required where the item and the document kind need them.
    TVoucherResult AddItem(int id, int itemId, const QString& serialN = {},
                           const QDateTime& expDate = {});
    TVoucherResult AddLine(int id, int itemId, double qty, double cost, const QString& serialN = {},
                           const QDateTime& expDate = {});
    TVoucherResult SetLineQty(int id, int lineId, double qty);
    TVoucherResult SetLineCost(int id, int lineId, double cost);
    TVoucherResult DeleteLine(int id, int lineId);

    // Reads a delivery note (item name, quantity, cost, and optionally serial number and
    // expiration date) for a document of this kind (docId 0: a new one) and checks every line
    // by the rules of typed lines. Adds nothing.
    TVoucherImportCheck CheckImport(TVoucherKind kind, int docId, const QByteArray& data,
                                    TSeparator separator);
    // Adds the checked lines, all of them or none.
    TVoucherResult AddImported(int id, const QList<TImportLine>& lines);

    // Posts a voucher to the ledger at the ledger's current stock location and closes it, in
    // one transaction. A document already closed is left as it is (AlreadyClosed).
    TVoucherResult Close(int id);
    // Deletes a document; a closed voucher's posting is taken back first, in the same
    // transaction, at the location it was posted at.
    TVoucherResult Delete(int id);

private:
    struct TLocked {
        TVoucherKind kind = TVoucherKind::PurchaseOrder;
        int status = 0;
    };
    struct TItemRules {
        int itemId = 0;
        QString name;
        bool serialized = false;
        bool hasExpDate = false;
    };

    // Runs change on an open document under its row lock, then stores the figures again.
    TVoucherResult Modify(int id, const std::function<TVoucherResult(const TLocked&)>& change);
    std::optional<TLocked> Lock(int id);
    TVoucherResult CloseLocked(int id);
    // Subtotal from the lines; the discount kept within it; the total; stored on the row.
    void StoreFigures(int id);
    // The rules every line follows, typed or imported; an empty text when the line may be added.
    QString CheckLine(TVoucherKind kind, int docId, const TItemRules& item, double qty, double cost,
                      const QString& serialN, const QDateTime& expDate);
    int InsertLine(int id, int itemId, double qty, double cost, const QString& serialN,
                   const QDateTime& expDate);

    TFbConnection& co_;
    TInvChange& ledger_;
    const IClock& clock_;
    TVoucherOptions options_;
};

// Puts the ledger at a stock location for the life of the object.
class TLedgerAt {
public:
    TLedgerAt(TInvChange& ledger, int stockLocId)
        : ledger_(ledger),
          salesLocId_(ledger.CurrentSalesLocId()),
          stockLocId_(ledger.CurrentStockLocId()) {
        ledger_.SetCurrentLocations(salesLocId_, stockLocId);
    }
    ~TLedgerAt() { ledger_.SetCurrentLocations(salesLocId_, stockLocId_); }
    TLedgerAt(const TLedgerAt&) = delete;
    TLedgerAt& operator=(const TLedgerAt&) = delete;

private:
    TInvChange& ledger_;
    int salesLocId_;
    int stockLocId_;
};

// The printed form of a document: the caption as its title, the header, the vendor, the lines
// and the amounts (money with the given decimals), as HTML for the print engine.
QString VoucherHtml(const TVoucher& doc, const QString& title, int moneyDecimals);
