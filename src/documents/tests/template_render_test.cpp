// The renderer on plain records: placeholders, columns, the item block, HTML, payments, values
// that try to pass for template text, amounts in words and the script sandbox.

#include <gtest/gtest.h>

#include <functional>

#include "documents/amount_in_words.h"
#include "documents/document_text.h"
#include "documents/template_renderer.h"

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Each call takes the next menuItemId from a static counter, so ids keep rising across every test
// in the binary; category defaults to 1, "Drinks".
TDocLine Line(const QString& name, double qty, double price, int cat = 1,
              const QString& catName = QStringLiteral("Drinks")) {
    TDocLine l;
    static int id = 0;
    l.menuItemId = ++id;
    l.name = name;
    l.qty = qty;
    l.price = price;
    l.itemCatId = cat;
    l.catName = catName;
    return l;
}

// Cola 2 × 1.50 = 3.00 plus Bun 1 × 2.25 = 2.25 gives the 5.25 stored in SubTotal, Net and Total.
TDocumentData Order() {
    TDocumentData d;
    d.propertyName = QStringLiteral("Corner Shop");
    d.propertyCity = QStringLiteral("Springfield");
    d.worker.login = QStringLiteral("ann");
    d.now = QDateTime(QDate(2026, 3, 2), QTime(12, 30, 5));
    d.orderId = 7;
    d.orderNo = 42;
    d.tableNo = QStringLiteral("T4");
    d.couverts = QStringLiteral("2");
    d.lines = {Line(QStringLiteral("Cola"), 2, 1.5),
               Line(QStringLiteral("Bun"), 1, 2.25, 2, QStringLiteral("Bakery"))};
    d.totals.SubTotal = 5.25;
    d.totals.Net = 5.25;
    d.totals.Total = 5.25;
    return d;
}

// Fixed formats make "<date> <time>" render as "2026-03-02 12:30:05" for Order's timestamp.
TRenderSettings Settings() {
    TRenderSettings s;
    s.dateFormat = QStringLiteral("yyyy-MM-dd");
    s.timeFormat = QStringLiteral("HH:mm:ss");
    return s;
}

// Any render failure is reported with its script error, but the text is still returned so the
// caller's comparison shows what came out.
QString Render(const QString& templ, const TDocumentData& d = Order(),
               TDocKind kind = TDocKind::Bill, const TDocumentLayout& layout = {},
               const TRenderSettings& s = Settings()) {
    const TRenderedDocument r = RenderDocument(templ, d, kind, layout, s);
    EXPECT_TRUE(r.Ok()) << r.scriptError.toStdString();
    return r.text;
}

// change is optional; an empty function leaves the fresh Order and default layout untouched.
struct TCase {
    const char* name;
    QString templ;
    std::function<void(TDocumentData&, TDocumentLayout&)> change;
    QString expected;
};

}  // namespace

// One table of templates and the text they give.
TEST(TemplateRender, Placeholders) {
    // In "TotalRightAligned" the <total> value fills 32 characters, 26 blanks plus "$ 5.25", the
    // same width it gets inside an item row further down; "TotalNetPercent" takes 12.5% of Net 80,
    // giving 10.00.
    const QList<TCase> cases = {
        {"PropertyAndOrder",
         "<propertyname>|<tableno>|<orderno>|<server>|<date> <time>",
         {},
         "Corner Shop|T4|42|ann|2026-03-02 12:30:05"},
        {"UpperCaseWithValue", "<PROPERTYNAME>", {}, "Corner Shop"},
        {"EmptyValueRemovesOnlyLowerCase",
         "[<propertyfax>][<PROPERTYFAX>]",
         {},
         "[][<PROPERTYFAX>]"},
        {"UnknownStays", "<nosuchthing> <b>", {}, "<nosuchthing> <b>"},
        {"TotalNetPercent", "<totalnet%12.5>",
         [](TDocumentData& d, TDocumentLayout&) { d.totals.Net = 80; }, "10.00"},
        {"TotalRightAligned", "Total<total>", {}, "Total" + QString(26, u' ') + "$ 5.25"},
        {"NoItemsNoMarks", "Total <ptotal>", {}, "Total $ 5.25"},
        {"DiscountLinesGoWithoutDiscount", "a\nDisc <disctotal>\nb", {}, "a\nb"},
        {"DiscountOnFirstLineStays", "<disctotal>\nb", {}, "<disctotal>\nb"},
        {"PartsCountLineGoes", "a\nparts <partscount>\nb",
         [](TDocumentData& d, TDocumentLayout&) { d.partsCount = 1; }, "a\nb"},
        {"DisabledTaxLineGoes", "a\n<taxtotal2>\nb", {}, "a\nb"},
        {"NoPaymentLineGoes", "a\n<payment>\nb", {}, "a\nb"},
        {"ClientStreetWrapped", "<clientstreet1>.",
         [](TDocumentData& d, TDocumentLayout& l) {
             d.client = TDocClient{};
             d.client->street1 = QStringLiteral("12 Long Road Name");
             // At 8 characters "12 Long Road Name" breaks as "12 Long", "Road", "Name"; the "."
             // after the placeholder starts the next line.
             l.CharsCount = 8;
         },
         "12 Long\nRoad\nName\n."},
        {"ClientStreetKeepsItsIndent", "<clientstreet1>.",
         [](TDocumentData& d, TDocumentLayout& l) {
             d.client = TDocClient{};
             d.client->street1 = QStringLiteral("  Flat 2, back door");
             // At 12 characters the leading two blanks stay on the first piece "  Flat 2,"; the
             // blank at the break is dropped.
             l.CharsCount = 12;
         },
         "  Flat 2,\nback door\n."},
        {"InWords", "<totalen>|<totales>",
         [](TDocumentData& d, TDocumentLayout& l) {
             d.totals.Total = 1234.56;
             // A wide line so the amount in words is not broken across lines.
             l.CharsCount = 200;
         },
         "One thousand two hundred thirty-four, 56|Mil doscientos treinta y cuatro con 56 "
         "centavos"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDocumentData d = Order();
        TDocumentLayout layout;
        // Each case starts from its own fresh data and layout, so one case's change never leaks
        // into the next.
        if (c.change) c.change(d, layout);
        EXPECT_EQ(Render(c.templ, d, TDocKind::Bill, layout), c.expected);
    }
}

// The worked example: money texts of 6 characters, one-digit quantities, CharsCount 38:
// total column 12, price 8, quantity 3, so the name column is 15 wide.
TEST(TemplateRender, ColumnsCategoriesAndModifiers) {
    TDocumentData d = Order();
    d.lines[0].name = QStringLiteral("Sparkling water large");
    d.lines[0].modifiers = {{QStringLiteral("Ice"), 1, 0}, {QStringLiteral("Lemon"), 2, 0.5}};
    TDocumentLayout layout;
    layout.ShowPrice = true;
    const QString text = Render(QStringLiteral("--"), d, TDocKind::Bill, layout);
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 7) << text.toStdString();
    // Category header: "Drinks" padded to 17, the "1" ending the quantity column at 18 = 15 + 3,
    // an empty 8-wide price column, then $ 3.00 from Cola's 2 × 1.50 in the 12-wide total column.
    EXPECT_EQ(lines[0], "Drinks" + QString(11, u' ') + "1" + QString(8, u' ') + "      $ 3.00");
    // The name is cut to the 15-wide column; then "  2" (3), "  $ 1.50" (8) and "      $ 3.00"
    // (12) make 38.
    EXPECT_EQ(lines[1], "Sparkling water" + QStringLiteral("  2  $ 1.50      $ 3.00"));
    // Modifiers are indented three blanks; a free modifier still shows its $ 0.00 price and total.
    EXPECT_EQ(lines[2], "   Ice" + QString(11, u' ') + "1  $ 0.00      $ 0.00");
    // Lemon 2 × 0.50 = $ 1.00, using the modifier's own quantity.
    EXPECT_EQ(lines[3], "   Lemon" + QString(9, u' ') + "2  $ 0.50      $ 1.00");
    EXPECT_EQ(lines[4].left(6), "Bakery");
    EXPECT_EQ(lines[5].left(15), "Bun            ");
    // The "--" mark in the template becomes a 38-dash rule after the lines.
    EXPECT_EQ(lines[6], QString(38, u'-'));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[i].size(), 38) << i;

    // Free modifiers left out, the long name wrapped, categories off, count by quantity.
    layout.ShowFreeModifiers = false;
    // Ice costs 0, so it disappears; the wrapped remainder " large" takes the next row; with no
    // category header Lemon follows at row 2 and Bun at row 3.
    layout.WrapItemNames = true;
    layout.ShowCategories = false;
    const QStringList wrapped =
        Render(QStringLiteral("--"), d, TDocKind::Bill, layout).split(u'\n');
    EXPECT_EQ(wrapped[1], " large");
    EXPECT_TRUE(wrapped[2].startsWith("   Lemon"));
    EXPECT_EQ(wrapped[3].left(3), "Bun");
}

// Amounts are never cut by a column: a total wider than the paper still prints whole.
TEST(TemplateRender, FiguresNeverCut) {
    TDocumentData d = Order();
    // 3 × 123456789.5 = 370370368.5, whose "$ 370370368.50" is 14 characters, wider than both the
    // 12-wide total column and the 20-character paper.
    d.lines = {Line(QStringLiteral("Gold bar"), 3, 123456789.5)};
    d.totals.Total = 370370368.5;
    TDocumentLayout layout;
    layout.CharsCount = 20;
    const QString text = Render(QStringLiteral("--\nT<total>"), d, TDocKind::Bill, layout);
    EXPECT_TRUE(text.contains(QStringLiteral("$ 370370368.50"))) << text.toStdString();
    // Directly after "T" the total appears with no padding, since it is wider than its field.
    EXPECT_TRUE(text.contains(QStringLiteral("T$ 370370368.50")));
}

// Two "--" marks print the lines twice; an item block prints each line through its row; LF
// and CR LF templates give the same text.
TEST(TemplateRender, LineMarksAndItemBlock) {
    TDocumentData d = Order();
    // Only Cola stays, so each printed line list holds one item.
    d.lines.removeLast();
    TDocumentLayout layout;
    layout.ShowCategories = false;
    const QString twice = Render(QStringLiteral("A\n--\nB\n--"), d, TDocKind::Bill, layout);
    EXPECT_EQ(twice.count(QStringLiteral("Cola")), 2);
    const QString block =
        Render(QStringLiteral("Head\r\n<items>* <itemname>|<itemqty>|<itemtotal></items>\r\nEnd"),
               d, TDocKind::Bill, layout);
    // The row pads itemname to 15, itemqty to 3 and itemtotal to 12; the block is followed by the
    // 38-dash rule and CR LF comes out as LF.
    EXPECT_EQ(block, "Head\n* Cola           |  2|      $ 3.00\n" + QString(38, u'-') + "\nEnd");
    EXPECT_EQ(Render(QStringLiteral("a\r\n--\r\nTotal <total>"), d, TDocKind::Bill, layout),
              Render(QStringLiteral("a\n--\nTotal <total>"), d, TDocKind::Bill, layout));
}

// An item row may use the document's own placeholders too: they are filled with the
// document's values (the same in every row); unknown names stay as written.
TEST(TemplateRender, DocumentPlaceholdersInsideAnItemRow) {
    TDocumentData d = Order();
    TDocumentLayout layout;
    layout.ShowCategories = false;
    // "Cola" is exactly 4 characters, so the first row starts "Cola|" with no padding.
    layout.MaxItemNameLen = 4;
    const QStringList rows =
        Render(QStringLiteral("<items><itemname>|<couverts>|<TableNo>|<propertyname>|<total>|"
                              "<nosuch></items>"),
               d, TDocKind::Bill, layout)
            .split(u'\n');
    ASSERT_GE(rows.size(), 2);
    // Both rows, Cola and Bun, end with identical document values; mixed-case <TableNo> is filled
    // too.
    for (const QString& row : rows.mid(0, 2)) {
        EXPECT_TRUE(row.endsWith(QStringLiteral("|2|T4|Corner Shop|") + QString(26, u' ') +
                                 QStringLiteral("$ 5.25|<nosuch>")))
            << row.toStdString();
    }
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Cola|")));
    // An invoice item row may also use the {$name} form for a document value.
    const QString html = Render(
        QStringLiteral("<table><items><tr><td><itemname></td><td>{$orderno}</td></tr></items>"), d,
        TDocKind::Invoice);
    EXPECT_TRUE(html.contains(QStringLiteral("<td>Cola</td><td>42</td>"))) << html.toStdString();
}

// A value is never read as template text: placeholders, line marks, item blocks and script
// markers in an item name or a client's name print as they are, control bytes are dropped on
// text bills, and HTML documents escape it.
TEST(TemplateRender, ValuesCannotActAsTemplateText) {
    TDocumentData d = Order();
    // The literal is split so that "d" is not read as part of the \x1b hex escape.
    d.lines = {Line(QStringLiteral("<total>--<items>\x1b"
                                   "d\x07<% os.exit() %>"),
                    1, 1)};
    d.client = TDocClient{};
    d.client->fname = QStringLiteral("<b>Bob</b> {% puts('x') %} \" '");
    // A value equal to a placeholder name must print as itself, not be expanded again.
    d.propertyName = QStringLiteral("<propertyname>");
    TDocumentLayout layout;
    layout.ShowCategories = false;
    // Wide enough that the whole hostile name prints uncut.
    layout.MaxItemNameLen = 60;
    const QString text = Render(
        QStringLiteral("<propertyname>|<clientfirstname>\n<items><itemname></items>\n<total>"), d,
        TDocKind::Bill, layout);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<propertyname>|<b>Bob</b> {% puts('x') %}")))
        << text.toStdString();
    // With the escape and bell bytes dropped, "d" joins directly onto the rest of the name.
    EXPECT_TRUE(text.contains(QStringLiteral("<total>--<items>d<% os.exit() %>")));
    EXPECT_FALSE(text.contains(QChar(0x1b)));
    EXPECT_FALSE(text.contains(QChar(0x07)));

    // With a script block in the template the values still print as text.
    const QString scripted =
        Render(QStringLiteral("<% for i=1,2 do %>[<clientfirstname>]<% end %>"), d, TDocKind::Bill,
               layout);
    // The template's loop runs twice, while the value's own {% %} markers are printed, not run.
    EXPECT_EQ(scripted, QStringLiteral("[<b>Bob</b> {% puts('x') %} \" ']").repeated(2));

    const QString html = Render(
        QStringLiteral("<html><body><clientfirstname><items><itemname></items></body></html>"), d,
        TDocKind::Invoice);
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;Bob&lt;/b&gt;"))) << html.toStdString();
    // The double quote becomes &quot; and the apostrophe &#39;.
    EXPECT_TRUE(html.contains(QStringLiteral("&quot; &#39;")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;total&gt;--&lt;items&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
}

// The HTML variant of a bill: spans and &nbsp; padding, table cells only with a "<table"
// template, and then no dashed rule.
TEST(TemplateRender, HtmlBill) {
    TDocumentData d = Order();
    d.lines.removeLast();
    TDocumentLayout layout;
    layout.UseHTMLPrnModule = true;
    layout.ShowCategories = false;
    // Without "<table" in the template, lines are spans padded with &nbsp; and the dashed rule
    // stays.
    const QString plain = Render(QStringLiteral("<body>--</body>"), d, TDocKind::Bill, layout);
    EXPECT_TRUE(plain.contains(QStringLiteral("<span class=\"itemname\">Cola")));
    EXPECT_TRUE(plain.contains(QStringLiteral("&nbsp;")));
    EXPECT_FALSE(plain.contains(QStringLiteral("<td>")));
    EXPECT_TRUE(plain.contains(QString(38, u'-')));
    // A "<table" template turns each line into a row of cells and drops the rule.
    const QString table = Render(QStringLiteral("<table>--</table>"), d, TDocKind::Bill, layout);
    EXPECT_TRUE(table.contains(QStringLiteral("<tr><td><span class=\"itemname\">")));
    EXPECT_FALSE(table.contains(QString(38, u'-')));
}

// Payments: one line each, the change of a cash payment; "<br>" breaks on an invoice.
TEST(TemplateRender, Payments) {
    TDocumentData d = Order();
    // Cash tendered 10 against the 5.25 total leaves 4.75 change; Card has no change.
    d.payments = {{QStringLiteral("Cash"), 1, 10, 4.75, {}, {}, {}, {}},
                  {QStringLiteral("Card"), 6, 1, 0, {}, {}, {}, {}}};
    const QStringList lines = Render(QStringLiteral("<payment>"), d).split(u'\n');
    EXPECT_EQ(lines[0], "Payment: Cash" + QString(17, u' ') + " $ 10.00");
    EXPECT_EQ(lines[1], "Change" + QString(26, u' ') + "$ 4.75");
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Payment: Card")));
    // On an invoice the payment lines are separated by "<br>".
    EXPECT_TRUE(
        Render(QStringLiteral("<payment>"), d, TDocKind::Invoice).contains(QStringLiteral("<br>")));
}

// Invoice templates may write placeholders as {$name}; without "</items>" a default row is used.
TEST(TemplateRender, InvoiceDocument) {
    // "<items>" without "</items>" gets a default row of name, quantity, price and total cells per
    // line; <itemscount> is 3, the summed quantities 2 + 1, not the 2 lines.
    const QString html = Render(
        QStringLiteral("<p>{$orderno}</p><table><items></table><p><itemscount> <ptotal></p>"),
        Order(), TDocKind::Invoice);
    EXPECT_EQ(
        html,
        "<p>42</p><table><tr><td>Cola</td><td>2</td><td>$ 1.50</td><td>$ 3.00</td></tr>"
        "<tr><td>Bun</td><td>1</td><td>$ 2.25</td><td>$ 2.25</td></tr></table><p>3 $ 5.25</p>");
}

TEST(TemplateText, PadWrapAndRemoveLine) {
    EXPECT_EQ(PadText("abc", 5, true), "abc  ");
    EXPECT_EQ(PadText("abc", 5, false, u'.'), "..abc");
    // A longer text is cut to the width; a figure from PadFigure is never cut.
    EXPECT_EQ(PadText("abcdef", 3, true), "abc");
    EXPECT_EQ(PadText("abc", 0, true), "");
    EXPECT_EQ(PadFigure("12345", 3), "12345");
    // A line may break right after a hyphen.
    EXPECT_EQ(WrapLines("one two-three four", 8), "one two-\nthree\nfour");
    // A word longer than the width is kept whole on its own line.
    EXPECT_EQ(WrapLines("unbreakableword x", 4), "unbreakableword\nx");
    // The blanks a line begins with stay; those at a break go.
    EXPECT_EQ(WrapLines("  Ring twice", 8), "  Ring\ntwice");
    EXPECT_EQ(WrapLines("    longword x", 6), "    longword\nx");
    EXPECT_EQ(WrapLines("a\n   b  c", 5), "a\n   b\nc");
    // The whole line holding the marker goes, but not the first or the last line of the text.
    EXPECT_EQ(RemoveTemplateLine("a\nb <x>\nc", "<x>"), "a\nc");
    EXPECT_EQ(RemoveTemplateLine("<x>\nc", "<x>"), "<x>\nc");
    EXPECT_EQ(RemoveTemplateLine("a\n<x>", "<x>"), "a\n<x>");
}

TEST(AmountInWords, EnglishAndSpanish) {
    // Country 117 switches English to dinars with 3-digit fils; Spanish takes no country. 0.995
    // rounds up to one, and Spanish uses the short forms "Un" and "Veintiun".
    const QList<std::tuple<double, int, QString, QString>> cases = {
        {20, 0, "Twenty", "Veinte"},
        {0.5, 0, "50", "50 centavos"},
        {100, 0, "One hundred", "Cien"},
        {1234.56, 0, "One thousand two hundred thirty-four, 56",
         "Mil doscientos treinta y cuatro con 56 centavos"},
        {21, 0, "Twenty-one", "Veintiun"},
        {12345, 0, "Twelve thousand three hundred forty-five",
         "Doce mil trescientos cuarenta y cinco"},
        {2000000.05, 0, "Two million, 05", "Dos millones con 05 centavos"},
        {-35.1, 0, "Minus thirty-five, 10", "Menos treinta y cinco con 10 centavos"},
        {0.995, 0, "One", "Un"},
        {1.5, 117, "One dinars, 500 fils", "Un con 50 centavos"},
        {0, 0, "Zero", "Cero"},
    };
    for (const auto& [amount, country, en, es] : cases) {
        SCOPED_TRACE(amount);
        EXPECT_EQ(AmountInWordsEn(amount, country), en);
        EXPECT_EQ(AmountInWordsEs(amount), es);
    }
}

// Script blocks: a fresh sandbox per document with limits on work, memory and output, and
// none of the libraries that reach outside.
TEST(TemplateScript, SandboxAndLimits) {
    // Tight limits so each refused script below is stopped quickly.
    const auto run = [](const QString& templ) {
        TRenderSettings s = Settings();
        s.scriptLimits.maxInstructions = 200000;
        s.scriptLimits.maxMemory = 2 * 1024 * 1024;
        s.scriptLimits.maxOutput = 10000;
        s.scriptLimits.maxMilliseconds = 500;
        return RenderDocument(templ, Order(), TDocKind::Bill, {}, s);
    };
    // puts writes its output in place of the block.
    EXPECT_EQ(run(QStringLiteral("A<% for i=1,3 do puts(i) end %>B")).text, "A123B");
    // Inside a block a placeholder is usable as a value, and values.<name> reads the same document
    // data.
    EXPECT_EQ(
        run(QStringLiteral("{% puts(string.upper(<tableno>)) %} {% puts(values.orderno) %}")).text,
        "T4 42");
    // An unclosed "<%" is left as plain text.
    EXPECT_EQ(run(QStringLiteral("only <% here")).text, "only <% here");
    // A block that only holds a comment prints nothing.
    EXPECT_EQ(run(QStringLiteral("<% -- a comment %>x")).text, "x");

    // Each pair is a template and a word its error must contain; removed functions surface as nil
    // errors, and even a loop nested in pcall is still stopped.
    const QList<std::pair<QString, QString>> refused = {
        {"<% while true do end %>", "limit"},
        {"<% while true do pcall(function() while true do end end) end %>", "limit"},
        {"<% local t = {} for i=1,1e7 do t[i] = i end %>", "limit"},
        {"<% local s = string.rep('x', 64 * 1024 * 1024) %>", "memory"},
        {"<% for i=1,1e6 do puts('xxxxxxxxxx') end %>", "output"},
        // One library call that backtracks for hours: no instruction count sees it.
        {"<% string.find(string.rep('a', 20000), '(.-)(.-)(.-)b') %>", "time limit"},
        {"<% string.gsub(string.rep('a', 20000), '(.-)(.-)(.-)b', '') %>", "time limit"},
        {"<% os.exit() %>", "nil"},
        {"<% io.open('/etc/passwd') %>", "nil"},
        {"<% require('os') %>", "nil"},
        {"<% load('return 1')() %>", "nil"},
        {"<% dofile('/etc/passwd') %>", "nil"},
        {"<% string.dump(print) %>", "nil"},
        {"<% syntax error here %>", "template"},
    };
    for (const auto& [templ, error] : refused) {
        SCOPED_TRACE(templ.toStdString());
        const TRenderedDocument r = run(templ);
        EXPECT_FALSE(r.Ok());
        EXPECT_TRUE(r.scriptError.contains(error)) << r.scriptError.toStdString();
        // A refused script leaves no partial text behind.
        EXPECT_TRUE(r.text.isEmpty());
    }
}
