/*
 * Opens the Reports window from the main window's reports command once the session may view
 * reports. It fills the window's context with the formats and the header, plus two callbacks. One
 * builds report options from the clock and preferences at the moment it is called. The other
 * prints a Z-out.
 */
#include "app/ui/reports_module.h"

#include "app/till_root.h"
#include "app/ui/main_window.h"
#include "payments/cash_sessions.h"
#include "reports/report_catalogue.h"
#include "reports/ui/reports_window.h"
#include "reports/zout_printing.h"

TReportsModule::TReportsModule(TTillRoot& root, TfrmMain& window, TZOutPrinting& zOut)
    : root_(root), window_(window), zOut_(zOut) {
    window_.RegisterCommand(Cmd::actReports, [this] { actReportsExecute(); });
}

void TReportsModule::actReportsExecute() {
    // Checked here too: the command's key or a stale menu must not open the catalogue.
    const TAppSession& s = root_.Session();
    // An admin passes without the view-reports permission, but a session that is not logged in is
    // refused either way.
    if (!s.LoggedIn() || !(s.isAdmin || s.Can(permViewReports))) {
        root_.Prompts().ShowError(QStringLiteral("You have no right to view reports."));
        return;
    }
    TReportsContext context;
    context.formats = ReportFormatsOf(root_.Program(), root_.Prefs());
    context.header = ReportHeaderOf(root_.Settings(), root_.Program(), root_.Prefs(), &root_.Co());
    context.useInventoryModule = root_.Prefs().UseInventoryModule;
    context.showChart = root_.Program().Main.ShowChart;
    context.options = [this] {
        TReportOptions o;
        o.now = root_.Clock().Now();
        o.midnightMinutes = root_.Prefs().MidnightMinutes;
        o.stockLocId = root_.Session().stockLocId;
        SetReportTaxes(o, root_.Program().Taxes);
        return o;
    };
    // Z-out records are looked up per worker when the till location is the worker, else per
    // workstation, and the id passed matches that choice.
    context.zOut = [this](int reportId) {
        const TZOutMode mode = ZOutModeOfReport(reportId);
        const TAppSession& s = root_.Session();
        const bool byWorker = root_.Prefs().TillLocation == kTillIsWorker;
        zOut_.PrintZOut(mode, LatestZOutRecord(root_.Co(), mode, byWorker,
                                               byWorker ? s.workerId : s.workstationId));
    };
    TfrmReports dlg(root_.Co(), root_.Prompts(), root_.Settings(), std::move(context), &window_);
    window_.RunDialog(dlg);
}
