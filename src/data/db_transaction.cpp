/*
 * Runs one try of one InTransaction level on a connection. The TLevel constructor decides whether
 * the level owns a new transaction, takes a savepoint in the caller's, or, for reads inside a
 * transaction, takes nothing; it also decides whether this level is the one that retries.
 * InTransaction then ends the level through Finish, Failed or Abandon, and the destructor undoes
 * whatever none of them finished. Nested levels share the connection's TTxNesting: outerRetries
 * tells inner levels an outer one already retries, conflictPassedOver carries a swallowed conflict
 * up to it, and savepoints numbers the savepoint names. Pause spaces the tries with a random,
 * growing wait.
 */
#include "data/db_transaction.h"

#include <QRandomGenerator>
#include <algorithm>
#include <thread>

namespace TxDetail {

TLevel::TLevel(TFbConnection& co, const TTxOptions& opts, int attempt)
    : co_(co), opts_(opts), attempt_(attempt) {
    TFbConnection::TTxNesting& nesting = co_.TxNesting();
    if (!co_.InTransaction()) {
        own_ = std::make_unique<TFbTransaction>(co_, opts_.readOnly);
        retries_ = true;
    } else if (opts_.readOnly) {
        enclosing_ = co_.ActiveTransaction();
        noSavepoint_ = true;
    } else {
        enclosing_ = co_.ActiveTransaction();
        // Each savepoint taken on the connection gets the next number, so nested levels never
        // reuse a name (TILLORA_TX_1, then TILLORA_TX_2).
        savepoint_ = QStringLiteral("TILLORA_TX_%1").arg(++nesting.savepoints);
        co_.ExecuteDirect(QStringLiteral("SAVEPOINT ") + savepoint_);
        // A nested level retries only on request and only when no enclosing level already does, so
        // one conflict never makes two levels run again.
        retries_ = opts_.retryInSavepoint && !nesting.outerRetries;
    }
    // With tries of 1 no level retries.
    retries_ = retries_ && opts_.tries > 1;
    // Saved so the destructor restores the flag and this level's retrying does not outlive it.
    outerRetriedBefore_ = nesting.outerRetries;
    if (retries_) {
        nesting.outerRetries = true;
        // A conflict left over from an earlier try must not trigger another one.
        nesting.conflictPassedOver = false;
    }
}

TLevel::~TLevel() {
    if (!done_) Undo();
    co_.TxNesting().outerRetries = outerRetriedBefore_;
}

bool TLevel::Finish() {
    TFbConnection::TTxNesting& nesting = co_.TxNesting();
    // A nested body caught a conflict: while tries remain (tries 5, attempt 2) this level undoes
    // its work and returns false so InTransaction runs the body again; on attempt 5 it commits
    // what it has.
    if (retries_ && nesting.conflictPassedOver && attempt_ < opts_.tries) {
        Undo();
        return false;
    }
    if (own_) {
        own_->Commit();
        done_ = true;
        if (opts_.onCommit) opts_.onCommit();
    } else if (noSavepoint_) {
        done_ = true;
    } else {
        co_.ExecuteDirect(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_ +
                          QStringLiteral(" ONLY"));
        done_ = true;
    }
    return true;
}

bool TLevel::Failed(const EDatabaseError& e) {
    Undo();
    const bool conflict = opts_.retryOn ? opts_.retryOn(e) : IsLockConflict(e);
    if (!conflict) return false;
    // Example with tries 5: attempts 1 to 4 return true and run again; attempt 5 returns false and
    // the error is rethrown.
    if (retries_) return attempt_ < opts_.tries;
    // An enclosing level may try the whole again, even if a body between here and there
    // catches this error.
    co_.TxNesting().conflictPassedOver = true;
    return false;
}

void TLevel::Abandon() noexcept {
    Undo();
}

void TLevel::Undo() noexcept {
    if (done_) return;
    done_ = true;
    if (own_) {
        own_->Rollback();
        return;
    }
    if (noSavepoint_) return;
    // The transaction may be gone with a lost attachment; then there is nothing to undo.
    if (!co_.IsOpen() || co_.ActiveTransaction() != enclosing_) return;
    try {
        // Rolled back to and then released, so the name does not stay on the transaction.
        co_.ExecuteDirect(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint_);
        co_.ExecuteDirect(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_ +
                          QStringLiteral(" ONLY"));
    } catch (const std::exception&) {
        // The error that brought us here is the one the caller needs to see.
    }
}

void Pause(const TTxOptions& opts, int attempt) {
    // Example: backoff 5 ms, attempt 3 gives most 15 and a pause of 7 to 15 ms; attempt 12 is
    // capped at 10, giving 25 to 50 ms. A zero backoff gives most 1, so the pause is 0 or 1 ms,
    // and 0 skips the sleep.
    const qint64 most = std::max<qint64>(1, opts.backoff.count() * std::min(attempt, 10));
    const qint64 ms = QRandomGenerator::global()->bounded(most / 2, most + 1);
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace TxDetail
