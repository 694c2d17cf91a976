#pragma once

// The accounting export of a closed day (AccExportType 2): one general-journal transaction of
// tab-separated lines. The sales are credited on the transaction line; each non-zero tax, the
// tips, the deposits into client accounts, each payment method and the cost of goods sold get
// a split line. Amounts use "." and the currency's decimals, dates "MM/dd/yyyy", whatever the
// system's locale; lines end with CR LF.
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
