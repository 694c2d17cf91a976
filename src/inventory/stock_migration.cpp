#include "inventory/stock_migration.h"

void TStockMigration::AddOpeningStock(TFbConnection& connection, int itemId, int changeType,
                                      double qty, double unitCost) {
    if (!ledger_ || connection_ != &connection) {
        ledger_ = std::make_unique<TInvChange>(connection, clock_, options_);
        ledger_->SetCurrentLocations(0, 1);
        connection_ = &connection;
    }
    // The ledger picks the type from the sign of the quantity, as the upgrader does.
    Q_ASSERT((qty > 0) == (changeType == static_cast<int>(TChangeType::ManualIn)));
    ledger_->AddOpeningStock(itemId, qty, unitCost, 1);
}
