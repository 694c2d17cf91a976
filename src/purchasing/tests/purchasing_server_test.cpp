// Two workstations (two connections on the loopback server): closing and deleting the same
// voucher, and counting two stock locations.

#include <atomic>
#include <chrono>
#include <thread>

#include "data/db_transaction.h"
#include "data/schema.h"
#include "purchasing/physical_inventory.h"
#include "purchasing/vendor_documents.h"
#include "purchasing_fixture.h"

using namespace purchasing_test;

namespace {

class PurchasingOnServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto server = TestServerParams();
        if (!server) return;
        db_ = std::make_unique<TTempDatabase>(*server);
        TCreateOptions options;
        options.adminPassword = QStringLiteral("voucher-test");
        BuildStoreDatabase(db_->Connection(), options);
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!db_) GTEST_SKIP() << "TILLORA_TEST_SERVER not set";
    }

    // A receiving voucher of two lines, closed when asked.
    int Voucher(TVendorDocuments& docs, int itemA, int itemB, bool close) {
        const int id = docs.Create(TVoucherKind::Receiving).id;
        docs.AddLine(id, itemA, 2, 5);
        docs.AddLine(id, itemB, 3, 1);
        if (close) EXPECT_TRUE(docs.Close(id).Ok());
        return id;
    }

    static inline std::unique_ptr<TTempDatabase> db_;
    TFakeClock clock_;
};

// A has closed the voucher and not committed yet; B closes it too. B waits for A and then finds
// it closed: the lines are posted once.
TEST_F(PurchasingOnServer, SecondCloseWaitsAndPostsNothing) {
    TFbConnection& a = db_->Connection();
    auto b = db_->OpenAnother();
    TInvChange ledgerA(a, clock_), ledgerB(*b, clock_);
    TVendorDocuments docsA(a, ledgerA, clock_), docsB(*b, ledgerB, clock_);
    const int x = NewItem(a, QStringLiteral("close race x")),
              y = NewItem(a, QStringLiteral("close race y"));
    const int id = Voucher(docsA, x, y, false);

    TVoucherResult closedB;
    std::atomic<bool> bDone{false};
    std::thread workstationB;
    {
        TFbTransaction tr(a);
        ASSERT_TRUE(docsA.Close(id).Ok());
        workstationB = std::thread([&] {
            closedB = docsB.Close(id);
            bDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_FALSE(bDone);
        tr.Commit();
    }
    workstationB.join();
    EXPECT_EQ(closedB.outcome, TVoucherOutcome::AlreadyClosed);
    EXPECT_EQ(Moves(a, x), QStringList{QStringLiteral("3 2 5.00")});
    EXPECT_EQ(Moves(a, y), QStringList{QStringLiteral("3 3 1.00")});
}

// Both workstations close, then both delete, at full speed: one of each succeeds, the posting and
// its reversal are each written once.
TEST_F(PurchasingOnServer, CloseAndDeleteAtOnceHappenOnce) {
    TFbConnection& setup = db_->Connection();
    TInvChange ledger(setup, clock_);
    TVendorDocuments docs(setup, ledger, clock_);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const int x = NewItem(setup, QStringLiteral("both x %1").arg(round)),
                  y = NewItem(setup, QStringLiteral("both y %1").arg(round));
        const int id = Voucher(docs, x, y, false);
        for (const bool deleting : {false, true}) {
            std::atomic<int> done{0}, refused{0}, failed{0};
            auto workstation = [&] {
                auto co = db_->OpenAnother();
                TInvChange l(*co, clock_);
                TVendorDocuments d(*co, l, clock_);
                try {
                    const TVoucherResult r = deleting ? d.Delete(id) : d.Close(id);
                    ++(r.Ok() ? done : refused);
                } catch (const EDatabaseError&) {
                    ++failed;
                }
            };
            std::thread one(workstation), two(workstation);
            one.join();
            two.join();
            EXPECT_EQ(failed, 0);
            EXPECT_EQ(done, 1);
            EXPECT_EQ(refused, 1);
        }
        EXPECT_EQ(Moves(setup, x),
                  (QStringList{QStringLiteral("3 2 5.00"), QStringLiteral("10 -2 5.00")}));
        EXPECT_EQ(Moves(setup, y),
                  (QStringList{QStringLiteral("3 3 1.00"), QStringLiteral("10 -3 1.00")}));
    }
}

}  // namespace

namespace {

// Two workstations counting two stock locations at the same time, each pressing Update: each
// location is brought to its own count, and neither clears the other's.
TEST_F(PurchasingOnServer, TwoLocationsCountedAtOnce) {
    TFbConnection& setup = db_->Connection();
    const int item = NewItem(setup, QStringLiteral("counted twice"));
    int locs[2] = {0, 0};
    for (int& loc : locs) {
        TQuery q(setup, QStringLiteral("insert into StockLoc (name) values ('shelf') returning "
                                       "stocklocid"));
        q.ExecSQL();
        loc = q.Field(0).AsInteger();
    }
    std::atomic<int> failed{0};
    auto workstation = [&](int n) {
        auto co = db_->OpenAnother();
        TInvChange ledger(*co, clock_);
        ledger.SetCurrentLocations(0, locs[n]);
        TPhysicalInventory inv(*co, ledger, clock_);
        try {
            for (int round = 1; round <= 5; ++round) {
                inv.SetCount(locs[n], item, 10.0 * (n + 1) + round, 0);
                inv.Update({locs[n], std::nullopt}, 0);
            }
        } catch (const EDatabaseError&) {
            ++failed;
        }
    };
    std::thread one(workstation, 0), two(workstation, 1);
    one.join();
    two.join();
    EXPECT_EQ(failed, 0);
    EXPECT_DOUBLE_EQ(OnHand(setup, item, locs[0]), 15);
    EXPECT_DOUBLE_EQ(OnHand(setup, item, locs[1]), 25);
    EXPECT_DOUBLE_EQ(Scalar(setup, QStringLiteral("select count(*) from InvCount where itemid=:i"),
                            {{QStringLiteral("i"), item}}),
                     0);
}

}  // namespace
