// Totals of an order in the database: the loader, UpdateOrder and the admin command.
#include <QTemporaryDir>
#include <QTextStream>

#include "orders/order_command.h"
#include "orders/order_totals.h"
#include "orders_test_db.h"

namespace {

// Test class over OrdersDb that adds one known order, the tax settings it is priced with, and a
// runner for the admin command that captures its output.
class OrderTotalsDb : public OrdersDb {
protected:
    // 10.00 x 1 and 2.50 x 2 with a modifier 0.50 x 2, a 10 % discount, tax 1 at 6.5 %:
    // subtotal 16.00, discount 1.60, taxable 14.40, tax 0.94, total 15.34.
    int SmallOrder(int status = 0) {
        // Tax 0.94 is 6.5 % of the taxable 14.40, that is 0.936 rounded to cents.
        const int a = AddItem("Soup", 10);
        const int b = AddItem("Bread", 2.5);
        const int order = AddOrder(status);
        C().Execute("update SOrder set disc_perc = 10 where orderid = :o", {{"o", order}});
        AddLine(order, a, 1, 10);
        // The modifier belongs to the bread line, so that line's ModTotal is 0.50 × 2 = 1.00 and
        // the subtotal is 10 + 2 × 2.50 + 1.00 = 16.00.
        AddModifier(AddLine(order, b, 2, 2.5), 0.5, 2);
        return order;
    }
    // Only tax 1 is switched on, at 6.5 %; everything else keeps the TTotalsSettings defaults.
    TTotalsSettings Settings() {
        TTotalsSettings s;
        s.Taxes.CalcTax = true;
        s.Taxes.TaxRate = 6.5;
        return s;
    }
    struct TRun {
        int code;
        QString out, err;
    };
    // Runs the command in process with an empty environment, so no environment variable reaches
    // it; the exit code and both streams are returned for the checks.
    TRun Run(const QStringList& args) {
        QString out, err;
        QTextStream o(&out), e(&err);
        const int code = RunOrderCommand(args, QProcessEnvironment(), o, e);
        return {code, out, err};
    }
};

TEST_F(OrderTotalsDb, LoadsLinesWithModifierSumsAndStoresTheFigures) {
    const int order = SmallOrder();
    const TTotalsSettings s = Settings();
    auto loaded = LoadTotalsInput(C(), order, 0, s);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->Input.Lines.size(), 2);
    EXPECT_DOUBLE_EQ(loaded->Input.Lines[1].ModTotal, 1.0);
    const TOrderTotals t = CalcTotal(loaded->Input, s);
    EXPECT_DOUBLE_EQ(t.SubTotal, 16);
    EXPECT_DOUBLE_EQ(t.Discount, 1.6);
    EXPECT_DOUBLE_EQ(t.Tax[0], 0.94);
    EXPECT_NEAR(t.Total, 15.34, 1e-9);

    loaded->Header.Persons = "x";  // not a number: stored as 1
    // UpdateOrder writes the header together with the figures and returns Stored while the order
    // is still open.
    ASSERT_EQ(UpdateOrder(C(), loaded->Header, t, s.Taxes), TUpdateOrderResult::Stored);
    // A second workstation sees the row at once.
    auto other = Db().OpenAnother();
    TQuery q(*other,
             "select subtotal, discount, disc_perc, disctypeid, tax, tax_perc, tax_perc2, "
             "taxabletotal, total, persons, chit, points from SOrder where orderid = :o");
    q.Param("o", order).Open();
    EXPECT_DOUBLE_EQ(q.FieldByName("subtotal").AsFloat(), 16);
    EXPECT_DOUBLE_EQ(q.FieldByName("discount").AsFloat(), 1.6);
    EXPECT_DOUBLE_EQ(q.FieldByName("disc_perc").AsFloat(), 10);
    EXPECT_EQ(q.FieldByName("disctypeid").AsInteger(), 0);
    EXPECT_DOUBLE_EQ(q.FieldByName("tax").AsFloat(), 0.94);
    EXPECT_DOUBLE_EQ(q.FieldByName("tax_perc").AsFloat(), 6.5);
    EXPECT_DOUBLE_EQ(q.FieldByName("tax_perc2").AsFloat(), 0);  // tax 2 is off
    EXPECT_NEAR(q.FieldByName("taxabletotal").AsFloat(), 14.4, 1e-9);
    EXPECT_NEAR(q.FieldByName("total").AsFloat(), 15.34, 1e-9);
    EXPECT_EQ(q.FieldByName("persons").AsInteger(), 1);
    EXPECT_EQ(q.FieldByName("chit").AsString(), "7");
}

// The figures alone: the header stays as another workstation set it after this one read it.
TEST_F(OrderTotalsDb, StoredFiguresLeaveTheHeaderAsItStands) {
    const int order = SmallOrder();
    const TTotalsSettings s = Settings();
    auto loaded = LoadTotalsInput(C(), order, 0, s);
    ASSERT_TRUE(loaded);
    const TOrderTotals t = CalcTotal(loaded->Input, s);
    C().Execute("update SOrder set chit = 'Table 9', persons = 4 where orderid = :o",
                {{"o", order}});
    // StoreOrderTotals writes only the figures, using the status the caller loaded; the chit and
    // persons set after the load keep their values.
    ASSERT_EQ(StoreOrderTotals(C(), order, loaded->Header.Status, t, s.Taxes),
              TUpdateOrderResult::Stored);
    TQuery q(C(), "select total, tax, disc_perc, chit, persons from SOrder where orderid = :o");
    q.Param("o", order).Open();
    EXPECT_NEAR(q.FieldByName("total").AsFloat(), 15.34, 1e-9);
    EXPECT_DOUBLE_EQ(q.FieldByName("tax").AsFloat(), 0.94);
    EXPECT_DOUBLE_EQ(q.FieldByName("disc_perc").AsFloat(), 10);
    EXPECT_EQ(q.FieldByName("chit").AsString(), "Table 9");
    EXPECT_EQ(q.FieldByName("persons").AsInteger(), 4);

    C().Execute("update SOrder set status = 1, total = 99 where orderid = :o", {{"o", order}});
    // Passing status 0 while the row now holds 1 is refused as Closed, and the stored total 99 is
    // left in place.
    EXPECT_EQ(StoreOrderTotals(C(), order, 0, t, s.Taxes), TUpdateOrderResult::Closed);
    EXPECT_DOUBLE_EQ(
        Value("select total from SOrder where orderid = :o", {{"o", order}}).toDouble(), 99);
}

TEST_F(OrderTotalsDb, ClosedOrderKeepsItsRow) {
    const int order = SmallOrder();
    const TTotalsSettings s = Settings();
    auto loaded = LoadTotalsInput(C(), order, 0, s);
    const TOrderTotals t = CalcTotal(loaded->Input, s);
    // Closed elsewhere after this workstation loaded it.
    C().Execute("update SOrder set status = 1, total = 99 where orderid = :o", {{"o", order}});
    EXPECT_EQ(UpdateOrder(C(), loaded->Header, t, s.Taxes), TUpdateOrderResult::Closed);
    EXPECT_DOUBLE_EQ(
        Value("select total from SOrder where orderid = :o", {{"o", order}}).toDouble(), 99);
    // Loaded as closed: the stored figures are taken and nothing is written.
    loaded = LoadTotalsInput(C(), order, 0, s);
    // A closed order loads with its stored figures, so CalcTotal gives 99 instead of recomputing
    // 15.34.
    EXPECT_DOUBLE_EQ(CalcTotal(loaded->Input, s).Total, 99);
    EXPECT_EQ(UpdateOrder(C(), loaded->Header, t, s.Taxes), TUpdateOrderResult::Closed);
}

TEST_F(OrderTotalsDb, OrderTypeWorkerTipsAndManualTipsComeFromTheDatabase) {
    const int order = SmallOrder();
    // Order type 5 turns tips and tax 1 off and keeps taxes 2 to 4. The calctax columns map onto
    // OrderTypeCalcTax from index 0 up.
    C().Execute(
        "insert into OrderType (ordertypeid, name, chargetips, calctax, calctax2, calctax3, "
        "calctax4) values (5, 'Take away', '0', '0', '1', '1', '1')");
    C().Execute("update SOrder set ordertypeid = 5 where orderid = :o", {{"o", order}});
    const int worker = AddWorker("tips", 12.5);
    // This payment with paidforid 1 and net 2.5 is what the loader returns as ManualTips.
    C().Execute("insert into OrderPmnt (orderid, paidforid, net, status) values (:o, 1, 2.5, 0)",
                {{"o", order}});
    TTotalsSettings s = Settings();
    s.Taxes.TipsCalcMethod = kTipsManual;
    s.UseIndividualTips = true;
    auto loaded = LoadTotalsInput(C(), order, worker, s);
    ASSERT_TRUE(loaded);
    const TTotalsOrder& o = loaded->Input.Order;
    EXPECT_TRUE(o.HasOrderType);
    EXPECT_FALSE(o.OrderTypeChargeTips);
    EXPECT_FALSE(o.OrderTypeCalcTax[0]);
    EXPECT_TRUE(o.OrderTypeCalcTax[1]);
    EXPECT_FALSE(o.HasClientType);
    EXPECT_DOUBLE_EQ(o.WorkerTipsRate, 12.5);
    EXPECT_DOUBLE_EQ(o.ManualTips, 2.5);
    EXPECT_EQ(loaded->Header.OrderTypeId, 5);
    EXPECT_DOUBLE_EQ(CalcTotal(loaded->Input, s).Tax[0], 0);  // the order type turns tax 1 off
    // Without individual tips the worker's own rate is not read.
    s.UseIndividualTips = false;
    // With individual tips off, the rate stays 0 even for a worker whose own rate is 12.5.
    EXPECT_DOUBLE_EQ(LoadTotalsInput(C(), order, worker, s)->Input.Order.WorkerTipsRate, 0);
    // An id with no order gives an empty result.
    EXPECT_FALSE(LoadTotalsInput(C(), order + 1000, 0, s));
}

TEST_F(OrderTotalsDb, AdminCommandPrintsAndStoresFigures) {
    const int order = SmallOrder();
    QTemporaryDir dir;
    const QString cfg = dir.filePath("default.cfg");
    {
        QFile f(cfg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // TotalRoundAmount 0.05 turns the 15.34 total into 15.35, which both the printed and the
        // stored figures show.
        f.write("[Main]\nTotalRoundAmount=0.05\n[PropSettings]\nCalcTax=1\nTaxRate=6.5\n");
    }
    const QString id = QString::number(order);
    const TRun totals = Run({"totals", Db().Path(), id, "--config", cfg});
    ASSERT_EQ(totals.code, 0) << totals.err.toStdString();
    // One name and value per line, in a fixed order. The totals command only prints, so
    // SOrder.total stays null.
    EXPECT_EQ(totals.out,
              "subtotal 16\ndiscountable 16\ndiscount 1.6\ndiscountrate 0.1\nafterdiscount 14.4\n"
              "tipsbase 14.4\ntips 0\ntipsperc 0\ntax1 0.94\ntax2 0\ntax3 0\ntax4 0\n"
              "taxestotal 0.94\ntaxable1 14.4\ntaxable2 0\ntaxable3 0\ntaxable4 0\n"
              "nettaxable1 14.4\nnettaxable2 0\nnettaxable3 0\nnettaxable4 0\ntotal 15.35\n"
              "net 14.4\npoints 0\n");
    EXPECT_TRUE(Value("select total from SOrder where orderid = :o", {{"o", order}}).isNull());

    // The --config=FILE form is accepted as well as the option followed by a separate argument.
    const TRun update = Run({"update", Db().Path(), id, "--config=" + cfg});
    ASSERT_EQ(update.code, 0) << update.err.toStdString();
    EXPECT_EQ(update.out, totals.out);
    EXPECT_NEAR(Value("select total from SOrder where orderid = :o", {{"o", order}}).toDouble(),
                15.35, 1e-9);

    // A closed order keeps its row; the figures are still printed.
    C().Execute("update SOrder set status = 1, total = 50 where orderid = :o", {{"o", order}});
    // With the order closed, update still exits 0, warns on err and prints the stored total of 50.
    const TRun closed = Run({"update", Db().Path(), id, "--config", cfg});
    EXPECT_EQ(closed.code, 0);
    EXPECT_TRUE(closed.err.contains("is closed")) << closed.err.toStdString();
    EXPECT_TRUE(closed.out.contains("\ntotal 50\n"));
    EXPECT_EQ(Value("select total from SOrder where orderid = :o", {{"o", order}}).toDouble(), 50);
    // Reopened so the next run computes the figures again.
    C().Execute("update SOrder set status = 0 where orderid = :o", {{"o", order}});

    // Without a settings file every tax is off.
    const TRun plain = Run({"totals", Db().Path(), id});
    ASSERT_EQ(plain.code, 0);
    EXPECT_TRUE(plain.out.contains("\ntotal 14.4\n"));
}

TEST_F(OrderTotalsDb, AdminCommandErrors) {
    const QString db = Db().Path();
    // Each case gives the arguments, the exit code and a piece of the expected error text.
    // Argument mistakes exit with 2; a missing order, settings file or database exits with 1.
    struct TBad {
        QStringList args;
        int code;
        const char* says;
    } cases[] = {
        {{}, 2, "no command"},
        {{"print", db, "1"}, 2, "unknown command"},
        {{"totals", db}, 2, "DATABASE ORDERID"},
        {{"totals", db, "abc"}, 2, "not an order id"},
        {{"totals", db, "1", "--worker", "x"}, 2, "not a worker id"},
        {{"totals", db, "1", "--colour", "red"}, 2, "unknown option"},
        {{"totals", db, "1", "--config"}, 2, "needs a value"},
        {{"totals", db, "999999"}, 1, "no order 999999"},
        {{"totals", db, "1", "--config", "/nonexistent/default.cfg"}, 1, "default.cfg"},
        {{"totals", db + ".missing", "1"}, 1, ".missing"},
    };
    // Every error goes to err, starting with the command's name, and nothing is printed to out.
    for (const TBad& c : cases) {
        const TRun r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("tillora-admin: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// FormatFigure keeps ten significant digits and no exponent. It drops float noise such as
// 15.950000000000001, turns 12345678901 into 12345678900 and prints -0.0 as 0.
TEST(OrderFigures, PrintedWithTenSignificantDigitsAndNoExponent) {
    EXPECT_EQ(FormatFigure(15.950000000000001), "15.95");
    EXPECT_EQ(FormatFigure(-0.0), "0");
    EXPECT_EQ(FormatFigure(1.0 / 3), "0.3333333333");
    EXPECT_EQ(FormatFigure(0.00001234), "0.00001234");
    EXPECT_EQ(FormatFigure(12345678901.0), "12345678900");
    EXPECT_EQ(FormatFigure(-2.5), "-2.5");
}

}  // namespace
