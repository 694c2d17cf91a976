#pragma once

// The accounting export of a closed day (AccExportType 2): one general-journal transaction of
// tab-separated lines. The sales are credited on the transaction line; each enabled tax, the
// tips when they are calculated and each payment method of the day get a split line, also at
// zero; the deposits into client accounts and the cost of goods sold get one when not zero.
// Split lines are numbered from 101 in the order they are written. Amounts use "." and the
// currency's decimals, dates "MM/dd/yyyy", whatever the system's locale; lines end with CR LF.
//
// A journal must balance: the file is written only when the lines add up to zero in whole
// cents, and only when no account or name holds a tab or a line break (either would shift the
// columns of the importing program). The file is replaced atomically.

#include <QString>
#include <QStringList>

#include "data/fb_database.h"
#include "reports/zout_report.h"
#include "settings/prefs.h"

inline constexpr int kAccExportJournal = 2;

struct TAccountingExport {
    QStringList lines;  // without line ends
    QString error;      // why there is no file; empty when the lines can be written
    bool Ok() const { return error.isEmpty(); }
};

// The lines for the site record's report (built with BuildZOutReport in site mode).
TAccountingExport BuildAccountingExport(TFbConnection& co, const TZOutReport& site,
                                        const TPrefs& prefs, const TZOutSettings& settings);

// Writes the lines with CR LF line ends, creating the folder when missing. The error text, or
// empty on success.
QString WriteAccountingExport(const QString& path, const QStringList& lines);
