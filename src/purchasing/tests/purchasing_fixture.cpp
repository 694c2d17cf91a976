/*
 * Keeps one temporary database per test process in a gtest global environment: SharedStore creates
 * it on first use, and the environment's TearDown destroys it after every test has run.
 */
#include "purchasing_fixture.h"

namespace purchasing_test {
namespace {

class TStoreEnvironment : public ::testing::Environment {
public:
    void TearDown() override { store.reset(); }
    std::unique_ptr<TTempDatabase> store;
};

TStoreEnvironment* const storeEnv =
    static_cast<TStoreEnvironment*>(::testing::AddGlobalTestEnvironment(new TStoreEnvironment));

}  // namespace

TFbConnection& SharedStore() {
    if (!storeEnv->store)
        storeEnv->store = std::make_unique<TTempDatabase>(TTempDatabase::Store::Plain);
    return storeEnv->store->Connection();
}

}  // namespace purchasing_test
