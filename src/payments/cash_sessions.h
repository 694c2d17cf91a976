#pragma once

// Till sessions and the end of the day: begin cash, the count of a till at its reconciliation
// and the closing of the day.
//
// A till is the workstation or the worker (preference TillLocation, read again by every
// command). Its session runs from the begin cash until the reconciliation, which groups the
// till's closed payments under a new ZDrawer row; End of Day groups every drawer under a new
// ZSite row and z-closes payments and orders.
//
// The counts of a reconciliation stay in memory until the worker's final Yes: a cancelled or
// refused reconciliation stores nothing and deletes nothing, so running it again never counts
// twice and never loses the begin cash. The payments to reconcile are read once, when counting
// starts, and exactly those are reconciled. The writes of a reconciliation and of an End of Day
// each run in one transaction that first takes the store's end-of-day lock row (so two of them
// never run at once) and then checks its preconditions again.

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "clients/client_accounts.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "core/worker_session.h"
#include "data/fb_database.h"

// Preference TillLocation.
inline constexpr int kTillIsWorkstation = 0;  // "Workstation's cash drawer"
inline constexpr int kTillIsWorker = 1;       // "Server's change apron"

// OrderPmnt.status and SOrder.status around the count.
inline constexpr int kPmntOpen = 0;
inline constexpr int kPmntClosed = 1;
inline constexpr int kPmntReconciled = 2;
inline constexpr int kPmntZClosed = 3;

// The till of a command: the column of OrderPmnt and ZMediaCount that names it, and its value.
struct TTillRef {
    bool byWorker = false;
    int id = 0;
    QString Field() const {
        return byWorker ? QStringLiteral("workerid") : QStringLiteral("workstationid");
    }
};

// What the commands read from the settings, afresh for each command.
struct TCashSettings {
    int tillLocation = kTillIsWorkstation;
    int decimals = 2;             // of amounts (CurrencyFormat)
    QList<double> denominations;  // bills and coins, largest first
    bool showBackupDataOption = true;
    bool showUploadSalesDataOption = false;
};

// Who runs the commands: the logged-in worker with the flags that allow them.
struct TCashWorker {
    TWorkerSession where;
    bool isAdmin = false;
    bool isCashier = false;
    bool MayCount() const { return where.workerId != 0 && (isAdmin || isCashier); }
};

// The "Media Totals" form of one payment method.
struct TMediaTotals {
    int payOptionId = 0;
    QString name;
    int mediaType = 0;
    bool isCash = false;  // Begin, Leave and "..." shown
    int openRowId = 0;    // the till's ZMediaCount row it completes (begin cash); 0: new
    double begin = 0;
    bool beginEditable = true;  // no begin cash entered
    double leave = 0;
    bool leaveEditable = true;  // not on a worker's change apron
    double count = 0;
    QString notes;
    double realNet = 0;  // net of the payments being reconciled
    double Expected(int decimals) const;
    double Deposit() const { return count - leave; }
};

// The boxes of "End of Day Process".
struct TEndOfDayChoice {
    bool showBackup = true;
    bool backup = true;
    bool showUpload = false;
    bool upload = false;
    bool zout = true;
};

// The bill and coin calculator ("Media Count"): one row per denomination, counts typed as
// whole numbers (anything else counts as 0).
class TMediaCount {
public:
    explicit TMediaCount(QList<double> denominations, int decimals = 2);
    int Rows() const { return static_cast<int>(values_.size()); }
    double Denomination(int row) const { return values_[row]; }
    void SetCountText(int row, const QString& text);
    int Count(int row) const { return counts_[row]; }
    double RowTotal(int row) const;
    double Total() const;

private:
    QList<double> values_;
    QList<int> counts_;
    int decimals_;
};

// The windows the commands open. The window layer sets them; a test sets its own.
struct TCashWindows {
    // "Enter Cash": the amount (prefilled when known), or nullopt when cancelled.
    std::function<std::optional<double>(std::optional<double> prefill)> enterCash;
    // "Media Totals": edits the form; accept(form) is asked on OK (false keeps it open).
    // True when closed with OK.
    std::function<bool(TMediaTotals& form, const std::function<bool(const TMediaTotals&)>& accept)>
        mediaTotals;
    // "End of Day Process": false when cancelled.
    std::function<bool(TEndOfDayChoice&)> endOfDay;
};

// What follows a reconciliation or an End of Day, outside its transaction.
struct TCashAfter {
    std::function<void()> refreshOrders;
    // The Z-out of the drawer or site record just written.
    std::function<void(int zdrawerId)> printDrawerZOut;
    std::function<void(int zsiteId)> printSiteZOut;
    // The backup of the data; false when it failed (the worker is told by it).
    std::function<bool()> backup;
};

class TCashSessions {
public:
    TCashSessions(TFbConnection& co, IPrompts& prompts, IClock& clock,
                  std::function<TCashSettings()> settings, std::function<TCashWorker()> worker)
        : co_(co),
          prompts_(prompts),
          clock_(clock),
          settings_(std::move(settings)),
          worker_(std::move(worker)) {}

    void SetWindows(TCashWindows w) { windows_ = std::move(w); }
    void SetAfter(TCashAfter a) { after_ = std::move(a); }
    // The daily sales upload of a day just closed, when "Upload sales data on remote server"
    // was checked (set by the module that owns the upload; without it the box does nothing).
    void SetDailyUpload(std::function<void(int zsiteId)> upload) {
        dailyUpload_ = std::move(upload);
    }
    const TCashWindows& Windows() const { return windows_; }

    // "Enter Begin Cash". False when refused.
    bool EnterBeginCash();
    // "Reconcile Cash Drawer": the new ZDrawer key, 0 when nothing was reconciled.
    int ReconcileDrawer();
    // "End of Day": the new ZSite key, 0 when the day was not closed.
    int EndOfDay();

    // The shift questions: begin cash entered and not reconciled yet, and closed payments of
    // the till not reconciled yet.
    bool BeginCashEntered();
    bool HasPaymentsToReconcile();

    // Checks the count of one method on OK of "Media Totals": a count that differs from the
    // expected amount is confirmed by the worker.
    bool AcceptCount(const TMediaTotals& form);

    // The store's end-of-day lock: taken inside a transaction, held until it ends.
    static void TakeEndOfDayLock(TFbConnection& co);

private:
    TTillRef Till(const TCashSettings& s, const TCashWorker& w) const;
    bool Allowed(const TCashWorker& w, const QString& what);
    int CashMethod();
    int OpenRow(const TTillRef& till, int payOptionId);
    int OpenPaymentsOf(const TTillRef& till);

    TFbConnection& co_;
    IPrompts& prompts_;
    IClock& clock_;
    std::function<TCashSettings()> settings_;
    std::function<TCashWorker()> worker_;
    TCashWindows windows_;
    TCashAfter after_;
    std::function<void(int zsiteId)> dailyUpload_;
    int decimals_ = 2;
};
