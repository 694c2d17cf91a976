// Two workstations (two connections on the loopback server) consuming the same FIFO layer.

#include <atomic>
#include <chrono>
#include <thread>

#include "ledger_fixture.h"

using namespace ledger_test;
using CT = TChangeType;

namespace {

class LedgerServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto server = TestServerParams();
        if (!server) return;
        db_ = std::make_unique<TTempDatabase>(*server);
        TCreateOptions options;
        options.adminPassword = QStringLiteral("ledger-test");
        BuildStoreDatabase(db_->Connection(), options);
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!db_) GTEST_SKIP() << "TILLORA_TEST_SERVER not set";
    }

    static inline std::unique_ptr<TTempDatabase> db_;
    TFakeClock clock_;
};

double CoveredFrom(TFbConnection& co, int layerId) {
    return Scalar(co, QStringLiteral("select sum(qty) from InvCover where sinvchangeid=:id"),
                  {{QStringLiteral("id"), layerId}});
}

}  // namespace

// Workstation A has taken 6 of a layer of 10 and not committed yet; B wants 6 as well. B waits
// for A and then takes only the 4 that are left: on its own, and inside a transaction of B's
// caller (posting a whole order), where only the movement is undone and tried again.
TEST_F(LedgerServer, SecondWorkstationTakesOnlyWhatTheFirstLeft) {
    for (const bool callerTransaction : {false, true}) {
        SCOPED_TRACE(callerTransaction ? "inside the caller's transaction" : "on its own");
        TFbConnection& a = db_->Connection();
        auto b = db_->OpenAnother();
        TInvChange invA(a, clock_, {true, TInvMethod::FIFO, false});
        TInvChange invB(*b, clock_, {true, TInvMethod::FIFO, false});
        const int item = NewItem(a, QStringLiteral("race 1"));
        const int other = NewItem(a, QStringLiteral("race 1 other"));
        const int layer = invA.AddToStock(item, 10, 2.0).invChangeId;

        TChangeResult soldB;
        std::atomic<bool> bDone{false};
        std::thread workstationB;
        {
            TFbTransaction tr(a);
            EXPECT_DOUBLE_EQ(invA.AddChange(item, CT::Sale, -6, 1, 0).cost, 2.0);
            workstationB = std::thread([&] {
                if (!callerTransaction) {
                    soldB = invB.AddChange(item, CT::Sale, -6, 2, 0);
                } else {
                    TFbTransaction trB(*b);
                    invB.AddToStock(other, 1, 1.0);  // written before, kept
                    soldB = invB.AddChange(item, CT::Sale, -6, 2, 0);
                    trB.Commit();
                }
                bDone = true;
            });
            // Give B time to reach the layer A holds; it must be waiting, not done.
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            EXPECT_FALSE(bDone);
            tr.Commit();
        }
        workstationB.join();

        EXPECT_NEAR(soldB.cost, 4 * 2.0 / 6, 1e-9);
        EXPECT_DOUBLE_EQ(CoveredFrom(a, layer), 10);
        EXPECT_DOUBLE_EQ(
            Scalar(a, QStringLiteral("select avqty from InvChange where invchangeid=:id"),
                   {{QStringLiteral("id"), layer}}),
            0);
        EXPECT_EQ(Rows(a, item).size(), 3);
        EXPECT_EQ(Rows(a, other).size(), callerTransaction ? 1 : 0);
    }
}

// Both workstations sell one unit at a time, twice as many as the layer holds, at full speed.
TEST_F(LedgerServer, ConcurrentSalesNeverConsumeMoreThanTheLayer) {
    TFbConnection& setup = db_->Connection();
    const int item = NewItem(setup, QStringLiteral("race 2"));
    TInvChange inv(setup, clock_, {true, TInvMethod::FIFO, false});
    const int layer = inv.AddToStock(item, 12, 3.0).invChangeId;

    constexpr int kSalesEach = 12;
    std::atomic<int> covered{0};
    std::atomic<int> failures{0};
    auto workstation = [&](int no) {
        auto co = db_->OpenAnother();
        TInvChange ws(*co, clock_, {true, TInvMethod::FIFO, false});
        for (int i = 0; i < kSalesEach; ++i) {
            try {
                const double cost = ws.AddChange(item, CT::Sale, -1, no * 100 + i, 0).cost;
                if (cost > 0) ++covered;
            } catch (const EDatabaseError&) {
                ++failures;
            }
        }
    };
    std::thread one(workstation, 1), two(workstation, 2);
    one.join();
    two.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(covered, 12);
    EXPECT_DOUBLE_EQ(CoveredFrom(setup, layer), 12);
    EXPECT_DOUBLE_EQ(Scalar(setup,
                            QStringLiteral("select avqty from InvChange where "
                                           "invchangeid=:id"),
                            {{QStringLiteral("id"), layer}}),
                     0);
    EXPECT_EQ(Scalar(setup,
                     QStringLiteral("select count(*) from InvChange where itemid=:i and "
                                    "cost is null"),
                     {{QStringLiteral("i"), item}}),
              0);
}

namespace {

// Workstation A does its part inside a transaction it has not committed yet; B does the same
// meanwhile. B must wait for A (false: B finished while A still held its part) and then act on
// what A committed.
template <class A, class B>
bool BWaitsForA(TFbConnection& a, A actA, B actB) {
    std::atomic<bool> bDone{false};
    std::thread workstationB;
    bool waited = false;
    {
        TFbTransaction tr(a);
        actA();
        workstationB = std::thread([&] {
            actB();
            bDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // Whether B is still waiting is read before A commits: once A has committed, B may end
        // before this thread runs again.
        waited = !bDone;
        tr.Commit();
    }
    workstationB.join();
    return waited;
}

}  // namespace

// Remove from Stock at two workstations at once: the second sees the first's removal.
TEST_F(LedgerServer, RemovingFromStockAtTwoWorkstationsNeverGoesBelowZero) {
    TFbConnection& a = db_->Connection();
    auto b = db_->OpenAnother();
    TInvChange invA(a, clock_);
    TInvChange invB(*b, clock_);
    const int item = NewItem(a, QStringLiteral("race 3"));
    invA.AddToStock(item, 10, 1.0);

    TRemoveResult second = TRemoveResult::Removed;
    EXPECT_TRUE(BWaitsForA(
        a, [&] { EXPECT_EQ(invA.RemoveFromStock(item, 6, 0), TRemoveResult::Removed); },
        [&] { second = invB.RemoveFromStock(item, 6, 0); }));
    EXPECT_EQ(second, TRemoveResult::NotEnough);
    EXPECT_DOUBLE_EQ(invA.ValuedOnHandQty(item), 4);
}

// Two orders with the same serialized unit posted at two workstations at once: one sells it.
TEST_F(LedgerServer, ASerialNumberIsSoldByOneOrderOnly) {
    TFbConnection& a = db_->Connection();
    auto b = db_->OpenAnother();
    TInvChange invA(a, clock_);
    TInvChange invB(*b, clock_);
    const int phone = NewItem(a, QStringLiteral("race 4"), {.serialized = true});
    invA.AddChange(phone, CT::ManualIn, 1, std::nullopt, 100, QStringLiteral("SN-9"));
    const int first = NewOrder(a);
    AddLine(a, first, phone, 1, 300, QStringLiteral("SN-9"));
    const int second = NewOrder(a);
    AddLine(a, second, phone, 1, 300, QStringLiteral("SN-9"));

    bool refused = false;
    EXPECT_TRUE(BWaitsForA(
        a, [&] { invA.PostOrderToStock(first); },
        [&] {
            try {
                invB.PostOrderToStock(second);
            } catch (const ESerialNotInStock&) {
                refused = true;
            }
        }));
    EXPECT_TRUE(refused);
    EXPECT_DOUBLE_EQ(invA.ValuedOnHandQty(phone), 0);
}
