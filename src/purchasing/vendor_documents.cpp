/*
 * Stores and changes vendor documents (purchase orders, receiving vouchers and return vouchers) as
 * VOrder rows with VOItem lines. List, Load and FindByCode only read. Each change to an open
 * document goes through Modify, which locks the VOrder row in a transaction, refuses a deleted or
 * closed document, runs the change, then has StoreFigures recompute subtotal, discount and total
 * from the lines. Close posts receiving and return lines to the inventory ledger, with unit costs
 * optionally spread from the document total, and Delete reverses what a close posted before
 * removing the rows. CheckImport checks delimited text against the items without writing anything,
 * and AddImported then inserts the lines it accepted.
 */
#include "purchasing/vendor_documents.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/messages.h"
#include "core/money.h"
#include "data/db_transaction.h"

namespace {

// Empty text is bound as SQL NULL; notes and serial numbers use this, so a blank serial is stored
// as no serial at all.
QVariant NullIfEmpty(const QString& s) {
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// An invalid QDateTime is bound as NULL; Load and the ledger code in Close and Delete turn a NULL
// expdate back into an invalid QDateTime.
QVariant NullIfInvalid(const QDateTime& d) {
    return d.isValid() ? QVariant(d) : QVariant();
}

// Cents of an amount, for sums that must come out exact.
qint64 Cents(double amount, int decimals) {
    // The value from R is scaled by 10^decimals and llround takes the nearest integer, so floating
    // error is absorbed: 0.1 + 0.2 gives 30.000000000000004 after scaling, and that becomes 30
    // cents.
    return static_cast<qint64>(std::llround(R(amount, decimals) * std::pow(10.0, decimals)));
}

// Only outcome and message are set; id and code keep the TVoucherResult defaults, so callers must
// not read them from a refusal.
TVoucherResult Refused(TVoucherOutcome outcome, const QString& message) {
    TVoucherResult r;
    r.outcome = outcome;
    r.message = message;
    return r;
}

// Shorthand for a refusal of bad input, as opposed to NotFound or AlreadyClosed.
TVoucherResult Invalid(const QString& message) {
    return Refused(TVoucherOutcome::Invalid, message);
}

// A refusal found in the middle of a transaction: everything done in it is undone.
struct TRefusal {
    // Thrown from CloseLocked through InTransaction; Close catches it and returns the text as an
    // Invalid result.
    QString message;
};

// Layouts are tried from the most detailed to the least, and the first that parses wins; a date
// with no time part matches only the third and comes out at midnight. Blank or unmatched text
// gives an invalid QDateTime.
QDateTime ParseFileDate(const QString& text) {
    const QString t = text.trimmed();
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(format));
        if (d.isValid()) return d;
    }
    return {};
}

}  // namespace

// Inverse of VoucherKindName; matching is exact and case-sensitive, and any other text gives
// nullopt.
std::optional<TVoucherKind> VoucherKindNamed(const QString& name) {
    if (name == u"purchase") return TVoucherKind::PurchaseOrder;
    if (name == u"receiving") return TVoucherKind::Receiving;
    if (name == u"return") return TVoucherKind::Return;
    return std::nullopt;
}

// The final empty return is reached only for an integer cast to TVoucherKind that matches none of
// the three kinds.
QString VoucherKindName(TVoucherKind kind) {
    switch (kind) {
        case TVoucherKind::PurchaseOrder:
            return QStringLiteral("purchase");
        case TVoucherKind::Receiving:
            return QStringLiteral("receiving");
        case TVoucherKind::Return:
            return QStringLiteral("return");
    }
    return {};
}

// Singular caption of a kind, used as the document title; each kind has its own message number
// with an English default.
QString VoucherCaption(TVoucherKind kind) {
    switch (kind) {
        case TVoucherKind::PurchaseOrder:
            return LookupMessage(649, QStringLiteral("Purchase Order"));
        case TVoucherKind::Receiving:
            return LookupMessage(645, QStringLiteral("Receiving Voucher"));
        case TVoucherKind::Return:
            return LookupMessage(647, QStringLiteral("Return Voucher"));
    }
    return {};
}

// Plural caption of a kind, for the list window.
QString VoucherListCaption(TVoucherKind kind) {
    switch (kind) {
        case TVoucherKind::PurchaseOrder:
            return LookupMessage(650, QStringLiteral("Purchase Orders"));
        case TVoucherKind::Receiving:
            return LookupMessage(646, QStringLiteral("Receiving Vouchers"));
        case TVoucherKind::Return:
            return LookupMessage(648, QStringLiteral("Return Vouchers"));
    }
    return {};
}

// Only kVoucherOpen reads as open; any other status value is shown as closed.
QString VoucherStatusText(int status) {
    return status == kVoucherOpen ? LookupMessage(227, QStringLiteral("open"))
                                  : LookupMessage(228, QStringLiteral("closed"));
}

// For an item "Drill" with serial "A7" this gives "Drill. Serial #: A7"; without a serial only the
// item name is shown.
QString TVoucherLine::DisplayName() const {
    if (serialN.isEmpty()) return itemName;
    return itemName + QStringLiteral(". ") + QStringLiteral("Serial #:") + u' ' + serialN;
}

QString InvalidDiscountText() {
    return LookupMessage(644, QStringLiteral("Invalid value for discount"));
}

QString SerializedQtyText() {
    return LookupMessage(651, QStringLiteral("Quantity should be equal to 1 for serialized items"));
}

// Fixed text without a message number; Modify and CloseLocked return it when the locked row is no
// longer open.
QString DocumentClosedText() {
    return QStringLiteral(
        "This document has been closed, here or on another workstation; it "
        "can no longer be changed.");
}

// Fixed text returned by Modify, CloseLocked and Delete when the locked row no longer exists.
QString DocumentGoneText() {
    return QStringLiteral("This document has been deleted on another workstation.");
}

QString TVoucherImportProblem::Text() const {
    return QStringLiteral("Line %1: %2").arg(line).arg(message);
}

// A subtotal of 200 at 12.5 percent gives 25, passed through R at the money decimals.
double DiscountFromPercent(double subtotal, double percent, int decimals) {
    return R(subtotal * percent / 100.0, decimals);
}

// A zero subtotal gives 0 and avoids dividing by zero; otherwise the percent is kept to two
// decimals: 25 on 200 gives 2500 scaled, 1250 after dividing, so 12.5; 1 on 3 gives 3333.33, then
// 3333, so 33.33.
double PercentFromDiscount(double subtotal, double discount) {
    if (subtotal == 0) return 0;
    return std::nearbyint(discount * 10000.0 / subtotal) / 100.0;
}

// Returns one unit cost per input line, in the same order, such that qty times unit cost sums to
// the total in whole cents; it starts from the lines' own costs.
QList<double> SpreadUnitCosts(const QList<TSpreadLine>& lines, double total, int decimals) {
    QList<double> costs;
    for (const TSpreadLine& l : lines) costs.append(l.cost);
    double subtotal = 0;
    for (const TSpreadLine& l : lines) subtotal += l.qty * l.cost;
    // With no lines, or a subtotal that is zero, negative or NaN (the negated test also catches
    // NaN), the costs come back unchanged.
    if (!(subtotal > 0) || lines.isEmpty()) return costs;

    // Each line's value in cents after its share of what the total adds to (or takes from) the
    // subtotal; the cents rounding leaves over go to the biggest lines one by one.
    const qint64 totalCents = std::max<qint64>(0, Cents(total, decimals));
    // Example: lines of 2 at 10 and 1 at 10 give a subtotal of 30; for a total of 25 their shares
    // are 16.67 and 8.33, 1667 and 833 cents, summing to the 2500 total cents.
    QList<qint64> cents;
    qint64 sum = 0;
    for (const TSpreadLine& l : lines) {
        const double value = l.qty * l.cost * total / subtotal;
        // A negative share counts as zero cents.
        const qint64 c = std::max<qint64>(0, Cents(value, decimals));
        cents.append(c);
        sum += c;
    }
    // Indices sorted by extended value, largest first; stable_sort keeps earlier lines first on
    // ties, so the leftover cents go to them.
    QList<int> order(lines.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return lines[a].qty * lines[a].cost > lines[b].qty * lines[b].cost;
    });
    // Three lines of 1 at 1 with a total of 2 give 67 cents each, 201 in all, so rest is -1 and
    // the first line drops to 66 cents.
    qint64 rest = totalCents - sum;
    // At most four passes over the lines; lines with qty not above zero never take or give a cent,
    // and a negative rest only takes from lines above zero cents, so some rest can remain after
    // the last pass.
    for (int guard = 0; rest != 0 && guard < 4; ++guard) {
        for (int i : order) {
            if (rest == 0) break;
            if (lines[i].qty <= 0) continue;
            if (rest > 0) {
                ++cents[i];
                --rest;
            } else if (cents[i] > 0) {
                --cents[i];
                ++rest;
            }
        }
    }
    // Unit cost is the line's cents over 10^decimals over qty, with no further rounding: 1667
    // cents on qty 2 gives 8.335. Lines with qty not above zero keep their original cost.
    const double scale = std::pow(10.0, decimals);
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].qty <= 0) continue;
        costs[i] = static_cast<double>(cents[i]) / scale / lines[i].qty;
    }
    return costs;
}

// Reads a number from an import file: blank text gives nullopt, and a single comma with no dot is
// taken as the decimal point, so "12,5" reads as 12.5.
std::optional<double> ParseFileNumber(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    if (!t.contains(u'.') && t.count(u',') == 1) t.replace(u',', u'.');
    bool ok = false;
    // Two commas, or a comma next to a dot, stay in the text and make the parse fail.
    const double v = t.toDouble(&ok);  // the C form, no group separators
    // Infinity and NaN are refused like text that is not a number.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// ---------------------------------------------------------------------------------------------

TVendorDocuments::TVendorDocuments(TFbConnection& co, TInvChange& ledger, const IClock& clock,
                                   TVoucherOptions options)
    : co_(co), ledger_(ledger), clock_(clock), options_(options) {}

// Without a kind, anykind is 1 and every row matches; ordertype is then bound to 0 but never
// compared. Rows come in vorderid order.
QList<TVoucherHeader> TVendorDocuments::List(std::optional<TVoucherKind> kind) {
    TQuery q(co_, QStringLiteral(
                      "select o.vorderid, o.ordertype, o.code, o.sdate, o.status, o.vendorid, "
                      "v.company, v.fname, v.lname, o.subtotal, o.total from VOrder o "
                      "left join Vendor v on v.vendorid = o.vendorid "
                      "where (:anykind = 1 or o.ordertype = :ordertype) order by o.vorderid"));
    q.SetParam(QStringLiteral("anykind"), kind ? 0 : 1);
    q.SetParam(QStringLiteral("ordertype"), kind ? static_cast<int>(*kind) : 0);
    q.Open();
    QList<TVoucherHeader> out;
    for (; !q.Eof(); q.Next()) {
        TVoucherHeader h;
        h.id = q.Field(0).AsInteger();
        h.kind = static_cast<TVoucherKind>(q.Field(1).AsInteger());
        h.code = q.Field(2).AsInteger();
        h.date = q.Field(3).AsDateTime().date();
        h.status = q.Field(4).AsInteger();
        h.vendorId = q.Field(5).AsInteger();
        // Vendor name is the company when it has one, else first and last name; the left join
        // leaves a document without a vendor with an empty name.
        const QString company = q.Field(6).AsString().trimmed();
        h.vendorName =
            !company.isEmpty()
                ? company
                : (q.Field(7).AsString().trimmed() + u' ' + q.Field(8).AsString().trimmed())
                      .trimmed();
        h.subtotal = q.Field(9).AsFloat();
        h.total = q.Field(10).AsFloat();
        out.append(h);
    }
    return out;
}

// Header and lines are read by two queries inside one InReadTransaction call; a missing VOrder row
// gives nullopt, which callers take as a deleted document.
std::optional<TVoucher> TVendorDocuments::Load(int id) {
    return InReadTransaction(co_, [&]() -> std::optional<TVoucher> {
        TQuery q(co_, QStringLiteral(
                          "select o.ordertype, o.code, o.sdate, o.status, o.vendorid, v.company, "
                          "v.fname, v.lname, o.notes, o.subtotal, o.disc_perc, o.discount, "
                          "o.freight, o.fee, o.total from VOrder o left join Vendor v on "
                          "v.vendorid = o.vendorid where o.vorderid = :id"));
        q.SetParam(QStringLiteral("id"), id);
        q.Open();
        if (q.IsEmpty()) return std::nullopt;
        TVoucher d;
        TVoucherHeader& h = d.header;
        h.id = id;
        h.kind = static_cast<TVoucherKind>(q.Field(0).AsInteger());
        h.code = q.Field(1).AsInteger();
        h.date = q.Field(2).AsDateTime().date();
        h.status = q.Field(3).AsInteger();
        h.vendorId = q.Field(4).AsInteger();
        const QString company = q.Field(5).AsString().trimmed();
        h.vendorName =
            !company.isEmpty()
                ? company
                : (q.Field(6).AsString().trimmed() + u' ' + q.Field(7).AsString().trimmed())
                      .trimmed();
        h.notes = q.Field(8).AsString();
        h.subtotal = q.Field(9).AsFloat();
        h.discPerc = q.Field(10).AsFloat();
        h.discount = q.Field(11).AsFloat();
        h.freight = q.Field(12).AsFloat();
        h.fee = q.Field(13).AsFloat();
        h.total = q.Field(14).AsFloat();

        // Lines come in voitemid order, which is insertion order; left joins keep a line whose
        // item or unit row is missing.
        TQuery l(co_, QStringLiteral(
                          "select l.voitemid, l.itemid, i.name, u.name, l.qty, l.cost, l.serialn, "
                          "l.expdate, i.serialized from VOItem l left join Item i on i.itemid = "
                          "l.itemid left join InvUnit u on u.invunitid = i.invunitid where "
                          "l.vorderid = :id order by l.voitemid"));
        l.SetParam(QStringLiteral("id"), id);
        l.Open();
        for (; !l.Eof(); l.Next()) {
            TVoucherLine line;
            line.id = l.Field(0).AsInteger();
            line.itemId = l.Field(1).AsInteger();
            line.itemName = l.Field(2).AsString();
            line.unit = l.Field(3).AsString();
            line.qty = l.Field(4).AsFloat();
            line.cost = l.Field(5).AsFloat();
            line.serialN = l.Field(6).AsString();
            line.expDate = l.Field(7).IsNull() ? QDateTime() : l.Field(7).AsDateTime();
            // The serialized flag is stored as text; only "1" means serialized.
            line.serialized = l.Field(8).AsString() == u"1";
            d.lines.append(line);
        }
        return d;
    });
}

// When codes repeat within a kind, the document with the lowest vorderid is returned.
std::optional<int> TVendorDocuments::FindByCode(TVoucherKind kind, int code) {
    TQuery q(co_, QStringLiteral("select first 1 vorderid from VOrder where ordertype = "
                                 ":ordertype and code = :code order by vorderid"));
    q.SetParam(QStringLiteral("ordertype"), static_cast<int>(kind));
    q.SetParam(QStringLiteral("code"), code);
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    return q.Field(0).AsInteger();
}

// Starts an open document (status 0) dated today at midnight from the clock, with all figures
// zero; the code comes from a generator named after the kind's integer value, so each kind numbers
// its documents separately. A vendorId not above 0 is stored as NULL. The returning clause fills
// id and code.
TVoucherResult TVendorDocuments::Create(TVoucherKind kind, int vendorId) {
    // The generator is named by the kind, never by outside text.
    const QString sql =
        QStringLiteral(
            "insert into VOrder (ordertype, sdate, code, status, vendorid, subtotal, "
            "disc_perc, discount, freight, fee, total) values (:ordertype, :sdate, "
            "gen_id(GEN_VORDERCODE%1, 1), 0, :vendorid, 0, 0, 0, 0, 0, 0) returning "
            "vorderid, code")
            .arg(static_cast<int>(kind));
    TQuery q(co_, sql);
    q.SetParam(QStringLiteral("ordertype"), static_cast<int>(kind));
    q.SetParam(QStringLiteral("sdate"), QDateTime(clock_.Now().date(), QTime(0, 0)));
    q.SetParam(QStringLiteral("vendorid"), vendorId > 0 ? QVariant(vendorId) : QVariant());
    q.ExecSQL();
    TVoucherResult r;
    r.id = q.Field(0).AsInteger();
    r.code = q.Field(1).AsInteger();
    return r;
}

// "with lock" takes a row lock held until the surrounding transaction ends, so a second writer on
// the same document waits; this must run inside a transaction. Returns kind and status, or nullopt
// when the row is gone.
std::optional<TVendorDocuments::TLocked> TVendorDocuments::Lock(int id) {
    TQuery q(co_,
             QStringLiteral("select ordertype, status from VOrder where vorderid = :id with lock"));
    q.SetParam(QStringLiteral("id"), id);
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    TLocked l;
    l.kind = static_cast<TVoucherKind>(q.Field(0).AsInteger());
    l.status = q.Field(1).AsInteger();
    return l;
}

// Every Set, AddLine, DeleteLine and AddImported call goes through here: lock, refuse a missing or
// closed document, run the change, then recompute figures. A change that returns a refusal skips
// StoreFigures.
TVoucherResult TVendorDocuments::Modify(
    int id, const std::function<TVoucherResult(const TLocked&)>& change) {
    return InTransaction(co_, [&]() -> TVoucherResult {
        const auto locked = Lock(id);
        if (!locked) return Refused(TVoucherOutcome::NotFound, DocumentGoneText());
        if (locked->status != kVoucherOpen)
            return Refused(TVoucherOutcome::AlreadyClosed, DocumentClosedText());
        TVoucherResult r = change(*locked);
        if (!r.Ok()) return r;
        StoreFigures(id);
        return r;
    });
}

// Recomputes subtotal as the sum of qty times cost of the lines, keeps freight, fee and discount,
// and stores subtotal, discount, percent and total. A missing document is left alone.
void TVendorDocuments::StoreFigures(int id) {
    TQuery q(co_, QStringLiteral(
                      "select o.discount, o.freight, o.fee, o.disc_perc, (select sum(l.qty * "
                      "l.cost) from VOItem l where l.vorderid = o.vorderid) from VOrder o where "
                      "o.vorderid = :id"));
    q.SetParam(QStringLiteral("id"), id);
    q.Open();
    if (q.IsEmpty()) return;
    const int dec = options_.moneyDecimals;
    const double subtotal = R(q.Field(4).AsFloat(), dec);
    double discount = q.Field(0).AsFloat();
    double percent = q.Field(3).AsFloat();
    // Lines deleted or made cheaper never leave a discount above what is left.
    if (discount > subtotal) {
        discount = std::max(0.0, subtotal);
        percent = PercentFromDiscount(subtotal, discount);
    }
    // Subtotal 100, discount 10, freight 5 and fee 2 give a total of 97.
    const double total = R(subtotal - discount + q.Field(1).AsFloat() + q.Field(2).AsFloat(), dec);
    co_.Execute(QStringLiteral("update VOrder set subtotal = :subtotal, discount = :discount, "
                               "disc_perc = :perc, total = :total where vorderid = :id"),
                {{QStringLiteral("subtotal"), subtotal},
                 {QStringLiteral("discount"), discount},
                 {QStringLiteral("perc"), percent},
                 {QStringLiteral("total"), total},
                 {QStringLiteral("id"), id}});
}

// A vendorId not above 0 clears the vendor (NULL).
TVoucherResult TVendorDocuments::SetVendor(int id, int vendorId) {
    return Modify(id, [&](const TLocked&) {
        co_.Execute(QStringLiteral("update VOrder set vendorid = :vendorid where vorderid = :id"),
                    {{QStringLiteral("vendorid"), vendorId > 0 ? QVariant(vendorId) : QVariant()},
                     {QStringLiteral("id"), id}});
        return TVoucherResult{};
    });
}

// An invalid date is refused before any transaction starts; a valid one is stored at midnight.
TVoucherResult TVendorDocuments::SetDate(int id, const QDate& date) {
    if (!date.isValid()) return Invalid(QStringLiteral("Invalid date"));
    return Modify(id, [&](const TLocked&) {
        co_.Execute(
            QStringLiteral("update VOrder set sdate = :sdate where vorderid = :id"),
            {{QStringLiteral("sdate"), QDateTime(date, QTime(0, 0))}, {QStringLiteral("id"), id}});
        return TVoucherResult{};
    });
}

// Empty notes are stored as NULL.
TVoucherResult TVendorDocuments::SetNotes(int id, const QString& notes) {
    return Modify(id, [&](const TLocked&) {
        co_.Execute(QStringLiteral("update VOrder set notes = :notes where vorderid = :id"),
                    {{QStringLiteral("notes"), NullIfEmpty(notes)}, {QStringLiteral("id"), id}});
        return TVoucherResult{};
    });
}

// Percent must be finite, in [0, 100); 100 itself is refused. The discount amount is derived from
// the subtotal the lines give now, and Modify's StoreFigures then recomputes the total with it.
TVoucherResult TVendorDocuments::SetDiscountPercent(int id, double percent) {
    if (!std::isfinite(percent) || percent < 0 || percent >= 100)
        return Invalid(InvalidDiscountText());
    return Modify(id, [&](const TLocked&) {
        StoreFigures(id);  // the subtotal as the lines give it now
        co_.Execute(QStringLiteral("update VOrder set disc_perc = :perc, discount = "
                                   ":discount where vorderid = :id"),
                    {{QStringLiteral("perc"), percent},
                     {QStringLiteral("discount"),
                      DiscountFromPercent(
                          [&] {
                              // This lambda runs before Execute, in the same transaction, so it
                              // reads the subtotal StoreFigures just wrote: 25 percent of 80
                              // stores a discount of 20.
                              TQuery q(co_, QStringLiteral("select subtotal from VOrder where "
                                                           "vorderid = :id"));
                              q.SetParam(QStringLiteral("id"), id);
                              q.Open();
                              return q.Field(0).AsFloat();
                          }(),
                          percent, options_.moneyDecimals)},
                     {QStringLiteral("id"), id}});
        return TVoucherResult{};
    });
}

// The amount is checked against the subtotal recomputed from the lines, and the percent is derived
// from it: 25 on a subtotal of 100 stores 25 percent, while 120 is refused.
TVoucherResult TVendorDocuments::SetDiscountAmount(int id, double discount) {
    if (!std::isfinite(discount) || discount < 0) return Invalid(InvalidDiscountText());
    return Modify(id, [&](const TLocked&) -> TVoucherResult {
        StoreFigures(id);
        TQuery q(co_, QStringLiteral("select subtotal from VOrder where vorderid = :id"));
        q.SetParam(QStringLiteral("id"), id);
        q.Open();
        const double subtotal = q.Field(0).AsFloat();
        const double amount = R(discount, options_.moneyDecimals);
        // The comparison uses the amount after R, the same value that is stored.
        if (amount > subtotal) return Invalid(InvalidDiscountText());
        co_.Execute(QStringLiteral("update VOrder set disc_perc = :perc, discount = "
                                   ":discount where vorderid = :id"),
                    {{QStringLiteral("perc"), PercentFromDiscount(subtotal, amount)},
                     {QStringLiteral("discount"), amount},
                     {QStringLiteral("id"), id}});
        return {};
    });
}

// Freight must be finite and not negative; it is stored through R, and the total picks it up in
// Modify's StoreFigures.
TVoucherResult TVendorDocuments::SetFreight(int id, double freight) {
    if (!std::isfinite(freight) || freight < 0)
        return Invalid(QStringLiteral("Invalid value for freight"));
    return Modify(id, [&](const TLocked&) {
        co_.Execute(QStringLiteral("update VOrder set freight = :v where vorderid = :id"),
                    {{QStringLiteral("v"), R(freight, options_.moneyDecimals)},
                     {QStringLiteral("id"), id}});
        return TVoucherResult{};
    });
}

// Same rules as freight: finite, not negative, stored through R and added to the total.
TVoucherResult TVendorDocuments::SetFee(int id, double fee) {
    if (!std::isfinite(fee) || fee < 0) return Invalid(QStringLiteral("Invalid value for fee"));
    return Modify(id, [&](const TLocked&) {
        co_.Execute(
            QStringLiteral("update VOrder set fee = :v where vorderid = :id"),
            {{QStringLiteral("v"), R(fee, options_.moneyDecimals)}, {QStringLiteral("id"), id}});
        return TVoucherResult{};
    });
}

// An unknown item gives found false with the TItemNeeds defaults; the serialized and expiration
// flags are stored as text, and only "1" sets them.
TItemNeeds TVendorDocuments::ItemNeeds(int itemId) {
    TQuery q(co_, QStringLiteral(
                      "select name, serialized, hasexpdate from Item where itemid = :itemid"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.Open();
    TItemNeeds n;
    if (q.IsEmpty()) return n;
    n.found = true;
    n.name = q.Field(0).AsString();
    n.serialized = q.Field(1).AsString() == u"1";
    n.hasExpDate = q.Field(2).AsString() == u"1";
    return n;
}

// Quantity and cost come from the newest line of this item on any document of any kind (highest
// voitemid). A quantity not above 0 becomes 1 and a negative cost becomes 0.
TLineDefaults TVendorDocuments::LineDefaults(int itemId) {
    TQuery q(co_, QStringLiteral("select first 1 qty, cost from VOItem where itemid = :itemid "
                                 "order by voitemid desc"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.Open();
    TLineDefaults d;
    if (!q.IsEmpty()) {
        d.qty = q.Field(0).AsFloat();
        d.cost = q.Field(1).AsFloat();
    }
    if (!(d.qty > 0)) d.qty = 1;
    if (d.cost < 0) d.cost = 0;
    return d;
}

// Returns an empty text when the line is acceptable, else the reason. Purchase orders are checked
// only for quantity, cost and the serialized quantity; vouchers also check stock through the
// ledger, under Purchase for receiving and VendorReturn for returns.
QString TVendorDocuments::CheckLine(TVoucherKind kind, int docId, const TItemRules& item,
                                    double qty, double cost, const QString& serialN,
                                    const QDateTime& expDate) {
    if (!std::isfinite(qty) || qty <= 0) return QStringLiteral("the quantity must be above 0");
    if (!std::isfinite(cost) || cost < 0) return QStringLiteral("the cost must not be below 0");
    // A serialized item must have quantity exactly 1 on every kind, purchase orders included.
    if (item.serialized && qty != 1) return SerializedQtyText();
    if (kind == TVoucherKind::PurchaseOrder) return {};
    const TChangeType type =
        kind == TVoucherKind::Receiving ? TChangeType::Purchase : TChangeType::VendorReturn;
    // A serialized item is checked by serial number only; its expiration date is not checked.
    if (item.serialized) {
        if (serialN.trimmed().isEmpty())
            return QStringLiteral("%1 needs a serial number").arg(item.name);
        if (!ledger_.SerialInStock(item.itemId, type, serialN.trimmed()))
            return LookupMessage(659, QStringLiteral("Item with this serial number not found."));
        // The duplicate check runs only for a real document id and compares the trimmed serial
        // with lines already stored, not with other lines of the same import.
        if (docId > 0) {
            TQuery q(co_, QStringLiteral("select count(*) from VOItem where vorderid = :id and "
                                         "itemid = :itemid and serialn = :serialn"));
            q.SetParam(QStringLiteral("id"), docId);
            q.SetParam(QStringLiteral("itemid"), item.itemId);
            q.SetParam(QStringLiteral("serialn"), serialN.trimmed());
            q.Open();
            if (q.Field(0).AsInteger() > 0)
                return QStringLiteral("the serial number %1 is on this document already")
                    .arg(serialN.trimmed());
        }
    } else if (item.hasExpDate) {
        if (!expDate.isValid()) return QStringLiteral("%1 needs an expiration date").arg(item.name);
        if (!ledger_.ExpDateInStock(item.itemId, type, expDate))
            return LookupMessage(883, QStringLiteral("Item with this expiration date not found."));
    }
    return {};
}

// Inserts with no checks of its own; callers run CheckLine first under Modify's row lock. The
// serial is trimmed and stored as NULL when empty, an invalid date as NULL; the new voitemid is
// returned.
int TVendorDocuments::InsertLine(int id, int itemId, double qty, double cost,
                                 const QString& serialN, const QDateTime& expDate) {
    TQuery q(co_, QStringLiteral("insert into VOItem (vorderid, itemid, qty, cost, serialn, "
                                 "expdate) values (:vorderid, :itemid, :qty, :cost, :serialn, "
                                 ":expdate) returning voitemid"));
    q.SetParam(QStringLiteral("vorderid"), id);
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.SetParam(QStringLiteral("qty"), qty);
    q.SetParam(QStringLiteral("cost"), cost);
    q.SetParam(QStringLiteral("serialn"), NullIfEmpty(serialN.trimmed()));
    q.SetParam(QStringLiteral("expdate"), NullIfInvalid(expDate));
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

// Quantity and cost are taken from LineDefaults, and a serialized item is forced to quantity 1 so
// CheckLine accepts it.
TVoucherResult TVendorDocuments::AddItem(int id, int itemId, const QString& serialN,
                                         const QDateTime& expDate) {
    const TItemNeeds needs = ItemNeeds(itemId);
    TLineDefaults d = LineDefaults(itemId);
    if (needs.serialized) d.qty = 1;
    return AddLine(id, itemId, d.qty, d.cost, serialN, expDate);
}

TVoucherResult TVendorDocuments::AddLine(int id, int itemId, double qty, double cost,
                                         const QString& serialN, const QDateTime& expDate) {
    // The item is read again inside the locked transaction, so a deleted item is refused here.
    return Modify(id, [&](const TLocked& locked) -> TVoucherResult {
        const TItemNeeds needs = ItemNeeds(itemId);
        if (!needs.found) return Invalid(QStringLiteral("There is no such item."));
        const TItemRules rules{itemId, needs.name, needs.serialized, needs.hasExpDate};
        const QString problem = CheckLine(locked.kind, id, rules, qty, cost, serialN, expDate);
        if (!problem.isEmpty()) return Invalid(problem);
        TVoucherResult r;
        // A purchase order carries no serial numbers or dates: they are known on receipt.
        const bool voucher = locked.kind != TVoucherKind::PurchaseOrder;
        // On vouchers the serial is stored as given; the date is stored only for items that are
        // not serialized and have an expiration date.
        r.id = InsertLine(id, itemId, qty, cost, voucher ? serialN : QString(),
                          voucher && !needs.serialized && needs.hasExpDate ? expDate : QDateTime());
        return r;
    });
}

// The quantity is checked before locking; the join refuses a line that is not on this document,
// and a serialized item still only takes 1.
TVoucherResult TVendorDocuments::SetLineQty(int id, int lineId, double qty) {
    if (!std::isfinite(qty) || qty <= 0)
        return Invalid(QStringLiteral("The quantity must be above 0."));
    return Modify(id, [&](const TLocked&) -> TVoucherResult {
        TQuery q(co_, QStringLiteral("select i.serialized from VOItem l join Item i on i.itemid "
                                     "= l.itemid where l.voitemid = :line and l.vorderid = :id"));
        q.SetParam(QStringLiteral("line"), lineId);
        q.SetParam(QStringLiteral("id"), id);
        q.Open();
        if (q.IsEmpty()) return Invalid(QStringLiteral("The line has been deleted."));
        if (q.Field(0).AsString() == u"1" && qty != 1) return Invalid(SerializedQtyText());
        co_.Execute(QStringLiteral("update VOItem set qty = :qty where voitemid = :line"),
                    {{QStringLiteral("qty"), qty}, {QStringLiteral("line"), lineId}});
        return {};
    });
}

// The update count shows whether the line exists on this document; anything but one changed row is
// refused.
TVoucherResult TVendorDocuments::SetLineCost(int id, int lineId, double cost) {
    if (!std::isfinite(cost) || cost < 0)
        return Invalid(QStringLiteral("The cost must not be below 0."));
    return Modify(id, [&](const TLocked&) -> TVoucherResult {
        const int n = co_.Execute(
            QStringLiteral("update VOItem set cost = :cost where voitemid = :line and vorderid = "
                           ":id"),
            {{QStringLiteral("cost"), cost},
             {QStringLiteral("line"), lineId},
             {QStringLiteral("id"), id}});
        if (n != 1) return Invalid(QStringLiteral("The line has been deleted."));
        return {};
    });
}

// A line that is already gone is not refused; the figures are still recomputed.
TVoucherResult TVendorDocuments::DeleteLine(int id, int lineId) {
    return Modify(id, [&](const TLocked&) -> TVoucherResult {
        co_.Execute(QStringLiteral("delete from VOItem where voitemid = :line and vorderid = :id"),
                    {{QStringLiteral("line"), lineId}, {QStringLiteral("id"), id}});
        return {};
    });
}

// Writes nothing: it returns the lines that can be added and the problems, one entry per refused
// row plus the parser's errors. Columns are item name, quantity, cost and optionally serial number
// and expiration date.
TVoucherImportCheck TVendorDocuments::CheckImport(TVoucherKind kind, int docId,
                                                  const QByteArray& data, TSeparator separator) {
    TVoucherImportCheck check;
    const TDelimitedText text = ReadDelimitedText(data, separator);
    for (const TDelimitedError& e : text.errors) check.problems.append({e.line, e.message});

    // Every item by its name in lower case, read once: a delivery note may be long.
    struct TNamed {
        TItemRules rules;
        int count = 0;
    };
    // Keyed by trimmed lower-case name; count shows how many items share a key, and the rules of
    // the last one read are kept. Items "Bolt" and "bolt " share the key "bolt", so a file line
    // naming either is refused.
    QHash<QString, TNamed> items;
    {
        TQuery q(co_, QStringLiteral("select itemid, name, serialized, hasexpdate from Item"));
        q.Open();
        for (; !q.Eof(); q.Next()) {
            TNamed& n = items[q.Field(1).AsString().trimmed().toLower()];
            n.rules = {q.Field(0).AsInteger(), q.Field(1).AsString(), q.Field(2).AsString() == u"1",
                       q.Field(3).AsString() == u"1"};
            ++n.count;
        }
    }
    // The key joins item id and serial with a newline, so the same serial on two different items
    // is allowed.
    QSet<QString> serials;  // item and serial number of the lines before
    for (int r = 0; r < text.rows.size(); ++r) {
        const TDelimitedRow& row = text.rows[r];
        const auto problem = [&](const QString& message) {
            check.problems.append({row.line, message});
        };
        const QStringList& f = row.fields;
        if (f.size() < 3) {
            problem(QStringLiteral("expected item name, quantity and cost"));
            continue;
        }
        if (f.size() > 5) {
            problem(
                QStringLiteral("more than five fields (item name, quantity, cost, serial "
                               "number, expiration date)"));
            continue;
        }
        // Quantity and cost are parsed before the item is looked up so the header test below can
        // use them.
        const auto qty = ParseFileNumber(f[1]);
        const auto cost = ParseFileNumber(f[2]);
        // A first row of column names is no line of goods.
        if (r == 0 && !qty && !cost) continue;
        const QString name = f[0].trimmed();
        if (name.isEmpty()) {
            problem(QStringLiteral("no item name"));
            continue;
        }
        const auto it = items.constFind(name.toLower());
        if (it == items.constEnd()) {
            problem(QStringLiteral("unknown item \"%1\"").arg(name));
            continue;
        }
        // A name shared by several items is refused rather than taking one of them.
        if (it->count > 1) {
            problem(QStringLiteral("%1 items are named \"%2\"").arg(it->count).arg(name));
            continue;
        }
        if (!qty) {
            problem(QStringLiteral("\"%1\" is not a quantity").arg(f[1].trimmed()));
            continue;
        }
        if (!cost) {
            problem(QStringLiteral("\"%1\" is not a cost").arg(f[2].trimmed()));
            continue;
        }
        // A missing serial field is an empty serial; a blank date field means no date, and only a
        // filled one must parse.
        const QString serialN = f.size() > 3 ? f[3].trimmed() : QString();
        QDateTime expDate;
        if (f.size() > 4 && !f[4].trimmed().isEmpty()) {
            expDate = ParseFileDate(f[4]);
            if (!expDate.isValid()) {
                problem(QStringLiteral("\"%1\" is not a date (YYYY-MM-DD)").arg(f[4].trimmed()));
                continue;
            }
        }
        // CheckLine compares serials only with lines already on the document; repeats inside the
        // file are caught next.
        const QString lineProblem =
            CheckLine(kind, docId, it->rules, *qty, *cost, serialN, expDate);
        if (!lineProblem.isEmpty()) {
            problem(lineProblem);
            continue;
        }
        // Only serialized items on vouchers are tracked, since only they carry serials.
        if (it->rules.serialized && kind != TVoucherKind::PurchaseOrder) {
            const QString key = QString::number(it->rules.itemId) + u'\n' + serialN;
            if (serials.contains(key)) {
                problem(QStringLiteral("the serial number %1 is in the file twice").arg(serialN));
                continue;
            }
            serials.insert(key);
        }
        TImportLine line;
        line.line = row.line;
        line.itemId = it->rules.itemId;
        line.itemName = it->rules.name;
        line.qty = *qty;
        line.cost = *cost;
        // Purchase order lines keep no serial or date; on vouchers the serial stays only for
        // serialized items and the date only for dated ones, as AddLine does.
        if (kind != TVoucherKind::PurchaseOrder) {
            line.serialN = it->rules.serialized ? serialN : QString();
            line.expDate = !it->rules.serialized && it->rules.hasExpDate ? expDate : QDateTime();
        }
        check.lines.append(line);
    }
    // Parser errors and row problems are merged in file-line order; stable_sort keeps the
    // earlier-added problem first on the same line.
    std::stable_sort(check.problems.begin(), check.problems.end(),
                     [](const TVoucherImportProblem& a, const TVoucherImportProblem& b) {
                         return a.line < b.line;
                     });
    return check;
}

// The lines are inserted as given, without CheckLine being run again; r.id carries the number of
// lines inserted, not a line id.
TVoucherResult TVendorDocuments::AddImported(int id, const QList<TImportLine>& lines) {
    return Modify(id, [&](const TLocked&) -> TVoucherResult {
        for (const TImportLine& l : lines)
            InsertLine(id, l.itemId, l.qty, l.cost, l.serialN, l.expDate);
        TVoucherResult r;
        r.id = lines.size();
        return r;
    });
}

// A TRefusal thrown inside InTransaction leaves through it and becomes an Invalid result here;
// other refusals come back as normal results.
TVoucherResult TVendorDocuments::Close(int id) {
    try {
        return InTransaction(co_, [&]() -> TVoucherResult { return CloseLocked(id); });
    } catch (const TRefusal& r) {
        return Invalid(r.message);
    }
}

// Order: lock and check, store figures, mark closed, then post one ledger change per line. It must
// run inside a transaction, since the lock and the ledger postings rely on it.
TVoucherResult TVendorDocuments::CloseLocked(int id) {
    {
        const auto locked = Lock(id);
        if (!locked) return Refused(TVoucherOutcome::NotFound, DocumentGoneText());
        if (locked->status != kVoucherOpen)
            return Refused(TVoucherOutcome::AlreadyClosed, DocumentClosedText());
        // Figures are stored before closing so the total used for spreading matches the lines.
        StoreFigures(id);
        // Only an open document becomes closed: the row lock above makes this the one close.
        const int changed =
            co_.Execute(QStringLiteral("update VOrder set status = 1 where vorderid = :id and "
                                       "status = 0"),
                        {{QStringLiteral("id"), id}});
        // The status test in the update keeps a document from being closed twice; any other row
        // count is refused.
        if (changed != 1) return Refused(TVoucherOutcome::AlreadyClosed, DocumentClosedText());
        // A purchase order closes without touching the ledger.
        if (locked->kind == TVoucherKind::PurchaseOrder) return TVoucherResult{};

        TQuery h(co_, QStringLiteral("select subtotal, total from VOrder where vorderid = :id"));
        h.SetParam(QStringLiteral("id"), id);
        h.Open();
        const double total = h.Field(1).AsFloat();
        TQuery l(co_, QStringLiteral("select l.voitemid, l.itemid, l.qty, l.cost, l.serialn, "
                                     "l.expdate, i.name from VOItem l left join Item i on "
                                     "i.itemid = l.itemid where l.vorderid = :id order by "
                                     "l.voitemid"));
        l.SetParam(QStringLiteral("id"), id);
        l.Open();
        // The query is walked twice with First(), so costs[i] belongs to the i-th row of the
        // second walk.
        QList<TSpreadLine> spread;
        for (l.First(); !l.Eof(); l.Next())
            spread.append({l.Field(2).AsFloat(), l.Field(3).AsFloat()});
        // With spreadDiscount, discount, freight and fee reach the unit costs: a total below the
        // subtotal lowers them, freight raises them. Otherwise each line posts its own cost.
        const QList<double> costs =
            options_.spreadDiscount ? SpreadUnitCosts(spread, total, options_.moneyDecimals) : [&] {
                QList<double> c;
                for (const TSpreadLine& s : spread) c.append(s.cost);
                return c;
            }();
        // Receiving adds the quantity to stock under Purchase; a return takes it off under
        // VendorReturn.
        const bool receiving = locked->kind == TVoucherKind::Receiving;
        const TChangeType type = receiving ? TChangeType::Purchase : TChangeType::VendorReturn;
        int i = 0;
        for (l.First(); !l.Eof(); l.Next(), ++i) {
            const int itemId = l.Field(1).AsInteger();
            const QString serialN = l.Field(4).AsString();
            // A unit sent back must still be here: another sale may have taken it meanwhile.
            if (!receiving && !serialN.isEmpty() && !ledger_.SerialInStock(itemId, type, serialN))
                throw TRefusal{QStringLiteral("The serial number %1 of %2 is no longer in stock.")
                                   .arg(serialN, l.Field(6).AsString())};
            const double qty = l.Field(2).AsFloat();
            // The voitemid is passed with the change; Delete joins InvChange to VOItem on it to
            // find what was posted.
            ledger_.AddChange(itemId, type, receiving ? qty : -qty, l.Field(0).AsInteger(),
                              costs[i], serialN,
                              l.Field(5).IsNull() ? QDateTime() : l.Field(5).AsDateTime());
        }
        return TVoucherResult{};
    }
}

// Open documents and every purchase order are simply removed; a closed receiving or return voucher
// first gets a reversing ledger entry for each change its close posted.
TVoucherResult TVendorDocuments::Delete(int id) {
    return InTransaction(co_, [&]() -> TVoucherResult {
        const auto locked = Lock(id);
        if (!locked) return Refused(TVoucherOutcome::NotFound, DocumentGoneText());
        if (locked->status != kVoucherOpen && locked->kind != TVoucherKind::PurchaseOrder) {
            // Exactly what the close posted is taken back, at its cost and location.
            const bool receiving = locked->kind == TVoucherKind::Receiving;
            const TChangeType posted =
                receiving ? TChangeType::Purchase : TChangeType::VendorReturn;
            const TChangeType undo =
                receiving ? TChangeType::PurchaseReversed : TChangeType::VendorReturnReversed;
            // Only changes of the posted type whose line and item match a line of this document
            // are reversed, in the order they were made.
            TQuery q(co_,
                     QStringLiteral("select c.itemid, c.qty, c.cost, c.serialn, c.expdate, "
                                    "c.orderitemid, c.stocklocid from InvChange c join VOItem l on "
                                    "l.voitemid = c.orderitemid and l.itemid = c.itemid where "
                                    "l.vorderid = :id and c.changetypeid = :type order by "
                                    "c.invchangeid"));
            q.SetParam(QStringLiteral("id"), id);
            q.SetParam(QStringLiteral("type"), static_cast<int>(posted));
            q.Open();
            for (; !q.Eof(); q.Next()) {
                // TLedgerAt is built from the stock location the change was posted at, so the
                // reversal goes to the same location as the original posting.
                TLedgerAt at(ledger_, q.Field(6).AsInteger());
                // The reversal carries the opposite quantity, the same cost, serial and date, and
                // the same line id as the original change.
                ledger_.AddChange(q.Field(0).AsInteger(), undo, -q.Field(1).AsFloat(),
                                  q.Field(5).AsInteger(), q.Field(2).AsFloat(),
                                  q.Field(3).AsString(),
                                  q.Field(4).IsNull() ? QDateTime() : q.Field(4).AsDateTime());
            }
        }
        // Lines are removed before the header row.
        co_.Execute(QStringLiteral("delete from VOItem where vorderid = :id"),
                    {{QStringLiteral("id"), id}});
        co_.Execute(QStringLiteral("delete from VOrder where vorderid = :id"),
                    {{QStringLiteral("id"), id}});
        return TVoucherResult{};
    });
}

// Builds a printable HTML page: title with code, date, vendor and status, a table of lines, the
// figures and the notes. Every text taken from the document is HTML-escaped.
QString VoucherHtml(const TVoucher& doc, const QString& title, int moneyDecimals) {
    // Money is shown with fixed decimals, so 12.5 at 2 decimals prints as "12.50".
    const auto money = [&](double v) { return QString::number(v, 'f', moneyDecimals); };
    const auto e = [](const QString& s) { return s.toHtmlEscaped(); };
    const TVoucherHeader& h = doc.header;
    QString html = QStringLiteral(
        "<html><head><meta charset=\"utf-8\"><style>"
        "body{font-family:sans-serif;font-size:10pt}h1{font-size:16pt}"
        "th{text-align:left;border-bottom:1.5px solid #000;padding:4px}"
        "td{border-bottom:1px solid #bbb;padding:4px}.n{text-align:right}"
        "</style></head><body>");
    html += QStringLiteral("<h1>%1 %2</h1>").arg(e(title)).arg(h.code);
    // The date uses the C locale and yyyy-MM-dd, so the printout does not change with the
    // workstation's language.
    html += QStringLiteral("<p>Date: %1<br>Vendor: %2<br>Status: %3</p>")
                .arg(QLocale::c().toString(h.date, QStringLiteral("yyyy-MM-dd")), e(h.vendorName),
                     e(VoucherStatusText(h.status)));
    html += QStringLiteral(
        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr><th>Item</th>"
        "<th class=\"n\" align=\"right\">Qty</th><th>Unit</th><th class=\"n\" "
        "align=\"right\">Cost</th><th class=\"n\" align=\"right\">Extended</th></tr>");
    // Each line shows display name (with serial), quantity formatted with the "0.000" pattern,
    // unit, unit cost and extended amount.
    for (const TVoucherLine& l : doc.lines)
        html += QStringLiteral(
                    "<tr><td>%1</td><td align=\"right\">%2</td><td>%3</td><td "
                    "align=\"right\">%4</td><td align=\"right\">%5</td></tr>")
                    .arg(e(l.DisplayName()), FormatQty(l.qty, QStringLiteral("0.000")), e(l.unit),
                         money(l.cost), money(l.Extended()));
    html += QStringLiteral("</table><table align=\"right\" cellpadding=\"3\">");
    // The figures are printed as stored on the header, not recomputed from the lines.
    const QList<QPair<QString, double>> figures = {{QStringLiteral("Subtotal"), h.subtotal},
                                                   {QStringLiteral("Discount"), h.discount},
                                                   {QStringLiteral("Freight"), h.freight},
                                                   {QStringLiteral("Fee"), h.fee},
                                                   {QStringLiteral("Total"), h.total}};
    for (const auto& [name, value] : figures)
        html += QStringLiteral("<tr><td>%1</td><td align=\"right\">%2</td></tr>")
                    .arg(name, money(value));
    html += QStringLiteral("</table>");
    // The notes paragraph appears only when there are notes.
    if (!h.notes.isEmpty()) html += QStringLiteral("<p>Instructions/Notes: %1</p>").arg(e(h.notes));
    html += QStringLiteral("</body></html>");
    return html;
}
