#pragma once

// InTransaction: the one way to run several statements as one unit.
//
//  - No transaction active on the connection: the body runs in a TFbTransaction of its own,
//    committed when the body returns and rolled back when it throws.
//  - A transaction active (the caller's, or an enclosing InTransaction's): the body runs under a
//    savepoint, released when it returns; when it throws, only its own part is undone (rolled
//    back to the savepoint) and the error goes on, so the caller may carry on with the rest.
//  - Losing a race for a row to another workstation (IsLockConflict by default) runs the whole
//    body again in a new transaction, a few times, after a short pause that grows. Only the
//    outermost level that owns the transaction tries again; a nested level gives the error to
//    it. A nested conflict makes the owner try again even when a body in between caught the
//    error: what that body went on with was built on a lost race.
//
// The body may run more than once, so it starts from its inputs each time: whatever it adds to
// captured variables is set, not accumulated, and it does nothing outside the database (no
// prompt, no device) that must not happen twice.

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "data/fb_database.h"
#include "data/fb_errors.h"

struct TTxOptions {
    // How often the body is run in all when it keeps losing races (1: never again).
    int tries = 5;
    // The pause before the n-th try again is up to n times this (at most ten times), with some
    // chance in it, so that two workstations that met do not meet again in step.
    std::chrono::milliseconds backoff{5};
    // Which errors are worth another try; IsLockConflict when empty.
    std::function<bool(const EDatabaseError&)> retryOn;
    // Also try again under the savepoint when the transaction is the caller's own (started
    // without InTransaction) and no enclosing level would. Sound under read committed, where a
    // statement run again sees what the other workstation committed meanwhile.
    bool retryInSavepoint = false;
    // Called after each commit of a transaction this call started (statement counters).
    std::function<void()> onCommit;
    // Reads only: the connection's standing read-only transaction, or no savepoint inside the
    // caller's.
    bool readOnly = false;
};

namespace TxDetail {

// One try of one level: starts the transaction or the savepoint and ends it.
class TLevel {
public:
    TLevel(TFbConnection& co, const TTxOptions& opts, int attempt);
    ~TLevel();
    TLevel(const TLevel&) = delete;
    TLevel& operator=(const TLevel&) = delete;

    // The body returned: commits or releases. False when a nested conflict was passed over and
    // this level undid its work to try again.
    bool Finish();
    // The body raised e: undoes this level's work. True when the body is to be tried again.
    bool Failed(const EDatabaseError& e);
    // The body raised something other than a database error: undoes this level's work.
    void Abandon() noexcept;

private:
    void Undo() noexcept;

    TFbConnection& co_;
    const TTxOptions& opts_;
    int attempt_;
    std::unique_ptr<TFbTransaction> own_;
    TFbTransaction* enclosing_ = nullptr;  // the transaction a savepoint was taken in
    QString savepoint_;
    bool retries_ = false;
    bool outerRetriedBefore_ = false;
    bool done_ = false;
    bool noSavepoint_ = false;  // reads inside the caller's transaction: nothing to undo
};

void Pause(const TTxOptions& opts, int attempt);

}  // namespace TxDetail

template <class F>
auto InTransaction(TFbConnection& co, F&& body, const TTxOptions& opts = {})
    -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    for (int attempt = 1;; ++attempt) {
        {
            TxDetail::TLevel level(co, opts, attempt);
            try {
                if constexpr (std::is_void_v<R>) {
                    body();
                    if (level.Finish()) return;
                } else {
                    R result = body();
                    if (level.Finish()) return result;
                }
            } catch (const EDatabaseError& e) {
                if (!level.Failed(e)) throw;
            } catch (...) {
                level.Abandon();
                throw;
            }
        }
        TxDetail::Pause(opts, attempt);
    }
}

// Several reads that belong together (one screen's refresh) in the connection's standing
// read-only transaction, or in the caller's transaction when there is one.
// When the attachment turns out to be gone and the lost handler opened a new one, the reads run
// once more there (nothing was changed), as a single read outside a transaction does.
template <class F>
auto InReadTransaction(TFbConnection& co, F&& body) -> std::invoke_result_t<F&> {
    TTxOptions opts;
    opts.tries = 1;
    opts.readOnly = true;
    if (co.InTransaction()) return InTransaction(co, body, opts);
    try {
        return InTransaction(co, body, opts);
    } catch (const EDatabaseError& e) {
        if (!e.IsConnectionLost() || !co.IsOpen()) throw;
    }
    return InTransaction(co, body, opts);
}
