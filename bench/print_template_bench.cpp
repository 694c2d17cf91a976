// PrintTemplate of a 300-line bill (each line with two modifiers) whose template uses every
// placeholder, the item block and a script block, printed on a recording printer; as a ratio
// to reading the same lines and modifiers alone. Prints the figures.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_database.h"
#include "core/clock.h"
#include "data/schema.h"
#include "documents/bill_printing.h"
#include "silent_prompts.h"

namespace {

// Lines on the bill; each gets two modifiers below, so a baseline run reads 300 lines and 600
// modifier rows, 900 in all.
constexpr int kLines = 300;

// A printer that prints nothing: it names one printer, "Bench", the same name written as
// BillPrinterName below, and adds up the text each job hands it.
class TNullSystemPrinting : public ISystemPrinting {
public:
    // Counted in QString characters, not encoded bytes, over every run; the report divides it by
    // the runs.
    qsizetype bytes = 0;
    QStringList PrinterNames() override { return {QStringLiteral("Bench")}; }
    // Returns a default-built result for every job, so the time covers the rendering up to the
    // hand-over and no real output.
    TPrintResult Print(const TSystemPrintJob& job) override {
        bytes += job.text.size();
        return {};
    }
};

// The template: a header, one "name: <name>" line per placeholder, then an item block repeated for
// each bill line and a script block, so that a render touches every substitution path once.
QString EveryPlaceholderTemplate() {
    const char* names[] = {"propertyname",
                           "propertyaddress",
                           "propertystate",
                           "propertyzip",
                           "propertycity",
                           "propertycountry",
                           "propertyphone",
                           "propertyfax",
                           "date",
                           "time",
                           "server",
                           "workerfirstname",
                           "workerlastname",
                           "taxname",
                           "taxname2",
                           "taxname3",
                           "taxname4",
                           "tipsname",
                           "tableno",
                           "couverts",
                           "address",
                           "clienttypeno",
                           "orderno",
                           "chitno",
                           "waitressno",
                           "waitressfirstname",
                           "waitresslastname",
                           "waitresslogin",
                           "clientfirstname",
                           "clientlastname",
                           "clientphone",
                           "clientfax",
                           "clientmobile",
                           "clientemail",
                           "clientstreet1",
                           "clientstreet2",
                           "clientnote",
                           "clientcity",
                           "clientzip",
                           "clientjobtitle",
                           "clientcompany",
                           "clientcode",
                           "clientbarcode",
                           "clientvatid",
                           "clientbirthdate",
                           "clientaccountbalance",
                           "clientaccountlimit",
                           "clientauthorizedamount",
                           "ordertypename",
                           "ordertagname",
                           "clienttypename",
                           "clienttypecode",
                           "orderdate",
                           "ordertime",
                           "orderyear",
                           "orderdateclosed",
                           "ordertimeclosed",
                           "orderloyaltypoints",
                           "totalloyaltypoints",
                           "totalwithorderloyaltypoints",
                           "itemscount",
                           "subtotal",
                           "psubtotal",
                           "totalnet",
                           "totalnet%12.5",
                           "disctotal",
                           "pdisctotal",
                           "surchargetotal",
                           "discrate",
                           "discname",
                           "partscount",
                           "taxtotal",
                           "taxrate",
                           "taxabletotal",
                           "nettaxabletotal",
                           "taxtotal2",
                           "taxrate2",
                           "taxestotal",
                           "ptaxestotal",
                           "tipstotal",
                           "tipsrate",
                           "total",
                           "ptotal",
                           "totali",
                           "totalf",
                           "total2",
                           "totalen",
                           "totales",
                           "payment"};
    QString t = QStringLiteral("Header\n");
    // Both %1 take the same name, so "date" gives the line "date: <date>".
    for (const char* n : names) t += QStringLiteral("%1: <%1>\n").arg(QLatin1String(n));
    t += QStringLiteral(
        "<items><itemno> <itemname> <itemqty> <itemprice> <itemtotal> <itemnote>"
        "</items>\n<% for i = 1, 3 do puts('Thank you ', i, '\\n') end %>\nEnd");
    return t;
}

// Mean microseconds per run since the timer's last start or restart; the callers pass runs, which
// is at least 1.
double Micros(const QElapsedTimer& t, int n) {
    return t.nsecsElapsed() / 1000.0 / n;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A missing argument gives 20 runs; a non-numeric one reads as 0 and is raised to 1, so the
    // divisions by runs below never divide by zero.
    const int runs = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 20;
    QTemporaryDir dir;
    TDbParams params;
    if (!BenchDatabase(dir, "documents.fdb", params)) return 1;
    try {
        TFbConnection co;
        co.CreateDatabase(params);
        BuildStoreDatabase(co, {true, "bench-pw-1"});
        // One order, whose id the block below and the query after it both take as max(orderid),
        // since this insert does not return it.
        co.Execute(
            "insert into SOrder (orderno, ordertype, status, tableid, persons, istaxfree, "
            "disctypeid, disc_perc, discount) values (1, 1, 0, 0, 2, '0', 0, 0.1, 0)");
        // Each pass inserts a line for the lowest itemid in Item, with qty going 2, 3, 1, 2, ...
        // as i runs from 1, takes its new menuitemid through returning into m, and hangs two
        // modifier rows on it; all 300 lines name the same item.
        co.ExecuteDirect(
            QStringLiteral("execute block as declare i integer = 1; declare m integer; begin "
                           "while (i <= %1) do begin "
                           "insert into MenuItem (orderid, itemid, qty, price, status) select "
                           "(select max(orderid) from SOrder), itemid, 1 + mod(:i, 3), "
                           "price, 0 from Item order by itemid rows 1 to 1 returning menuitemid "
                           "into :m; insert into MenuMod (menuitemid, modifierid, qty, price) "
                           "values (:m, 1, 1, 0.5); insert into MenuMod (menuitemid, "
                           "modifierid, qty, price) values (:m, 1, 2, 0); i = i + 1; end end")
                .arg(kLines));
        TQuery id(co, "select max(orderid) from SOrder");
        id.Open();
        const int orderId = id.Field(0).AsInteger();
        // A payment on the order, so that the payment placeholder has a row to read.
        co.Execute(QStringLiteral("insert into OrderPmnt (orderid, paidforid, payoptionid, paid, "
                                  "change) values (%1, 0, 1, 1000, 12.5)")
                       .arg(orderId));

        // The baseline: the lines and their modifiers read once, as the renderer reads them.
        QElapsedTimer t;
        t.start();
        int rows = 0;
        // Both queries are built and opened anew in each run, so their preparation counts in the
        // baseline just as a fresh render would pay for it.
        for (int r = 0; r < runs; ++r) {
            TQuery l(co,
                     "select m.*, i.*, c.name as catname, c.nprinterid from MenuItem m join Item "
                     "i on i.itemid=m.itemid left join ItemCat c on c.itemcatid=i.itemcatid where "
                     "m.orderid=:orderid order by m.menuitemid");
            l.Param("orderid", orderId).Open();
            TQuery m(co,
                     "select mm.*, md.name from MenuMod mm join MenuItem mi on "
                     "mi.menuitemid=mm.menuitemid left join Modifier md on "
                     "md.modifierid=mm.modifierid where mi.orderid=:orderid order by "
                     "mm.menuitemid, mm.menumodid");
            m.Param("orderid", orderId).Open();
            // Summed over the runs and printed as the per-run count.
            rows += l.RecordCount() + m.RecordCount();
        }
        const double read = Micros(t, runs);

        // The settings go into the store before LoadSettings, so that program and prefs are loaded
        // with them; the printing environment below hands out this same store.
        SettingsStore store;
        store.WriteString("frmBillConfig", "BillPrinterName", "Bench");
        store.WriteString("frmBillConfig", "ShowPrice", "1");
        store.WriteString("PropSettings", "Name", "Bench Shop");
        store.WriteString("PropSettings", "CalcTax", "1");
        store.WriteString("PropSettings", "TaxRate", "8.25");
        TProgramSettings program;
        TPrefs prefs;
        LoadSettings(store, program, prefs);
        TSystemClock clock;
        TNullSystemPrinting printer;
        // The environment comes from a function, and dataFolder names the temporary directory with
        // a trailing slash, the same directory the template file is written into just below.
        TBillPrinting printing(co, clock, [&] {
            TDocumentsEnv e;
            e.store = &store;
            e.program = &program;
            e.prefs = &prefs;
            e.dataFolder = dir.path() + u'/';
            return e;
        });
        printing.SetSystemPrinting(&printer);
        QFile f(dir.filePath(QLatin1String(kBillTemplateFile)));
        f.open(QIODevice::WriteOnly);
        // The template is written once and reused by every run.
        f.write(EveryPlaceholderTemplate().toUtf8());
        f.close();
        // The reading of the whole document (order, totals, lines, payments) without rendering.
        TDocumentSource source;
        // Totals settings built from the loaded taxes, currency, prefs and main settings, as the
        // document reading needs them.
        source.totals = TTotalsSettings(program.Taxes, program.Currency, prefs, program.Main);
        t.restart();
        // Timed apart from printing, so that the report shows how much of a print is the reading
        // of order, totals, lines and payments.
        for (int r = 0; r < runs; ++r) LoadDocumentData(co, orderId, source);
        const double load = Micros(t, runs);

        TSilentPrompts prompts;
        t.restart();
        // The first bill that does not print ends the program with code 1 before any figure is
        // printed, so a timing is never reported for failed prints.
        for (int r = 0; r < runs; ++r)
            if (!printing.PrintTemplateBill(orderId, prompts).printed) {
                std::fprintf(stderr, "the bill did not print\n");
                return 1;
            }
        const double print = Micros(t, runs);

        // Microseconds are rounded to whole numbers; only the ratio keeps decimals.
        std::printf("reading %d lines with their modifiers:   %9.0f us (%d rows per run)\n", kLines,
                    read, rows / runs);
        std::printf("reading the whole document:              %9.0f us\n", load);
        std::printf("PrintTemplate of the same bill:          %9.0f us (%lld characters printed)\n",
                    print, static_cast<long long>(printer.bytes / runs));
        // With reads of 2000 us and a print of 5000 us this prints 2.50: what the render costs on
        // top of reading the same lines.
        std::printf("ratio PrintTemplate / reading the lines: %9.2f\n", print / read);
    } catch (const EDatabaseError& e) {
        // A database error anywhere above, setup included, is reported on stderr with exit code 1.
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
