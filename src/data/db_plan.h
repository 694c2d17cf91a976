#pragma once

// The engine's plan of statements, read on an attachment of its own: what the tests of the
// report and list statements check, so that a change to a statement or to the indexes cannot
// quietly turn a period's read into a scan of the whole table.

#include <QString>
#include <memory>

#include "data/fb_database.h"

struct TStatementPlansImpl;

class TStatementPlans {
public:
    // Attaches to db (raises EDatabaseError when it cannot).
    explicit TStatementPlans(const TDbParams& db);
    ~TStatementPlans();
    TStatementPlans(const TStatementPlans&) = delete;
    TStatementPlans& operator=(const TStatementPlans&) = delete;

    // The plan of sql (named parameters allowed, nothing is bound or run). With detailed, the
    // explained form, which tells an index's range scan from a full scan of it. A statement that
    // does not prepare raises EDatabaseError.
    QString Plan(const QString& sql, bool detailed = true);

private:
    std::unique_ptr<TStatementPlansImpl> impl_;
};
