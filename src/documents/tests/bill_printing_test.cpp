// Bills and kitchen slips from the database to recording printers, and the render command.

#include <QDir>
#include <QProcessEnvironment>

#include "documents/document_command.h"
#include "documents_fixture.h"
#include "settings/config_file.h"

namespace {
QString Joined(const TRecordingReceiptPrinter& p) {
    return p.Lines().join(u'\n');
}
}  // namespace

// A customer display that records its events.
struct TRecordingDisplay : ICustomerDisplay {
    QList<QPair<QString, TDisplayValues>> events;
    void FireDisplayEvent(const QString& code, const TDisplayValues& values) override {
        events.append({code, values});
    }
};

// The bill goes to the chosen system printer, and the drawer opens only once it printed; the
// customer display shows the bill's total.
TEST_F(DocumentsDb, BillPrintsThenDrawerOpens) {
    const int order = NewOrder(C());
    AddLine(C(), order, QStringLiteral("Croissant"), 2);
    TRecordingDisplay display;
    ws_->printing.SetDisplay(&display);
    const TPrintOutcome r = ws_->printing.PrintBill(order, ws_->prompts);
    ASSERT_EQ(display.events.size(), 1);
    EXPECT_EQ(display.events[0].first, "OnPrintBill");
    const TDisplayValues& shown = display.events[0].second;
    const auto total = std::find_if(shown.begin(), shown.end(),
                                    [](const auto& v) { return v.first == "<total>"; });
    ASSERT_NE(total, shown.end());
    EXPECT_TRUE(ws_->system.jobs.value(0).text.contains(total->second))
        << total->second.toStdString();
    EXPECT_TRUE(r.printed) << r.error.toStdString();
    ASSERT_EQ(ws_->system.jobs.size(), 1);
    EXPECT_EQ(ws_->system.jobs[0].printerName, "Front");
    EXPECT_TRUE(ws_->system.jobs[0].text.startsWith(QStringLiteral("Corner Shop\n")));
    EXPECT_TRUE(ws_->system.jobs[0].text.contains(QStringLiteral("Croissant")));
    EXPECT_EQ(ws_->drawerOpenedAfterJobs, QList<int>{1});
}

// Failures travel up: nothing printed means false, a reason, and a closed drawer.
TEST_F(DocumentsDb, BillFailuresReportNothingPrinted) {
    const int order = NewOrder(C());
    AddLine(C(), order, QStringLiteral("Croissant"), 1);
    struct TCase {
        const char* name;
        std::function<void(TDocWorkstation&)> setUp;
        const char* error;
    };
    const QList<TCase> cases = {
        {"UnknownPrinterIsNoDefault",
         [](TDocWorkstation& w) { w.Set("frmBillConfig", "BillPrinterName", "Nowhere"); },
         "Printer not found"},
        {"SystemPrinterFails", [](TDocWorkstation& w) { w.system.failWith = "paper jam"; },
         "paper jam"},
        {"ReceiptPrinterOffline",
         [](TDocWorkstation& w) {
             w.Set("frmBillConfig", "PrinterType", "2");
             w.Set("frmBillConfig", "BillPrinterName", "Receipt");
             w.receipt.failWith = {kPortOffline};
         },
         "off-line"},
        {"UnknownReceiptPrinter",
         [](TDocWorkstation& w) {
             w.Set("frmBillConfig", "PrinterType", "2");
             w.Set("frmBillConfig", "BillPrinterName", "Elsewhere");
         },
         "not found"},
        {"FailingScript",
         [](TDocWorkstation& w) {
             QFile f(w.dir.path() + "/billtemp.cfg");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("<% while true do end %>");
         },
         "limit"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ws_ = std::make_unique<TDocWorkstation>(C());
        c.setUp(*ws_);
        const TPrintOutcome r = ws_->printing.PrintBill(order, ws_->prompts);
        EXPECT_FALSE(r.printed);
        EXPECT_TRUE(r.error.contains(QLatin1String(c.error))) << r.error.toStdString();
        EXPECT_TRUE(ws_->drawerOpenedAfterJobs.isEmpty());
        EXPECT_TRUE(ws_->system.jobs.isEmpty());
    }
}

// No printer chosen yet: the worker is told and the configuration is shown; a printer saved
// there prints the bill, none leaves it unprinted.
TEST_F(DocumentsDb, BillWithoutPrinterAsksForOne) {
    const int order = NewOrder(C());
    AddLine(C(), order, QStringLiteral("Bagel"), 1);
    for (const bool choose : {false, true}) {
        ws_ = std::make_unique<TDocWorkstation>(C());
        ws_->Set("frmBillConfig", "BillPrinterName", "");
        int shown = 0;
        ws_->printing.SetChooseBillPrinter([&] {
            ++shown;
            if (choose) ws_->Set("frmBillConfig", "BillPrinterName", "Front");
        });
        EXPECT_EQ(ws_->printing.PrintBill(order, ws_->prompts).printed, choose);
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(ws_->prompts.WasAsked(QStringLiteral("You did not select yet a printer")));
        EXPECT_EQ(ws_->system.jobs.size(), choose ? 1 : 0);
    }
}

// A receipt printer gets one call per copy, cut when asked.
TEST_F(DocumentsDb, ReceiptPrinterCopiesAndCut) {
    const int order = NewOrder(C());
    AddLine(C(), order, QStringLiteral("Bagel"), 1);
    ws_->Set("frmBillConfig", "PrinterType", "2");
    ws_->Set("frmBillConfig", "BillPrinterName", "Receipt");
    ws_->Set("frmBillConfig", "BillCopies", "3");
    ws_->Set("frmBillConfig", "AutocutBill", "1");
    ws_->Set("frmBillConfig", "CuttingRate", "90");
    EXPECT_TRUE(ws_->printing.PrintBill(order, ws_->prompts).printed);
    ASSERT_EQ(ws_->receipt.calls.size(), 3);
    for (const auto& call : ws_->receipt.calls) {
        EXPECT_TRUE(call.cut);
        EXPECT_EQ(call.cutPercent, 90);
        EXPECT_TRUE(call.lines.join(u'\n').contains(QStringLiteral("Bagel")));
    }
}

// PrintBillsForCashOrders: no bill without a cash payment, one with one or more.
TEST_F(DocumentsDb, BillsForCashOrdersOnly) {
    ws_->Set("Main", "PrintBillsForCashOrders", "1");
    const QList<std::pair<QList<int>, bool>> cases = {
        {{6}, false}, {{}, false}, {{1}, true}, {{1, 1, 6}, true}};
    for (const auto& [payOptions, printed] : cases) {
        const int order = NewOrder(C());
        AddLine(C(), order, QStringLiteral("Bagel"), 1);
        for (const int p : payOptions) AddPayment(order, p, 1);
        EXPECT_EQ(ws_->printing.PrintBill(order, ws_->prompts).printed, printed)
            << payOptions.size();
    }
}

// The Print Bill command: the drawer after the bill (mode 1), then the close-order question.
TEST_F(DocumentsDb, PrintBillCommandOpensDrawerAfterAndAsksToClose) {
    const int order = NewOrder(C());
    AddLine(C(), order, QStringLiteral("Bagel"), 1);
    ws_->Set("frmBillConfig", "CashDrawerMode", "1");
    TMainSettings main;
    main.AskForCloseOrder = true;
    ws_->prompts.Answer(TModalResult::Yes);
    EXPECT_TRUE(ws_->printing.PrintBillCommand(order, ws_->prompts, main));
    EXPECT_EQ(ws_->drawerOpenedAfterJobs, QList<int>{1});
    EXPECT_TRUE(main.CloseOrderAfterPrint);
    EXPECT_FALSE(main.AskForCloseOrder);

    // A printer failure: the cashier sees why, no drawer, no close.
    ws_->Set("frmBillConfig", "BillPrinterName", "Gone");
    EXPECT_FALSE(ws_->printing.PrintBillCommand(order, ws_->prompts, main));
    EXPECT_TRUE(ws_->prompts.Messages().last().contains(QStringLiteral("Printer not found")));
    EXPECT_EQ(ws_->drawerOpenedAfterJobs.size(), 1);
}

// F7 sends each category's new lines to its printer, marks every new line as sent (also
// those of a category without a printer) and prints nothing the second time.
TEST_F(DocumentsDb, NotificationsRouteByCategory) {
    AddNPrinter(C(), QStringLiteral("Kitchen"), 1, QStringLiteral("Bakery"));
    AddNPrinter(C(), QStringLiteral("Bar"), 1, QStringLiteral("Beverages"));
    AddNPrinter(C(), QString(), 1, QStringLiteral("Produce"));  // no device: skipped
    const int order = NewOrder(C());
    const int bagel = AddLine(C(), order, QStringLiteral("Bagel"), 2);
    const int cola = AddLine(C(), order, QStringLiteral("Cola 0.33 l"), 1);
    const int milk = AddLine(C(), order, QStringLiteral("Milk 1 l"), 1);
    const int old = AddLine(C(), order, QStringLiteral("Croissant"), 1, 1);

    const TNotificationsOutcome r = ws_->printing.PrintNotifications(order);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.claimed, 3);
    EXPECT_EQ(r.printers, 2);
    EXPECT_TRUE(Joined(ws_->kitchen).contains(QStringLiteral("Bagel")));
    EXPECT_FALSE(Joined(ws_->kitchen).contains(QStringLiteral("Croissant")));
    EXPECT_FALSE(Joined(ws_->kitchen).contains(QStringLiteral("Cola")));
    EXPECT_TRUE(Joined(ws_->bar).contains(QStringLiteral("Cola")));
    EXPECT_TRUE(Joined(ws_->kitchen).startsWith(QStringLiteral("Table  ")));
    for (const int line : {bagel, cola, milk, old}) EXPECT_EQ(Status(line), 1);

    const TNotificationsOutcome again = ws_->printing.PrintNotifications(order);
    EXPECT_EQ(again.claimed, 0);
    EXPECT_EQ(again.printers, 0);
    EXPECT_EQ(ws_->kitchen.calls.size(), 1);
}

// A printer that fails gives its lines back and says so; the next F7 prints just those.
TEST_F(DocumentsDb, FailingKitchenPrinterGivesItsLinesBack) {
    AddNPrinter(C(), QStringLiteral("Kitchen"), 1, QStringLiteral("Bakery"));
    AddNPrinter(C(), QStringLiteral("Bar"), 1, QStringLiteral("Beverages"));
    const int order = NewOrder(C());
    const int bagel = AddLine(C(), order, QStringLiteral("Bagel"), 2);
    const int cola = AddLine(C(), order, QStringLiteral("Cola 0.33 l"), 1);
    ws_->bar.failWith = {kPortOffline};

    const TNotificationsOutcome r = ws_->printing.PrintNotifications(order);
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_TRUE(r.failures[0].contains(QStringLiteral("Bar (Back)")));
    EXPECT_TRUE(r.failures[0].contains(QStringLiteral("off-line")));
    EXPECT_EQ(Status(bagel), 1);
    EXPECT_EQ(Status(cola), 0);

    const TNotificationsOutcome again = ws_->printing.PrintNotifications(order);
    EXPECT_TRUE(again.Ok());
    EXPECT_EQ(again.claimed, 1);
    EXPECT_EQ(ws_->kitchen.calls.size(), 1);
    EXPECT_TRUE(Joined(ws_->bar).contains(QStringLiteral("Cola")));
    EXPECT_EQ(Status(cola), 1);
}

// A kitchen template edited into a script that never ends (a backtracking pattern runs as one
// library call) stops at the time limit: F7 returns, says why, and the lines stay new.
TEST_F(DocumentsDb, KitchenTemplateThatHangsIsStopped) {
    AddNPrinter(C(), QStringLiteral("Kitchen"), 1, QStringLiteral("Bakery"), {},
                QStringLiteral("<% string.find(string.rep('a', 30000), '(.-)(.-)(.-)b') %>"));
    const int order = NewOrder(C());
    const int bagel = AddLine(C(), order, QStringLiteral("Bagel"), 2);
    const TNotificationsOutcome r = ws_->printing.PrintNotifications(order);
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_TRUE(r.failures[0].contains(QStringLiteral("time limit")))
        << r.failures[0].toStdString();
    EXPECT_EQ(Status(bagel), 0);
    EXPECT_TRUE(ws_->kitchen.calls.isEmpty());
}

// A fiscal printer chosen by its device name takes only fiscal receipts: Print Bill sends no
// copy there and goes on as after a printed bill (the receipt is registered at the close).
TEST_F(DocumentsDb, PrintBillOnAFiscalPrinterChosenByName) {
    const int order = NewOrder(C());
    AddLine(C(), order, QStringLiteral("Bagel"), 1);
    ws_->Set("frmBillConfig", "IsFiscalPrinter", "1");
    ws_->Set("frmBillConfig", "FiscPrinterInterface", "OPOS");
    ws_->Set("frmBillConfig", "PrinterType", "2");
    ws_->Set("frmBillConfig", "BillPrinterName", "Fiscal");
    TMainSettings main;
    main.AskForCloseOrder = false;
    main.CloseOrderAfterPrint = true;
    bool printed = false;
    EXPECT_TRUE(ws_->printing.PrintBillCommand(order, ws_->prompts, main, &printed));
    EXPECT_TRUE(printed);
    EXPECT_TRUE(ws_->prompts.Messages().isEmpty())
        << ws_->prompts.Messages().join(u'|').toStdString();
    EXPECT_TRUE(ws_->receipt.calls.isEmpty());
    EXPECT_TRUE(ws_->system.jobs.isEmpty());
    EXPECT_EQ(ws_->drawerOpenedAfterJobs, QList<int>{0});

    // A copy printer of its own next to a fiscal printer of another family still gets a copy.
    ws_->Set("frmBillConfig", "FiscPrinterInterface", "FPrint");
    ws_->Set("frmBillConfig", "BillPrinterName", "Receipt");
    EXPECT_TRUE(ws_->printing.PrintBill(order, ws_->prompts).printed);
    EXPECT_TRUE(Joined(ws_->receipt).startsWith(QStringLiteral("COPY - NOT A FISCAL RECEIPT")));
}

// PDF printers write only into the workstation's PDF folder, under a plain file name.
TEST(DocumentPrinter, PdfOutputStaysInThePdfFolder) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("pdf"));
    ASSERT_TRUE(QDir().mkpath(folder));
    struct TCase {
        const char* name;
        QString pdfFolder;
        QString expected;  // empty: refused
    };
    const QList<TCase> cases = {
        {"PDF:bill.pdf", folder, folder + QStringLiteral("/bill.pdf")},
        {"pdf:kitchen", folder, folder + QStringLiteral("/kitchen.pdf")},
        {"PDF:/home/ann/default.cfg", folder, {}},
        {"PDF:../default.cfg", folder, {}},
        {"PDF:..", folder, {}},
        {"PDF:a\\b.pdf", folder, {}},
        {"PDF:", folder, {}},
        {"PDF:bill.pdf", {}, {}},
        {"PDF:bill.pdf", dir.filePath(QStringLiteral("missing")), {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto path = PdfOutputPath(QString::fromLatin1(c.name), c.pdfFolder, &error);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(path.has_value());
            EXPECT_FALSE(error.isEmpty());
        } else {
            ASSERT_TRUE(path.has_value()) << error.toStdString();
            EXPECT_EQ(*path, c.expected);
        }
    }
    // A link planted in the folder is not written through.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere.pdf")),
                            folder + QStringLiteral("/linked.pdf")));
    QString error;
    EXPECT_FALSE(PdfOutputPath(QStringLiteral("PDF:linked.pdf"), folder, &error).has_value());

    // The printer object hands the system printing only the resolved file.
    TRecordingSystemPrinting system;
    system.names = {QStringLiteral("PDF:slip")};
    TDocumentPrinter printer(&system, nullptr);
    printer.Configure(TBillPrinterSettings(), QStringLiteral("PDF:slip"), kPrinterSystem, false,
                      {});
    EXPECT_FALSE(printer.PrintText(QStringLiteral("x")).ok);
    printer.SetPdfFolder(folder);
    ASSERT_TRUE(printer.PrintText(QStringLiteral("x")).ok);
    ASSERT_EQ(system.jobs.size(), 1);
    EXPECT_EQ(system.jobs[0].pdfPath, folder + QStringLiteral("/slip.pdf"));
}

// tillora-admin document render: the bill and a kitchen slip as text, errors as exit codes.
TEST_F(DocumentsDb, RenderCommand) {
    const int printer =
        AddNPrinter(C(), QStringLiteral("Kitchen"), 1, QStringLiteral("Bakery"),
                    QStringLiteral("[frmBillConfig]\nCharsCount=20\nShowPricesForItems=0\n"),
                    QStringLiteral("KITCHEN <orderno>\n--"));
    const int order = NewOrder(C());
    AddLine(C(), order, QStringLiteral("Bagel"), 2);
    AddLine(C(), order, QStringLiteral("Cola 0.33 l"), 1);
    QTemporaryDir dir;
    const QString cfg = dir.filePath("default.cfg");
    ASSERT_EQ(SaveConfigFile(cfg, SettingsStore(QStringLiteral(
                                      "[PropSettings]\nName=Corner Shop\nCurrencySign=EUR\n"
                                      "CurrencyAlign=0\n")))
                  .status,
              TConfigFileResult::Status::Ok);
    QFile templ(dir.filePath("t.txt"));
    ASSERT_TRUE(templ.open(QIODevice::WriteOnly));
    templ.write("<propertyname>\n--\nTotal<total>\n");
    templ.close();

    const auto run = [&](QStringList args, QString* out, QString* err) {
        QTextStream o(out), e(err);
        return RunDocumentCommand(args, QProcessEnvironment(), o, e);
    };
    const QString db = db_->Path();
    const QString id = QString::number(order);
    QString out, err;
    EXPECT_EQ(
        run({"render", db, id, "--kind", "bill", "--config", cfg, "--template", templ.fileName()},
            &out, &err),
        0)
        << err.toStdString();
    const QStringList lines = out.split(u'\n');
    EXPECT_EQ(lines[0], "Corner Shop");
    EXPECT_TRUE(out.contains(QStringLiteral("Bagel")));
    EXPECT_TRUE(out.contains(QStringLiteral("Total") + QString(24, u' ') + "2.37 EUR"))
        << out.toStdString();

    // Without --template, the bill template beside the settings file, as the till prints it.
    out.clear();
    QFile beside(dir.filePath("billtemp.cfg"));
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.write("Bill <orderno>\n--\n");
    beside.close();
    EXPECT_EQ(run({"render", db, id, "--kind", "bill", "--config", cfg}, &out, &err), 0);
    EXPECT_TRUE(out.startsWith(QStringLiteral("Bill ")) && !out.contains(QStringLiteral("Corner")))
        << out.toStdString();

    out.clear();
    EXPECT_EQ(
        run({"render", db, id, "--kind", "notification", "--printer", QString::number(printer)},
            &out, &err),
        0);
    EXPECT_EQ(out, "KITCHEN 17\nBakery" + QString(12, u' ') + " 1\nBagel" + QString(13, u' ') +
                       " 2\n" + QString(20, u'-') + "\n");

    const QList<std::pair<QStringList, int>> bad = {
        {{"render", db, id}, 2},
        {{"render", db, "x", "--kind", "bill"}, 2},
        {{"render", db, id, "--kind", "notification"}, 2},
        {{"render", db, id, "--kind", "notification", "--printer", "999"}, 1},
        {{"render", db, "99999", "--kind", "bill"}, 1},
        {{"print", db, id}, 2},
    };
    for (const auto& [args, code] : bad) {
        err.clear();
        EXPECT_EQ(run(args, &out, &err), code) << args.join(' ').toStdString();
        EXPECT_FALSE(err.isEmpty());
    }
}

// A document's figures are the order's: its lines and their modifiers, read once with the
// document, give the totals the order window reads, discount and a non-discountable item too.
TEST_F(DocumentsDb, DocumentTotalsAreTheOrdersTotals) {
    const int order = NewOrder(C());
    C().Execute("update SOrder set disc_perc=10 where orderid=:o", {{"o", order}});
    const int bagel = AddLine(C(), order, QStringLiteral("Bagel"), 3);
    AddLine(C(), order, QStringLiteral("Cola 0.33 l"), 2);
    C().Execute("insert into MenuMod (menuitemid, modifierid, qty, price) values (:m, 0, 2, 0.35)",
                {{"m", bagel}});
    C().Execute("update Item set nondisc='1' where name='Cola 0.33 l'");
    TDocumentSource source;
    source.totals.Taxes.CalcTax = true;
    source.totals.Taxes.TaxRate = 8;
    const auto doc = LoadDocumentData(C(), order, source);
    const auto loaded = LoadTotalsInput(C(), order, 0, source.totals);
    C().Execute("update Item set nondisc='0' where name='Cola 0.33 l'");
    ASSERT_TRUE(doc && loaded);
    const TOrderTotals want = CalcTotal(loaded->Input, source.totals);
    EXPECT_GT(doc->totals.SubTotal, 3 * 0.69 + 2 * 0.99);  // the modifiers count
    EXPECT_GT(doc->totals.Discount, 0);
    EXPECT_EQ(TotalsFigures(doc->totals), TotalsFigures(want));
    ASSERT_EQ(doc->lines.size(), 2);
    EXPECT_EQ(doc->lines[0].modifiers.size(), 1);
}
