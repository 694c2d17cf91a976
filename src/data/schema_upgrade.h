#pragma once

// Schema versions and their upgrade.
//
// DbInfo's 'version' row holds the schema version of a store database; the program works with
// CurrentSchemaVersion (schema.h) only. An older database is brought forward one step at a
// time: steps 57 to 62 are statements in the code, the stock migration of step 82 is code
// around script block 82, every other step is a block of the compiled-in upgrade script
// (resources/sql/mainsql.sql). Each step is committed and recorded in DbInfo before the next
// one starts, so an interrupted upgrade goes on at the next step the next time.
//
// A failing statement inside a script block is collected (TUpgradeError) and the upgrade goes
// on: the step counts as done. A failing statement of the code steps, or of the version update,
// stops the upgrade at once (TUpgradeResult::stopped); a code step runs in one transaction with
// its version update, so a failure leaves nothing of it behind.
//
// Several workstations may start the upgrade of one store together. UpgradeSchema holds the
// DbInfo row 'upgrade' (on an attachment of its own) for the length of each step and re-reads
// the version under it: a step another workstation has recorded meanwhile is skipped.

#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "data/fb_database.h"

class IPrompts;

// Where users send the error summary of an upgrade.
inline constexpr const char* kUpgradeSupportAddress = "support@tillora.example";

// One failed statement of an upgrade.
struct TUpgradeError {
    int step = 0;
    QString statement;
    QString message;
};

// Writes the opening stock of the migration in step 82 through the inventory ledger. The
// upgrader calls it once per item whose old on-hand columns the ledger did not explain, in item
// id order, after the stock locations exist: changeType 14 (ManualIn) with a positive quantity or
// 15 (ManualOut) with a negative one, at stock location 1, with the old average unit cost.
class IStockMigration {
public:
    virtual ~IStockMigration() = default;
    virtual void AddOpeningStock(TFbConnection& connection, int itemId, int changeType, double qty,
                                 double unitCost) = 0;
};

// A row of the stock the ledger does not explain (read before step 82 drops the columns).
struct TOpeningStock {
    int itemId = 0;
    double qty = 0;       // old on-hand quantity minus the ledger's quantity
    double unitCost = 0;  // the old on-hand value not in the ledger, per unit of qty
};

struct TUpgradeResult {
    int fromVersion = 0;
    int version = 0;                     // the version recorded last
    QList<TUpgradeError> errors;         // collected script failures, in order
    bool stopped = false;                // a code-step or version-update statement failed
    std::optional<TUpgradeError> fatal;  // that statement, when stopped
};

// How long each part of step 82 took (milliseconds), for the benchmark.
struct TStockMigrationTimes {
    qint64 readMs = 0;
    qint64 scriptMs = 0;  // the script block, its closing column drops included
    qint64 movementsMs = 0;
    int movements = 0;
};

enum class TSchemaCheckOutcome {
    Current,     // already at the program's version
    Upgraded,    // upgraded (possibly with collected errors)
    Cancelled,   // the user did not want the upgrade
    Newer,       // made by a newer program
    Unreadable,  // the version text is missing or not a number
    Failed       // the upgrade stopped on an error
};

struct TSchemaCheck {
    TSchemaCheckOutcome outcome = TSchemaCheckOutcome::Failed;
    int version = 0;  // the version found (and, after an upgrade, reached)
    QString error;    // Unreadable / Failed: the error text
    bool Ok() const {
        return outcome == TSchemaCheckOutcome::Current || outcome == TSchemaCheckOutcome::Upgraded;
    }
};

// The version read from DbInfo, or the conversion error.
struct TSchemaVersionRead {
    std::optional<int> version;
    QString error;
};

class TDbUpgrader {
public:
    // prompts may be null: then nothing is asked or shown (tillora-admin); migration may be
    // null: step 82 then writes the opening movements itself.
    explicit TDbUpgrader(TFbConnection& connection, IPrompts* prompts = nullptr,
                         IStockMigration* migration = nullptr);

    // Called after each step with the version just recorded (the window repaints there).
    void SetStepHook(std::function<void(int)> hook) { stepHook_ = std::move(hook); }

    // Reads the version and brings the database to CurrentSchemaVersion after asking (message
    // 179). The errors of a stopped upgrade and the conversion error are shown as error boxes.
    TSchemaCheck CheckSchemaVersion();

    // The 'version' row's value: the part before the first ",", trimmed, as a whole number.
    TSchemaVersionRead ReadSchemaVersion();

    // Runs the steps from+1 .. to. With prompts, collected errors end in one summary box.
    TUpgradeResult UpgradeSchema(int from, int to);

    // One step and its version update. Raises EDatabaseError when a code statement or the
    // version update fails; script failures are collected into Errors().
    void RunStep(int version);

    // How long UpgradeSchema waits for another workstation's step before it gives up.
    void SetLockPatience(std::chrono::milliseconds patience) { lockPatience_ = patience; }

    const QList<TUpgradeError>& Errors() const { return errors_; }
    // The collected messages, each preceded by a line break.
    QString ErrorText() const;

    const TStockMigrationTimes& LastMigrationTimes() const { return migrationTimes_; }

    // Text of a block of the upgrade script; empty when there is none.
    static QString GetScriptBlock(int version);
    static QString GetScriptBlock(const QString& script, int version);

    // The stock the ledger does not explain, from the columns step 82 drops.
    static QList<TOpeningStock> ReadOpeningStock(TFbConnection& connection);

private:
    // RunStep, stopping with the failed statement (step, text, message) for UpgradeSchema.
    void RunStepOrStop(int version);
    void ExecStatement(int step, const QString& sql);
    void ExecScript(int step, const QString& script);
    // Runs statements until one fails (collected, false).
    bool ExecStatements(int step, const QList<TScriptStatement>& statements);
    void RunCodeStep(int version);
    void MigrateStock();
    void WriteOpeningStock(const TOpeningStock& row, int changeType);
    void SetVersion(int version);

    TFbConnection& connection_;
    IPrompts* prompts_;
    IStockMigration* migration_;
    std::function<void(int)> stepHook_;
    QList<TUpgradeError> errors_;
    TStockMigrationTimes migrationTimes_;
    std::chrono::milliseconds lockPatience_{std::chrono::minutes(30)};
};
