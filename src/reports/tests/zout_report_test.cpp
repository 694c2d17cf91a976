// The Z-out texts and the accounting export of a small closed day, checked line by line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "report_store.h"
#include "reports/accounting_export.h"
#include "reports/zout_report.h"
#include "support/temp_database.h"

using namespace report_test;

namespace {

// One till, one day: a sale in cash (22.00 with 2.00 tax), a discounted card sale (9.90), a
// cash refund (-5.50) and a cash deposit into a client account (15.00). Cash began with 100.00,
// was counted at 131.40 (0.10 short) and 100.00 was left. Two units sold cost 4.50 each.
struct TDay {
    // Seed runs in the constructor body, after every member below is built, so it can use co and
    // overwrite the defaults in s and prefs.
    TDay() { Seed(); }
    // A fresh database for each TDay, so no test sees another test's rows.
    TTempDatabase db{TTempDatabase::Store::Plain};
    // Bound to db's connection, which works because db is declared before it; swapping the two
    // members would bind the reference into an object not yet built.
    TFbConnection& co = db.Connection();
    // Ids of the seeded drawer and site. They stay zero until Seed sets them, and Payment files
    // every payment under both, so Payment must only be called after Seed.
    int drawer = 0, site = 0;
    // Report and export settings, filled at the end of Seed. Tests change them before building, so
    // each change applies only to that test.
    TZOutSettings s;
    TPrefs prefs;

    void Seed() {
        const int ws = Insert(co, "insert into Workstation (name) values ('Front Till')", {});
        const int ann = Worker(co, "Ann", "Lee");
        const QDateTime closed = At(2026, 3, 7, 21, 5);
        // The site closes after the drawer, and each text shows its own record's time, so the two
        // headings differ.
        site = Insert(co, "insert into ZSite (workerid, sdate) values (:w, :d)",
                      {{"w", ann}, {"d", closed}});
        drawer = Insert(co,
                        "insert into ZDrawer (workstationid, workerid, sdate, zsiteid) values "
                        "(:ws, :w, :d, :s)",
                        {{"ws", ws}, {"w", ann}, {"d", At(2026, 3, 7, 20, 30)}, {"s", site}});
        // The cash option (1) and the card option (6) are booked to these accounts in the export.
        co.Execute("update PayOption set depaccount='Undeposited Funds' where payoptionid=1");
        co.Execute("update PayOption set depaccount='Card Clearing' where payoptionid=6");
        // Each order is paid in full by one payment of its total with the given option, so sales
        // and payments balance order by order.
        const auto order = [&](double sub, double disc, double tax, double total, int method) {
            const int o =
                Insert(co,
                       "insert into SOrder (orderno, ordertype, status, subtotal, "
                       "discount, tax, tax2, tax3, tax4, tips, total, zdrawerid, zsiteid) values "
                       "(1, 1, 3, :sub, :disc, :tax, 0, 0, 0, 0, :total, :drawer, :site)",
                       {{"sub", sub},
                        {"disc", disc},
                        {"tax", tax},
                        {"total", total},
                        {"drawer", drawer},
                        {"site", site}},
                       "orderid");
            Payment(o, 0, method, total);
            return o;
        };
        // A subtotal of 20 plus 2 tax gives 22 in cash; its id is used for the menu line below.
        const int sale = order(20, 0, 2, 22, 1);
        // 10 less a 1.00 discount plus 0.90 tax gives 9.90 on card.
        order(10, 1, 0.9, 9.9, 6);
        // The refund is a negative order, which the report files under RETURNS: -5.00 subtotal,
        // -0.50 tax, -5.50 total.
        order(-5, 0, -0.5, -5.5, 1);
        // The account deposit: a cash payment with paidfor 2 on order 999, which has no SOrder
        // row. It therefore counts in cash and in deposits but not in sales.
        Payment(999, 2, 1, 15);
        // The cash count: the expected amount is 100.00 begin plus 31.50 cash net (22.00 - 5.50 +
        // 15.00) = 131.50. A count of 131.40 is therefore 0.10 short, and leaving 100.00 in the
        // drawer deposits 31.40.
        co.Execute(
            "insert into ZMediaCount (workstationid, workerid, payoptionid, zbegin, zcount, "
            "zleave, zdrawerid, zsiteid) values (:ws, :w, 1, 100, 131.4, 100, :d, :s)",
            {{"ws", ws}, {"w", ann}, {"d", drawer}, {"s", site}});
        // Two units at 10.00 on the cash sale, linked to the inventory change below through
        // menuitemid.
        const int line = Insert(co,
                                "insert into MenuItem (orderid, itemid, qty, price) values "
                                "(:o, (select first 1 itemid from Item), 2, 10)",
                                {{"o", sale}}, "menuitemid");
        // The stock change for that line: 2 units out at 4.50 each give the 9.00 cost-of-goods and
        // inventory lines of the export.
        co.Execute(
            "insert into InvChange (itemid, qty, cost, changetypeid, orderitemid) values "
            "((select first 1 itemid from Item), -2, 4.5, 1, :l)",
            {{"l", line}});

        // Turning tax on under the name VAT is what gives the report its VAT row.
        s.taxes.CalcTax = true;
        s.taxes.TaxName = "VAT";
        s.currency.CurrencyFormat = "#,##0.00";
        s.dateTimeFormat = "dd.MM.yyyy HH:mm";
        prefs.AccountSales = "Sales";
        prefs.AccountTax = "Sales Tax Payable";
        prefs.TaxVendorName = "Tax Office";
        prefs.AccountAP = "Customer Deposits";
        prefs.AccountServiceCharge = "Service";
        prefs.UseInventoryModule = true;
        prefs.AccountInvAsset = "Inventory Asset";
        prefs.AccountCOGS = "Cost of Goods Sold";
    }

    // Sets paid and net to the same amount and files the payment under the seeded drawer and site.
    void Payment(int orderId, int paidFor, int method, double net) {
        co.Execute(
            "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, status, "
            "zdrawerid, zsiteid) values (:o, :pf, :m, :n, :n, 3, :d, :s)",
            {{"o", orderId},
             {"pf", paidFor},
             {"m", method},
             {"n", net},
             {"d", drawer},
             {"s", site}});
    }

    // The expected shape of a report text: lines joined with CRLF and closed by an empty line.
    static QString Lines(const QStringList& l) { return l.join("\r\n") + "\r\n\r\n"; }
};

// Each test gets its own seeded day from TDay's constructor.
struct ZOut : ::testing::Test, TDay {};

TEST_F(ZOut, DrawerAndSiteTexts) {
    // Heading lines are padded on the right to 38 characters, the width of the table rows below.
    const auto head = [](const QString& line) { return line.leftJustified(38); };
    // Both texts share this body. SubTotal is 30.00 sales (20 + 10), -5.00 returns, 25.00 net. VAT
    // is 2.90 = 2.00 + 0.90, and Total is 31.90 = 22.00 + 9.90. The cash net of 31.50 is 22.00 -
    // 5.50 + 15.00, and the card section holds only the 9.90.
    const QStringList body = {"",
                              "                   SALES RETURNS   NET",
                              "         SubTotal  30.00   -5.00 25.00",
                              "         Discount   1.00    0.00  1.00",
                              "         VAT        2.90   -0.50  2.40",
                              "         Total     31.90   -5.50 26.40",
                              "",
                              "                DEPOSITS INTO ACCOUNTS",
                              "          Total                  15.00",
                              "",
                              "                                  Cash",
                              "          Begin:                100.00",
                              "          Net:                   31.50",
                              "          Count:                131.40",
                              "          Short:                  0.10",
                              "          Leave:                100.00",
                              "          Deposit:               31.40",
                              "",
                              "                           Credit Card",
                              "          Net:                    9.90",
                              "          Deposit:                9.90"};
    // The drawer text has a workstation line and shows the drawer's own time.
    const TZOutReport d = BuildZOutReport(co, TZOutMode::Drawer, drawer, s);
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.text.toStdString(),
              Lines(QStringList{"Z-Out Cash Drawer", "Workstation: Front Till",
                                head("No: " + QString::number(drawer)),
                                head("Date/Time: 07.03.2026 20:30"), head("Cashier: Ann Lee")} +
                    body)
                  .toStdString());
    // The site text covers the same orders, since every order carries the site id, so its body is
    // identical; it has no workstation line.
    const TZOutReport st = BuildZOutReport(co, TZOutMode::Site, site, s);
    EXPECT_EQ(st.text.toStdString(),
              Lines(QStringList{"Z-Out Restaurant Close", head("No: " + QString::number(site)),
                                head("Date/Time: 07.03.2026 21:05"), head("Cashier: Ann Lee")} +
                    body)
                  .toStdString());

    // A record that does not exist reads as an empty period.
    const TZOutReport none = BuildZOutReport(co, TZOutMode::Drawer, drawer + 50, s);
    // An unknown id gives found as false, and the text has no payment section such as Cash.
    EXPECT_FALSE(none.found);
    EXPECT_FALSE(none.text.contains("Cash\r\n"));
}

// Every enabled tax, the tips when calculated and every payment method of the day have their
// line even when it nets to zero, numbered in the order written.
TEST_F(ZOut, ExportHasALineForEveryEnabledTaxAndMethodAlsoAtZero) {
    // Tax 2 and tips are turned on with no amounts in the day, so their lines must show 0.00.
    s.taxes.CalcTax2 = true;
    s.taxes.TaxName2 = "Levy";
    s.taxes.CalcTips = true;
    prefs.AccountTax2 = "Levy Payable";
    prefs.Tax2VendorName = "Council";
    prefs.UseInventoryModule = false;
    co.Execute("update PayOption set depaccount='Checks' where payoptionid=2");
    // The +5 and -5 check payments on order 997, which has no sale in the day, net to 0.00, so the
    // journal still balances.
    Payment(997, 0, 2, 5);  // a check taken and given back the same day
    Payment(997, 0, 2, -5);
    // Sales of -24.00 are the 25.00 net subtotal less the 1.00 discount. The lines sum to zero:
    // -24.00 - 2.40 - 15.00 + 31.50 + 9.90 = 0. Cash books its net of 31.50, not the 31.40 deposit
    // from the count.
    const TAccountingExport e =
        BuildAccountingExport(co, BuildZOutReport(co, TZOutMode::Site, site, s), prefs, s);
    ASSERT_TRUE(e.Ok()) << e.error.toStdString();
    // mid(3) skips the three header lines; the split lines are numbered from 101 in the order they
    // are written.
    EXPECT_EQ(e.lines.mid(3),
              (QStringList{
                  "TRNS\tGENERAL JOURNAL\t03/07/2026\tSales\t-24.00",
                  "SPL\t101\tGENERAL JOURNAL\t03/07/2026\tSales Tax Payable\tTax "
                  "Office\t-2.40",
                  "SPL\t102\tGENERAL JOURNAL\t03/07/2026\tLevy Payable\tCouncil\t0.00",
                  "SPL\t103\tGENERAL JOURNAL\t03/07/2026\tService\t\t0.00",
                  "SPL\t104\tGENERAL JOURNAL\t03/07/2026\tCustomer Deposits\t\t-15.00",
                  "SPL\t105\tGENERAL JOURNAL\t03/07/2026\tUndeposited Funds\t\t31.50",
                  "SPL\t106\tGENERAL JOURNAL\t03/07/2026\tChecks\t\t0.00",
                  "SPL\t107\tGENERAL JOURNAL\t03/07/2026\tCard Clearing\t\t9.90",
                  "ENDTRNS",
              }));
}

TEST_F(ZOut, ExportFileOfTheDay) {
    // Written the same under a locale with "," decimals and another date order.
    const QLocale was;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const TAccountingExport e =
        BuildAccountingExport(co, BuildZOutReport(co, TZOutMode::Site, site, s), prefs, s);
    QLocale::setDefault(was);
    ASSERT_TRUE(e.Ok()) << e.error.toStdString();
    QTemporaryDir dir;
    // The subfolder does not exist yet, so the write must create it. An empty returned string
    // means success.
    const QString path = dir.path() + "/new folder/export.txt";
    ASSERT_EQ(WriteAccountingExport(path, e.lines), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file holds the three header lines, then the journal, all with CRLF endings. The
    // inventory pair is 2 × 4.50 = 9.00 each way, which keeps the total at zero.
    EXPECT_EQ(f.readAll().toStdString(),
              "!TRNS\tTRNSTYPE\tDATE\tACCNT\tAMOUNT\r\n"
              "!SPL\tSPLID\tTRNSTYPE\tDATE\tACCNT\tNAME\tAMOUNT\r\n"
              "!ENDTRNS\r\n"
              "TRNS\tGENERAL JOURNAL\t03/07/2026\tSales\t-24.00\r\n"
              "SPL\t101\tGENERAL JOURNAL\t03/07/2026\tSales Tax Payable\tTax Office\t-2.40\r\n"
              "SPL\t102\tGENERAL JOURNAL\t03/07/2026\tCustomer Deposits\t\t-15.00\r\n"
              "SPL\t103\tGENERAL JOURNAL\t03/07/2026\tUndeposited Funds\t\t31.50\r\n"
              "SPL\t104\tGENERAL JOURNAL\t03/07/2026\tCard Clearing\t\t9.90\r\n"
              "SPL\t105\tGENERAL JOURNAL\t03/07/2026\tInventory Asset\t\t-9.00\r\n"
              "SPL\t106\tGENERAL JOURNAL\t03/07/2026\tCost of Goods Sold\t\t9.00\r\n"
              "ENDTRNS\r\n");
}

// A figure wider than the paper leaves its table row: the label gives way, never a digit.
TEST_F(ZOut, AWideFigureWidensItsColumnAndIsNeverCut) {
    // An order of 1234567890123 is added to the day's 31.90 of sales, so sales read
    // 1234567890154.90, and net, after the -5.50 return, reads 1234567890149.40.
    Insert(co,
           "insert into SOrder (orderno, ordertype, status, subtotal, discount, tax, tax2, tax3, "
           "tax4, tips, total, zdrawerid, zsiteid) values (2, 1, 3, 1234567890123, 0, 0, 0, 0, "
           "0, 0, 1234567890123, :d, :s)",
           {{"d", drawer}, {"s", site}}, "orderid");
    // The expected figures are formatted the same way the report formats amounts, so the grouping
    // marks match.
    const QString sales = FormatAmount(1234567890154.90, s.currency);
    const QString net = FormatAmount(1234567890149.40, s.currency);
    for (const TZOutMode mode : {TZOutMode::Drawer, TZOutMode::Site}) {
        const TZOutReport r =
            BuildZOutReport(co, mode, mode == TZOutMode::Drawer ? drawer : site, s);
        const QStringList lines = r.text.split("\r\n");
        // The table head is found by pattern because its spacing grows with the wide column.
        const qsizetype at = lines.indexOf(QRegularExpression("^ +SALES +RETURNS +NET$"));
        ASSERT_GE(at, 0) << r.text.toStdString();
        // The row is wider than the paper width set in s.
        EXPECT_GT(lines[at].size(), s.width);
        // SubTotal, Discount, VAT, Total: the label cut short, every figure whole.
        const QString& total = lines[at + 4];
        EXPECT_TRUE(total.startsWith(u'T') && total.endsWith(u' ' + net) &&
                    total.contains(u' ' + sales + u' '))
            << total.toStdString();
        // Every row of the table has the same width, so the SubTotal row matches the Total row.
        EXPECT_EQ(lines[at + 1].size(), total.size());
    }
}

TEST_F(ZOut, AnExportThatWouldMisleadIsNotWritten) {
    // Each case pairs one change to a fresh day with the error text it must produce.
    struct TCase {
        const char* name;
        std::function<void(TDay&)> change;
        const char* error;
    };
    const QList<TCase> cases = {
        // A payment of an order outside the day: the journal would not balance.
        {"unbalanced", [](TDay& t) { t.Payment(998, 0, 6, 0.01); },
         "does not balance: the payments and the sales differ by 0.01"},
        {"tab in an account", [](TDay& t) { t.prefs.AccountSales = "Sales\tCash"; }, "holds a tab"},
        {"line break in a vendor", [](TDay& t) { t.prefs.TaxVendorName = "Tax\r\nOffice"; },
         "holds a tab or a line break"},
        {"line break in a deposit account",
         [](TDay& t) {
             t.co.Execute("update PayOption set depaccount='Card\nClearing' where payoptionid=6");
         },
         "holds a tab or a line break"},
    };
    // Each case builds its own TDay, so one case's change never reaches the next.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDay t;
        c.change(t);
        const TAccountingExport e = BuildAccountingExport(
            t.co, BuildZOutReport(t.co, TZOutMode::Site, t.site, t.s), t.prefs, t.s);
        // A failed export carries no lines at all, only the error.
        EXPECT_FALSE(e.Ok());
        EXPECT_TRUE(e.lines.isEmpty());
        EXPECT_TRUE(e.error.contains(c.error)) << e.error.toStdString();
    }
}

// Values are put into a template as plain text: a placeholder inside a value is not expanded, and
// script markers inside the report do not run.
TEST(ZOutTemplate, ValuesNeverBecomeTemplateOrCode) {
    TZOutTemplateValues v;
    v.propertyName = "Corner <report> Shop";
    const QString report = "Total 5.00 %> puts('x') <%\r\n";
    // Both {$propertyname} and <report> are replaced, while the <report> inside the property name
    // stays as written.
    EXPECT_EQ(FillZOutTemplate("{$propertyname}\n<report>-- end", report, v).text,
              "Corner <report> Shop\n" + report + "-- end");
    // Inside <% %> the placeholders become string values: the name goes through string.upper, and
    // the report's length is compared with 5.
    const TZOutDocument scripted = FillZOutTemplate(
        "<% puts(string.upper(<propertyname>)) %>|<report>|<% if #<report> > 5 then puts('long') "
        "end %>",
        report, v);
    ASSERT_TRUE(scripted.error.isEmpty()) << scripted.error.toStdString();
    EXPECT_EQ(scripted.text, "CORNER <REPORT> SHOP|" + report + "|long");
    // A script that raises an error gives a non-empty error.
    EXPECT_FALSE(FillZOutTemplate("<% error('stop') %><report>", report, v).error.isEmpty());
}

}  // namespace
