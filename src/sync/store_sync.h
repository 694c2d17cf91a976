#pragma once

// Store synchronisation: a head office pulls a store's reference rows and its finished sales into
// its own database. One direction only (store -> this database), only adding: nothing local is
// deleted, and of what exists locally only the sales location of a workstation that came from
// the same store is changed.
//
//  - The store is opened on a connection of its own, and everything it holds is read in one
//    read-only transaction: nothing is ever written to it, and its schema is never upgraded.
//    A store newer than this program is refused; an older one is read as it stands.
//  - A store is known by the identity kept in its database (DbInfo 'storeid'), never by a name.
//  - Reference rows are matched as the table's key says (TSyncStep below); keys of rows added
//    here come back from the insert itself.
//  - Orders finished on the store (closed, reconciled, closed by the end of day) are imported
//    each with its lines, modifiers and payments in the transaction that also records it in
//    SyncOrder under (store, store order key): a failure or a killed process never leaves half
//    an order, none is imported twice, and the next run takes exactly those still missing, also
//    an order that was open at the last run and was closed since.

#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>

#include "data/fb_database.h"

inline constexpr int kSyncStepCount = 9;

enum class TSyncOutcome {
    Done,
    Stopped,         // asked to stop: every order taken so far is whole
    FileNotFound,    // a local store file that does not exist
    ConnectFailed,   // the store could not be opened
    NewerStore,      // the store's schema is newer than this program's
    Unreadable,      // no schema version or no store identity to go by
    SameDatabase,    // the store is this database
    AlreadyRunning,  // a sync of this program is running
    Failed,          // a database error during the steps: what was committed stays, whole
};

// What one step saw. Workstations that came from this store before and changed their sales
// location there are "moved".
struct TSyncStepResult {
    QString name;
    int taken = 0;
    int added = 0;
    int moved = 0;
    int leftAlone = 0;
};

// A store line whose item has no match here: imported without an item, with its figures.
struct TUnmatchedLine {
    int storeOrderId = 0;
    int storeOrderNo = 0;
    int storeItemId = 0;  // 0: the line had no item
    QString itemName;     // as the store knows it; empty when its item is gone there
};

struct TSyncResult {
    TSyncOutcome outcome = TSyncOutcome::Failed;
    QString message;  // the text for the person (empty when Done)
    QString storeId;
    QList<TSyncStepResult> steps;  // the eight reference steps done so far
    int ordersImported = 0;
    int ordersAlreadyImported = 0;  // finished orders imported by an earlier run
    int ordersNotFinished = 0;      // open on the store: taken by a later run once finished
    QList<TUnmatchedLine> unmatchedLines;

    bool Ok() const { return outcome == TSyncOutcome::Done; }
};

// Watches a run. Calls come on the thread that runs the sync.
class ISyncProgress {
public:
    virtual ~ISyncProgress() = default;
    // Step 1..9 begins.
    virtual void StepStarted(int step, const QString& name) {}
    // Within the order step: done of total orders to import (every hundred and at the end).
    virtual void StepProgress(int done, int total) {}
    virtual void StepDone(int step) {}
    // Asked after each order: true ends the run there, with every order taken so far whole.
    virtual bool StopRequested() { return false; }
    // Inside the transaction of an order, once its order row is written and before its lines.
    virtual void OrderWriting(int storeOrderId) {}
};

// The store's database argument: a file path, "host:path" or "host/port:path", with the user
// and password of the connection to this database (they stay in memory).
struct TSyncSource {
    QString database;
    QString user;
    QString password;
};

class TStoreSync {
public:
    explicit TStoreSync(TFbConnection& local) : local_(local) {}

    // Runs the nine steps. Never raises: every refusal and error is in the result.
    TSyncResult Run(const TSyncSource& source, ISyncProgress* progress = nullptr);

    bool Running() const { return running_; }

    // How many orders go into one local transaction (each order whole in it).
    void SetOrdersPerCommit(int n) { ordersPerCommit_ = n < 1 ? 1 : n; }

    // The identity of the database open on co (DbInfo 'storeid'); empty when it has none.
    static QString StoreIdentity(TFbConnection& co);

private:
    TFbConnection& local_;
    std::atomic<bool> running_{false};
    int ordersPerCommit_ = 100;
};

// The run's figures as tillora-admin prints them: one line per step, the orders, and each
// unmatched line.
QStringList SyncReportLines(const TSyncResult& result);
