// From a scanned barcode to the stored line, on embedded Firebird with a catalogue of 100,000
// items: FindItemByBarcode + AddItemToOrder (with the totals recalculation through its
// interface) on an order that already has 1, 20 and 200 lines. Each figure is also given as a
// ratio to one auto-committed INSERT round trip measured in the same run, with the statements
// the store ran per scan and the commits they cost (auto-committed writes and transactions).
//
//   order_bench [SCANS]   (default 300 scans per order size)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

#include "core/prompts.h"
#include "data/schema.h"
#include "orders/order_store.h"

namespace {

constexpr int kCatalogue = 100000;

QString BarcodeOf(int n) {
    return QStringLiteral("2%1").arg(n, 12, 10, QChar(u'0'));
}

// Nobody is asked anything: the catalogue's items need no questions.
class TSilentPrompts : public IPrompts {
public:
    TModalResult ShowMessageDialog(const QString&, TMsgDlgType, TMsgDlgButtons) override {
        return TModalResult::OK;
    }
    std::optional<QString> AskText(const QString&, const QString&, const QString&, bool) override {
        return std::nullopt;
    }
    std::optional<double> AskNumber(const QString&, const QString&, double) override {
        return std::nullopt;
    }
    std::optional<int> AskChoice(const QString&, const QString&, const QStringList&, int) override {
        return std::nullopt;
    }
    std::optional<QString> AskFileName(const QString&, const QString&, bool) override {
        return std::nullopt;
    }
    void OpenUrl(const QString&) override {}
};

// Stands in for the order totals until they are wired in: reads the order's lines and
// stores one figure on the order, as the real recalculation does at the least.
class TTotalsStandIn : public IOrderTotalsUpdater {
public:
    TTotalsStandIn(TFbConnection& co, TOrderStoreStats& stats) : co_(co), stats_(stats) {}
    void Recalculate(int orderId) override {
        TQuery lines(co_, "select qty, price from MenuItem where orderid=:orderid");
        lines.Param("orderid", orderId).Open();
        double subtotal = 0;
        for (lines.First(); !lines.Eof(); lines.Next())
            subtotal += lines.Field(0).AsFloat() * lines.Field(1).AsFloat();
        TQuery up(co_, "update SOrder set subtotal=:subtotal where orderid=:orderid");
        up.Param("subtotal", subtotal).Param("orderid", orderId).ExecSQL();
        stats_.statements += 2;
        stats_.commits += 1;
    }

private:
    TFbConnection& co_;
    TOrderStoreStats& stats_;
};

double MeanMicros(const QElapsedTimer& t, int count) {
    return static_cast<double>(t.nsecsElapsed()) / 1000.0 / count;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int scans = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 300;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    TDbParams params;
    params.database = QDir(dir.path()).filePath("orders.fdb");
    params.user = "SYSDBA";
    try {
        TFbConnection co;
        co.CreateDatabase(params);
        std::printf("building the store and %d items ...\n", kCatalogue);
        std::fflush(stdout);
        BuildStoreDatabase(co, {false, "bench-pw-1"});
        co.Execute("insert into ItemCat (itemcatid, name) values (1, 'Bench')");
        co.ExecuteDirect(
            QStringLiteral("execute block as declare i integer = 1; begin "
                           "while (i <= %1) do begin "
                           "insert into Item (itemcatid, name, code, barcode, price) values "
                           "(1, 'Item ' || :i, :i, '2' || lpad(:i, 12, '0'), 1 + mod(:i, 50)); "
                           "i = i + 1; end end")
                .arg(kCatalogue));

        // The unit: one auto-committed INSERT round trip.
        co.ExecuteDirect("create table BenchRoundTrip (id integer, name varchar(50))");
        TQuery ins(co, "insert into BenchRoundTrip (id, name) values (:id, :name)");
        const int units = 500;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < units; ++i) ins.Param("id", i).Param("name", "row").ExecSQL();
        const double unit = MeanMicros(t, units);
        std::printf("auto-committed INSERT round trip: %.1f us (the unit below)\n\n", unit);

        TSilentPrompts prompts;
        TSystemClock clock;
        TPrefs prefs;
        TOrderStore store(co, prompts, clock, prefs, {1, 1, 0, 1});
        TTotalsStandIn totals(co, store.Stats());
        store.SetTotals(&totals);
        auto* rng = QRandomGenerator::global();

        // The lookup alone, with and without the barcode index.
        auto lookups = [&](int count) {
            QElapsedTimer lt;
            lt.start();
            for (int i = 0; i < count; ++i)
                if (!store.FindItemByBarcode(BarcodeOf(1 + rng->bounded(kCatalogue))).found)
                    throw EDatabaseError("barcode not found");
            return MeanMicros(lt, count);
        };
        co.ExecuteDirect("alter index ITEM_BARCODE inactive");
        const double scan = lookups(20);
        co.ExecuteDirect("alter index ITEM_BARCODE active");
        const double indexed = lookups(scans);
        std::printf(
            "FindItemByBarcode alone: %.1f us with the index ITEM_BARCODE (%.2f units), "
            "%.1f us without it (%.2f units)\n\n",
            indexed, indexed / unit, scan, scan / unit);

        std::printf("%-12s %12s %8s %12s %10s\n", "order lines", "us per scan", "units",
                    "statements", "commits");
        for (const int lines : {1, 20, 200}) {
            int order = store.MakeNewOrder(otSalesOrder);
            for (int i = 0; i < lines; ++i) store.AddItemLine(order, 1 + i, true, 0, {}, {}, 1);
            qint64 nanos = 0;
            TOrderStoreStats total;
            for (int s = 0; s < scans; ++s) {
                const QString code = BarcodeOf(1000 + rng->bounded(kCatalogue - 1000));
                store.Stats() = {};
                QElapsedTimer st;
                st.start();
                const TBarcodeItem item = store.FindItemByBarcode(code);
                const TAddItemResult r =
                    store.AddItemToOrder(order, item.itemId, 0, item.qty > 0 ? item.qty : 1);
                nanos += st.nsecsElapsed();
                total.statements += store.Stats().statements;
                total.commits += store.Stats().commits;
                if (r.outcome != TAddItemOutcome::Added) throw EDatabaseError("scan not added");
                // Back to the same size for the next scan (not measured).
                store.RemoveLineQty(order, r.menuItemId, true, 1e9);
            }
            const double us = static_cast<double>(nanos) / 1000.0 / scans;
            std::printf("%-12d %12.1f %8.2f %12.1f %10.1f\n", lines, us, us / unit,
                        static_cast<double>(total.statements) / scans,
                        static_cast<double>(total.commits) / scans);
        }
        co.DropDatabase();
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
