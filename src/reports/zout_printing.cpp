/*
 * Turns a Z-out record into its printed form and sends it where the workstation's settings say.
 * Each method asks context_ for a fresh TZOutContext, so the settings, printers and preview in use
 * are those at the moment of the call. PrintZOut drives the flow. Text builds the report and wraps
 * it in its template, and the preview shows it. PrintReportText then puts it on the bill printer
 * unless that printer is fiscal. For a site record, OfferExport rebuilds the report's figures for
 * the accounting file. Failures reach the user through prompts_, except that PrintReportText
 * returns its failure to the caller.
 */
#include "reports/zout_printing.h"

#include "core/log.h"
#include "core/messages.h"
#include "documents/bill_config.h"
#include "documents/document_printer.h"
#include "reports/accounting_export.h"

TZOutSettings ZOutSettingsOf(const TZOutContext& c) {
    // A CharsCount of zero or less in the bill configuration falls back to a width of 38 in the
    // TZOutSettings constructor.
    return TZOutSettings(*c.program, *c.prefs, LoadBillConfig(*c.store).layout.CharsCount);
}

TZOutTemplateValues ZOutTemplateValuesOf(const SettingsStore& store,
                                         const TProgramSettings& program) {
    // The address comes from the settings store and the name from the program settings; both reach
    // the template only as plain values.
    const TPropertyAddress a = LoadPropertyAddress(store);
    TZOutTemplateValues v;
    v.propertyName = program.Property.Name;
    v.propertyAddress = a.Adr;
    v.propertyCity = a.City;
    v.propertyZip = a.ZIP;
    v.propertyPhone = a.Phone;
    return v;
}

TZOutDocument TZOutPrinting::Text(TZOutMode mode, int id) {
    const TZOutContext c = context_();
    const TZOutReport report = BuildZOutReport(co_, mode, id, ZOutSettingsOf(c));
    // The template is looked up for the same mode as the report, so a drawer report gets a drawer
    // template.
    return ApplyZOutTemplate(co_, mode, report.text, ZOutTemplateValuesOf(*c.store, *c.program));
}

TPrintResult TZOutPrinting::PrintReportText(const QString& text) {
    const TZOutContext c = context_();
    const TBillConfig config = LoadBillConfig(*c.store);
    // A blank or whitespace-only printer name fails before any printer object is created or
    // configured.
    if (config.printer.BillPrinterName.trimmed().isEmpty())
        return TPrintResult::Failed(QStringLiteral("No bill printer is chosen."));
    TDocumentPrinter printer(c.system, c.receipts);
    printer.Configure(config.printer, config.printer.BillPrinterName, config.printer.PrinterType,
                      false, c.program->Property.LogoPath);
    return printer.PrintText(text);
}

void TZOutPrinting::PrintZOut(TZOutMode mode, int id) {
    const TZOutContext c = context_();
    const TZOutDocument doc = Text(mode, id);
    // A failed template script stops the whole Z-out: there is no preview, no print and no export
    // offer.
    if (!doc.error.isEmpty()) {
        prompts_.ShowError(QStringLiteral("The Z-out template failed: ") + doc.error);
        return;
    }
    const QString title = mode == TZOutMode::Drawer
                              ? LookupMessage(334, QStringLiteral("Z-Out Cash Drawer"))
                              : LookupMessage(335, QStringLiteral("Z-Out Restaurant Close"));
    // The preview comes before any print question, and an unset preview callback simply skips it.
    if (c.preview) c.preview(doc.text, title);
    const TBillConfig config = LoadBillConfig(*c.store);
    // With a fiscal printer configured nothing is printed here, whatever ZOutPrintMode says.
    if (!config.printer.IsFiscalPrinter) {
        // kZOutPrintNo, and any value other than Yes or Ask, leaves print false.
        bool print = c.prefs->ZOutPrintMode == kZOutPrintYes;
        if (c.prefs->ZOutPrintMode == kZOutPrintAsk)
            print = prompts_.AskYesNo(LookupMessage(
                526, QStringLiteral("Would you like to print report on Bill Printer?")));
        if (print) {
            const TPrintResult r = PrintReportText(doc.text);
            // A print failure is shown but does not stop the export offer below.
            if (!r.ok) prompts_.ShowError(QStringLiteral("The Z-out did not print: ") + r.error);
        }
    }
    // Only a site Z-out with the journal export type offers the export; a drawer Z-out never does.
    if (mode == TZOutMode::Site && c.prefs->AccExportType == kAccExportJournal) OfferExport(id);
}

bool TZOutPrinting::OfferExport(int zsiteId) {
    if (!prompts_.AskYesNo(QStringLiteral(
            "Do you want to export financial information into the accounting program?")))
        return false;
    const auto path = prompts_.AskFileName(QStringLiteral("Select location of export file"),
                                           QStringLiteral("Export Files (*.txt)"), true);
    // A cancelled dialog (no value) and an empty name both end without writing anything or showing
    // an error.
    if (!path || path->isEmpty()) return false;
    const TZOutContext c = context_();
    const TZOutSettings s = ZOutSettingsOf(c);
    // The report is built again from the database, because BuildAccountingExport takes the
    // report's figures, not the printed template text.
    const TZOutReport site = BuildZOutReport(co_, TZOutMode::Site, zsiteId, s);
    const TAccountingExport e = BuildAccountingExport(co_, site, *c.prefs, s);
    if (!e.Ok()) {
        prompts_.ShowError(e.error);
        return false;
    }
    if (const QString error = WriteAccountingExport(*path, e.lines); !error.isEmpty()) {
        prompts_.ShowError(error);
        return false;
    }
    // The log line and the success message come only after the file was written.
    qCInfo(lcReports) << "accounting export of site record" << zsiteId << "written";
    prompts_.ShowMessage(QStringLiteral("Successfully exported financial information to file"));
    return true;
}
