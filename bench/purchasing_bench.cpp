// Purchasing and counting against the plain inserts they amount to, each printed as a ratio:
//  - closing a receiving voucher of LINES lines under FIFO, against inserting the same ledger
//    rows in one transaction;
//  - importing a delivery note of NOTE lines (reading, checking and adding), against inserting
//    the same lines in one transaction;
//  - Update of ITEMS differing counts over HISTORY ledger rows, against inserting the same
//    adjustments alone.
//
//   purchasing_bench [LINES [NOTE [ITEMS [HISTORY]]]]   (default 2000 100000 20000 1000000)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_database.h"
#include "core/clock.h"
#include "data/db_service.h"
#include "data/db_transaction.h"
#include "data/fb_database.h"
#include "data/schema.h"
#include "purchasing/physical_inventory.h"
#include "purchasing/vendor_documents.h"

namespace {

// count stock items named "P<first+n>" with code the same, in one statement.
void AddItems(TFbConnection& co, int first, int count) {
    // The whole loop runs inside one EXECUTE BLOCK, so all count rows go in one statement; first
    // and count are spliced into its text, and each name is 'P' joined to first+i, e.g. first 0
    // and count 3 give P0, P1 and P2.
    co.ExecuteDirect(QStringLiteral("execute block as declare i integer = 0; begin "
                                    "while (i < %1) do begin "
                                    "insert into Item (name, code, price, isstockitem, "
                                    "returntostock, serialized, hasexpdate, hascomps) values "
                                    "('P' || (%2 + :i), 'P' || (%2 + :i), 1, '1', '1', '0', '0', "
                                    "'0'); i = i + 1; end end")
                         .arg(count)
                         .arg(first));
}

QList<int> ItemIds(TFbConnection& co, int first, int count) {
    // Every item whose code starts with 'P' is read in itemid order, and mid then keeps the slice
    // from first of length count, which comes back shorter if fewer such items exist.
    TQuery q(co, QStringLiteral("select itemid from Item where code starting with 'P' order by "
                                "itemid"));
    q.Open();
    QList<int> ids;
    for (; !q.Eof(); q.Next()) ids << q.Field(0).AsInteger();
    return ids.mid(first, count);
}

// The ratio is ms over baseMs, e.g. 300 against 120 prints 2.50; a zero base prints 0.00 instead
// of dividing by zero, and the flush makes each line appear as its measurement ends.
void Ratio(const char* what, qint64 ms, qint64 baseMs) {
    std::printf("%s: %lld ms against %lld ms, ratio %.2f\n", what, static_cast<long long>(ms),
                static_cast<long long>(baseMs),
                baseMs > 0 ? static_cast<double>(ms) / static_cast<double>(baseMs) : 0.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Arguments count from 1; a given argument that is below 1 or not a number (toInt gives 0)
    // becomes 1, while an absent one takes the fallback.
    const auto arg = [&](int i, int fallback) {
        return argc > i ? std::max(1, QString(argv[i]).toInt()) : fallback;
    };
    const int lines = arg(1, 2000), note = arg(2, 100000), items = arg(3, 20000),
              history = arg(4, 1000000);
    QTemporaryDir dir;
    TDbParams params;
    // BenchDatabase fills params for a file in the temporary directory; if it fails, the program
    // exits with 1 before any connection is made.
    if (!BenchDatabase(dir, "purchasing-bench.fdb", params)) return 1;
    int rc = 0;
    try {
        TFbConnection co;
        co.CreateDatabase(params);
        std::printf("building the store ...\n");
        TCreateOptions options;
        options.adminPassword = QStringLiteral("bench-only");
        BuildStoreDatabase(co, options);
        TSystemClock clock;
        // One FIFO ledger is shared by the vendor documents and, further down, the physical
        // inventory, so both write through the same settings.
        TInvChange ledger(co, clock, {true, TInvMethod::FIFO, false});
        TVendorDocuments docs(co, ledger, clock);
        // itemCount is at least lines and at least items, so ids[i] stays in range in the voucher
        // and count loops, and never below 1000; the note loops wrap with i % itemCount.
        const int itemCount = std::max({lines, items, 1000});
        AddItems(co, 0, itemCount);
        const QList<int> ids = ItemIds(co, 0, itemCount);

        // ---- closing a voucher ----
        {
            // The voucher is created and filled before the timer starts, so only Close is
            // measured.
            const int id = docs.Create(TVoucherKind::Receiving).id;
            QList<TImportLine> l;
            for (int i = 0; i < lines; ++i) l.append({i + 1, ids[i], {}, 2, 1.25, {}, {}});
            docs.AddImported(id, l);
            QElapsedTimer t;
            t.start();
            docs.Close(id);
            const qint64 close = t.elapsed();
            t.restart();
            // Baseline: one InvChange row per voucher line with the same quantity 2 and cost 1.25,
            // through one statement reused with new parameters, all in one transaction.
            InTransaction(co, [&] {
                TQuery q(co, QStringLiteral("insert into InvChange (stocklocid, itemid, qty, "
                                            "avqty, changetypeid, orderitemid, sdate, cost) "
                                            "values (1, :itemid, 2, 2, 3, :line, :sdate, 1.25)"));
                for (int i = 0; i < lines; ++i) {
                    q.SetParam(QStringLiteral("itemid"), ids[i]);
                    q.SetParam(QStringLiteral("line"), i + 1);
                    q.SetParam(QStringLiteral("sdate"), clock.Now());
                    q.ExecSQL();
                }
            });
            Ratio(
                qPrintable(QStringLiteral("closing a %1-line receiving voucher (FIFO)").arg(lines)),
                close, t.elapsed());
        }

        // ---- importing a delivery note ----
        {
            // The note is "code,qty,cost" lines with codes cycling P0 to P(itemCount-1); with the
            // defaults (itemCount 20000, note 100000) each code appears five times.
            QByteArray file;
            for (int i = 0; i < note; ++i)
                file += QStringLiteral("P%1,3,0.75\n").arg(i % itemCount).toUtf8();
            const int id = docs.Create(TVoucherKind::PurchaseOrder).id;
            QElapsedTimer t;
            // The timer covers checking and adding only, not building the file or creating the
            // order.
            t.start();
            const TVoucherImportCheck check =
                docs.CheckImport(TVoucherKind::PurchaseOrder, id, file, TSeparator::Comma);
            docs.AddImported(id, check.lines);
            const qint64 import = t.elapsed();
            // A second order takes the baseline rows, so they do not land on the order just
            // filled.
            const int other = docs.Create(TVoucherKind::PurchaseOrder).id;
            t.restart();
            InTransaction(co, [&] {
                TQuery q(co, QStringLiteral("insert into VOItem (vorderid, itemid, qty, cost) "
                                            "values (:vorderid, :itemid, 3, 0.75)"));
                for (int i = 0; i < note; ++i) {
                    q.SetParam(QStringLiteral("vorderid"), other);
                    q.SetParam(QStringLiteral("itemid"), ids[i % itemCount]);
                    q.ExecSQL();
                }
            });
            Ratio(qPrintable(QStringLiteral("importing a %1-line delivery note").arg(note)), import,
                  t.elapsed());
        }

        // ---- Update of a count ----
        {
            // A new stock location keeps this count and its seeded history apart from the rows
            // written above.
            TQuery loc(co, QStringLiteral("insert into StockLoc (name) values ('bench') "
                                          "returning stocklocid"));
            loc.ExecSQL();
            const int stockLocId = loc.Field(0).AsInteger();
            // Ledger rows per item are history/items rounded down, at least 1: 1000000/20000 gives
            // 50, so the rows seeded are per*items, which can be fewer than history.
            const int per = std::max(1, history / items);
            // For each of the first items 'P' items, per rows of quantity 1 go into the new
            // location in one block, so each item's ledger holds per.
            co.ExecuteDirect(
                QStringLiteral("execute block as declare i integer = 0; declare k integer; "
                               "begin for select itemid from Item where code starting with 'P' "
                               "order by itemid rows %1 into :k do begin i = 0; "
                               "while (i < %2) do begin insert into InvChange (stocklocid, "
                               "itemid, qty, avqty, changetypeid, sdate, cost) values (%3, :k, "
                               "1, 1, 14, current_timestamp, 1); i = i + 1; end end end")
                    .arg(items)
                    .arg(per)
                    .arg(stockLocId));
            TPhysicalInventory inv(co, ledger, clock);
            InTransaction(co, [&] {
                // Counting each item as per+1 makes every item differ from its ledger by one, so
                // Update has items adjustments to make; this setup runs before the timer.
                for (int i = 0; i < items; ++i) inv.SetCount(stockLocId, ids[i], per + 1, 0);
            });
            QElapsedTimer t;
            t.start();
            TCountScope scope;
            scope.stockLocId = stockLocId;
            // Only Update is timed; r.invUpdateId and r.adjusted are reused by the baseline and
            // the printout.
            const TCountUpdateResult r = inv.Update(scope, 0);
            const qint64 update = t.elapsed();
            TLedgerAt at(ledger, stockLocId);
            t.restart();
            InTransaction(co, [&] {
                // Baseline: for each item, the one-unit AdjustIn that the count implies, tied to
                // the same invUpdateId, in one transaction.
                for (int i = 0; i < items; ++i)
                    ledger.AddChange(ids[i], TChangeType::AdjustIn, 1, r.invUpdateId, 0);
            });
            Ratio(qPrintable(QStringLiteral("Update of %1 differing items over %2 ledger rows "
                                            "(%3 adjusted)")
                                 .arg(items)
                                 .arg(per * items)
                                 .arg(r.adjusted)),
                  update, t.elapsed());
        }
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        rc = 1;
    }
    // The catch sets rc instead of returning, so ShutdownEngine runs after both success and a
    // database error.
    ShutdownEngine();
    return rc;
}
