// Two workstations on one server cutting and pasting at once.

#include <atomic>
#include <chrono>
#include <thread>

#include "data/db_transaction.h"
#include "data/schema.h"
#include "settings/settings_store.h"
#include "support/scripted_prompts.h"
#include "task_fixture.h"
#include "tasks/tasks_workflow.h"

using namespace task_test;

namespace {

class TaskServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto server = TestServerParams();
        if (!server) return;
        db_ = std::make_unique<TTempDatabase>(*server);
        TCreateOptions options;
        options.adminPassword = QStringLiteral("tasks-test");
        BuildStoreDatabase(db_->Connection(), options);
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!db_) GTEST_SKIP() << "TILLORA_TEST_SERVER not set";
        db_->Connection().ExecuteDirect("delete from task");
    }
    static inline std::unique_ptr<TTempDatabase> db_;
    TFakeClock clock_;
};

}  // namespace

// Each workstation pastes the task it cut under the other's: the second move would close a loop.
// Workstation A has pasted and not committed yet; B waits for A, then sees A's move and is
// refused, writing nothing. Each pastes only its own cut task.
TEST_F(TaskServer, CrossedPastesNeverMakeALoop) {
    TFbConnection& a = db_->Connection();
    auto b = db_->OpenAnother();
    const int x = AddRow(a, 0, "x");
    const int y = AddRow(a, 0, "y", 0, 1);
    TScriptedPrompts promptsA, promptsB;
    SettingsStore settingsA, settingsB;
    TTaskClipboard clipA, clipB;
    TTasksWorkflow wa(a, clock_, promptsA, settingsA, clipA);
    TTasksWorkflow wb(*b, clock_, promptsB, settingsB, clipB);
    wa.Open();
    wb.Open();
    wa.Select(x);
    wa.Cut();
    wb.Select(y);
    wb.Cut();
    wa.Select(y);
    wb.Select(x);

    std::atomic<bool> bDone{false};
    std::thread workstationB;
    {
        TFbTransaction tr(a);
        wa.Paste();  // x under y, inside A's transaction
        workstationB = std::thread([&] {
            wb.Paste();  // y under x
            bDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_FALSE(bDone) << "B must wait for A's rows";
        tr.Commit();
    }
    workstationB.join();

    EXPECT_EQ(Column(a, x, "parentid").toInt(), y);
    EXPECT_EQ(Column(a, y, "parentid").toInt(), 0);
    EXPECT_EQ(promptsB.Messages(), QStringList{tasks_text::kOwnBranch});
    EXPECT_TRUE(promptsA.Messages().isEmpty());
}

// Both cut and paste at full speed, each its own task under a shared parent and back: every task
// ends where its own workstation last put it, and none is lost.
TEST_F(TaskServer, ConcurrentCutsKeepEveryTask) {
    TFbConnection& setup = db_->Connection();
    const int home = AddRow(setup, 0, "home");
    const int away = AddRow(setup, 0, "away", 0, 1);
    const int mine[2] = {AddRow(setup, home, "a's"), AddRow(setup, home, "b's")};
    std::atomic<int> errors{0};
    auto workstation = [&](int no) {
        auto co = db_->OpenAnother();
        TScriptedPrompts prompts;
        SettingsStore settings;
        TTaskClipboard clip;
        TTasksWorkflow w(*co, clock_, prompts, settings, clip);
        w.Open();
        try {
            for (int i = 0; i < 10; ++i) {
                w.Select(mine[no]);
                w.Cut();
                w.Select(i % 2 ? home : away);
                w.Paste();
            }
        } catch (const EDatabaseError&) {
            ++errors;
        }
        errors += prompts.Messages().size();
    };
    std::thread one(workstation, 0), two(workstation, 1);
    one.join();
    two.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(Value(setup, "select count(*) from task").toInt(), 4);
    for (int id : mine) EXPECT_EQ(Column(setup, id, "parentid").toInt(), home);
    EXPECT_EQ(Column(setup, home, "progress").toInt(), 0);
}
