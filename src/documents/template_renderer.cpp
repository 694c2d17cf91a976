/*
 * Turns a template and one order's data into the text of a bill, notification, invoice or quote.
 * RenderDocument builds a TRenderer whose Render first fills a table of lower-case placeholder
 * values (business, order, totals, payments), drops bill lines whose values are absent, then works
 * out the item columns. It then splits the template into text, placeholder and item-list tokens
 * and joins their values in order. Invoices and quotes are HTML documents whose item blocks repeat
 * once per line; the other kinds are laid out in columns of layout.CharsCount characters. When the
 * template holds script markers, the joined pieces and every value by name go to
 * RunTemplateScript, and its output becomes the text.
 */
#include "documents/template_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QHash>
#include <QLocale>

#include "core/messages.h"
#include "core/money.h"
#include "documents/amount_in_words.h"
#include "documents/document_text.h"

// Dates use the system locale's short date format and times its long time format, so the output
// follows the machine's locale.
TRenderSettings::TRenderSettings(const TProgramSettings& program, const TPrefs& prefs)
    : currency(program.Currency),
      taxes(program.Taxes),
      invQtyFormat(prefs.InvQtyFormat),
      orderNoFormat(prefs.OrderNoFormat),
      clientTypeOrderNoFormat(prefs.ClientTypeOrderNoFormat),
      useLoyaltyPoints(prefs.UseLoyaltyPointsProgram),
      processCreditCards(prefs.ProcessCreditCards),
      dateFormat(QLocale::system().dateFormat(QLocale::ShortFormat)),
      timeFormat(QLocale::system().timeFormat(QLocale::LongFormat)) {}

// A case-insensitive substring test, so "<Total>" counts as a use of "<total>"; it does not check
// that the match is a whole placeholder.
bool TemplateUses(const QString& templateText, const QString& placeholder) {
    return templateText.contains(placeholder, Qt::CaseInsensitive);
}

namespace {

// A stretch of the finished document: the template's own text, or a value put into it.
struct TSeg {
    // True for text that came from a value or from the item lines. Such stretches reach the script
    // as values and are never searched for script markers, so a value holding "<%" cannot open
    // code.
    bool value = false;
    QString text;
};

// A piece of a template: text, a placeholder (its name as written) or the place of the lines.
struct TToken {
    enum Kind { Text, Placeholder, Lines } kind = Text;
    QString text;
};

// Only ASCII letters and digits qualify, so an underscore, a dash or an accented letter ends the
// name and "<client_name>" stays plain text.
bool IsNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// Script markers: the open and close texts, and whether the scan stands inside code.
struct TMarks {
    // An empty open turns marker tracking off. inCode lives here so that the code state carries
    // from one Tokenize call to the next when a template is split around item blocks.
    QString open, close;
    bool inCode = false;
};

// Splits template text into text and placeholders; with dashMarks every "--" outside script
// code is a Lines token (inside code it is Lua's comment).
void Tokenize(const QString& t, bool dashMarks, QList<TToken>& out, TMarks* marks = nullptr) {
    // Plain text gathers here until a placeholder or a Lines mark flushes it as one Text token.
    QString text;
    const auto flush = [&] {
        if (!text.isEmpty()) out.append(TToken{TToken::Text, text});
        text.clear();
    };
    qsizetype i = 0;
    while (i < t.size()) {
        const QChar c = t[i];
        // A marker is copied into the text unchanged and flips inCode. The close marker is only
        // looked for inside code, and the open marker only outside it.
        if (marks && !marks->open.isEmpty()) {
            const QString& m = marks->inCode ? marks->close : marks->open;
            if (QStringView(t).mid(i).startsWith(m)) {
                text += m;
                i += m.size();
                marks->inCode = !marks->inCode;
                continue;
            }
        }
        // Example: "Items\n--\nTotal" gives the Text "Items\n", a Lines token and the Text
        // "\nTotal"; "---" gives a Lines token followed by the text "-".
        if (dashMarks && !(marks && marks->inCode) && c == u'-' && i + 1 < t.size() &&
            t[i + 1] == u'-') {
            flush();
            out.append(TToken{TToken::Lines, {}});
            i += 2;
            continue;
        }
        // A placeholder is "<", an ASCII letter, more letters or digits, optionally "%" with
        // digits and dots, then ">". "<total>" and "<totalnet%12.5>" match, while "< total>", "<%"
        // and "<a b>" stay text. The name is kept as written; case is folded only at lookup.
        if (c == u'<') {
            qsizetype j = i + 1;
            if (j < t.size() && t[j].isLetter() && t[j].unicode() < 128) {
                while (j < t.size() && IsNameChar(t[j])) ++j;
                if (j < t.size() && t[j] == u'%') {
                    ++j;
                    while (j < t.size() && (t[j].isDigit() || t[j] == u'.')) ++j;
                }
                // HTML tags such as "<br>" or "<td>" match too; no value has those names, so they
                // are written back unchanged later.
                if (j < t.size() && t[j] == u'>') {
                    flush();
                    out.append(TToken{TToken::Placeholder, t.mid(i + 1, j - i - 1)});
                    i = j + 1;
                    continue;
                }
            }
        }
        // A "<" that starts no placeholder is ordinary text and the scan resumes right after it,
        // so "<<total>" keeps the first "<" and still reads "<total>".
        text += c;
        ++i;
    }
    flush();
}

// Renders one document: values_, the cached row tokens and the printed-line count build up during
// Render. It holds references to the data, layout and settings, which RenderDocument keeps alive
// for the call.
class TRenderer {
public:
    TRenderer(const TDocumentData& d, TDocKind kind, const TDocumentLayout& layout,
              const TRenderSettings& s)
        : d_(d), kind_(kind), layout_(layout), s_(s) {
        // Invoices and quotes are the HTML documents: values go in unpadded, and each item block
        // repeats once per line. Every other kind is laid out in character columns and is HTML
        // only when the layout uses the HTML print module.
        document_ = kind == TDocKind::Invoice || kind == TDocKind::Quote;
        html_ = document_ || layout.UseHTMLPrnModule;
        // Prices are hidden only on notifications whose layout does not ask for item prices.
        showPrices_ = kind != TDocKind::Notification || layout.ShowPricesForItems;
        width_ = layout.CharsCount;
        // The payment text breaks its lines with "<br>" only on invoices; quotes, though HTML, get
        // "\n".
        br_ = kind == TDocKind::Invoice ? QStringLiteral("<br>") : QStringLiteral("\n");
        const TTaxSettings& tx = s.taxes;
        taxOn_ = {tx.CalcTax, tx.CalcTax2, tx.CalcTax3, tx.CalcTax4};
        taxName_ = {tx.TaxName, tx.TaxName2, tx.TaxName3, tx.TaxName4};
    }

    TRenderedDocument Render(const QString& templateText);

private:
    QChar Dec() const { return s_.currency.DecimalSeparator; }
    QString Money(double v) const { return FormatMoney(s_.currency.Round(v), s_.currency); }
    QString Plain(double v) const { return FormatAmount(s_.currency.Round(v), s_.currency); }
    // Converts at SecondCurrencyRate and rounds with the first currency's rounding. With
    // CurrencyAlign 1 the second sign leads the figure, otherwise it trails.
    QString Money2(double v) const {
        const QString n =
            FormatAmount(s_.currency.Round(v * s_.currency.SecondCurrencyRate), s_.currency);
        return s_.currency.CurrencyAlign == 1 ? s_.currency.SecondSign() + n
                                              : n + s_.currency.SecondSign();
    }
    // Tax and tips rates use TaxRateFormat with the currency's separators, followed by "%".
    QString Rate(double r) const {
        return FormatNumber(r, s_.currency.TaxRateFormat, Dec(), s_.currency.ThousandSeparator) +
               u'%';
    }
    QString Qty(double q) const { return FormatQty(q, s_.invQtyFormat, Dec()); }
    // An invalid time, such as an order not closed yet, gives an empty value.
    QString Date(const QDateTime& t) const {
        return t.isValid() ? QLocale::system().toString(t.date(), s_.dateFormat) : QString();
    }
    QString Time(const QDateTime& t) const {
        return t.isValid() ? QLocale::system().toString(t.time(), s_.timeFormat) : QString();
    }

    // A value as it goes into the document: cleaned for text, escaped for HTML.
    QString V(const QString& raw) const { return html_ ? HtmlValue(raw) : CleanValue(raw); }
    // A value padded to a column (figures never cut); blanks become &nbsp; in HTML.
    QString Pad(const QString& raw, int width, bool left, bool figure = false) const {
        // The value is cleaned before padding so the width counts printed characters. Escaping
        // comes last, so an "&" that becomes "&amp;" does not shift a column.
        const QString c = CleanValue(raw);
        const QString p = figure ? PadFigure(c, width, left) : PadText(c, width, left);
        return html_ ? HtmlValue(p, true) : p;
    }
    // A bill figure right-aligned in a width; a document's as it is.
    QString BillFigure(const QString& raw, int width) const {
        // On bills the width leaves room for the label printed to the figure's left on the same
        // line, as computed by the callers in TotalsValues.
        return document_ ? V(raw) : Pad(raw, width, false, true);
    }
    // Wrapped to the paper on bills and slips, as stored on documents.
    QString Wrapped(const QString& raw, bool lineEnd) const {
        // On bills the value is wrapped at width_ and, with lineEnd, closed by "\n", so for
        // example an address takes lines of its own.
        if (document_) return V(raw);
        const QString w = WrapLines(CleanValue(raw, true), width_);
        return (html_ ? HtmlValue(w) : w) + (lineEnd ? QStringLiteral("\n") : QString());
    }

    // Keys are lower case; Lookup lowers a placeholder's name before looking, so "<TOTAL>" finds
    // "total".
    void Set(const char* name, const QString& value) { values_.insert(QLatin1String(name), value); }
    void PropertyValues();
    void OrderValues();
    void TotalsValues();
    QString PaymentText() const;
    QString TaxLabels(const TDocLine& l) const;
    void ComputeWidths(const QList<TDocLine>& lines);
    QString Cell(const QString& padded, const char* cls) const;
    QString BillLines(const QList<TDocLine>& lines, const QString* rowTemplate, bool table);
    QString ItemRow(const TDocLine& l, const QString& rowTemplate, int number);
    QString ItemValue(const QString& name, const TDocLine& l, int number, bool* found) const;
    QString DocumentRows(const QString& rowTemplate);
    QString Lookup(const QString& name, const QHash<QString, QString>& values, bool* found) const;
    QString RemoveLines(QString text);

    const TDocumentData& d_;
    TDocKind kind_;
    const TDocumentLayout& layout_;
    const TRenderSettings& s_;
    bool document_ = false;
    bool html_ = false;
    bool showPrices_ = true;
    int width_ = 38;
    QString br_;
    // Taxes 1..4 at 0..3: whether each is calculated, and its name.
    std::array<bool, 4> taxOn_{};
    std::array<QString, 4> taxName_;
    // Widths in characters of the bill's item columns: P_ line total, Q_ unit price, R_ quantity,
    // T_ tax labels. Zero leaves the column out. ComputeWidths sets them.
    int P_ = 0, Q_ = 0, R_ = 0, T_ = 0;
    // Item lines written so far on a bill, counted across categories; it also serves as each
    // line's "<itemno>".
    int linesPrinted_ = 0;
    QHash<QString, QString> values_;
    // The row template last split, with its tokens, so that ItemRow tokenizes a template once
    // rather than once per line.
    QString rowText_;
    QList<TToken> rowTokens_;
};

// Values of the business, the worker printing and the tax names; date and time are those of
// d_.now.
void TRenderer::PropertyValues() {
    Set("propertyname", V(d_.propertyName));
    Set("propertyaddress", V(d_.propertyAddress));
    Set("propertystate", V(d_.propertyState));
    Set("propertyzip", V(d_.propertyZip));
    Set("propertycity", V(d_.propertyCity));
    Set("propertycountry", V(d_.propertyCountry));
    Set("propertyphone", V(d_.propertyPhone));
    Set("propertyfax", V(d_.propertyFax));
    Set("date", V(Date(d_.now)));
    Set("time", V(Time(d_.now)));
    Set("server", V(d_.worker.login));
    Set("workerfirstname", V(d_.worker.fname));
    Set("workerlastname", V(d_.worker.lname));
    Set("taxname", V(s_.taxes.TaxName));
    Set("taxname2", V(s_.taxes.TaxName2));
    Set("taxname3", V(s_.taxes.TaxName3));
    Set("taxname4", V(s_.taxes.TaxName4));
    Set("tipsname", V(s_.taxes.TipsName));
}

void TRenderer::OrderValues() {
    Set("tableno", V(d_.tableNo));
    Set("couverts", V(d_.couverts));
    Set("address", V(d_.address));
    // Client-type and order numbers each use their own number format; without a client type number
    // the value is empty.
    Set("clienttypeno", d_.clientTypeNo
                            ? V(FormatNumber(*d_.clientTypeNo, s_.clientTypeOrderNoFormat))
                            : QString());
    Set("orderno", V(FormatNumber(d_.orderNo, s_.orderNoFormat)));
    Set("chitno", V(d_.chit));
    // Without a waitress or a client the fields read from an empty record, so their placeholders
    // get empty values; waitressno is emptied explicitly rather than showing the empty record's
    // id.
    const TDocWorker w = d_.waitress.value_or(TDocWorker{});
    Set("waitressno", d_.waitress ? V(QString::number(w.id)) : QString());
    Set("waitressfirstname", V(w.fname));
    Set("waitresslastname", V(w.lname));
    Set("waitresslogin", V(w.login));
    const TDocClient c = d_.client.value_or(TDocClient{});
    const bool hasClient = d_.client.has_value();
    Set("clientfirstname", V(c.fname));
    Set("clientlastname", V(c.lname));
    Set("clientphone", V(c.phone));
    Set("clientfax", V(c.fax));
    Set("clientmobile", V(c.mobile));
    Set("clientemail", V(c.email));
    // Guarded because Wrapped appends "\n" on bills even to empty text; an absent client therefore
    // adds no blank lines.
    Set("clientstreet1", hasClient ? Wrapped(c.street1, true) : QString());
    Set("clientstreet2", hasClient ? Wrapped(c.street2, true) : QString());
    Set("clientnote", hasClient ? Wrapped(c.notes, true) : QString());
    Set("clientcity", V(c.city));
    Set("clientzip", V(c.zip));
    Set("clientjobtitle", V(c.jobTitle));
    Set("clientcompany", V(c.company));
    Set("clientcode", V(c.code));
    Set("clientbarcode", V(c.barcode));
    Set("clientvatid", V(c.vatId));
    Set("clientbirthdate", c.birthDate.isValid()
                               ? V(QLocale::system().toString(c.birthDate, s_.dateFormat))
                               : QString());
    Set("clientaccountbalance", c.accountBalance ? V(Money(*c.accountBalance)) : QString());
    Set("clientaccountlimit", c.accountLimit ? V(Money(*c.accountLimit)) : QString());
    // Set only when both balance and limit exist: a limit of 500 and a balance of 120 give 380.
    if (c.accountBalance && c.accountLimit)
        Set("clientauthorizedamount", V(Money(*c.accountLimit - *c.accountBalance)));
    Set("ordertypename", V(d_.orderTypeName));
    Set("ordertagname", V(d_.orderTagName));
    Set("clienttypename", V(d_.clientTypeName));
    Set("clienttypecode", V(d_.clientTypeCode));
    Set("orderdate", V(Date(d_.startTime)));
    Set("ordertime", V(Time(d_.startTime)));
    Set("orderyear",
        d_.startTime.isValid() ? QString::number(d_.startTime.date().year()) : QString());
    Set("orderdateclosed", V(Date(d_.closeTime)));
    Set("ordertimeclosed", V(Time(d_.closeTime)));
    // Loyalty placeholders stay empty unless the points program is on.
    const bool points = s_.useLoyaltyPoints;
    Set("orderloyaltypoints", points ? QString::number(d_.totals.Points) : QString());
    Set("totalloyaltypoints",
        points && d_.clientPoints ? QString::number(*d_.clientPoints) : QString());
    // Adds this order's points to the client's only when the order's status is 0. With 100 held
    // and 15 earned, that gives 115; otherwise it gives 100.
    Set("totalwithorderloyaltypoints",
        points && d_.clientPoints
            ? QString::number(*d_.clientPoints + (d_.status == 0 ? d_.totals.Points : 0))
            : QString());
}

void TRenderer::TotalsValues() {
    const TOrderTotals& t = d_.totals;
    const TTaxSettings& tx = s_.taxes;
    double items = 0;
    // Sums quantities, so 2 coffees and 0.5 of cheese give 2.5; modifiers are not counted.
    for (const TDocLine& l : d_.lines) items += l.qty;
    Set("itemscount", V(Qty(items)));
    // On bills, figures are right-aligned in what their label leaves of the line: subtotal and net
    // leave 10 characters, total 6.
    Set("subtotal", BillFigure(Money(t.SubTotal), width_ - 10));
    Set("psubtotal", V(Money(std::fabs(t.SubTotal))));
    Set("totalnet", BillFigure(Money(t.Net), width_ - 10));
    // The discount rate is a fraction, so 0.1 gives Plain(10) followed by "%".
    const QString discRate = Plain(t.DiscountRate * 100) + u'%';
    const QString discountWord = LookupMessage(217, QStringLiteral("Discount"));
    // At width 38, the word "Discount" (8) and a 6-character rate leave 38 − 8 − 6 − 2 = 22
    // characters for the amount.
    Set("disctotal",
        BillFigure(Money(t.Discount), width_ - discountWord.size() - discRate.size() - 2));
    Set("pdisctotal", V(Money(std::fabs(t.Discount))));
    // A surcharge is a negative discount shown as positive, so Discount −5 gives surchargetotal 5.
    // Bills get it only in that case; documents always get it.
    if (document_ || t.Discount < 0) Set("surchargetotal", V(Money(-t.Discount)));
    // DiscountType 1 prints no rate.
    Set("discrate", t.DiscountType == 1 ? QString() : V(discRate));
    Set("discname", V(d_.discName));
    Set("partscount", V(QString::number(d_.partsCount)));

    const double rates[4] = {tx.TaxRate, tx.TaxRate2, tx.TaxRate3, tx.TaxRate4};
    // Tax 1's values are always set. Taxes 2..4 are set only when calculated, so otherwise their
    // placeholders stay unfound.
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && !taxOn_[i]) continue;
        // Key suffix: none for tax 1 and "2".."4" for the others, giving "taxrate", "taxrate2" and
        // so on.
        const QString n = i == 0 ? QString() : QString::number(i + 1);
        const QString rate = Rate(rates[i]);
        values_.insert(QStringLiteral("taxrate") + n, V(rate));
        values_.insert(QStringLiteral("taxtotal") + n,
                       BillFigure(Money(t.Tax[i]), width_ - taxName_[i].size() - rate.size() - 2));
        values_.insert(QStringLiteral("taxabletotal") + n, V(Money(t.Taxable[i])));
        values_.insert(QStringLiteral("nettaxabletotal") + n, V(Money(t.NetTaxable[i])));
    }
    Set("taxestotal", V(Money(t.TaxesTotal)));
    Set("ptaxestotal", V(Money(std::fabs(t.TaxesTotal))));
    const QString tipsRate = Rate(tx.TipsRate);
    Set("tipstotal", BillFigure(Money(t.Tips), width_ - tx.TipsName.size() - tipsRate.size() - 2));
    Set("tipsrate", V(tipsRate));
    Set("total", BillFigure(Money(t.Total), width_ - 6));
    Set("ptotal", V(Money(std::fabs(t.Total))));
    // Integer and fraction parts split the plain total at the decimal separator, for templates
    // that print them in separate places.
    const QString plainTotal = Plain(t.Total);
    Set("totali", V(IntegerPart(plainTotal, Dec())));
    Set("totalf", V(FractionPart(plainTotal, Dec())));
    Set("total2", V(Money2(t.Total)));
    // The amount in words, in English (given the currency's country id) and in Spanish, wrapped on
    // bills without a trailing line end.
    Set("totalen", Wrapped(AmountInWordsEn(t.Total, s_.currency.CountryId), false));
    Set("totales", Wrapped(AmountInWordsEs(t.Total), false));
}

// One line per payment, with the label on the left and the amount on the right within width_.
// Example: at width 38, a paid amount of 6 characters pads the label to 31, then one blank and the
// amount fill the line to 38.
QString TRenderer::PaymentText() const {
    QString out;
    for (const TDocPayment& p : d_.payments) {
        const QString paid = Money(p.paid);
        const QString label = LookupMessage(767, QStringLiteral("Payment")) + QStringLiteral(": ") +
                              CleanValue(p.name);
        out += Pad(label, width_ - paid.size() - 1, true) +
               (html_ ? QStringLiteral("&nbsp;") : QStringLiteral(" ")) + V(paid) + br_;
        // Media type 0 adds the "C" authCode, "T" transId and mediaNumber lines, but only when
        // credit cards are processed; media type 1 adds a change line.
        if (p.mediaType == 0 && s_.processCreditCards) {
            out += Pad(QStringLiteral("C ") + p.authCode, width_, true) + br_;
            out += Pad(QStringLiteral("T ") + p.transId, width_, true) + br_;
            out += Pad(p.mediaNumber, width_, true) + br_;
        }
        if (p.mediaType == 1) {
            const QString change = Money(p.change);
            // The change line has no separating blank, so its label takes width_ minus the amount.
            out += Pad(LookupMessage(544, QStringLiteral("Change")), width_ - change.size(), true) +
                   V(change) + br_;
        }
    }
    return out;
}

// Names of the taxes that are both calculated and applied to the line, joined by commas: taxes
// named A and B give "A,B"; none gives empty.
QString TRenderer::TaxLabels(const TDocLine& l) const {
    QStringList out;
    for (int i = 0; i < 4; ++i)
        if (taxOn_[i] && l.applyTax[i]) out << taxName_[i];
    return out.join(u',');
}

// Widths start at minimums (total 11, price 7, quantity 2) and grow to the widest value on any
// line, plus one blank as a separator. A widest total of 14 characters gives P_ 15; totals all
// shorter than 11 give 12.
void TRenderer::ComputeWidths(const QList<TDocLine>& lines) {
    if (showPrices_) {
        int total = 11, price = 7, qty = 2, tax = 0;
        for (const TDocLine& l : lines) {
            total = std::max<int>(total, Money(l.qty * l.price).size());
            price = std::max<int>(price, Money(l.price).size());
            qty = std::max<int>(qty, Qty(l.qty).size());
            if (layout_.ShowTaxName) tax = std::max<int>(tax, TaxLabels(l).size());
        }
        P_ = total + 1;
        Q_ = price + 1;
        R_ = layout_.ShowQuantity ? qty + 1 : 0;
        T_ = tax;
    } else {
        P_ = Q_ = T_ = 0;
        R_ = layout_.ShowQuantity ? 2 : 0;
    }
    // With ShowPrice off, the unit-price column goes even when prices are shown; the total column
    // stays.
    if (!layout_.ShowPrice) Q_ = 0;
}

// In HTML each cell is wrapped in a span whose class names its column; text output is the padded
// cell as it is.
QString TRenderer::Cell(const QString& padded, const char* cls) const {
    if (!html_) return padded;
    return QStringLiteral("<span class=\"%1\">%2</span>").arg(QLatin1String(cls), padded);
}

// One item placeholder's value for a line; found is false for a name that is none.
QString TRenderer::ItemValue(const QString& name, const TDocLine& l, int number,
                             bool* found) const {
    *found = true;
    // Bills pad item values to their columns; documents insert them unpadded and escaped.
    const int n = layout_.MaxItemNameLen;
    if (name == u"itemname") return document_ ? V(l.name) : Cell(Pad(l.name, n, true), "itemname");
    if (name == u"itemqty")
        return document_ ? V(Qty(l.qty)) : Cell(Pad(Qty(l.qty), R_, false, true), "itemqty");
    if (name == u"itemprice") {
        if (document_) return V(Money(l.price));
        // A hidden column (width 0) gives an empty value, which removes a lower-case placeholder
        // but leaves one spelled otherwise.
        return Q_ > 0 ? Cell(Pad(Money(l.price), Q_, false, true), "itemprice") : QString();
    }
    if (name == u"itemtotal") {
        if (document_) return V(Money(l.qty * l.price));
        return P_ > 0 ? Cell(Pad(Money(l.qty * l.price), P_, false, true), "itemtotal") : QString();
    }
    // The number passed in: the running printed-line count on bills, and the position counted from
    // 1 on documents.
    if (name == u"itemno") return QString::number(number);
    if (name == u"itemaltname") return V(l.altName);
    if (name == u"itempricei") return V(IntegerPart(Plain(l.price), Dec()));
    if (name == u"itempricef") return V(FractionPart(Plain(l.price), Dec()));
    if (name == u"itemtotali") return V(IntegerPart(Plain(l.qty * l.price), Dec()));
    if (name == u"itemtotalf") return V(FractionPart(Plain(l.qty * l.price), Dec()));
    if (name == u"itemprice2") return V(Money2(l.price));
    if (name == u"itemtotal2") return V(Money2(l.qty * l.price));
    if (name == u"itemnote") return V(l.note);
    if (name == u"itemnotes") return V(l.notes);
    if (name == u"itemrecipe") return V(l.recipe);
    // Always empty yet found, so a lower-case "<itemtaxlabels>" vanishes from rows.
    if (name == u"itemtaxlabels") return QString();
    // "itemcfield1".."itemcfield9" read cfield[0..8]; "itemcfield0" and longer names are not item
    // values.
    if (name.startsWith(QLatin1String("itemcfield")) && name.size() == 11) {
        const int f = name.back().digitValue();
        if (f >= 1 && f <= 9) return V(l.cfield[f - 1]);
    }
    *found = false;
    return QString();
}

QString TRenderer::ItemRow(const TDocLine& l, const QString& rowTemplate, int number) {
    // The row template is split once per document.
    if (rowTemplate != rowText_) {
        rowText_ = rowTemplate;
        rowTokens_.clear();
        // Row templates are split without Lines marks or script tracking, so a "--" inside a row
        // stays text.
        Tokenize(rowTemplate, false, rowTokens_);
    }
    QString out;
    for (const TToken& t : rowTokens_) {
        if (t.kind != TToken::Placeholder) {
            out += t.text;
            continue;
        }
        // As with every placeholder: an empty value removes only the lower-case spelling. A
        // placeholder that is not an item's is the document's own ("<couverts>", "<total>").
        const QString lower = t.text.toLower();
        bool found = false;
        QString v = ItemValue(lower, l, number, &found);
        if (!found)
            v = Lookup(t.text, values_, &found);
        else if (v.isEmpty() && t.text != lower)
            found = false;
        // Example: on a line without a note, "<ItemNote>" comes out as written while "<itemnote>"
        // disappears.
        if (found)
            out += v;
        else
            out += u'<' + t.text + u'>';
    }
    return out;
}

// Builds the bill's item section: lines grouped into runs of equal itemCatId, each run headed by a
// category line when categories are shown. Runs follow the order given, which is why Render sorts
// by category first; unsorted, a category split by another gets two headers.
QString TRenderer::BillLines(const QList<TDocLine>& lines, const QString* rowTemplate, bool table) {
    const auto row = [&](const QString& cells) {
        return table ? QStringLiteral("<tr>") + cells + QStringLiteral("</tr>\n") : cells + u'\n';
    };
    const auto td = [&](const QString& cell) {
        return table ? QStringLiteral("<td>") + cell + QStringLiteral("</td>") : cell;
    };
    // Category headers and modifiers span the name, quantity, price and total columns only; the
    // tax column is not subtracted here.
    const int nameWidth = width_ - R_ - Q_ - P_;
    QString out;
    // A category's lines are collected apart because its header, printed before them, needs the
    // amount and count summed over all of them.
    QString catText;
    // -1 means no category yet, so the first line opens one without closing anything.
    int currentCat = -1;
    double catAmount = 0, catCount = 0;
    QString catName;
    const auto endCategory = [&] {
        if (layout_.ShowCategories) {
            QString header = Pad(catName, nameWidth, true) + Pad(Qty(catCount), R_, false, true);
            if (showPrices_) {
                if (layout_.ShowPrice) header += Pad(QString(), Q_, true);
                header += Pad(Money(catAmount), P_, false, true);
            }
            out += header + u'\n';
        }
        if (layout_.ShowMenuItems) out += catText;
    };
    for (const TDocLine& l : lines) {
        if (l.itemCatId != currentCat) {
            if (currentCat != -1) endCategory();
            currentCat = l.itemCatId;
            catName = l.catName;
            catAmount = 0;
            catCount = 0;
            catText.clear();
        }
        catAmount += l.qty * l.price;
        // With CalcQtyForCats, quantities are summed (2 + 0.5 = 2.5); otherwise each line counts
        // 1.
        catCount += layout_.CalcQtyForCats ? l.qty : 1;
        // Without menu items only the headers print, and lines are neither counted nor numbered.
        if (!layout_.ShowMenuItems) continue;
        ++linesPrinted_;
        int n = 0;
        if (rowTemplate) {
            // n is the name width that decides below which part of a long name wraps.
            n = layout_.MaxItemNameLen;
            catText += ItemRow(l, *rowTemplate, linesPrinted_) + u'\n';
        } else {
            n = width_ - R_ - Q_ - T_ - P_;
            QString cells = td(Cell(Pad(l.name, n, true), "itemname")) +
                            td(Cell(Pad(Qty(l.qty), R_, false, true), "itemqty"));
            if (showPrices_) {
                if (layout_.ShowPrice)
                    cells += td(Cell(Pad(Money(l.price), Q_, false, true), "itemprice"));
                cells += td(Cell(Pad(Money(l.qty * l.price), P_, false, true), "itemtotal"));
            }
            if (layout_.ShowTaxName)
                cells += td(Pad(QStringLiteral(" ") + TaxLabels(l), T_ + 1, true));
            catText += row(cells);
        }
        const QString name = CleanValue(l.name);
        // The part past n characters goes on its own line: with n 20, a 26-character name puts its
        // last 6 characters below.
        if (layout_.WrapItemNames && name.size() > n) catText += V(name.mid(n)) + u'\n';
        if (layout_.ShowAltName && !l.altName.isEmpty())
            catText += row(td(Pad(l.altName, width_, true)));
        if (layout_.ShowNote && !l.note.isEmpty()) catText += Wrapped(l.note, true);
        for (const TDocModifier& m : l.modifiers) {
            // Modifiers priced 0 or less print only with ShowFreeModifiers; the others are
            // indented three blanks under their item.
            if (m.price <= 0 && !layout_.ShowFreeModifiers) continue;
            QString cells = td(Pad(QStringLiteral("   ") + m.name, nameWidth, true)) +
                            td(Pad(QString::number(m.count), R_, false, true));
            if (showPrices_) {
                if (layout_.ShowPrice) cells += td(Pad(Money(m.price), Q_, false, true));
                cells += td(Pad(Money(m.price * m.count), P_, false, true));
            }
            catText += row(cells);
        }
        if (layout_.ShowTimeAdded && l.addTime.isValid())
            catText += Wrapped(Date(l.addTime) + u' ' + Time(l.addTime), true);
        if (l.serialized && !l.serialN.isEmpty())
            catText += Pad(LookupMessage(583, QStringLiteral("Serial #:")) + u' ' + l.serialN,
                           width_, true) +
                       u'\n';
        // Refund reasons appear only on bills.
        if (kind_ == TDocKind::Bill && !l.refundReason.isEmpty())
            catText += Wrapped(l.refundReason, true);
        if (layout_.ShowNotesForItems && !l.notes.isEmpty()) catText += Wrapped(l.notes, true);
    }
    // Closes the last category; with no lines nothing is written.
    if (currentCat != -1) endCategory();
    return out;
}

// Each line goes through the block's row template, numbered from 1, followed by one fixed
// four-cell row per modifier (name, count, price, amount). Unlike on bills, free modifiers are not
// skipped here.
QString TRenderer::DocumentRows(const QString& rowTemplate) {
    QString out;
    int number = 0;
    for (const TDocLine& l : d_.lines) {
        out += ItemRow(l, rowTemplate, ++number);
        for (const TDocModifier& m : l.modifiers)
            out += QStringLiteral("<tr><td>") + V(m.name) + QStringLiteral("</td><td>") +
                   V(Qty(m.count)) + QStringLiteral("</td><td>") + V(Money(m.price)) +
                   QStringLiteral("</td><td>") + V(Money(m.price * m.count)) +
                   QStringLiteral("</td></tr>");
    }
    return out;
}

QString TRenderer::Lookup(const QString& name, const QHash<QString, QString>& values,
                          bool* found) const {
    const QString lower = name.toLower();
    *found = true;
    // "totalnet%" followed by a number gives that percentage of the net total: with Net 200,
    // "<totalnet%12.5>" gives 25 as a plain amount. A suffix that is not a number falls through to
    // the table.
    if (lower.startsWith(QLatin1String("totalnet%"))) {
        bool ok = false;
        const double x = lower.mid(9).toDouble(&ok);
        if (ok) return V(Plain(d_.totals.Net * x / 100));
    }
    const auto it = values.constFind(lower);
    if (it != values.constEnd()) {
        // An empty value removes only the placeholder spelled in lower case.
        if (!it->isEmpty() || name == lower) return *it;
    }
    *found = false;
    return QString();
}

QString TRenderer::RemoveLines(QString text) {
    // Each RemoveTemplateLine call removes one line holding the placeholder; it repeats until the
    // text stops changing.
    const auto removeAll = [&text](const char* placeholder, bool keepLiteral, TRenderer* self) {
        const QString p = QLatin1String(placeholder);
        for (;;) {
            const QString next = RemoveTemplateLine(text, p);
            if (next == text) break;
            text = next;
        }
        // A placeholder whose line could not go (first or last line) stays as it is written.
        if (keepLiteral && text.contains(p)) self->values_.remove(p.mid(1, p.size() - 2));
    };
    // Documents keep all their lines; empty values there simply print nothing.
    if (document_) return text;
    const TOrderTotals& t = d_.totals;
    // With no discount, the amount, name and surcharge lines go; a positive discount drops only
    // the surcharge line.
    if (t.Discount == 0) {
        for (const char* p : {"<disctotal>", "<discname>", "<surchargetotal>"})
            removeAll(p, true, this);
    } else if (t.Discount > 0) {
        removeAll("<surchargetotal>", true, this);
    }
    if (d_.discName.isEmpty()) removeAll("<discname>", true, this);
    // A single part prints no part count.
    if (d_.partsCount <= 1) removeAll("<partscount>", true, this);
    static const char* const kTax[3] = {"<taxtotal2>", "<taxtotal3>", "<taxtotal4>"};
    // The lines of uncalculated taxes 2..4 go; there is no value to drop, since TotalsValues never
    // set one.
    for (int i = 0; i < 3; ++i)
        if (!taxOn_[i + 1]) removeAll(kTax[i], false, this);
    return text;
}

TRenderedDocument TRenderer::Render(const QString& templateText) {
    TRenderedDocument result;
    result.html = html_;
    QString text = NormalizeLineEnds(templateText);
    // Example: "{$total}" becomes "<total>"; a "{$" with no later "}", and all that follows it,
    // stay unchanged.
    if (document_) {
        // Placeholders may be written "{$name}".
        QString rewritten;
        qsizetype i = 0;
        for (;;) {
            const qsizetype at = text.indexOf(QLatin1String("{$"), i);
            if (at < 0) break;
            const qsizetype close = text.indexOf(u'}', at + 2);
            if (close < 0) break;
            rewritten += text.mid(i, at - i) + u'<' + text.mid(at + 2, close - at - 2) + u'>';
            i = close + 1;
        }
        text = rewritten + text.mid(i);
    }

    // Values come first: line removal below deletes values, and item rows read document values
    // such as "<total>".
    PropertyValues();
    OrderValues();
    TotalsValues();

    const QString payment = PaymentText();
    // A bill without payments loses its whole "<payment>" line; a document gets an empty value
    // instead.
    if (!payment.isEmpty())
        Set("payment", payment);
    else if (document_)
        Set("payment", QString());
    else
        text = RemoveTemplateLine(text, QStringLiteral("<payment>"));
    text = RemoveLines(text);

    // The lines, by category first when categories are shown.
    QList<TDocLine> lines = d_.lines;
    // The sort is stable, so lines keep their order within a category.
    if (!document_ && layout_.ShowCategories)
        std::stable_sort(lines.begin(), lines.end(), [](const TDocLine& a, const TDocLine& b) {
            return a.itemCatId < b.itemCatId;
        });
    ComputeWidths(lines);
    // Item lines become table rows only in HTML templates that contain a table.
    const bool table = html_ && text.contains(QLatin1String("<table"), Qt::CaseInsensitive);

    // Script markers are looked for in the template's own text only.
    TMarks marks;
    // The "<%" pair wins over "{%", and both halves of a pair must appear. Markers are checked
    // after line removal, on the template before any values are put in.
    if (text.contains(QLatin1String("<%")) && text.contains(QLatin1String("%>"))) {
        marks.open = QStringLiteral("<%");
        marks.close = QStringLiteral("%>");
    } else if (text.contains(QLatin1String("{%")) && text.contains(QLatin1String("%}"))) {
        marks.open = QStringLiteral("{%");
        marks.close = QStringLiteral("%}");
    }

    // The template's pieces: the item blocks become Lines tokens holding their row template.
    QList<TToken> tokens;
    QList<QString> rowTemplates;  // one per Lines token made from a block
    const QString open = QStringLiteral("<items>"), close = QStringLiteral("</items>");
    // Documents enter block mode on "<items>" alone; bills need "</items>". A bill with "</items>"
    // but no "<items>" gets no item lines, since "--" is then not read as a mark.
    const bool blocks = text.contains(close) || (document_ && text.contains(open));
    if (blocks) {
        qsizetype i = 0;
        for (;;) {
            const qsizetype at = text.indexOf(open, i);
            if (at < 0) break;
            const qsizetype end = text.indexOf(close, at);
            // The shared marks carry the code state across these separate calls.
            Tokenize(text.mid(i, at - i), false, tokens, &marks);
            QString row;
            if (end >= 0) {
                row = text.mid(at + open.size(), end - at - open.size());
                i = end + close.size();
            } else {
                row = QStringLiteral(
                    "<tr><td><itemname></td><td><itemqty></td><td><itemprice></td><td><itemtotal>"
                    "</td></tr>");
                i = at + open.size();
            }
            tokens.append(TToken{TToken::Lines, row});
            if (!document_) break;  // a bill has one block
        }
        Tokenize(text.mid(i), false, tokens, &marks);
    } else {
        // Without blocks, bills read "--" outside script code as the place of the lines; documents
        // then have no lines.
        Tokenize(text, !document_, tokens, &marks);
    }

    // The line text, made once and put at every mark.
    QString lineText;
    bool lineTextMade = false;
    // A bill's lines are built once, at the first Lines token, and the same text goes at each
    // later mark; documents build rows anew for each block.
    const auto linesFor = [&](const TToken& t) -> QString {
        if (document_) return DocumentRows(t.text);
        if (!lineTextMade) {
            lineTextMade = true;
            const QString row = NormalizeLineEnds(t.text);
            // Only block mode passes a row template; "--" tokens carry no text, so BillLines falls
            // back to its built-in columns.
            const bool hasRow = blocks;
            lineText = BillLines(lines, hasRow ? &row : nullptr, table);
            // Plain-text bills close the item section with a rule of width_ dashes.
            if (!table) lineText += QString(std::max(0, width_), u'-');
        }
        return lineText;
    };

    QList<TSeg> segs;
    for (const TToken& t : tokens) {
        switch (t.kind) {
            case TToken::Text:
                segs.append(TSeg{false, t.text});
                break;
            case TToken::Lines:
                segs.append(TSeg{true, linesFor(t)});
                break;
            case TToken::Placeholder: {
                bool found = false;
                const QString v = Lookup(t.text, values_, &found);
                // Unfound placeholders go back into the template text exactly as they stood.
                if (found)
                    segs.append(TSeg{true, v});
                else
                    segs.append(TSeg{false, u'<' + t.text + u'>'});
                break;
            }
        }
    }
    // Documents report every line as printed; bills report the count BillLines reached.
    if (document_) linesPrinted_ = d_.lines.size();
    result.linesPrinted = linesPrinted_;

    const QString openMark = marks.open, closeMark = marks.close;
    // With no script markers, the document is simply the segments joined.
    if (openMark.isEmpty()) {
        for (const TSeg& s : segs) result.text += s.text;
        return result;
    }

    QList<TScriptPiece> pieces;
    bool inCode = false;
    // Values become Literal outside code and CodeValue inside it. Only template text is split at
    // markers, and the code state carries from one text stretch to the next, so placeholders may
    // sit between "<%" and "%>".
    for (const TSeg& s : segs) {
        if (s.value) {
            pieces.append(inCode ? TScriptPiece{TScriptPiece::CodeValue, s.text}
                                 : TScriptPiece{TScriptPiece::Literal, s.text});
            continue;
        }
        qsizetype i = 0;
        while (i <= s.text.size()) {
            const QString& mark = inCode ? closeMark : openMark;
            const qsizetype at = s.text.indexOf(mark, i);
            const QString part = s.text.mid(i, at < 0 ? -1 : at - i);
            if (!part.isEmpty())
                pieces.append(
                    TScriptPiece{inCode ? TScriptPiece::Code : TScriptPiece::Literal, part});
            if (at < 0) break;
            inCode = !inCode;
            i = at + mark.size();
        }
    }
    // Every value goes to the script by name, sorted by key so that their order does not depend on
    // hash order.
    QList<QPair<QString, QString>> named;
    for (auto it = values_.constBegin(); it != values_.constEnd(); ++it)
        named.append({it.key(), it.value()});
    std::sort(named.begin(), named.end());
    const TScriptResult run = RunTemplateScript(pieces, named, s_.scriptLimits);
    result.scriptRan = true;
    // A failed script leaves the text empty and reports the error; scriptRan tells the caller that
    // a script ran either way.
    if (!run.ok) {
        result.scriptError = run.error;
        return result;
    }
    result.text = run.output;
    return result;
}

}  // namespace

// Each call uses a new renderer, so no values or counts carry over from one document to the next.
TRenderedDocument RenderDocument(const QString& templateText, const TDocumentData& data,
                                 TDocKind kind, const TDocumentLayout& layout,
                                 const TRenderSettings& settings) {
    return TRenderer(data, kind, layout, settings).Render(templateText);
}
