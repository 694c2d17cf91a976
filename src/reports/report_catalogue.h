#pragma once

#include <QList>
#include <QString>

#include "reports/zout_report.h"

// The catalogue of the Reports window: groups in their order, each report with its number, its
// name and what its panel offers.

enum class TPeriodPanel {
    None,         // no period
    Standard,     // All Dates, Between, For Last, This
    NoForLast,    // all choices but For Last
    WithForDate,  // the on-hand reports: For Period or For Date
    Ignored,      // the standard panel shows, but the figures are always over all dates
};

struct TReportDef {
    int id;
    int message;  // number of its translatable name (0: none)
    const char* name;
    TPeriodPanel panel = TPeriodPanel::Standard;
    bool chart = false;        // shown with a chart when the show-chart preference is on
    bool datePeriod = false;   // the date-period choice (reports 41, 67)
    bool sortChoice = false;   // the sort choice (report 8)
    bool negativeBox = false;  // "Show items with negative on hand quantities"
    bool zOut = false;         // handed over to the Z-out

    QString Name() const;  // translated
};

struct TReportGroup {
    int message;
    const char* name;
    bool inventoryOnly;  // shown when UseInventoryModule is on
    QList<int> reports;  // in the order shown

    QString Name() const;
};

const QList<TReportGroup>& ReportGroups();
// The groups shown with the inventory module on or off.
QList<TReportGroup> VisibleReportGroups(bool useInventoryModule);
const TReportDef* FindReport(int id);

// The record that the catalogue's Z-out reports (21, 22) print: the newest drawer record of this
// till (its workstation, or its worker when the worker is the till), or the newest closed day.
// 0 when there is none yet: the Z-out then shows every figure as 0.
int LatestZOutRecord(TFbConnection& co, TZOutMode mode, bool tillIsWorker, int tillId);
// The mode of a Z-out report of the catalogue.
inline TZOutMode ZOutModeOfReport(int reportId) {
    return reportId == 22 ? TZOutMode::Site : TZOutMode::Drawer;
}
