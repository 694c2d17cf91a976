// The schema upgrade of a version-56 store with many stock items, on embedded Firebird: the
// steps before the stock migration, the three parts of step 82 (reading the unexplained stock,
// the script block, the opening movements), and the steps after it. Once with the opening
// movements written through the inventory ledger, once written by the upgrader itself.
//
//   upgrade_bench [ITEMS]      (default 10000)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "core/clock.h"
#include "core/source_dir.h"
#include "data/fb_database.h"
#include "data/schema.h"
#include "data/schema_upgrade.h"
#include "inventory/stock_migration.h"

namespace {

QString Fixture56() {
    QFile f(SourceDir() + QStringLiteral("/src/data/tests/fixtures/schema_56.sql"));
    if (!f.open(QIODevice::ReadOnly)) throw EDatabaseError("the version-56 fixture is missing");
    return QString::fromUtf8(f.readAll());
}

double Seconds(QElapsedTimer& t) {
    const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
    t.restart();
    return s;
}

// Stock items past the fixture's own: the old on-hand columns, and for every second item a
// ledger row that explains part of it (every tenth more than all of it).
void AddItems(TFbConnection& co, int count) {
    TFbTransaction tr(co);
    TQuery item(co,
                "insert into Item (itemid, itemcatid, name, price, status, isstockitem, onhqty, "
                "onhcost) values (:itemid, 1, :name, 1, 0, '1', :qty, :cost)");
    TQuery move(co,
                "insert into InvChange (itemid, qty, avqty, changetypeid, sdate, cost) "
                "values (:itemid, :qty, :qty, 3, '2020-01-01', 1)");
    for (int i = 0; i < count; ++i) {
        const int id = 100 + i;
        const double qty = 1 + i % 50;
        item.Param("itemid", id)
            .Param("name", QStringLiteral("Item %1").arg(id))
            .Param("qty", qty)
            .Param("cost", qty * (1 + i % 7));
        item.ExecSQL();
        if (i % 2 == 0) {
            move.Param("itemid", id).Param("qty", i % 10 == 0 ? qty + 5 : 1.0);
            move.ExecSQL();
        }
    }
    co.ExecuteDirect(QStringLiteral("set generator GEN_ITEMID to %1").arg(100 + count));
    tr.Commit();
}

void Run(const QString& path, int items, bool throughLedger) {
    TDbParams params;
    params.database = path;
    params.user = "SYSDBA";
    TFbConnection co;
    co.CreateDatabase(params);
    QElapsedTimer t;
    t.start();
    TScriptRunner(co).Run(Fixture56());
    AddItems(co, items);
    std::printf(
        "\n%s, %d stock items\n",
        throughLedger ? "opening stock through the ledger" : "opening stock written directly",
        items);
    std::printf("  %-44s %8.3f s\n", "building the version-56 database", Seconds(t));

    TSystemClock clock;
    TStockMigration ledger(clock);
    TDbUpgrader upgrader(co, nullptr, throughLedger ? &ledger : nullptr);
    TUpgradeResult r = upgrader.UpgradeSchema(56, 81);
    std::printf("  %-44s %8.3f s\n", "steps 57 to 81", Seconds(t));
    r = upgrader.UpgradeSchema(81, 82);
    const double step82 = Seconds(t);
    const TStockMigrationTimes& m = upgrader.LastMigrationTimes();
    std::printf("  %-44s %8.3f s\n", "step 82", step82);
    std::printf("    %-42s %8.3f s\n", "reading the unexplained stock", m.readMs / 1000.0);
    std::printf("    %-42s %8.3f s\n", "script block 82", m.scriptMs / 1000.0);
    std::printf("    %-42s %8.3f s  (%d movements, %.0f per second)\n", "opening movements",
                m.movementsMs / 1000.0, m.movements,
                m.movementsMs > 0 ? m.movements * 1000.0 / m.movementsMs : 0.0);
    r = upgrader.UpgradeSchema(82, CurrentSchemaVersion);
    std::printf("  %-44s %8.3f s\n", "steps 83 to 90", Seconds(t));
    if (!r.errors.isEmpty() || r.version != CurrentSchemaVersion)
        std::printf("  upgrade ended at %d with %lld errors\n", r.version,
                    static_cast<long long>(r.errors.size()));
    co.DropDatabase();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 10000;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    try {
        Run(QDir(dir.path()).filePath("ledger.fdb"), items, true);
        Run(QDir(dir.path()).filePath("direct.fdb"), items, false);
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
