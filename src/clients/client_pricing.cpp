/*
 * Parses, stores and applies the turnover discount table, loads and edits the predefined order
 * discounts, and turns the discount dialog's input into an order discount. The table is kept as
 * text. ParseTurnoverDiscount and TurnoverStepsFromGrid build steps from it,
 * FormatTurnoverDiscount writes them back, and TurnoverDiscountFor picks the percent that
 * UpdateClientDiscountFromTurnover writes to the client. For order discounts, a type id of 1 means
 * a currency amount and any other id means a percent. A percent is held as a fraction in
 * TOrderDiscount and as a plain percent everywhere else.
 */
#include "clients/client_pricing.h"

#include <QLocale>
#include <cmath>

#include "core/messages.h"

namespace {

// One field of the stored table: empty is 0, anything else must be a number.
std::optional<double> TableField(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0.0;
    bool ok = false;
    // The C locale makes the stored table read the same on every workstation: "2.5" parses and
    // "2,5" does not. An infinite or NaN result is refused like text.
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Writes up to 15 significant digits with no trailing zeros, so 5 gives "5" and 2.5 gives "2.5".
// The result reads back through TableField.
QString PlainNumber(double v) {
    return QString::number(v, 'g', 15);
}

}  // namespace

std::optional<double> ParseTypedNumber(const QString& text) {
    QString t = text.trimmed();
    // A single comma with no dot is taken as the decimal point, so "12,5" becomes "12.5".
    // "1,000.5" keeps its comma and goes to the C locale as typed.
    if (!t.contains(u'.') && t.count(u',') == 1) t.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

QList<TTurnoverStep> ParseTurnoverDiscount(const QString& text, int* skipped) {
    QList<TTurnoverStep> steps;
    int bad = 0;
    if (!text.trimmed().isEmpty()) {
        const QStringList fields = text.split(u';');
        qsizetype n = fields.size();
        // A closing ";" leaves one empty last field and an odd count, and that field is dropped.
        // For example, "1000;5;" splits into 3 fields and n becomes 2.
        if (fields.last().trimmed().isEmpty() && n % 2 == 1) --n;  // a closing ";"
        // Steps are the pairs at i and i+1. With an odd n, the last field has no partner and is
        // not read, so "1000;5;2000" yields one step.
        for (qsizetype i = 0; i + 1 < n; i += 2) {
            const auto turnover = TableField(fields[i]);
            const auto discount = TableField(fields[i + 1]);
            // A pair in which either field is not a number is dropped whole and counted as bad.
            if (turnover && discount)
                steps.append({*turnover, *discount});
            else
                ++bad;
        }
        // The unpaired field left over by an odd count is counted as one more skipped pair.
        if (n % 2 == 1) ++bad;
    }
    if (skipped) *skipped = bad;
    return steps;
}

// Writes the reverse of ParseTurnoverDiscount without a closing ";", so an empty list gives an
// empty text.
QString FormatTurnoverDiscount(const QList<TTurnoverStep>& steps) {
    QStringList fields;
    for (const TTurnoverStep& s : steps)
        fields << PlainNumber(s.Turnover) << PlainNumber(s.Discount);
    return fields.join(u';');
}

QList<TTurnoverStep> TurnoverStepsFromGrid(const QList<QPair<QString, QString>>& rows) {
    QList<TTurnoverStep> steps;
    for (const auto& [turnover, discount] : rows) {
        // Unlike TableField, this skips blank cells instead of reading them as 0. A row whose
        // filled cell is not a number is skipped too, and no count is kept.
        if (turnover.trimmed().isEmpty() || discount.trimmed().isEmpty()) continue;
        const auto t = TableField(turnover);
        const auto d = TableField(discount);
        if (t && d) steps.append({*t, *d});
    }
    return steps;
}

// Every step is scanned and no order is assumed. With steps (1000, 5) and (2000, 10), a turnover
// of 1500 gives 5, 2500 gives 10 and exactly 1000 gives 0. If the same steps are listed the other
// way round, 2500 gives 5, because the later matching step wins.
double TurnoverDiscountFor(const QList<TTurnoverStep>& steps, double turnover) {
    double percent = 0;
    for (const TTurnoverStep& s : steps)
        if (turnover > s.Turnover) percent = s.Discount;
    return percent;
}

TTurnoverUpdate UpdateClientDiscountFromTurnover(TFbConnection& connection,
                                                 const QList<TTurnoverStep>& steps, int clientId) {
    // Sums the client's orders of ordertype 1. Grouping by his single disc_perc gives one row, or
    // none when he has no such order.
    TQuery q(connection,
             "select sum(SOrder.total) as totalsales, Client.disc_perc from SOrder inner join "
             "Client  on SOrder.clientid=Client.clientid  where SOrder.clientid=:clientid and "
             "SOrder.ordertype=1 group by Client.disc_perc ");
    q.Param("clientid", clientId).Open();
    if (q.IsEmpty()) return TTurnoverUpdate::NoSales;
    const double percent = TurnoverDiscountFor(steps, q.FieldByName("totalsales").AsFloat());
    const TField current = q.FieldByName("disc_perc");
    // A percent of 0 never lowers a client, and an equal current value (compared exactly) writes
    // nothing. A null disc_perc with a positive percent is always updated.
    if (percent <= 0 || (!current.IsNull() && current.AsFloat() == percent))
        return TTurnoverUpdate::Kept;
    TQuery u(connection, "update client set disc_perc=:disc_perc where clientid=:clientid");
    u.Param("disc_perc", percent).Param("clientid", clientId).ExecSQL();
    return TTurnoverUpdate::Changed;
}

QString OrderDiscLabel(const TOrderDisc& disc, const TCurrencySettings& currency) {
    // Type 1 shows Perc as money through FormatMoney. Any other type shows a plain percent, so 10
    // gives "10 %".
    if (disc.DiscTypeId == 1) return FormatMoney(disc.Perc, currency);
    return PlainNumber(disc.Perc) + QStringLiteral(" %");
}

QList<TOrderDisc> LoadOrderDiscs(TFbConnection& connection) {
    // Rows are ordered by name, then by key, so entries with equal names keep a fixed order.
    TQuery q(connection,
             "select orderdiscid, disc_name, disc_perc, disc_note, disctypeid from OrderDisc "
             "order by disc_name, orderdiscid");
    q.Open();
    QList<TOrderDisc> list;
    for (q.First(); !q.Eof(); q.Next()) {
        TOrderDisc d;
        d.OrderDiscId = q.FieldByName("orderdiscid").AsInteger();
        d.Name = q.FieldByName("disc_name").AsString();
        d.Perc = q.FieldByName("disc_perc").AsFloat();
        d.Note = q.FieldByName("disc_note").AsString();
        d.DiscTypeId = q.FieldByName("disctypeid").AsInteger();
        list.append(d);
    }
    return list;
}

int InsertOrderDisc(TFbConnection& connection, const TOrderDisc& disc) {
    TQuery q(connection,
             "insert into OrderDisc (disc_name, disc_perc, disc_note, disctypeid) values "
             "(:disc_name, :disc_perc, :disc_note, :disctypeid) returning orderdiscid");
    q.Param("disc_name", disc.Name)
        .Param("disc_perc", disc.Perc)
        .Param("disc_note", disc.Note)
        .Param("disctypeid", disc.DiscTypeId)
        .ExecSQL();
    // The returning clause leaves the new key in the first result field after ExecSQL.
    return q.Field(0).AsInteger();
}

void UpdateOrderDisc(TFbConnection& connection, const TOrderDisc& disc) {
    TQuery q(connection,
             "update OrderDisc set disc_name=:disc_name, disc_perc=:disc_perc, "
             "disc_note=:disc_note, disctypeid=:disctypeid where orderdiscid=:orderdiscid");
    q.Param("disc_name", disc.Name)
        .Param("disc_perc", disc.Perc)
        .Param("disc_note", disc.Note)
        .Param("disctypeid", disc.DiscTypeId)
        .Param("orderdiscid", disc.OrderDiscId)
        .ExecSQL();
}

bool DeleteOrderDisc(TFbConnection& connection, IPrompts& prompts, const TOrderDisc& disc) {
    // When the answer is No, nothing is deleted and false is returned.
    if (!prompts.AskYesNo(QStringLiteral("Are you sure you want to delete %1?").arg(disc.Name)))
        return false;
    TQuery q(connection, "delete from OrderDisc where orderdiscid=:orderdiscid");
    q.Param("orderdiscid", disc.OrderDiscId).ExecSQL();
    return true;
}

QStringList DiscountTypeNames() {
    // The entries are listed in type-id order, 0 then 1, matching DiscTypeId.
    return {QStringLiteral("Percent"), QStringLiteral("Currency")};
}

QString DiscountFieldText(const TOrderDiscount& discount) {
    // A rate of 0.25 shows as "25". An amount shows as stored.
    return PlainNumber(discount.DiscTypeId == 1 ? discount.Amount : discount.Rate * 100);
}

void ApplyTypedDiscount(TOrderDiscount& discount, int discTypeId, const QString& text) {
    discount.DiscTypeId = discTypeId;
    // Blank text means 0 only for currency. A blank percent fails to parse and clears both values
    // below.
    const QString typed = text.trimmed().isEmpty() && discTypeId == 1 ? QStringLiteral("0") : text;
    const auto value = ParseTypedNumber(typed);
    // A failed parse zeroes both fields. Otherwise only the field of the chosen type changes, so
    // the other keeps its old value.
    if (!value) {
        discount.Amount = 0;
        discount.Rate = 0;
    } else if (discTypeId == 1) {
        discount.Amount = *value;
    } else {
        // For example, "12,5" typed as a percent gives a Rate of 0.125.
        discount.Rate = *value / 100;
    }
}

void ApplyPredefinedDiscount(TOrderDiscount& discount, const TOrderDisc& disc) {
    discount.DiscTypeId = disc.DiscTypeId;
    // Only the field of the discount's type is written: a percent type with Perc 10 gives a Rate
    // of 0.1, and Amount keeps its old value.
    if (disc.DiscTypeId == 1)
        discount.Amount = disc.Perc;
    else
        discount.Rate = disc.Perc / 100;
    discount.OrderDiscId = disc.OrderDiscId;
}

// Returns the first index whose key matches. No id, or no match, gives 0, which is also the first
// entry's index.
int PredefinedDiscountIndex(const QList<TOrderDisc>& discs, const std::optional<int>& orderDiscId) {
    if (orderDiscId) {
        for (qsizetype i = 0; i < discs.size(); ++i)
            if (discs[i].OrderDiscId == *orderDiscId) return static_cast<int>(i);
    }
    return 0;
}
