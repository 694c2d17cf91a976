#pragma once

// The Z-out of one period record: a reconciled drawer (ZDrawer) or a closed day (ZSite). The
// report is always made for a record named by its key, the one a reconciliation or an End of
// Day has just written or any earlier one printed again, never "the newest".
//
// The text is fixed width (the bill configuration's CharsCount) with CR LF line ends: the title,
// the record's number, time and cashier, a table of the period's sales, returns and net, the
// deposits into client accounts, then one block per payment method with its net, count, over
// or short and deposit. The figures that the accounting export needs are collected with it.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "data/fb_database.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"

enum class TZOutMode { Drawer, Site };

// Template types of the Z-out texts.
inline constexpr int kTemplateZOutDrawer = 3;
inline constexpr int kTemplateZOutSite = 4;

struct TZOutSettings {
    TCurrencySettings currency;
    TTaxSettings taxes;
    int width = 38;  // CharsCount of the bill configuration
    bool useClientAccounts = true;
    bool showOrderTypes = false;  // XZOutShowOrderTypesForPayMeth
    bool showDeposits = false;    // XZOutShowDepositsForPayMeth
    QString dateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

    TZOutSettings() = default;
    TZOutSettings(const TProgramSettings& program, const TPrefs& prefs, int charsCount);
};

// One payment method of the period.
struct TZOutMethod {
    int payOptionId = 0;
    QString name;
    int mediaType = 0;
    bool counted = false;
    QString depAccount;
    double net = 0;
    double begin = 0, count = 0, leave = 0;
    double over = 0, deposit = 0;
};

struct TZOutReport {
    bool found = false;  // the record exists
    int id = 0;
    QDateTime sdate;
    QString text;
    // The net column of the totals table: subtotal, discount, tax 1..4, tips, total.
    double subtotal = 0, discount = 0, tips = 0, total = 0;
    double tax[4] = {0, 0, 0, 0};
    double deposits = 0;  // into client accounts
    QList<TZOutMethod> methods;
};

TZOutReport BuildZOutReport(TFbConnection& co, TZOutMode mode, int id, const TZOutSettings& s);

// The values of a Z-out template besides the report: the shop's name and address.
struct TZOutTemplateValues {
    QString propertyName, propertyAddress, propertyCity, propertyZip, propertyPhone;
};

// The report wrapped in the first template of the mode's type ("<report>" is the report text,
// "{$name}" is written as "<name>", script blocks run in the template sandbox). The report as it
// is when there is no template. Fails (error set, text empty) when a script block fails.
struct TZOutDocument {
    QString text;
    QString error;
};
TZOutDocument ApplyZOutTemplate(TFbConnection& co, TZOutMode mode, const QString& report,
                                const TZOutTemplateValues& values);
// The same with the template's body given.
TZOutDocument FillZOutTemplate(const QString& body, const QString& report,
                               const TZOutTemplateValues& values);
