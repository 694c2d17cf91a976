#pragma once

// The opening stock of the schema upgrade (step 82) written through the inventory ledger.

#include <memory>

#include "core/clock.h"
#include "data/schema_upgrade.h"
#include "inventory/inv_change.h"

class TStockMigration : public IStockMigration {
public:
    explicit TStockMigration(const IClock& clock, TInvOptions options = {})
        : clock_(clock), options_(options) {}

    // A ManualIn (positive qty) or ManualOut (negative qty) movement at stock location 1 with
    // the old average unit cost, recorded by the ledger on the upgrading connection.
    void AddOpeningStock(TFbConnection& connection, int itemId, int changeType, double qty,
                         double unitCost) override;

private:
    const IClock& clock_;
    TInvOptions options_;
    TFbConnection* connection_ = nullptr;
    std::unique_ptr<TInvChange> ledger_;
};
