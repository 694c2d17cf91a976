#include "app/ui/reports_module.h"

#include "app/till_root.h"
#include "app/ui/main_window.h"
#include "reports/ui/reports_window.h"

TReportsModule::TReportsModule(TTillRoot& root, TfrmMain& window) : root_(root), window_(window) {
    window_.RegisterCommand(QStringLiteral("actReports"), [this] { actReportsExecute(); });
}

void TReportsModule::actReportsExecute() {
    // Checked here too: the command's key or a stale menu must not open the catalogue.
    const TAppSession& s = root_.Session();
    if (!s.LoggedIn() || !(s.isAdmin || s.Can(permViewReports))) {
        root_.Prompts().ShowError(QStringLiteral("You have no right to view reports."));
        return;
    }
    TReportsContext context;
    context.formats = ReportFormatsOf(root_.Program(), root_.Prefs());
    context.header = ReportHeaderOf(root_.Settings(), root_.Program(), root_.Prefs());
    context.useInventoryModule = root_.Prefs().UseInventoryModule;
    context.showChart = root_.Program().Main.ShowChart;
    context.options = [this] {
        TReportOptions o;
        o.now = root_.Clock().Now();
        o.midnightMinutes = root_.Prefs().MidnightMinutes;
        o.stockLocId = root_.Session().stockLocId;
        return o;
    };
    TfrmReports dlg(root_.Co(), root_.Prompts(), root_.Settings(), std::move(context), &window_);
    window_.RunDialog(dlg);
}
