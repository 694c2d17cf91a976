// Two workstations on the loopback server pressing Print Notifications on the same order at
// the same moment: every line is printed exactly once.

#include <atomic>
#include <thread>

#include "data/schema.h"
#include "documents_fixture.h"

namespace {

class NotificationsServer : public ::testing::Test {
protected:
    // Runs once for the whole suite: the database is built a single time with demo data, and if
    // TestServerParams yields nothing, db_ stays null so every test is skipped in SetUp instead of
    // failing.
    static void SetUpTestSuite() {
        const auto server = TestServerParams();
        if (!server) return;
        db_ = std::make_unique<TTempDatabase>(*server);
        TCreateOptions options;
        options.demo = true;
        options.adminPassword = QStringLiteral("notif-test");
        BuildStoreDatabase(db_->Connection(), options);
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!db_) GTEST_SKIP() << "TILLORA_TEST_SERVER not set";
    }
    // Static inline so all tests share one database without a separate out-of-class definition;
    // TearDownTestSuite releases it.
    static inline std::unique_ptr<TTempDatabase> db_;
};

}  // namespace

TEST_F(NotificationsServer, TwoWorkstationsPrintEachLineOnce) {
    TFbConnection& setup = db_->Connection();
    DocumentsDb::AddNPrinter(setup, QStringLiteral("Kitchen"), 1, QStringLiteral("Bakery"),
                             QStringLiteral("[frmBillConfig]\nShowPricesForItems=0\n"));
    // 4 orders of 25 lines each, so 100 lines must be printed in total across both workstations.
    constexpr int kOrders = 4;
    constexpr int kLines = 25;
    QList<int> orders;
    for (int o = 0; o < kOrders; ++o) {
        orders << DocumentsDb::NewOrder(setup);
        for (int i = 0; i < kLines; ++i)
            DocumentsDb::AddLine(setup, orders.last(), QStringLiteral("Bagel"), i + 1);
    }

    // Each workstation gets its own object from OpenAnother, separate from the setup connection,
    // so the two presses run side by side as two clients.
    auto a = db_->OpenAnother();
    auto b = db_->OpenAnother();
    TDocWorkstation wsA(*a), wsB(*b);
    // A start barrier: each thread bumps ready and spins until both have arrived, so the two
    // presses overlap instead of one finishing first.
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    const auto press = [&](TDocWorkstation& ws) {
        ++ready;
        while (ready < 2) std::this_thread::yield();
        for (const int order : orders) {
            try {
                // A non-Ok result and an EDatabaseError both count as a failure; any failure fails
                // the test below.
                if (!ws.printing.PrintNotifications(order).Ok()) ++failures;
            } catch (const EDatabaseError&) {
                ++failures;
            }
        }
    };
    std::thread one(press, std::ref(wsA)), two(press, std::ref(wsB));
    one.join();
    two.join();

    EXPECT_EQ(failures, 0);
    // Quantities 1..kLines tell the lines apart: together the two kitchens printed each once.
    QStringList printed;
    // Pools the output of both kitchen printers; simplified collapses the padding, so a padded row
    // reads as "Bagel 3".
    for (const auto* p : {&wsA.kitchen, &wsB.kitchen})
        for (const QString& line : p->Lines())
            if (line.startsWith(QStringLiteral("Bagel"))) printed << line.simplified();
    // A line printed twice, or by neither workstation, changes this count away from 100.
    EXPECT_EQ(printed.size(), kOrders * kLines);
    QStringList expected;
    for (int o = 0; o < kOrders; ++o)
        for (int i = 0; i < kLines; ++i) expected << QStringLiteral("Bagel %1").arg(i + 1);
    // Sorting both lists makes the check independent of which workstation printed a line and in
    // what order; each quantity appears once per order, so 4 times.
    printed.sort();
    expected.sort();
    EXPECT_EQ(printed, expected);
    // Afterwards no MenuItem row may be left with status 0.
    TQuery left(setup, "select count(*) from MenuItem where status=0");
    left.Open();
    EXPECT_EQ(left.Field(0).AsInteger(), 0);
}
