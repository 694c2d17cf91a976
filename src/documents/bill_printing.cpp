/*
 * Prints an order's bill, its kitchen notifications, invoices and quotes from templates, and
 * registers sales on a fiscal printer. Each public method calls env_ again, so settings saved
 * elsewhere take effect on the next call. Documents are built the same way each time: Source gives
 * LoadDocumentData what to read, RenderDocument fills the template, and a TDocumentPrinter from
 * PrinterFor prints the text. Fiscal registration uses the SOrder columns fiscalstate, fiscalreqid
 * and fiscalrequest as a committed mark that a second workstation finds and stops on;
 * ReadFiscalRecord, FiscalOrdersToCheck and ResolveFiscalCheck read and clear that mark. Kitchen
 * lines are claimed by moving MenuItem.status from 0 to 1 before printing, and they are given back
 * when their printer fails.
 */
#include "documents/bill_printing.h"

#include <QFile>
#include <QSet>

#include "core/log.h"
#include "core/messages.h"
#include "core/money.h"
#include "core/trace.h"
#include "data/db_transaction.h"
#include "devices/fiscal_admin.h"
#include "devices/fiscal_server.h"
#include "documents/fiscal_bill.h"

// Reads every NPrinter row in nprinterid order. ldn is trimmed, so a blank name becomes empty and
// PrintClaimed skips it with a plain isEmpty test.
QList<TNPrinter> ReadNPrinters(TFbConnection& co) {
    TQuery q(co, "select * from NPrinter order by nprinterid");
    q.Open();
    QList<TNPrinter> out;
    for (q.First(); !q.Eof(); q.Next()) {
        TNPrinter p;
        p.nprinterId = q.FieldByName("nprinterid").AsInteger();
        p.ldn = q.FieldByName("ldn").AsString().trimmed();
        p.cntype = q.FieldByName("cntype").AsInteger();
        p.templateText = q.FieldByName("template").AsString();
        p.params = q.FieldByName("params").AsString();
        p.locName = q.FieldByName("locname").AsString();
        out.append(p);
    }
    return out;
}

// Counts the order's payments whose pay option has media type 1 and whose paidforid is 0 or 1.
// count(*) always returns one row, so an order with no matching payment gives 0 rather than an
// empty result.
int CashPaymentCount(TFbConnection& co, int orderId) {
    TQuery q(co,
             "select count(*) from OrderPmnt inner join PayOption on OrderPmnt.payoptionid = "
             "PayOption.payoptionid where OrderPmnt.orderid=:orderid and "
             "PayOption.mediatype=:mediatype and (OrderPmnt.paidforid=0 or "
             "OrderPmnt.paidforid=1)");
    q.Param("orderid", orderId).Param("mediatype", 1);
    q.Open();
    return q.Field(0).AsInteger();
}

// env is kept as a factory and called at the start of each method. co and clock are held by
// reference, so both must outlive this object.
TBillPrinting::TBillPrinting(TFbConnection& co, const IClock& clock,
                             std::function<TDocumentsEnv()> env)
    : co_(co), clock_(clock), env_(std::move(env)) {}

// Reads the bill template as UTF-8 from kBillTemplateFile in the data folder. It falls back to
// DefaultBillTemplate when no folder is set or the file cannot be opened. The empty-folder test
// keeps a bare relative file name from being opened against the working directory.
QString TBillPrinting::BillTemplate() const {
    const TDocumentsEnv env = env_();
    QFile f(env.dataFolder + QLatin1String(kBillTemplateFile));
    if (!env.dataFolder.isEmpty() && f.open(QIODevice::ReadOnly))
        return QString::fromUtf8(f.readAll());
    return DefaultBillTemplate();
}

// readClientPoints is true only when the loyalty program is on and the template contains one of
// the two loyalty tags. An empty template, as passed by RegisterFiscalSale, therefore never asks
// for the client's points. PrintClaimed passes all notification templates joined together, so that
// one read serves every kitchen printer.
TDocumentSource TBillPrinting::Source(const TDocumentsEnv& env, const QString& templateText) const {
    TDocumentSource s;
    s.totals =
        TTotalsSettings(env.program->Taxes, env.program->Currency, *env.prefs, env.program->Main);
    s.identity = env.program->Property;
    s.address = LoadPropertyAddress(*env.store);
    s.worker = env.worker;
    s.now = clock_.Now();
    s.readClientPoints =
        env.prefs->UseLoyaltyPointsProgram &&
        (TemplateUses(templateText, QStringLiteral("<totalloyaltypoints>")) ||
         TemplateUses(templateText, QStringLiteral("<totalwithorderloyaltypoints>")));
    return s;
}

// The logo path and the PDF folder are shared by every document; the PDF folder is read from the
// Main section under kPdfFolderKey and is empty when unset. name and type are given apart from
// settings so that a kitchen printer can pass its own ldn and type.
TDocumentPrinter TBillPrinting::PrinterFor(const TBillPrinterSettings& settings,
                                           const QString& name, int type, bool html,
                                           const TDocumentsEnv& env) {
    TDocumentPrinter printer(system_, receipts_);
    printer.Configure(settings, name, type, html, env.program->Property.LogoPath);
    printer.SetPdfFolder(
        env.store->ReadString(QStringLiteral("Main"), QLatin1String(kPdfFolderKey), {}));
    return printer;
}

namespace {

// The lines a kitchen printer prints: those of its categories, only the claimed (new) ones
// when PrintOnlyNewItems.
QList<TDocLine> LinesFor(const QList<TDocLine>& all, const TNPrinter& printer,
                         const TDocumentLayout& layout, const QSet<int>* claimed) {
    QList<TDocLine> out;
    for (const TDocLine& l : all) {
        if (l.nprinterId != printer.nprinterId) continue;
        // With no claimed set (the preview from Render), status 0 marks a new line. With a claimed
        // set, the claim has already moved the line's status to 1, so membership in the set
        // decides. For example, a status-1 line claimed by another workstation is left out here.
        if (layout.PrintOnlyNewItems &&
            (claimed ? !claimed->contains(l.menuItemId) : l.status != 0))
            continue;
        out.append(l);
    }
    return out;
}

// A template that is only whitespace also falls back to the default. The same function feeds both
// rendering and the template text given to Source, so tags used by the default template are seen
// when the data is read.
QString NotificationTemplate(const TNPrinter& p) {
    return p.templateText.trimmed().isEmpty() ? DefaultNotificationTemplate() : p.templateText;
}

}  // namespace

// Renders an order without printing it. A notification with a printer uses that printer's template
// and its params layout, and keeps only that printer's lines. Any other case, including a
// notification without a printer, uses the bill template and the bill layout. templateOverride
// replaces only the template text, never the layout. A missing order yields an empty document
// whose scriptError names the order.
TRenderedDocument TBillPrinting::Render(int orderId, TDocKind kind, const TNPrinter* printer,
                                        const QString* templateOverride) {
    const TDocumentsEnv env = env_();
    const TRenderSettings rs(*env.program, *env.prefs);
    QString templ;
    TDocumentLayout layout;
    if (kind == TDocKind::Notification && printer) {
        templ = templateOverride ? *templateOverride : NotificationTemplate(*printer);
        layout = LoadLayoutParams(printer->params);
    } else {
        templ = templateOverride ? *templateOverride : BillTemplate();
        layout = LoadBillConfig(*env.store).layout;
    }
    auto data = LoadDocumentData(co_, orderId, Source(env, templ));
    if (!data) {
        TRenderedDocument none;
        none.scriptError = QStringLiteral("no order %1").arg(orderId);
        return none;
    }
    // No claimed set is passed, so nothing is claimed and, under PrintOnlyNewItems, only lines
    // still at status 0 appear.
    if (kind == TDocKind::Notification && printer)
        data->lines = LinesFor(data->lines, *printer, layout, nullptr);
    return RenderDocument(templ, *data, kind, layout, rs);
}

// When the drawer is not in use or no opener is set, a default TPrintResult is returned without
// calling anything. A failure is logged and also handed back to the caller.
TPrintResult TBillPrinting::OpenDrawer(const TBillPrinterSettings& settings) {
    if (!settings.UseCashDrawer || !openDrawer_) return {};
    const TPrintResult r = openDrawer_();
    if (!r.ok) qCWarning(lcDocuments).noquote() << "cash drawer:" << r.error;
    return r;
}

// Renders the bill and prints it on the bill printer. For a fiscal setup it prints a stored fiscal
// receipt, prints nothing, or prints a marked copy. For a non-fiscal setup with no printer chosen,
// it asks the user to choose one first. The outcome's error may be set even when printed is true,
// because it also carries the note and drawer messages.
TPrintOutcome TBillPrinting::PrintTemplateBill(int orderId, IPrompts& prompts) {
    TDocumentsEnv env = env_();
    TBillConfig config = LoadBillConfig(*env.store);
    TraceCheckpoint(QStringLiteral("PrintTemplate.printer: ") + config.printer.BillPrinterName);
    const QString templ = BillTemplate();
    const auto data = LoadDocumentData(co_, orderId, Source(env, templ));
    if (!data) return {false, QStringLiteral("no order %1").arg(orderId)};
    const TRenderedDocument doc = RenderDocument(templ, *data, TDocKind::Bill, config.layout,
                                                 TRenderSettings(*env.program, *env.prefs));
    if (!doc.Ok())
        return {false, QStringLiteral("The bill template's script failed: ") + doc.scriptError};
    // display_ is optional; the event carries the total and the net, both formatted in the program
    // currency.
    if (display_)
        display_->FireDisplayEvent(
            QStringLiteral("OnPrintBill"),
            {{QStringLiteral("<total>"), FormatMoney(data->totals.Total, env.program->Currency)},
             {QStringLiteral("<totalnet>"), FormatMoney(data->totals.Net, env.program->Currency)}});

    // text stays the rendered bill unless a copy heading is put in front of it below.
    QString text = doc.text;
    QString note;  // said besides what printed
    if (config.printer.IsFiscalPrinter) {
        const auto fiscal = ReadFiscalRecord(co_, orderId);
        // A receipt text kept from a server registration takes the place of the rendered bill and
        // is printed with the copy heading.
        if (fiscal && !fiscal->receiptText.isEmpty())
            return PrintFiscalReceiptText(config, env, fiscal->receiptText, fiscal->receiptPicture,
                                          true);
        // The note is attached to every later return, whether printing succeeds or fails, joined
        // to other text by a blank line.
        if (fiscal && fiscal->checkPrinter) note = FiscalCheckMessage(orderId);
        // Only the close registers the sale; whatever is printed before or after it is a copy.
        if (BillPrinterIsFiscalDevice(config.printer)) {
            // The bill printer's name is the fiscal printer itself, which takes only fiscal
            // receipts: the bill of this order is the receipt it registers at the close, so
            // there is no copy to print and the command goes on as after a printed bill.
            TraceCheckpoint(QStringLiteral("PrintTemplate: the fiscal printer prints at close"));
            return WithDrawer(config.printer, note);
        }
        // A fiscal setup with no bill printer cannot print a copy. The call returns not printed,
        // with the explanation after any note.
        if (config.printer.BillPrinterName.trimmed().isEmpty()) {
            const QString none = QStringLiteral(
                "The fiscal printer registers this order's receipt when the order closes after "
                "payment in full. No bill printer is chosen for a copy of the bill.");
            return {false, note.isEmpty() ? none : note + QStringLiteral("\n\n") + none};
        }
        // The heading uses the rendered document's format: a bold HTML paragraph for HTML, a plain
        // line otherwise.
        text = (doc.html ? QStringLiteral("<p><b>COPY - NOT A FISCAL RECEIPT</b></p>")
                         : QStringLiteral("COPY - NOT A FISCAL RECEIPT\n")) +
               text;
    } else if (config.printer.BillPrinterName.trimmed().isEmpty()) {
        // After the message, the chooser may save a printer, so the environment and the bill
        // config are read again. If the name is still empty, the outcome has no error text, and
        // PrintBillCommand then shows nothing.
        prompts.ShowMessageDialog(
            LookupMessage(
                174, QStringLiteral("You did not select yet a printer for printing bills.\nNow we "
                                    "will show Bill Configuration window.\nPlease select there "
                                    "Printer tab, then press Choose button to choose a "
                                    "printer.\nAfter that press Save button to save the "
                                    "configuration.")),
            TMsgDlgType::Information, TMsgDlgButtons::OK);
        if (chooseBillPrinter_) chooseBillPrinter_();
        env = env_();
        config = LoadBillConfig(*env.store);
        if (config.printer.BillPrinterName.trimmed().isEmpty()) return {false, {}};
    }
    TraceCheckpoint(QStringLiteral("before case"));
    TDocumentPrinter printer = PrinterFor(config.printer, config.printer.BillPrinterName,
                                          config.printer.PrinterType, doc.html, env);
    const TPrintResult r = printer.PrintText(text);
    // A print failure keeps the note ahead of the printer's error.
    if (!r.ok) return {false, note.isEmpty() ? r.error : note + QStringLiteral("\n\n") + r.error};
    return WithDrawer(config.printer, note);
}

// Only kDrawerWithBill opens the drawer here; kDrawerAfterBill is handled by PrintBillCommand
// after a successful print. A drawer failure leaves printed true and returns the drawer error
// after the note.
TPrintOutcome TBillPrinting::WithDrawer(const TBillPrinterSettings& settings, const QString& note) {
    if (settings.CashDrawerMode == kDrawerWithBill) {
        TraceCheckpoint(QStringLiteral("inside pt: 0"));
        const TPrintResult drawer = OpenDrawer(settings);
        if (!drawer.ok) {
            const QString e = QStringLiteral("The cash drawer did not open: ") + drawer.error;
            return {true, note.isEmpty() ? e : note + QStringLiteral("\n\n") + e};
        }
    }
    return {true, note};
}

// False when the printer is not fiscal or its name is blank. For interfaces other than OPOS, true
// only when the bill printer has the receipt type and receipts_ lists its name among the fiscal
// names, compared case-insensitively.
bool TBillPrinting::BillPrinterIsFiscalDevice(const TBillPrinterSettings& settings) const {
    const QString name = settings.BillPrinterName.trimmed();
    if (!settings.IsFiscalPrinter || name.isEmpty()) return false;
    // The "OPOS" family reaches the fiscal printer by the bill printer's name.
    if (settings.FiscPrinterInterface.compare(QLatin1String("OPOS"), Qt::CaseInsensitive) == 0)
        return true;
    return settings.PrinterType == kPrinterReceipt && receipts_ &&
           receipts_->FiscalNames().contains(name, Qt::CaseInsensitive);
}

namespace {

// Collects what SendFiscalReceipt needs from the bill configuration: the layout, ShowName, and the
// tips name and VAT id.
TFiscalBillSettings FiscalBillSettings(const TBillConfig& config, const TProgramSettings& program) {
    TFiscalBillSettings s;
    s.layout = config.layout;
    s.showName = config.printer.ShowName;
    s.tipsName = program.Taxes.TipsName;
    s.tipsVatId = program.Taxes.TipsVATID;
    return s;
}

// What step 1 of a registration found and decided.
struct TFiscalIntent {
    // stop is read only when proceed is false. requestId and request are filled only for a resend.
    // data is loaded only for a fresh send, while refs is read before either path.
    TFiscalSaleOutcome stop;  // the outcome when nothing is to go to the device
    bool proceed = false;
    bool resend = false;  // the kept server request goes again
    QString requestId;
    QByteArray request;
    std::optional<TDocumentData> data;
    TFiscalOrderRefs refs;
};

// The order's registration state back to "nothing under way", where it still is "registering".
void ClearRegistering(TFbConnection& co, int orderId) {
    // The fiscalstate=1 condition makes this a no-op when the order's state has already moved on.
    TQuery q(co,
             "update SOrder set fiscalstate=0, fiscalreqid=null, fiscalrequest=null where "
             "orderid=:orderid and fiscalstate=1");
    q.Param("orderid", orderId);
    q.ExecSQL();
}

}  // namespace

// Used wherever the device may hold the receipt; the text carries the order id so the
// administrator can name the order.
QString FiscalCheckMessage(int orderId) {
    return QStringLiteral(
               "The registration of this order's receipt on the fiscal printer was interrupted "
               "after the printer was reached: it may hold part or all of the receipt. Check "
               "the fiscal printer. Nothing more is sent for this order until an administrator "
               "records what the printer shows (tillora-admin fiscal resolve DATABASE %1 "
               "registered|not-registered).")
        .arg(orderId);
}

// Returns nullopt when the order row is missing. fiscalized is compared as the string "1". The
// picture is stored as Latin-1 text and converted back to bytes here, which matches the fromLatin1
// used when it is saved.
std::optional<TFiscalRecord> ReadFiscalRecord(TFbConnection& co, int orderId) {
    TQuery q(co,
             "select fiscalized, fiscalstate, fiscalreqid, fiscalreceipt, fiscalpicture from "
             "SOrder where orderid=:orderid");
    q.Param("orderid", orderId);
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    TFiscalRecord r;
    r.registered = q.FieldByName("fiscalized").AsString() == u"1";
    r.checkPrinter = q.FieldByName("fiscalstate").AsInteger() == 1;
    r.requestId = q.FieldByName("fiscalreqid").AsString();
    r.receiptText = q.FieldByName("fiscalreceipt").AsString();
    r.receiptPicture = q.FieldByName("fiscalpicture").AsString().toLatin1();
    return r;
}

// Lists orders still marked as registering (fiscalstate 1) and not fiscalized, in order id order.
// started keeps its default when sdate is null.
QList<TFiscalDoubt> FiscalOrdersToCheck(TFbConnection& co) {
    TQuery q(co,
             "select orderid, orderno, sdate, total, fiscalreqid from SOrder where "
             "fiscalstate=1 and fiscalized='0' order by orderid");
    q.Open();
    QList<TFiscalDoubt> out;
    for (q.First(); !q.Eof(); q.Next()) {
        TFiscalDoubt d;
        d.orderId = q.FieldByName("orderid").AsInteger();
        d.orderNo = q.FieldByName("orderno").AsInteger();
        if (!q.FieldByName("sdate").IsNull()) d.started = q.FieldByName("sdate").AsDateTime();
        d.total = q.FieldByName("total").AsFloat();
        d.requestId = q.FieldByName("fiscalreqid").AsString();
        out.append(d);
    }
    return out;
}

// With registered, the order becomes fiscalized and its mark is cleared. Without it, only the mark
// is cleared, so the next close sends the receipt again. Both updates touch an order only while it
// is still marked and unregistered. The result is true only when exactly one row changed, so an
// unknown or already resolved order gives false.
bool ResolveFiscalCheck(TFbConnection& co, int orderId, bool registered) {
    TQuery q(co, registered ? "update SOrder set fiscalized='1', fiscalstate=0, fiscalreqid=null, "
                              "fiscalrequest=null where orderid=:orderid and fiscalstate=1 and "
                              "fiscalized='0'"
                            : "update SOrder set fiscalstate=0, fiscalreqid=null, "
                              "fiscalrequest=null where orderid=:orderid and fiscalstate=1 and "
                              "fiscalized='0'");
    q.Param("orderid", orderId);
    return q.ExecSQL() == 1;
}

// Registers an order's sale on the fiscal device in separate committed steps: mark, send, record,
// close. close is optional. When it is given, the order must still be open, and the close runs
// only after the sale is recorded, or when the sale was already registered earlier. A host and
// driver are built anew on each call from the stored fiscal settings.
TFiscalSaleOutcome TBillPrinting::RegisterFiscalSale(int orderId,
                                                     const std::function<TCloseResult()>& close) {
    TraceCheckpoint(QStringLiteral("RegisterFiscalSale: begin"));
    const TDocumentsEnv env = env_();
    const TBillConfig config = LoadBillConfig(*env.store);
    TFiscalSaleOutcome out;
    if (!config.printer.IsFiscalPrinter) {
        out.error = QStringLiteral("The bill printer is not a fiscal printer.");
        return out;
    }
    const TFiscalSettings fs = FiscalSettingsFrom(*env.store, env.dataFolder);
    TFiscalPrinterHost host;
    host.SetDeviceService(devices_);
    if (!host.SetFiscalInterface(fs.interfaceName, fs)) {
        out.error = host.Error();
        return out;
    }
    TPOSFiscPrinter& fp = *host.Driver();
    // server is non-null only for the TPrinterFijiSDC driver. Only that driver takes part in the
    // keep-and-resend path and hands back receipt text and a picture.
    auto* server = dynamic_cast<TPrinterFijiSDC*>(&fp);
    // Refused before anything is locked or changed: the order stays open and unregistered.
    if (fp.TrainingMode()) {
        out.error = QStringLiteral(
            "Fiscal printing is not possible in training mode. Turn training mode off in the "
            "bill configuration to register sales.");
        return out;
    }
    // An empty template is passed, so Source never asks for loyalty points here.
    const TDocumentSource source = Source(env, QString());
    const TFiscalBillSettings billSettings = FiscalBillSettings(config, *env.program);
    // Runs the caller's close only when one was given, and stores its result in the outcome passed
    // in.
    const auto runClose = [&](TFiscalSaleOutcome& o) {
        if (close) o.close = close();
    };

    // Step 1, committed before the device is touched: the order is re-read under a row lock
    // and marked as registering. A second workstation closing the same order waits for the
    // lock, then finds the mark.
    TFiscalIntent intent;
    try {
        intent = InTransaction(co_, [&]() -> TFiscalIntent {
            TFiscalIntent t;
            TQuery st(co_,
                      "select status, fiscalized, fiscalstate, fiscalreqid, fiscalrequest, "
                      "refno, istaxfree from SOrder where orderid=:orderid with lock");
            st.Param("orderid", orderId);
            st.Open();
            // NotFound is the default stop; its error is cleared once the row is found, so later
            // stops set only their own result.
            t.stop.result = TFiscalSale::NotFound;
            t.stop.error = QStringLiteral("no order %1").arg(orderId);
            if (st.IsEmpty()) return t;
            t.stop.error.clear();
            if (st.FieldByName("fiscalized").AsString() == u"1") {
                t.stop.result = TFiscalSale::AlreadyRegistered;
                return t;
            }
            // The open-status test applies only when a close is requested. Without a close, an
            // order that is already closed can still be registered.
            if (close && st.FieldByName("status").AsInteger() != osOpen) {
                t.stop.result = TFiscalSale::ClosedElsewhere;
                return t;
            }
            t.refs.refNo = st.FieldByName("refno").AsString();
            t.refs.taxFree = st.FieldByName("istaxfree").AsString() == u"1";
            // An existing mark splits three ways. On the server path with a kept request, the same
            // request is resent under its id. On any other device, the call stops with
            // CheckPrinter. On the server path with no kept request, nothing was posted, so it
            // falls through and marks the order afresh.
            if (st.FieldByName("fiscalstate").AsInteger() == 1) {
                const QByteArray kept = st.FieldByName("fiscalrequest").AsString().toUtf8();
                if (server && !kept.isEmpty()) {
                    // The server answers a request id once: the kept request goes again.
                    t.resend = true;
                    t.requestId = st.FieldByName("fiscalreqid").AsString();
                    t.request = kept;
                    t.proceed = true;
                    return t;
                }
                // A server request is kept before it is posted: without one nothing was
                // posted. Any other device may hold part or all of the receipt.
                if (!server) {
                    t.stop.result = TFiscalSale::CheckPrinter;
                    t.stop.error = FiscalCheckMessage(orderId);
                    return t;
                }
            }
            t.data = LoadDocumentData(co_, orderId, source);
            if (!t.data) {
                t.stop.result = TFiscalSale::NotFound;
                t.stop.error = QStringLiteral("no order %1").arg(orderId);
                return t;
            }
            // Payment is checked after the lock, against the decimals of the fiscal currency, so a
            // payment added meanwhile is counted.
            if (!PaidInFull(*t.data, fs.currencyDecimals)) {
                t.stop.result = TFiscalSale::NotPaid;
                t.stop.error = QStringLiteral(
                    "The order is not paid in full. Its fiscal receipt is registered once the "
                    "payments cover the total.");
                return t;
            }
            // Clearing fiscalreqid here lets the BeforePost update, which requires fiscalreqid to
            // be null, take the first request.
            TQuery mark(co_,
                        "update SOrder set fiscalstate=1, fiscalreqid=null, fiscalrequest=null "
                        "where orderid=:orderid");
            mark.Param("orderid", orderId);
            mark.ExecSQL();
            t.proceed = true;
            return t;
        });
    } catch (const EDatabaseError& e) {
        // A database error in step 1 ends the call before the device is touched; the outcome is
        // NotClosed and the close is marked failed with the same message.
        out.result = TFiscalSale::NotClosed;
        out.error = e.Message();
        out.close = {TCloseOutcome::Failed, e.Message()};
        return out;
    }
    if (!intent.proceed) {
        out = intent.stop;
        // AlreadyRegistered still runs the close, so an order registered by an earlier call whose
        // close failed is closed now without the device. CheckPrinter marks the close as failed;
        // other stops leave the close at its default.
        if (out.result == TFiscalSale::AlreadyRegistered) runClose(out);
        if (out.result == TFiscalSale::CheckPrinter) out.close = {TCloseOutcome::Failed, out.error};
        return out;
    }

    // Step 2: the device, outside any transaction. The server's request is kept with the
    // order (one statement, committed) before it is first posted; a request another
    // workstation kept meanwhile stops this one.
    if (server) {
        // Keeps the request with the order before it is posted. The update succeeds only while the
        // order is marked and no request id is stored, so exactly one changed row means this
        // workstation's request is the one kept. Zero rows, or a database error, return false with
        // the reason in why.
        server->SetBeforePost(
            [this, orderId](const QString& id, const QByteArray& request, QString* why) {
                try {
                    TQuery keep(co_,
                                "update SOrder set fiscalreqid=:id, fiscalrequest=:request where "
                                "orderid=:orderid and fiscalstate=1 and fiscalreqid is null");
                    keep.Param("id", id).Param("request", QString::fromUtf8(request));
                    keep.Param("orderid", orderId);
                    if (keep.ExecSQL() == 1) return true;
                    *why = QStringLiteral("the order is being registered on another workstation.");
                } catch (const EDatabaseError& e) {
                    *why = e.Message();
                }
                return false;
            });
    }
    // Clearing first means the exchanges collected cover only this attempt; an empty list then
    // shows that the device was never reached.
    fp.ClearExchanges();
    // resend is set only when server is non-null, so this dereference happens only on the server
    // path.
    const bool sent = intent.resend
                          ? server->ResendRequest(intent.requestId, intent.request)
                          : SendFiscalReceipt(fp, *intent.data, billSettings, intent.refs);
    out.exchanges = fp.Exchanges();

    // Step 3: the outcome, recorded in a step of its own.
    if (!sent) {
        const QString why = fp.Error();
        out.result = TFiscalSale::DeviceFailed;
        out.error = QStringLiteral("The fiscal printer did not register the receipt: ") + why;
        // A failed send ends in one of three states. If a request is kept, the mark stays and the
        // same request goes out on the next close. If there were no exchanges, the mark is
        // cleared. Otherwise the device may hold the receipt, so the result becomes CheckPrinter.
        bool kept = false;
        if (server) {
            const auto record = ReadFiscalRecord(co_, orderId);
            kept = record && !record->requestId.isEmpty();
        }
        if (kept) {
            out.error += QStringLiteral(
                "\nThe request is kept with the order and goes again, unchanged, when the "
                "order is closed again.");
        } else if (out.exchanges.isEmpty()) {
            // Nothing reached the device: the order is as it was before the try.
            try {
                ClearRegistering(co_, orderId);
            } catch (const EDatabaseError& e) {
                qCWarning(lcDocuments).noquote()
                    << "order" << orderId << "left marked as registering:" << e.Message();
            }
        } else {
            out.result = TFiscalSale::CheckPrinter;
            out.error += QStringLiteral("\n\n") + FiscalCheckMessage(orderId);
        }
        out.close = {TCloseOutcome::Failed, out.error};
        qCWarning(lcDocuments).noquote() << "order" << orderId << "not registered:" << out.error;
        return out;
    }
    if (server) {
        // Receipt text and picture exist only on the server path; for other devices both stay
        // empty and are stored as null.
        out.receiptText = server->ReceiptText();
        out.receiptPicture = server->ReceiptPicture();
    }
    try {
        InTransaction(co_, [&] {
            TQuery done(co_,
                        "update SOrder set fiscalized='1', fiscalstate=0, fiscalreqid=null, "
                        "fiscalrequest=null, fiscalreceipt=:receipt, fiscalpicture=:picture "
                        "where orderid=:orderid");
            // Empty text or an empty picture is written as SQL null instead of an empty string.
            done.Param("receipt", out.receiptText.isEmpty() ? QVariant() : out.receiptText)
                .Param("picture", out.receiptPicture.isEmpty()
                                      ? QVariant()
                                      : QString::fromLatin1(out.receiptPicture))
                .Param("orderid", orderId);
            done.ExecSQL();
        });
    } catch (const EDatabaseError& e) {
        // The device has the receipt; the order keeps its mark, so that nothing is sent again
        // for it before someone looks.
        out.result = TFiscalSale::CheckPrinter;
        out.error = QStringLiteral(
                        "The fiscal printer registered the receipt, but the order could not "
                        "record it: %1\n\n")
                        .arg(e.Message()) +
                    FiscalCheckMessage(orderId);
        out.close = {TCloseOutcome::Failed, out.error};
        qCWarning(lcDocuments).noquote() << "order" << orderId << ":" << out.error;
        return out;
    }
    out.result = TFiscalSale::Registered;
    // Step 4: the close, in its own transaction; a close that fails leaves a registered open
    // order, which the next close closes without the device.
    runClose(out);
    // The receipt is printed after the close; a print failure replaces the error text while the
    // result stays Registered.
    if (server) {
        // The server's receipt text is the legal receipt to hand out.
        const TPrintOutcome printed =
            PrintFiscalReceiptText(config, env, out.receiptText, out.receiptPicture, false);
        if (!printed.printed) out.error = printed.error;
    }
    TraceCheckpoint(QStringLiteral("RegisterFiscalSale: end"));
    return out;
}

// Prints a fiscal receipt text on the bill printer; copy puts a copy heading on top. With a
// picture and a system printer, the output is HTML: the escaped text in a pre block, followed by
// the picture embedded as a base64 GIF. Any other case prints plain text, and the picture is
// dropped. No bill printer means nothing prints, and a message says how to print the receipt
// later.
TPrintOutcome TBillPrinting::PrintFiscalReceiptText(const TBillConfig& config,
                                                    const TDocumentsEnv& env, const QString& text,
                                                    const QByteArray& picture, bool copy) {
    if (config.printer.BillPrinterName.trimmed().isEmpty())
        return {false, QStringLiteral("The fiscal receipt is registered and kept with the order, "
                                      "but no bill printer is chosen to print it. Choose one in "
                                      "the bill configuration, then print it with Print Bill.")};
    const QString head = copy ? QStringLiteral("COPY OF THE FISCAL RECEIPT") : QString();
    // A system printer prints the verification picture under the text; a receipt printer
    // prints the text alone.
    const bool html = !picture.isEmpty() && config.printer.PrinterType == kPrinterSystem;
    QString body;
    if (html) {
        body = (head.isEmpty() ? QString() : QStringLiteral("<p><b>%1</b></p>").arg(head)) +
               QStringLiteral("<pre>%1</pre><p><img src=\"data:image/gif;base64,%2\"></p>")
                   .arg(text.toHtmlEscaped(), QString::fromLatin1(picture));
    } else {
        body = (head.isEmpty() ? QString() : head + u'\n') + text;
    }
    TDocumentPrinter printer = PrinterFor(config.printer, config.printer.BillPrinterName,
                                          config.printer.PrinterType, html, env);
    const TPrintResult r = printer.PrintText(body);
    if (!r.ok) return {false, QStringLiteral("The fiscal receipt did not print: ") + r.error};
    return {true, {}};
}

// z selects the Z report, otherwise the X report. The driver's error text and exchanges are
// returned whatever the result.
TFiscalReportOutcome TBillPrinting::FiscalReport(bool z) {
    const TDocumentsEnv env = env_();
    TFiscalReportOutcome out;
    if (!LoadBillConfig(*env.store).printer.IsFiscalPrinter) {
        out.error = QStringLiteral("The bill printer is not a fiscal printer.");
        return out;
    }
    const TFiscalSettings fs = FiscalSettingsFrom(*env.store, env.dataFolder);
    TFiscalPrinterHost host;
    host.SetDeviceService(devices_);
    if (!host.SetFiscalInterface(fs.interfaceName, fs)) {
        out.error = host.Error();
        return out;
    }
    TPOSFiscPrinter& fp = *host.Driver();
    out.family = fp.FamilyName();
    out.ok = z ? fp.ZReport() : fp.XReport();
    out.error = fp.Error();
    out.exchanges = fp.Exchanges();
    return out;
}

// An order that fails the payment test returns a default outcome and prints nothing; otherwise
// this is PrintTemplateBill with trace points around it.
TPrintOutcome TBillPrinting::PrintBill(int orderId, IPrompts& prompts) {
    TraceCheckpoint(QStringLiteral("PrintBill: begin"));
    const TDocumentsEnv env = env_();
    // A bill for cash sales only: an order without a cash payment prints none.
    if (env.prefs->PrintBillsForCashOrders && CashPaymentCount(co_, orderId) < 1) return {};
    const TPrintOutcome r = PrintTemplateBill(orderId, prompts);
    TraceCheckpoint(QStringLiteral("PrintBill: end"));
    return r;
}

// Handles the print-bill command and returns whether the caller should close the order now.
// Example: CloseOrderAfterPrint true and PrintBillBeforeCloseOrder false give true; either one the
// other way gives false. printed, when given, is true only after the bill printed. Answers from
// the dialog are written back into main.
bool TBillPrinting::PrintBillCommand(int orderId, IPrompts& prompts, TMainSettings& main,
                                     bool* printed) {
    if (printed) *printed = false;
    const TDocumentsEnv env = env_();
    if (env.prefs->AskForPrintBill) {
        if (prompts.ShowMessageDialog(
                LookupMessage(921, QStringLiteral("Do you want to print bill?")),
                TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo) != TModalResult::Yes)
            return false;
    }
    const TPrintOutcome r = PrintBill(orderId, prompts);
    // The error is shown even when the bill printed, because it may carry the fiscal note or a
    // drawer failure.
    if (!r.error.isEmpty()) prompts.ShowError(r.error);
    if (!r.printed) return false;
    if (printed) *printed = true;
    const TBillConfig config = LoadBillConfig(*env.store);
    // The drawer opens here only after a successful print; a failure is shown but does not change
    // the return value.
    if (config.printer.CashDrawerMode == kDrawerAfterBill) {
        const TPrintResult drawer = OpenDrawer(config.printer);
        if (!drawer.ok)
            prompts.ShowError(QStringLiteral("The cash drawer did not open: ") + drawer.error);
    }
    if (main.AskForCloseOrder) {
        // dontAsk starts checked and is updated by the dialog; a checked box turns
        // AskForCloseOrder off for later prints.
        bool dontAsk = true;
        const bool yes =
            prompts.ShowMessageDialogWithCheck(
                LookupMessage(
                    181,
                    QStringLiteral(
                        "You just printed the bill. Do you want immediately close the "
                        "order?\r\nIt might be useful automatically close the order if you are "
                        "working in fast food restaurant. You can always change this option in "
                        "main menu - Configuration - Preferences.\r\n\r\nPlease press Yes for "
                        "closing the order or No in opposite case.")),
                TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo,
                QStringLiteral("Dont show me this message again"), dontAsk) == TModalResult::Yes;
        main.CloseOrderAfterPrint = yes;
        main.AskForCloseOrder = !dontAsk;
    }
    return main.CloseOrderAfterPrint && !main.PrintBillBeforeCloseOrder;
}

// Claims the order's new lines in one transaction, giving each the same received time. It returns
// only the ids this workstation moved from status 0 to 1. An order with no new lines gives an
// empty list.
QList<int> TBillPrinting::ClaimNewLines(int orderId) {
    const QDateTime now = clock_.Now();
    return InTransaction(co_, [&]() -> QList<int> {
        // The lock makes a second workstation wait here, then find the lines taken.
        TQuery q(co_,
                 "select menuitemid from MenuItem where orderid=:orderid and status=0 "
                 "order by menuitemid with lock");
        q.Param("orderid", orderId);
        q.Open();
        QList<int> found;
        for (q.First(); !q.Eof(); q.Next()) found.append(q.Field(0).AsInteger());
        // A row the other workstation claimed while this one waited for its lock can still be
        // returned here (the lock is taken on the newer version without testing the status
        // again): only the rows this update changed are this workstation's to print.
        TQuery u(co_,
                 "update MenuItem set status=1, rcvdtime=:rcvdtime where menuitemid=:id and "
                 "status=0");
        QList<int> ids;
        for (const int id : found) {
            u.Param("rcvdtime", now).Param("id", id);
            if (u.ExecSQL() == 1) ids.append(id);
        }
        return ids;
    });
}

// Resets the given lines to status 0 and clears their received time in one transaction. Only lines
// still at status 1 are touched, so giving back a line twice changes nothing.
void TBillPrinting::GiveBack(const QList<int>& menuItemIds) {
    InTransaction(co_, [&] {
        TQuery u(co_,
                 "update MenuItem set status=0, rcvdtime=null where menuitemid=:id and status=1");
        for (const int id : menuItemIds) {
            u.Param("id", id);
            u.ExecSQL();
        }
    });
}

TNotificationsOutcome TBillPrinting::PrintNotifications(int orderId) {
    TraceCheckpoint(QStringLiteral("PrintNotifications: begin"));
    TNotificationsOutcome out;
    const TDocumentsEnv env = env_();
    const QList<int> claimedIds = ClaimNewLines(orderId);
    out.claimed = claimedIds.size();
    const QSet<int> claimed(claimedIds.begin(), claimedIds.end());
    try {
        PrintClaimed(orderId, env, claimed, out);
    } catch (...) {
        // Nothing after the claim may leave lines marked as sent that no printer printed.
        GiveBack(claimedIds);
        throw;
    }
    TraceCheckpoint(QStringLiteral("PrintNotifications: end"));
    return out;
}

// Collects the bill printer's name when it is a receipt printer, and each kitchen printer whose
// cntype plus one equals kPrinterReceipt, then passes the list to Retain. With no receipts_
// nothing is done.
void TBillPrinting::RetainReceiptPrinters(const TDocumentsEnv& env,
                                          const QList<TNPrinter>& printers) {
    if (!receipts_) return;
    QStringList names;
    const TBillPrinterSettings bill = LoadBillConfig(*env.store).printer;
    if (bill.PrinterType == kPrinterReceipt) names << bill.BillPrinterName;
    for (const TNPrinter& p : printers)
        if (p.cntype + 1 == kPrinterReceipt) names << p.ldn;
    receipts_->Retain(names);
}

void TBillPrinting::ReleaseUnusedReceiptPrinters() {
    RetainReceiptPrinters(env_(), ReadNPrinters(co_));
}

void TBillPrinting::PrintClaimed(int orderId, const TDocumentsEnv& env, const QSet<int>& claimed,
                                 TNotificationsOutcome& out) {
    // Prints each kitchen printer's share of the claimed lines. The failures of one printer do not
    // stop the others.
    const QList<TNPrinter> printers = ReadNPrinters(co_);
    // A kitchen printer renamed (here or on another workstation) lets its old device go.
    RetainReceiptPrinters(env, printers);
    QString templates;
    for (const TNPrinter& p : printers) templates += NotificationTemplate(p);
    // The order's lines, read once for all printers.
    const auto data = LoadDocumentData(co_, orderId, Source(env, templates));
    if (!data) return;
    const TRenderSettings rs(*env.program, *env.prefs);
    // Printers with an empty ldn are skipped, and their lines stay claimed.
    for (const TNPrinter& p : printers) {
        if (p.ldn.isEmpty()) continue;
        TraceCheckpoint(QStringLiteral("PrintNotifications.printer: ") + p.ldn);
        const TDocumentLayout layout = LoadLayoutParams(p.params);
        // Each printer gets its own copy of the data, so filtering lines for one printer leaves
        // the shared lines intact for the next.
        TDocumentData mine = *data;
        mine.lines = LinesFor(data->lines, p, layout, &claimed);
        if (mine.lines.isEmpty()) continue;
        // Only claimed ids are given back. When PrintOnlyNewItems is off, a printer also prints
        // older lines, and their status must not drop to 0.
        QList<int> givenBack;
        for (const TDocLine& l : mine.lines)
            if (claimed.contains(l.menuItemId)) givenBack.append(l.menuItemId);

        const TRenderedDocument doc =
            RenderDocument(NotificationTemplate(p), mine, TDocKind::Notification, layout, rs);
        TPrintResult r;
        if (!doc.Ok()) {
            r = TPrintResult::Failed(QStringLiteral("its template's script failed: ") +
                                     doc.scriptError);
        } else {
            // A kitchen printer's params double as its own settings store. Its type is cntype plus
            // one, the same offset RetainReceiptPrinters uses.
            const TBillConfig own = LoadBillConfig(SettingsStore(p.params));
            TDocumentPrinter printer = PrinterFor(own.printer, p.ldn, p.cntype + 1, doc.html, env);
            r = printer.PrintText(doc.text);
        }
        if (r.ok) {
            ++out.printers;
            continue;
        }
        // Only this printer's claimed lines return to new; lines already printed on other printers
        // keep status 1.
        GiveBack(givenBack);
        const QString where =
            p.locName.isEmpty() ? p.ldn : p.ldn + QStringLiteral(" (") + p.locName + u')';
        out.failures << QStringLiteral(
                            "The kitchen printer %1 did not print: %2\n%3 line(s) stay new; "
                            "press Print Notifications again once it works.")
                            .arg(where, r.error)
                            .arg(givenBack.size());
        qCWarning(lcDocuments).noquote()
            << "kitchen printer" << p.ldn << "failed, lines given back:" << r.error;
    }
}

QStringList TemplateTypeNames() {
    return {QStringLiteral("Invoice"), QStringLiteral("Quote"), QStringLiteral("Client's Form"),
            QStringLiteral("Z-Out Cash Drawer"), QStringLiteral("Z-Out Property Close")};
}

// Used when UseInvoiceTemplate is off. Its angle-bracket tags are placeholders that RenderDocument
// fills from the order data.
QString DefaultInvoiceTemplate() {
    return QStringLiteral(
        "<html><body><h2><propertyname></h2><p><propertyaddress><br><propertyzip> "
        "<propertycity><br><propertyphone></p><p><clientfirstname> <clientlastname><br>"
        "<clientcompany></p><p>No. <orderno> &middot; <orderdate></p>"
        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\" border=\"1\">"
        "<tr><th align=\"left\">Item</th><th>Qty</th><th>Price</th><th>Amount</th></tr>"
        "<items></table><p>Subtotal: <subtotal><br><taxname> <taxrate>: <taxtotal><br>"
        "<b>Total: <total></b></p><p><payment></p></body></html>");
}

// Renders an invoice or a quote from the default template or from a stored template of the
// matching type. lastChosen is read and written: it preselects the template remembered from before
// and is set to the one used, even when only one exists. No template of the type, a cancelled
// choice, an out-of-range choice or a missing order all yield nullopt.
std::optional<TRenderedDocument> TBillPrinting::RenderInvoice(int orderId, bool isInvoice,
                                                              IPrompts& prompts, int& lastChosen) {
    const TDocumentsEnv env = env_();
    QString body;
    if (!env.prefs->UseInvoiceTemplate) {
        body = DefaultInvoiceTemplate();
    } else {
        TQuery q(co_,
                 "select * from template where templatetype=:templatetype order by templateid");
        q.Param("templatetype", isInvoice ? kTemplateInvoice : kTemplateQuote);
        q.Open();
        if (q.IsEmpty()) {
            prompts.ShowError(LookupMessage(
                905, QStringLiteral("Templates of this type not found. Add a template using menu "
                                    "Configuration - Templates...")));
            return std::nullopt;
        }
        int row = 0;
        if (q.RecordCount() > 1) {
            QStringList names;
            int current = 0;
            for (q.First(); !q.Eof(); q.Next()) {
                // If lastChosen matches no template, the first name stays preselected.
                if (q.FieldByName("templateid").AsInteger() == lastChosen) current = names.size();
                names << q.FieldByName("name").AsString();
            }
            const auto chosen = prompts.AskChoice(
                isInvoice ? LookupMessage(910, QStringLiteral("Choose Invoice Template"))
                          : LookupMessage(911, QStringLiteral("Choose Quote Template")),
                QString(), names, current);
            if (!chosen || *chosen < 0 || *chosen >= names.size()) return std::nullopt;
            row = *chosen;
        }
        // row indexes the rows in templateid order, the same order in which the names were listed.
        q.MoveTo(row);
        lastChosen = q.FieldByName("templateid").AsInteger();
        body = q.FieldByName("body").AsString();
    }
    const auto data = LoadDocumentData(co_, orderId, Source(env, body));
    if (!data) return std::nullopt;
    TDocumentLayout layout = LoadBillConfig(*env.store).layout;
    return RenderDocument(body, *data, isInvoice ? TDocKind::Invoice : TDocKind::Quote, layout,
                          TRenderSettings(*env.program, *env.prefs));
}
