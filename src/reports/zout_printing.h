#pragma once

// PrintZOut: the Z-out of a drawer or site record, wrapped in its template, shown in the
// preview and printed on the bill printer as ZOutPrintMode says. After a site Z-out with the
// accounting export on, the export is offered.

#include <QString>
#include <functional>

#include "core/prompts.h"
#include "data/fb_database.h"
#include "documents/printer_ports.h"
#include "reports/zout_report.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"
#include "settings/settings_store.h"

// ZOutPrintMode.
inline constexpr int kZOutPrintAsk = 0;
inline constexpr int kZOutPrintYes = 1;
inline constexpr int kZOutPrintNo = 2;

// What a Z-out reads and where it goes, as the workstation has it at that moment.
struct TZOutContext {
    const SettingsStore* store = nullptr;  // "frmBillConfig" and "PropSettings"
    const TProgramSettings* program = nullptr;
    const TPrefs* prefs = nullptr;
    ISystemPrinting* system = nullptr;
    IReceiptPrinters* receipts = nullptr;
    // Shows the text (the preview window); unset: no preview.
    std::function<void(const QString& text, const QString& title)> preview;
};

class TZOutPrinting {
public:
    TZOutPrinting(TFbConnection& co, IPrompts& prompts, std::function<TZOutContext()> context)
        : co_(co), prompts_(prompts), context_(std::move(context)) {}

    // The report text of a record as it prints (template applied). Empty with error set when
    // a template's script failed.
    TZOutDocument Text(TZOutMode mode, int id);
    // Builds, previews, prints and (site mode) offers the export.
    void PrintZOut(TZOutMode mode, int id);
    // The bill printer, configured from the bill configuration.
    TPrintResult PrintReportText(const QString& text);
    // The export question, the file name, and the file. True when a file was written.
    bool OfferExport(int zsiteId);

private:
    TFbConnection& co_;
    IPrompts& prompts_;
    std::function<TZOutContext()> context_;
};

// The settings of a Z-out from the workstation's settings.
TZOutSettings ZOutSettingsOf(const TZOutContext& c);
TZOutTemplateValues ZOutTemplateValuesOf(const SettingsStore& store,
                                         const TProgramSettings& program);
