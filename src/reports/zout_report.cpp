/*
 * Builds the fixed-width Z-out text of one drawer or site record and gathers the figures the
 * accounting export reads, then fills a stored template around that text. TBuilder appends to
 * text_ section by section. Header, TotalsTable and Methods must run in that order, because
 * TotalsTable sets half_, the column split used by the amount lines in Methods. Every query
 * filters by column_, which is zdrawerid or zsiteid by mode, so one SQL text serves both record
 * kinds. FillZOutTemplate rewrites "{$name}" to "<name>" and splits the template into literal
 * text, script code and substituted values. It runs the template script only when a script block
 * exists.
 */
#include "reports/zout_report.h"

#include <QLocale>
#include <algorithm>

#include "core/messages.h"
#include "data/db_transaction.h"
#include "documents/document_text.h"
#include "documents/template_script.h"

// A CharsCount of zero or less gives 38 columns. The date/time format is the system locale's short
// date and short time joined by a space.
TZOutSettings::TZOutSettings(const TProgramSettings& program, const TPrefs& prefs, int charsCount)
    : currency(program.Currency),
      taxes(program.Taxes),
      width(charsCount > 0 ? charsCount : 38),
      useClientAccounts(prefs.UseClientAccounts),
      showOrderTypes(prefs.XZOutShowOrderTypesForPayMeth),
      showDeposits(prefs.XZOutShowDepositsForPayMeth),
      dateTimeFormat(QLocale::system().dateFormat(QLocale::ShortFormat) + u' ' +
                     QLocale::system().timeFormat(QLocale::ShortFormat)) {}

namespace {

// Every report line ends in CR LF, whatever the platform.
const QString kCrLf = QStringLiteral("\r\n");

class TBuilder {
public:
    TBuilder(TFbConnection& co, TZOutMode mode, int id, const TZOutSettings& s)
        : co_(co), mode_(mode), id_(id), s_(s) {
        // The same column name is the record key in SOrder, OrderPmnt and ZMediaCount, which lets
        // each query text serve both modes.
        column_ =
            mode == TZOutMode::Drawer ? QStringLiteral("zdrawerid") : QStringLiteral("zsiteid");
    }

    TZOutReport Build();

private:
    // Amounts are rounded with the currency settings before formatting, so a printed figure and
    // the one kept in the report are rounded the same way.
    QString Num(double v) const { return FormatAmount(s_.currency.Round(v), s_.currency); }
    void Line(const QString& text) { text_ += text + kCrLf; }
    // A figure is never cut: one wider than its place widens the line.
    void AmountLine(const QString& label, double value) {
        // The label takes the left half_ columns and the figure the right half_, and the whole is
        // then fitted to the paper width. With the default half_ of 19 and width 38, the two
        // halves fill the line exactly.
        Line(
            PadFigure(PadText(label, half_, true) + PadFigure(Num(value), half_), s_.width, false));
    }
    // Every query is bound to the record's key as :zfieldid, and extra parameters are bound after
    // it. An empty result counts as 0.
    double Sum(const QString& sql, const QVariantMap& extra = {}) {
        TQuery q(co_, sql);
        q.Param("zfieldid", id_);
        for (auto it = extra.begin(); it != extra.end(); ++it) q.Param(it.key(), it.value());
        q.Open();
        return q.IsEmpty() ? 0 : q.Field(0).AsFloat();
    }
    void Header(TZOutReport& r);
    void TotalsTable(TZOutReport& r);
    void Methods(TZOutReport& r);

    TFbConnection& co_;
    TZOutMode mode_;
    int id_;
    const TZOutSettings& s_;
    QString column_;
    QString text_;
    // 19 is half of the default 38 columns; TotalsTable replaces it with half the table's width.
    int half_ = 19;
};

void TBuilder::Header(TZOutReport& r) {
    const bool drawer = mode_ == TZOutMode::Drawer;
    Line(drawer ? LookupMessage(334, QStringLiteral("Z-Out Cash Drawer"))
                : LookupMessage(335, QStringLiteral("Z-Out Restaurant Close")));
    // For a drawer, the workstation name comes through a left join, so a drawer whose workstation
    // row is gone still gets its header. The site query returns an empty third field to keep the
    // same shape.
    TQuery rec(co_, drawer
                        ? QStringLiteral("select d.sdate, d.workerid, ws.name from ZDrawer d "
                                         "left join Workstation ws on "
                                         "ws.workstationid=d.workstationid where d.zdrawerid=:id")
                        : QStringLiteral("select sdate, workerid, '' from ZSite where "
                                         "zsiteid=:id"));
    rec.Param("id", id_).Open();
    // A missing record still yields a header: the key is printed, and the date and cashier stay
    // blank.
    r.found = !rec.IsEmpty();
    int workerId = 0;
    QString workstation;
    if (r.found) {
        r.sdate = rec.Field(0).AsDateTime();
        workerId = rec.Field(1).AsInteger();
        workstation = rec.Field(2).AsString();
    }
    // Only a drawer report has a workstation line.
    if (drawer) Line(LookupMessage(534, QStringLiteral("Workstation:")) + u' ' + workstation);
    QString cashier;
    // A worker key of 0, as left when the record is missing, skips the name lookup.
    if (workerId != 0) {
        TQuery w(co_, "select fname, lname from Worker where workerid=:id");
        w.Param("id", workerId).Open();
        if (!w.IsEmpty()) cashier = w.Field(0).AsString() + u' ' + w.Field(1).AsString();
    }
    Line(PadText(QStringLiteral("No: ") + QString::number(id_), s_.width, true));
    Line(PadText(LookupMessage(535, QStringLiteral("Date/Time:")) + u' ' +
                     (r.sdate.isValid() ? r.sdate.toString(s_.dateTimeFormat) : QString()),
                 s_.width, true));
    Line(PadText(LookupMessage(533, QStringLiteral("Cashier:")) + u' ' + cashier, s_.width, true));
    Line(QString());
}

void TBuilder::TotalsTable(TZOutReport& r) {
    // A day's orders carry its key, a drawer's orders the key of the drawer that counted their
    // last payment: an order with a payment still to count belongs to no drawer yet.
    const QString sql = QStringLiteral(
                            "select sum(subtotal), sum(discount), sum(tax), sum(tax2), "
                            "sum(tax3), sum(tax4), sum(tips), sum(total) from SOrder where "
                            "%1=:zfieldid ")
                            .arg(column_);
    struct TCol {
        QString heading, condition;
    };
    // The three columns are the net of all orders, the returns (negative totals) and the sales
    // (zero or positive totals). Only the net column, with its empty condition, is copied into the
    // report's figures.
    const QList<TCol> cols = {
        {LookupMessage(530, QStringLiteral("NET")), QString()},
        {LookupMessage(531, QStringLiteral("RETURNS")), QStringLiteral("and total<0")},
        {LookupMessage(532, QStringLiteral("SALES")), QStringLiteral("and total>=0")}};
    // Row 0 holds the column headings, and rows 1 to 8 hold the eight sums in the select's order.
    QStringList rows(9);
    for (const TCol& c : cols) {
        TQuery q(co_, sql + c.condition);
        q.Param("zfieldid", id_).Open();
        QStringList cells{c.heading};
        for (int i = 0; i < 8; ++i) {
            const double v = q.IsEmpty() ? 0 : q.Field(i).AsFloat();
            cells << Num(v);
            if (c.condition.isEmpty()) {
                // The pointer list follows the select's column order, so query field i lands in
                // the matching report field.
                double* net[8] = {&r.subtotal, &r.discount, &r.tax[0], &r.tax[1],
                                  &r.tax[2],   &r.tax[3],   &r.tips,   &r.total};
                *net[i] = s_.currency.Round(v);
            }
        }
        // Each column is as wide as its widest cell, heading included.
        int width = 0;
        for (const QString& cell : cells) width = std::max(width, static_cast<int>(cell.size()));
        // Each new column is put in front of the rows built so far, so the last entry of cols ends
        // up leftmost: the printed order is SALES, RETURNS, NET. Every cell also gets one leading
        // space as a gap.
        for (int i = 0; i < 9; ++i) rows[i] = u' ' + PadFigure(cells[i], width) + rows[i];
    }
    int longest = 0;
    for (const QString& row : rows) longest = std::max(longest, static_cast<int>(row.size()));

    const TTaxSettings& t = s_.taxes;
    const bool taxOn[4] = {t.CalcTax, t.CalcTax2, t.CalcTax3, t.CalcTax4};
    const QString taxName[4] = {t.TaxName, t.TaxName2, t.TaxName3, t.TaxName4};
    const QString subtotal = LookupMessage(71, QStringLiteral("SubTotal"));
    const QString discount = LookupMessage(217, QStringLiteral("Discount"));
    const QString total = LookupMessage(72, QStringLiteral("Total"));
    // The label column fits the longest label that will be printed, plus one space. Names of taxes
    // or tips that are switched off do not count.
    int label = std::max({subtotal.size(), discount.size(), total.size()});
    for (int i = 0; i < 4; ++i)
        if (taxOn[i]) label = std::max(label, static_cast<int>(taxName[i].size()));
    if (t.CalcTips) label = std::max(label, static_cast<int>(t.TipsName.size()));
    label += 1;
    // Example: width 38, longest row 33 and label 9 give 42 > 38, so the label shrinks to 5 and
    // the labels are cut to fit. When the rows alone are wider than the paper, the label keeps at
    // least 1 column.
    if (label + longest > s_.width) label = std::max(1, s_.width - longest);

    // A row wider than the paper keeps every figure whole: the label is cut, never a column.
    Line(PadFigure(rows[0], s_.width, false));
    const auto row = [&](const QString& name, int i) {
        Line(PadFigure(PadText(name, label, true) + rows[i], s_.width, false));
    };
    row(subtotal, 1);
    row(discount, 2);
    // Rows 3 to 6 are the four taxes, each printed only when that tax is switched on. Row 7 (tips)
    // is printed only when tips are.
    for (int i = 0; i < 4; ++i)
        if (taxOn[i]) row(taxName[i], 3 + i);
    if (t.CalcTips) row(t.TipsName, 7);
    row(total, 8);
    // The payment blocks below split their lines at the middle of the table, so their lines are as
    // wide as the table rather than the paper.
    half_ = (label + longest) / 2;
}

void TBuilder::Methods(TZOutReport& r) {
    // The deposits into client accounts are the record's payments with paidforid 2.
    const QString depositsSql =
        QStringLiteral(
            "select sum(OrderPmnt.net) from OrderPmnt where OrderPmnt.%1=:zfieldid "
            "and OrderPmnt.paidforid=2")
            .arg(column_);
    // r.deposits is filled in both branches, so the export has the deposits even when this section
    // is not printed.
    if (s_.useClientAccounts) {
        Line(QString());
        Line(
            PadText(LookupMessage(795, QStringLiteral("DEPOSITS INTO ACCOUNTS")), s_.width, false));
        r.deposits = s_.currency.Round(Sum(depositsSql));
        AmountLine(LookupMessage(72, QStringLiteral("Total")), r.deposits);
    } else {
        r.deposits = s_.currency.Round(Sum(depositsSql));
    }

    // Only payment options with at least one payment in the record appear, because of the inner
    // join. There is one block each, in payoptionid order.
    TQuery q(co_, QStringLiteral("select PayOption.payoptionid, PayOption.name, "
                                 "PayOption.mediatype, PayOption.countmedia, PayOption.depaccount, "
                                 "sum(OrderPmnt.net) from PayOption inner join OrderPmnt on "
                                 "PayOption.payoptionid=OrderPmnt.payoptionid where "
                                 "OrderPmnt.%1=:zfieldid group by PayOption.payoptionid, "
                                 "PayOption.name, PayOption.mediatype, PayOption.countmedia, "
                                 "PayOption.depaccount order by PayOption.payoptionid")
                      .arg(column_));
    q.Param("zfieldid", id_).Open();
    for (q.First(); !q.Eof(); q.Next()) {
        TZOutMethod m;
        m.payOptionId = q.Field(0).AsInteger();
        m.name = q.Field(1).AsString();
        m.mediaType = q.Field(2).AsInteger();
        // countmedia is read as text: only the exact string "1" marks a counted medium.
        m.counted = q.Field(3).AsString() == u"1";
        m.depAccount = q.Field(4).AsString();
        m.net = s_.currency.Round(q.Field(5).AsFloat());
        // Media type 1 is the only one that shows the Begin and Leave lines.
        const bool cash = m.mediaType == 1;

        Line(QString());
        Line(PadText(m.name, s_.width, false));
        if (m.counted) {
            TQuery c(co_, QStringLiteral("select sum(zbegin), sum(zcount), sum(zleave) from "
                                         "ZMediaCount where %1=:zfieldid and "
                                         "payoptionid=:payoptionid")
                              .arg(column_));
            c.Param("zfieldid", id_).Param("payoptionid", m.payOptionId).Open();
            m.begin = s_.currency.Round(c.Field(0).AsFloat());
            m.count = s_.currency.Round(c.Field(1).AsFloat());
            m.leave = s_.currency.Round(c.Field(2).AsFloat());
            // Example: begin 100, net 250 and count 340 give over = 340 - 250 - 100 = -10, printed
            // as "Short: 10". With leave 100 the deposit is 340 - 100 = 240.
            m.over = s_.currency.Round(m.count - m.net - m.begin);
            m.deposit = s_.currency.Round(m.count - m.leave);
            if (cash) AmountLine(LookupMessage(474, QStringLiteral("Begin:")), m.begin);
        } else {
            // An uncounted medium deposits exactly its net.
            m.deposit = m.net;
        }
        AmountLine(LookupMessage(529, QStringLiteral("Net:")), m.net);
        if (m.counted) {
            AmountLine(LookupMessage(475, QStringLiteral("Count:")), m.count);
            // Zero is not over: an exact count prints as "Short: 0".
            if (m.over > 0)
                AmountLine(LookupMessage(527, QStringLiteral("Over:")), m.over);
            else
                AmountLine(LookupMessage(528, QStringLiteral("Short:")), -m.over);
            if (cash) AmountLine(LookupMessage(476, QStringLiteral("Leave:")), m.leave);
        }
        AmountLine(LookupMessage(477, QStringLiteral("Deposit:")), m.deposit);

        // Order-type lines count only payments with paidforid 0 or 1, so the paidforid 2 deposits
        // are left out of them.
        if (s_.showOrderTypes) {
            TQuery t(co_, QStringLiteral("select OrderType.name, sum(OrderPmnt.net) from OrderPmnt "
                                         "inner join (SOrder inner join OrderType on "
                                         "SOrder.ordertypeid=OrderType.ordertypeid) on "
                                         "OrderPmnt.orderid=SOrder.orderid where "
                                         "OrderPmnt.payoptionid=:payoptionid and "
                                         "OrderPmnt.%1=:zfieldid and (OrderPmnt.paidforid=1 or "
                                         "OrderPmnt.paidforid=0) group by OrderType.name")
                              .arg(column_));
            t.Param("payoptionid", m.payOptionId).Param("zfieldid", id_).Open();
            if (!t.IsEmpty()) {
                Line(PadText(LookupMessage(854, QStringLiteral("Order Types")) + u':', s_.width,
                             false));
                for (t.First(); !t.Eof(); t.Next())
                    AmountLine(t.Field(0).AsString() + u':', t.Field(1).AsFloat());
            }
        }
        // Per-method deposits are shown only when client accounts are in use and the preference
        // asks for them.
        if (s_.useClientAccounts && s_.showDeposits) {
            TQuery d(co_, depositsSql + QStringLiteral(" and OrderPmnt.payoptionid=:payoptionid"));
            d.Param("zfieldid", id_).Param("payoptionid", m.payOptionId).Open();
            if (!d.IsEmpty())
                AmountLine(LookupMessage(925, QStringLiteral("Deposits")) + u':',
                           d.Field(0).AsFloat());
        }
        // Each payment block also becomes an entry of r.methods, which carries the counted figures
        // to the export.
        r.methods.append(m);
    }
}

TZOutReport TBuilder::Build() {
    TZOutReport r;
    r.id = id_;
    Header(r);
    TotalsTable(r);
    Methods(r);
    // Trimming removes the last line's CR LF and any trailing blanks, so every report ends with
    // exactly one empty line.
    r.text = text_.trimmed() + kCrLf + kCrLf;
    return r;
}

}  // namespace

TZOutReport BuildZOutReport(TFbConnection& co, TZOutMode mode, int id, const TZOutSettings& s) {
    // The builder and all of its queries run inside the single InReadTransaction call.
    return InReadTransaction(co, [&] { return TBuilder(co, mode, id, s).Build(); });
}

// --- templates ---

TZOutDocument FillZOutTemplate(const QString& body, const QString& report,
                               const TZOutTemplateValues& values) {
    // Names are matched exactly and in lower case; "<report>" gives the report text.
    const QList<QPair<QString, QString>> named = {
        {QStringLiteral("report"), report},
        {QStringLiteral("propertyname"), values.propertyName},
        {QStringLiteral("propertyaddress"), values.propertyAddress},
        {QStringLiteral("propertycity"), values.propertyCity},
        {QStringLiteral("propertyzip"), values.propertyZip},
        {QStringLiteral("propertyphone"), values.propertyPhone}};
    const auto valueOf = [&](const QString& name, bool* found) -> QString {
        for (const auto& [k, v] : named)
            if (k == name) {
                *found = true;
                return v;
            }
        *found = false;
        return {};
    };

    // "{$name}" is another spelling of "<name>".
    QString text;
    // Example: "Hi {$propertyname}!" becomes "Hi <propertyname>!". A "{$" with no closing brace
    // after it is copied as it is, together with the rest of the body.
    for (qsizetype i = 0;;) {
        const qsizetype at = body.indexOf(QLatin1String("{$"), i);
        const qsizetype close = at < 0 ? -1 : body.indexOf(u'}', at + 2);
        if (close < 0) {
            text += body.mid(i);
            break;
        }
        text += body.mid(i, at - i) + u'<' + body.mid(at + 2, close - at - 2) + u'>';
        i = close + 1;
    }

    QString open, shut;
    // Only one delimiter pair is used per template. "<% %>" wins when both of its marks appear
    // anywhere, otherwise "{% %}" is used; with neither pair present, no text is treated as code.
    if (text.contains(QLatin1String("<%")) && text.contains(QLatin1String("%>"))) {
        open = QStringLiteral("<%");
        shut = QStringLiteral("%>");
    } else if (text.contains(QLatin1String("{%")) && text.contains(QLatin1String("%}"))) {
        open = QStringLiteral("{%");
        shut = QStringLiteral("%}");
    }

    // The template's own text split into literal text, code and values; a value never becomes
    // code or template text, whatever it holds.
    QList<TScriptPiece> pieces;
    const auto add = [&](TScriptPiece::Kind kind, const QString& t) {
        // Empty text pieces are dropped. A value inside code is kept even when empty, so the
        // script still receives a value at that place.
        if (!t.isEmpty() || kind == TScriptPiece::CodeValue) pieces.append({kind, t});
    };
    const auto placeholders = [&](const QString& part, bool code) {
        qsizetype i = 0, from = 0;
        while (i < part.size()) {
            if (part[i] == u'<') {
                qsizetype j = i + 1;
                // A name is one or more ASCII lower-case letters or digits directly followed by
                // '>'. "<Report>", "< report>" and unknown names stay as text.
                while (j < part.size() && (part[j].isLower() || part[j].isDigit()) &&
                       part[j].unicode() < 128)
                    ++j;
                bool found = false;
                if (j > i + 1 && j < part.size() && part[j] == u'>') {
                    const QString v = valueOf(part.mid(i + 1, j - i - 1), &found);
                    if (found) {
                        // Inside a code block the value becomes its own CodeValue piece instead of
                        // being spliced into the code text.
                        add(code ? TScriptPiece::Code : TScriptPiece::Literal,
                            part.mid(from, i - from));
                        add(code ? TScriptPiece::CodeValue : TScriptPiece::Literal, v);
                        i = from = j + 1;
                        continue;
                    }
                }
            }
            ++i;
        }
        add(code ? TScriptPiece::Code : TScriptPiece::Literal, part.mid(from));
    };
    bool scripted = false;
    for (qsizetype i = 0;;) {
        const qsizetype at = open.isEmpty() ? -1 : text.indexOf(open, i);
        const qsizetype end = at < 0 ? -1 : text.indexOf(shut, at + open.size());
        // An opening mark with no closing mark after it leaves the rest, mark included, as plain
        // text.
        if (end < 0) {
            placeholders(text.mid(i), false);
            break;
        }
        placeholders(text.mid(i, at - i), false);
        placeholders(text.mid(at + open.size(), end - at - open.size()), true);
        scripted = true;
        i = end + shut.size();
    }

    TZOutDocument doc;
    // Without any script block the pieces are joined directly and no script runs, so this path
    // never sets an error.
    if (!scripted) {
        for (const TScriptPiece& p : pieces) doc.text += p.text;
        return doc;
    }
    const TScriptResult run = RunTemplateScript(pieces, named);
    // A failed script returns only its error, with empty text.
    if (!run.ok) {
        doc.error = run.error;
        return doc;
    }
    doc.text = run.output;
    return doc;
}

TZOutDocument ApplyZOutTemplate(TFbConnection& co, TZOutMode mode, const QString& report,
                                const TZOutTemplateValues& values) {
    // When several templates share the type, the one with the lowest templateid is used.
    TQuery q(co,
             "select first 1 body from Template where templatetype=:templatetype "
             "order by templateid");
    q.Param("templatetype", mode == TZOutMode::Drawer ? kTemplateZOutDrawer : kTemplateZOutSite);
    q.Open();
    // With no template, the report is returned unchanged and with no error.
    if (q.IsEmpty()) return {report, {}};
    return FillZOutTemplate(q.Field(0).AsString(), report, values);
}
