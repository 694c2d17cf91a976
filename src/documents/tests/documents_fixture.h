/*
 * A database fixture for the bill printing tests. The suite opens one demo database, and each test
 * clears its orders, lines, payments and kitchen printers, then builds a fresh workstation. The
 * workstation connects a TBillPrinting to a recording system printer, three recording receipt
 * printers and a drawer callback. Static helpers insert orders, lines, payments and kitchen
 * printers through SQL and read a line's status back.
 */
#pragma once

// A demo store for the printing tests, a bill printing service on it with recording printers
// (system queues and receipt printers), and builders for orders, payments and kitchen printers.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "documents/bill_printing.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

// Gives gtest a printer for QString, found through argument lookup, so failed expectations show
// the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

// System printers that record every job; a name it does not know is refused as a real
// system would.
class TRecordingSystemPrinting : public ISystemPrinting {
public:
    QStringList names{QStringLiteral("Front")};
    QList<TSystemPrintJob> jobs;
    QString failWith;
    QStringList PrinterNames() override { return names; }
    TPrintResult Print(const TSystemPrintJob& job) override {
        // The name is checked before failWith, so an unknown printer fails with "Printer not
        // found" even when failWith is set; a failed job is never recorded.
        if (!names.contains(job.printerName))
            return TPrintResult::Failed(QStringLiteral("Printer not found"));
        // A non-empty failWith makes every job sent to a known printer fail with that text.
        if (!failWith.isEmpty()) return TPrintResult::Failed(failWith);
        jobs.append(job);
        return {};
    }
};

// The rows, settings and printers of one workstation on a database.
struct TDocWorkstation {
    // Only a reference: the connection must outlive the workstation.
    TFbConnection& co;
    TFakeClock clock;
    SettingsStore store;
    TProgramSettings program;
    TPrefs prefs;
    QTemporaryDir dir;
    TRecordingSystemPrinting system;
    TRecordingReceiptPrinters receipts;
    TRecordingReceiptPrinter receipt, kitchen, bar;
    TScriptedPrompts prompts;
    // Declared after clock and the settings members its lambda reads, so those are built first.
    TBillPrinting printing;
    QList<int> drawerOpenedAfterJobs;  // jobs printed when the drawer opened

    explicit TDocWorkstation(TFbConnection& c)
        : co(c), printing(c, clock, [this] {
              TDocumentsEnv e;
              e.store = &store;
              e.program = &program;
              e.prefs = &prefs;
              e.worker.login = QStringLiteral("ann");
              e.dataFolder = dir.path() + u'/';
              return e;
          }) {
        receipts.printers = {{QStringLiteral("Receipt"), &receipt},
                             {QStringLiteral("Kitchen"), &kitchen},
                             {QStringLiteral("Bar"), &bar}};
        printing.SetSystemPrinting(&system);
        printing.SetReceiptPrinters(&receipts);
        printing.SetOpenDrawer([this] {
            // Notes how many jobs were printed before the drawer opened; after one system job and
            // no receipt calls it appends 1.
            drawerOpenedAfterJobs.append(system.jobs.size() + receipt.calls.size());
            return TPrintResult{};
        });
        // The bill printer "Front" matches the recording printer's default name, so bills print
        // unless a test changes either one.
        Set("PropSettings", "Name", "Corner Shop");
        Set("frmBillConfig", "BillPrinterName", "Front");
        Set("frmBillConfig", "UseCashDrawer", "1");
    }
    void Set(const char* section, const char* key, const QString& value) {
        store.WriteString(QLatin1String(section), QLatin1String(key), value);
        // Reloads program and prefs after every write, so each Set takes effect at once.
        LoadSettings(store, program, prefs);
    }
};

class DocumentsDb : public ::testing::Test {
protected:
    // One database serves the whole suite, which is why SetUp clears rows before each test.
    static void SetUpTestSuite() { db_ = new TTempDatabase(TTempDatabase::Store::Demo); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        // Dependent rows go first: modifiers, lines and payments before orders, and ItemCat's
        // printer links before the printers they name.
        for (const char* sql :
             {"delete from MenuMod", "delete from MenuItem", "delete from OrderPmnt",
              "delete from SOrder", "update ItemCat set nprinterid=null", "delete from NPrinter"})
            C().Execute(QString::fromLatin1(sql));
        // A new workstation per test starts with no recorded jobs, calls or prompts.
        ws_ = std::make_unique<TDocWorkstation>(C());
    }

public:
    static TFbConnection& C() { return db_->Connection(); }

    // Each call adds another row with the same order number and date; the caller gets the
    // generated orderid.
    static int NewOrder(TFbConnection& co) {
        TQuery q(co,
                 "insert into SOrder (orderno, ordertype, status, tableid, persons, istaxfree, "
                 "disctypeid, disc_perc, discount, sdate) values (17, 1, 0, 0, 2, '0', 0, 0, 0, "
                 "'2026-03-02 12:00') returning orderid");
        q.ExecSQL();
        return q.Field(0).AsInteger();
    }
    static int AddLine(TFbConnection& co, int orderId, const QString& itemName, double qty,
                       int status = 0) {
        // The price comes from the Item row with the given name.
        TQuery q(co,
                 "insert into MenuItem (orderid, itemid, qty, price, status) select :orderid, "
                 "itemid, :qty, price, :status from Item where name=:name returning menuitemid");
        q.Param("orderid", orderId)
            .Param("qty", qty)
            .Param("status", status)
            .Param("name", itemName);
        q.ExecSQL();
        return q.Field(0).AsInteger();
    }
    static void AddPayment(int orderId, int payOptionId, double paid) {
        TQuery q(C(),
                 "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, change) values "
                 "(:o, 0, :p, :paid, 0)");
        q.Param("o", orderId).Param("p", payOptionId).Param("paid", paid).ExecSQL();
    }
    // A kitchen printer serving one category.
    static int AddNPrinter(TFbConnection& co, const QString& ldn, int cntype,
                           const QString& category, const QString& params = {},
                           const QString& templ = {}) {
        TQuery q(co,
                 "insert into NPrinter (ldn, cntype, params, template, locname) values (:ldn, "
                 ":cntype, :params, :templ, 'Back') returning nprinterid");
        q.Param("ldn", ldn).Param("cntype", cntype).Param("params", params).Param("templ", templ);
        q.ExecSQL();
        const int id = q.Field(0).AsInteger();
        // Every category with this name is routed to the new printer.
        TQuery u(co, "update ItemCat set nprinterid=:id where name=:name");
        u.Param("id", id).Param("name", category).ExecSQL();
        return id;
    }
    static int Status(int menuItemId) {
        TQuery q(C(), "select status from MenuItem where menuitemid=:id");
        q.Param("id", menuItemId);
        q.Open();
        return q.Field(0).AsInteger();
    }

protected:
    static inline TTempDatabase* db_ = nullptr;
    std::unique_ptr<TDocWorkstation> ws_;
};
