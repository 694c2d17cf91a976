// The upgrade of an older store: tasks that an older version held under parent -1 (cut or copied
// and never pasted) become top-level tasks, and a NULL progress becomes 0.

#include <gtest/gtest.h>

#include "data/schema_upgrade.h"
#include "support/previous_schema.h"
#include "support/scripted_prompts.h"
#include "task_fixture.h"
#include "tasks/task_store.h"
#include "tasks/task_tree.h"

using namespace task_test;

TEST(TaskUpgrade, HeldTasksBecomeTopLevel) {
    const auto db = Database94();
    TFbConnection& c = db->Connection();
    const int held = AddRow(c, -1, "held by a cut");
    const int kid = AddRow(c, held, "its child");
    const int empty = AddRow(c, 0, "parent whose last child went");
    c.Execute("update task set progress=null where taskid=:id", {{"id", empty}});

    TScriptedPrompts prompts;
    prompts.Answer(TModalResult::OK);
    TDbUpgrader upgrader(c, &prompts);
    ASSERT_TRUE(upgrader.CheckSchemaVersion().Ok());

    TFakeClock clock;
    TTaskStore store(c, clock);
    TTaskTree tree;
    tree.Build(store.ReadTasks(false));
    EXPECT_EQ(tree.ParentOf(held), 0);
    EXPECT_TRUE(tree.Contains(held));
    EXPECT_TRUE(tree.Contains(kid));
    EXPECT_TRUE(tree.Contains(empty));
    EXPECT_EQ(Column(c, empty, "progress").toInt(), 0);
}
