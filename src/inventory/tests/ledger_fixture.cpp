#include "ledger_fixture.h"

namespace ledger_test {
namespace {

class TStoreEnvironment : public ::testing::Environment {
public:
    void TearDown() override { db.reset(); }
    std::unique_ptr<TTempDatabase> db;
};

TStoreEnvironment* const storeEnv =
    static_cast<TStoreEnvironment*>(::testing::AddGlobalTestEnvironment(new TStoreEnvironment));

}  // namespace

TTempDatabase& SharedStore() {
    if (!storeEnv->db) {
        storeEnv->db = std::make_unique<TTempDatabase>();
        TCreateOptions options;
        options.adminPassword = QStringLiteral("ledger-test");
        BuildStoreDatabase(storeEnv->db->Connection(), options);
    }
    return *storeEnv->db;
}

}  // namespace ledger_test
