#pragma once

#include "app/till_root.h"
#include "sync/store_sync.h"

class TfrmMain;

// Store synchronisation in the till: the command "StoreSync..." opens the "Store Sync" window on
// the database the till is logged in to. One sync object for the program, so that a second run
// cannot start while one is under way.
class TSyncModule : public ITillModule {
public:
    TSyncModule(TTillRoot& root, TfrmMain& window);

private:
    void mniStoreSyncClick();

    TTillRoot& root_;
    TfrmMain& window_;
    TStoreSync sync_;
};
