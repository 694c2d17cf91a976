/*
 * Keeps the physical inventory counts and turns them into count sheets and ledger adjustments. The
 * free functions build a sheet from TCountRow values and render it as aligned text, CSV or HTML;
 * each renderer treats the columns from index 3 on as quantities. TPhysicalInventory stores counts
 * as InvCount rows keyed by location and item through WriteCount, and lists them next to the
 * on-hand sums in Rows. UpdateIn runs inside the transaction of Update or ApplyCountFile: it
 * compares each locked count with the ledger, records the differences under one new InvUpdate, and
 * deletes the count. CheckCountFile only reads, so its result can be shown before ApplyCountFile
 * writes it.
 */
#include "purchasing/physical_inventory.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "core/delimited_text.h"
#include "core/messages.h"
#include "core/money.h"
#include "data/db_transaction.h"

namespace {

// The items a count may cover: stock items that are not serialized, of the scope's category.
const char* const kCountable =
    "select itemid from Item where isstockitem = '1' and coalesce(serialized, '0') <> '1' and "
    "(:anycat = 1 or invcatid = :invcatid)";

// Binds the three parameters shared by kCountable and Rows. With no category, anycat = 1 makes the
// category test true for every item, and invcatid gets 0 only so that the parameter has a value.
// With invCatId = 7 the binding is anycat 0, invcatid 7.
void BindScope(TQuery& q, const TCountScope& scope) {
    q.SetParam(QStringLiteral("stocklocid"), scope.stockLocId);
    q.SetParam(QStringLiteral("anycat"), scope.invCatId ? 0 : 1);
    q.SetParam(QStringLiteral("invcatid"), scope.invCatId.value_or(0));
}

// toHtmlEscaped turns &, <, > and double quotes into entities, so titles and cells show as text in
// the HTML sheet.
QString Escaped(const QString& s) {
    return s.toHtmlEscaped();
}

}  // namespace

// The names are in the order of TCountSheetLayout's values 1 to 3.
QStringList CountSheetLayoutNames() {
    return {QStringLiteral("Physical Inventory without On Hand Qty"),
            QStringLiteral("Physical Inventory with On Hand Qty"),
            QStringLiteral("Physical Inventory with On Hand Qty and Difference")};
}

// An empty category name gives the bare title. Otherwise ": " and the name are appended, for
// example "Physical Inventory: Coffee".
QString CountSheetTitle(const QString& categoryName) {
    const QString title = LookupMessage(862, QStringLiteral("Physical Inventory"));
    return categoryName.isEmpty() ? title : title + QStringLiteral(": ") + categoryName;
}

// Code, Name, Unit and Physical Qty are always the first four columns. OnHand adds a fifth and
// OnHandAndDiff a sixth, so a sheet has 4, 5 or 6 columns, and the renderers size their columns by
// that count.
TCountSheet BuildCountSheet(const QList<TCountRow>& rows, TCountSheetLayout layout,
                            const QString& title, const QString& invQtyFormat) {
    TCountSheet sheet;
    sheet.title = title;
    sheet.columns = {QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Unit"),
                     QStringLiteral("Physical Qty")};
    if (layout != TCountSheetLayout::Blank) sheet.columns << QStringLiteral("On Hand Qty");
    if (layout == TCountSheetLayout::OnHandAndDiff) sheet.columns << QStringLiteral("Difference");
    for (const TCountRow& r : rows) {
        QStringList cells{r.code, r.name, r.unit,
                          r.counted ? FormatQty(*r.counted, invQtyFormat) : QString()};
        if (layout != TCountSheetLayout::Blank) cells << FormatQty(r.onHand, invQtyFormat);
        if (layout == TCountSheetLayout::OnHandAndDiff) {
            const auto d = r.Difference();
            // The difference is rounded to the format's decimals before it is formatted, and it
            // stays empty for an uncounted item. In the test, counted 4 and on hand 6 give "-2".
            cells << (d ? FormatQty(R(*d, FormatDecimals(invQtyFormat)), invQtyFormat) : QString());
        }
        sheet.rows.append(cells);
    }
    return sheet;
}

// Each column is as wide as its longest header or cell. Text columns are left-aligned and quantity
// columns right-aligned, two spaces separate them, and a dashed rule under the header spans the
// full line width.
QString CountSheetText(const TCountSheet& sheet) {
    QList<int> widths;
    for (const QString& c : sheet.columns) widths.append(c.size());
    // This indexes widths by cell position, so a row must not have more cells than the sheet has
    // columns; BuildCountSheet makes both lists the same length.
    for (const QStringList& row : sheet.rows)
        for (int i = 0; i < row.size(); ++i) widths[i] = std::max<int>(widths[i], row[i].size());
    // An empty count column is a place to write in: give it room.
    const int countColumn = 3;
    // "Physical Qty" is 12 characters, so without this minimum an all-empty count column would be
    // only 12 wide.
    widths[countColumn] = std::max(widths[countColumn], 14);
    const auto line = [&](const QStringList& cells) {
        QString out;
        for (int i = 0; i < cells.size(); ++i) {
            const bool number = i >= countColumn;
            const QString cell =
                number ? cells[i].rightJustified(widths[i]) : cells[i].leftJustified(widths[i]);
            out += (i ? QStringLiteral("  ") : QString()) + cell;
        }
        while (out.endsWith(u' ')) out.chop(1);
        return out;
    };
    QString text = sheet.title + u'\n' + u'\n' + line(sheet.columns) + u'\n';
    int total = 0;
    // The total is the sum of the widths plus 2 per gap. With widths 4, 11, 4 and 14 the rule is
    // 33 + 8 - 2 = 39 dashes long, the length of a full line.
    for (int w : widths) total += w + 2;
    text += QString(total - 2, u'-') + u'\n';
    for (const QStringList& row : sheet.rows) {
        QStringList cells = row;
        // An empty count becomes a row of underscores as wide as the column, at least 14.
        if (cells[countColumn].isEmpty()) cells[countColumn] = QString(widths[countColumn], u'_');
        text += line(cells) + u'\n';
    }
    return text;
}

// Builds a comma-separated sheet with CRLF line ends. Quoting cells that contain commas or quotes
// is left to DelimitedLine; the test expects "Beans, dark" in quotes.
QString CountSheetCsv(const TCountSheet& sheet) {
    QString text = DelimitedLine(sheet.columns, TSeparator::Comma) + QStringLiteral("\r\n");
    for (const QStringList& row : sheet.rows) {
        QStringList cells = row;
        // A cell a spreadsheet would take for a formula stays text.
        for (QString& c : cells)
            if (!c.isEmpty() && QStringLiteral("=+-@").contains(c.front()) && !ParseFileNumber(c))
                c.prepend(u'\'');
        text += DelimitedLine(cells, TSeparator::Comma) + QStringLiteral("\r\n");
    }
    return text;
}

// Builds the HTML sheet: an inline stylesheet, the escaped title as the heading, a header row, one
// table row per sheet row, and a footer with the row count. Quantity columns (index 3 on) are
// right-aligned both by class and by the align attribute.
QString CountSheetHtml(const TCountSheet& sheet) {
    QString html = QStringLiteral(
        "<html><head><meta charset=\"utf-8\"><style>"
        "body{font-family:sans-serif;font-size:9pt}"
        "h1{font-size:15pt;margin-bottom:4pt}"
        "table{border-collapse:collapse;width:100%}"
        "th{text-align:left;border-bottom:1.5px solid #000;padding:4px 6px}"
        "td{border-bottom:1px solid #999;padding:6px 6px}"
        "th.n,td.n{text-align:right}"
        "</style></head><body>");
    html += QStringLiteral("<h1>%1</h1>").arg(Escaped(sheet.title));
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"5\" width=\"100%\"><tr>");
    // Room for the name, and for the count to be written in by hand.
    const int n = sheet.columns.size();
    // Each width set is in percent and adds up to 100 (12+50+12+26, 11+43+10+20+16,
    // 11+31+9+17+16+16). In the four-column sheet the count column gets 26% as room to write.
    // value(i, 10) would give 10% to any column beyond the list.
    const QList<int> widths = n == 4   ? QList<int>{12, 50, 12, 26}
                              : n == 5 ? QList<int>{11, 43, 10, 20, 16}
                                       : QList<int>{11, 31, 9, 17, 16, 16};
    for (int i = 0; i < n; ++i)
        html += QStringLiteral("<th nowrap width=\"%1%\"%2>%3</th>")
                    .arg(widths.value(i, 10))
                    .arg(i >= 3 ? QStringLiteral(" class=\"n\" align=\"right\"") : QString(),
                         Escaped(sheet.columns[i]));
    html += QStringLiteral("</tr>");
    for (const QStringList& row : sheet.rows) {
        html += QStringLiteral("<tr>");
        for (int i = 0; i < row.size(); ++i)
            html += QStringLiteral("<td%1>%2</td>")
                        .arg(i >= 3 ? QStringLiteral(" class=\"n\" align=\"right\"") : QString(),
                             row[i].isEmpty() ? QStringLiteral("&nbsp;") : Escaped(row[i]));
        html += QStringLiteral("</tr>");
    }
    // The footer counts sheet rows, one per item listed.
    html += QStringLiteral("</table><p>%1 items</p></body></html>").arg(sheet.rows.size());
    return html;
}

// ---------------------------------------------------------------------------------------------

TPhysicalInventory::TPhysicalInventory(TFbConnection& co, TInvChange& ledger, const IClock& clock,
                                       QString invQtyFormat)
    : co_(co), ledger_(ledger), clock_(clock), invQtyFormat_(std::move(invQtyFormat)) {}

// Reads every category on each call, in invcatid order.
QList<TInvCategory> TPhysicalInventory::Categories() {
    TQuery q(co_, QStringLiteral("select invcatid, name from InvCat order by invcatid"));
    q.Open();
    QList<TInvCategory> out;
    for (; !q.Eof(); q.Next()) out.append({q.Field(0).AsInteger(), q.Field(1).AsString()});
    return out;
}

// Matching trims both names and ignores case, so "shelf a" finds "Shelf A". The first match in id
// order wins, and each call reads all categories again.
std::optional<TInvCategory> TPhysicalInventory::CategoryNamed(const QString& name) {
    for (const TInvCategory& c : Categories())
        if (c.name.trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0) return c;
    return std::nullopt;
}

// Left joins keep items that have no unit, no count or no ledger rows at the location. The item
// filter repeats kCountable with the alias i, so the same items are listed as are updated.
// Ordering by itemid after code keeps items with equal codes in a fixed order.
QList<TCountRow> TPhysicalInventory::Rows(const TCountScope& scope) {
    TQuery q(co_, QStringLiteral(
                      "select i.itemid, i.code, i.name, u.name, c.physqty, s.onhqty from Item i "
                      "left join InvUnit u on u.invunitid = i.invunitid "
                      "left join InvCount c on c.itemid = i.itemid and c.stocklocid = "
                      ":stocklocid "
                      "left join (select itemid, sum(qty) as onhqty from InvChange where "
                      "stocklocid = :stocklocid group by itemid) s on s.itemid = i.itemid "
                      "where i.isstockitem = '1' and coalesce(i.serialized, '0') <> '1' and "
                      "(:anycat = 1 or i.invcatid = :invcatid) order by i.code, i.itemid"));
    BindScope(q, scope);
    q.Open();
    QList<TCountRow> out;
    for (; !q.Eof(); q.Next()) {
        TCountRow r;
        r.itemId = q.Field(0).AsInteger();
        r.code = q.Field(1).AsString();
        r.name = q.Field(2).AsString();
        r.unit = q.Field(3).AsString();
        // A NULL physqty means the item has not been counted, so counted stays empty; a stored 0
        // is a real count of zero.
        if (!q.Field(4).IsNull()) r.counted = q.Field(4).AsFloat();
        r.onHand = q.Field(5).AsFloat();
        out.append(r);
    }
    return out;
}

// The upsert is keyed on (stocklocid, itemid), so a second count for the same item and location
// replaces the first rather than adding to it. A workerId of 0 or less is stored as NULL. Nothing
// is checked here; SetCount and CheckCountFile check the values before calling.
void TPhysicalInventory::WriteCount(int stockLocId, int itemId, double qty, int workerId) {
    co_.Execute(QStringLiteral("update or insert into InvCount (stocklocid, itemid, physqty, "
                               "sdate, workerid) values (:stocklocid, :itemid, :physqty, :sdate, "
                               ":workerid) matching (stocklocid, itemid)"),
                {{QStringLiteral("stocklocid"), stockLocId},
                 {QStringLiteral("itemid"), itemId},
                 {QStringLiteral("physqty"), qty},
                 {QStringLiteral("sdate"), clock_.Now()},
                 {QStringLiteral("workerid"), workerId > 0 ? QVariant(workerId) : QVariant()}});
}

bool TPhysicalInventory::SetCount(int stockLocId, int itemId, std::optional<double> qty,
                                  int workerId) {
    // Clearing deletes the item's count at that location and returns true even when no count
    // existed.
    if (!qty) {
        co_.Execute(
            QStringLiteral("delete from InvCount where stocklocid = :stocklocid and "
                           "itemid = :itemid"),
            {{QStringLiteral("stocklocid"), stockLocId}, {QStringLiteral("itemid"), itemId}});
        return true;
    }
    // NaN, infinities and negative quantities are refused before the database is touched, while 0
    // is accepted.
    if (!std::isfinite(*qty) || *qty < 0) return false;
    // The item must exist, be a stock item and not be serialized. Its category is not checked, so
    // a count may be stored for an item outside the scope on screen; it is applied once an
    // Update's scope includes it.
    TQuery q(co_, QStringLiteral("select count(*) from Item where itemid = :itemid and "
                                 "isstockitem = '1' and coalesce(serialized, '0') <> '1'"));
    q.SetParam(QStringLiteral("itemid"), itemId);
    q.Open();
    if (q.Field(0).AsInteger() == 0) return false;
    WriteCount(stockLocId, itemId, *qty, workerId);
    return true;
}

// UpdateIn is kept separate so that ApplyCountFile can run it inside its own transaction together
// with the writes of the counts.
TCountUpdateResult TPhysicalInventory::Update(const TCountScope& scope, int workerId) {
    return InTransaction(co_, [&] { return UpdateIn(scope, workerId); });
}

TCountUpdateResult TPhysicalInventory::UpdateIn(const TCountScope& scope, int workerId) {
    TCountUpdateResult result;
    // The counts of the scope, locked: a count typed meanwhile on another workstation waits
    // for this Update, and is never cleared without being applied.
    TQuery counts(co_, QStringLiteral("select invcountid, itemid, physqty from InvCount where "
                                      "stocklocid = :stocklocid and itemid in (%1) order by "
                                      "itemid with lock")
                           .arg(QLatin1String(kCountable)));
    // kCountable is spliced into the in (...) list and uses the same :anycat and :invcatid, so one
    // BindScope binds both parts of the query.
    BindScope(counts, scope);
    counts.Open();
    // Without counts in scope, the result is all zeros and no InvUpdate is written.
    if (counts.IsEmpty()) return result;

    QHash<int, double> onHand;
    {
        // Sums the ledger only for items that have a count in scope, inside the same transaction
        // after the lock. An item with no ledger rows is missing from the hash, and value(itemId,
        // 0) counts it as 0 on hand.
        TQuery q(co_, QStringLiteral("select c.itemid, sum(c.qty) from InvChange c where "
                                     "c.stocklocid = :stocklocid and c.itemid in (select "
                                     "itemid from InvCount where stocklocid = :stocklocid and "
                                     "itemid in (%1)) group by c.itemid")
                          .arg(QLatin1String(kCountable)));
        BindScope(q, scope);
        q.Open();
        for (; !q.Eof(); q.Next()) onHand.insert(q.Field(0).AsInteger(), q.Field(1).AsFloat());
    }
    const int decimals = FormatDecimals(invQtyFormat_);
    TLedgerAt at(ledger_, scope.stockLocId);
    for (; !counts.Eof(); counts.Next()) {
        const int itemId = counts.Field(1).AsInteger();
        const double counted = counts.Field(2).AsFloat();
        // A positive difference means more was found than the ledger holds. In the test, counted
        // 6.5 against 4 on hand gives +2.5 (AdjustIn), and counted 7 against 10 gives -3
        // (AdjustOut).
        const double difference = counted - onHand.value(itemId, 0);
        // A difference that the quantity format does not show is no difference.
        if (RoundDecimal(difference, decimals, TRoundMode::HalfAwayFromZero) != 0) {
            // The InvUpdate is created at the first difference that shows, so a run where every
            // count matches writes none and invUpdateId stays 0. Every adjustment of one run
            // shares this id.
            if (result.invUpdateId == 0) {
                TQuery u(co_, QStringLiteral("insert into InvUpdate (sdate, workerid, "
                                             "stocklocid) values (:sdate, :workerid, "
                                             ":stocklocid) returning invupdateid"));
                u.SetParam(QStringLiteral("sdate"), clock_.Now());
                u.SetParam(QStringLiteral("workerid"),
                           workerId > 0 ? QVariant(workerId) : QVariant());
                u.SetParam(QStringLiteral("stocklocid"), scope.stockLocId);
                u.ExecSQL();
                result.invUpdateId = u.Field(0).AsInteger();
            }
            // The signed, unrounded difference is recorded, so, as the test's ledger rows show,
            // the location's sum afterwards equals the counted quantity.
            ledger_.AddChange(itemId,
                              difference > 0 ? TChangeType::AdjustIn : TChangeType::AdjustOut,
                              difference, result.invUpdateId, 0);
            ++result.adjusted;
        }
        // Every count read is deleted whether or not it differed. That is why applied can exceed
        // adjusted: in the test 4 counts are applied and 3 adjusted.
        co_.Execute(QStringLiteral("delete from InvCount where invcountid = :id"),
                    {{QStringLiteral("id"), counts.Field(0).AsInteger()}});
        ++result.applied;
    }
    return result;
}

// Checks a scanner file without writing anything. The parser's own errors come first, then one
// problem per bad row, and at the end all of them are put in line order.
TCountFileCheck TPhysicalInventory::CheckCountFile(const QByteArray& data) {
    TCountFileCheck check;
    const TDelimitedText text = ReadDelimitedText(data, GuessSeparator(data));
    for (const TDelimitedError& e : text.errors) check.problems.append({e.line, e.message});

    struct TCountable {
        int itemId = 0;
        bool stock = false;
        bool serialized = false;
    };
    // Codes first, then barcodes: a scanner reads either.
    QHash<QString, TCountable> byCode, byBarcode;
    {
        // Every item is loaded in itemid order and the first item to claim a code or barcode keeps
        // it, so a duplicate code resolves to the lowest itemid. Codes and barcodes are trimmed
        // before matching.
        TQuery q(co_, QStringLiteral("select itemid, code, barcode, isstockitem, serialized "
                                     "from Item order by itemid"));
        q.Open();
        for (; !q.Eof(); q.Next()) {
            const TCountable c{q.Field(0).AsInteger(), q.Field(3).AsString() == u"1",
                               q.Field(4).AsString() == u"1"};
            const QString code = q.Field(1).AsString().trimmed();
            const QString barcode = q.Field(2).AsString().trimmed();
            if (!code.isEmpty() && !byCode.contains(code)) byCode.insert(code, c);
            if (!barcode.isEmpty() && !byBarcode.contains(barcode)) byBarcode.insert(barcode, c);
        }
    }
    // Maps an item to its index in entries, so lines for the same item add into one entry.
    QHash<int, int> entryOf;  // item -> index in entries
    for (int r = 0; r < text.rows.size(); ++r) {
        const TDelimitedRow& row = text.rows[r];
        const auto problem = [&](const QString& m) { check.problems.append({row.line, m}); };
        // A row must have exactly two fields. A line such as "C-A;1;2" is reported rather than
        // read.
        if (row.fields.size() != 2) {
            problem(QStringLiteral("expected code and quantity"));
            continue;
        }
        const QString code = row.fields[0].trimmed();
        const auto qty = ParseFileNumber(row.fields[1]);
        // The first row is skipped as a header only when its quantity does not parse and its first
        // field matches no code or barcode. "code,quantity" is skipped, but a first line "NOPE;1"
        // is reported.
        if (r == 0 && !qty && !byCode.contains(code) && !byBarcode.contains(code))
            continue;  // column names
        // The code lookup comes before the barcode lookup, so a value that is one item's code and
        // another item's barcode counts for the code's item. The pointers stay valid because
        // neither hash changes after it is filled.
        const TCountable* it = byCode.contains(code)      ? &byCode[code]
                               : byBarcode.contains(code) ? &byBarcode[code]
                                                          : nullptr;
        // An empty first field is reported as an unknown code too.
        if (code.isEmpty() || !it) {
            problem(QStringLiteral("unknown item code \"%1\"").arg(code));
            continue;
        }
        // A quantity that does not parse, or one below 0, is a problem, while 0 is accepted.
        if (!qty || *qty < 0) {
            problem(QStringLiteral("\"%1\" is not a quantity").arg(row.fields[1].trimmed()));
            continue;
        }
        if (!it->stock) {
            problem(QStringLiteral("\"%1\" is not a stock item").arg(code));
            continue;
        }
        if (it->serialized) {
            problem(QStringLiteral("\"%1\" is serialized: its units are counted by serial "
                                   "number")
                        .arg(code));
            continue;
        }
        // Entries keep the order in which items first appear, and repeat lines add up: C-A with 3
        // and then 4 becomes one entry of 7. An item reached once by code and once by barcode also
        // sums into one entry.
        if (entryOf.contains(it->itemId)) {
            check.entries[entryOf.value(it->itemId)].qty += *qty;
        } else {
            entryOf.insert(it->itemId, check.entries.size());
            check.entries.append({it->itemId, *qty});
        }
    }
    // The sort is stable, so problems on the same line keep the order in which they were found.
    std::stable_sort(check.problems.begin(), check.problems.end(),
                     [](const TVoucherImportProblem& a, const TVoucherImportProblem& b) {
                         return a.line < b.line;
                     });
    return check;
}

// Uses only check.entries; the reported problems are not applied. Each entry replaces any stored
// count for its item at the location, and then UpdateIn runs over every category, so counts stored
// earlier for that location are applied as well. All of this happens in one InTransaction call.
TCountUpdateResult TPhysicalInventory::ApplyCountFile(int stockLocId, const TCountFileCheck& check,
                                                      int workerId) {
    return InTransaction(co_, [&] {
        for (const TCountFileEntry& e : check.entries)
            WriteCount(stockLocId, e.itemId, e.qty, workerId);
        // The scope keeps invCatId empty, so it covers every category at the location.
        TCountScope scope;
        scope.stockLocId = stockLocId;
        return UpdateIn(scope, workerId);
    });
}
