#include "tasks/task_store.h"

#include "task_fixture.h"
#include "tasks/task_tree.h"

using namespace task_test;

namespace {

class TaskStore : public TaskSuite {
protected:
    TTaskStore store_{C(), clock_};

    void SetProgress(int id, int p) {
        TTaskEdit e;
        e.taskId = id;
        e.title = Column(C(), id, "title").toString();
        e.ttype = 1;
        e.progress = p;
        ASSERT_EQ(store_.SaveTask(e).outcome, TTaskSaveOutcome::Saved);
    }
    int Progress(int id) { return Column(C(), id, "progress").toInt(); }
};

}  // namespace

// The mean of the children, as whole percents, up the tree; deleting every child leaves the
// parent with what it had, never NULL, so it is not lost from a tree that hides done tasks.
TEST_F(TaskStore, ProgressIsTheMeanOfTheChildrenUpTheTree) {
    const int top = AddRow(C(), 0, "top");
    const int parent = AddRow(C(), top, "parent");
    const int a = AddRow(C(), parent, "a");
    const int b = AddRow(C(), parent, "b");
    SetProgress(a, 40);
    SetProgress(b, 60);
    EXPECT_EQ(Progress(parent), 50);
    EXPECT_EQ(Progress(top), 50);

    const int c = *store_.AddTask({parent, 0, true}, 2);
    EXPECT_EQ(Progress(parent), 33);
    EXPECT_EQ(Progress(top), 33);

    ASSERT_TRUE(store_.DeleteTask(c));
    ASSERT_TRUE(store_.DeleteTask(b));
    EXPECT_EQ(Progress(parent), 40);
    ASSERT_TRUE(store_.DeleteTask(a));
    EXPECT_EQ(Progress(parent), 40) << "a parent without children keeps its own progress";
    EXPECT_FALSE(Column(C(), parent, "progress").isNull());
    TTaskTree tree;
    tree.Build(store_.ReadTasks(false));
    EXPECT_TRUE(tree.Contains(parent));
}

// Reaching 100 through the children stamps the parent's finish time; reopening a child clears it.
TEST_F(TaskStore, FinishTimeFollowsTheProgress) {
    const int parent = AddRow(C(), 0, "parent");
    const int a = AddRow(C(), parent, "a");
    SetProgress(a, 100);
    EXPECT_EQ(Progress(parent), 100);
    EXPECT_EQ(Column(C(), parent, "fdate").toDateTime(), clock_.Now());
    EXPECT_EQ(Column(C(), a, "fdate").toDateTime(), clock_.Now());
    clock_.Advance(60);
    SetProgress(a, 90);
    EXPECT_TRUE(Column(C(), parent, "fdate").isNull());
    EXPECT_TRUE(Column(C(), a, "fdate").isNull());
    // A parent's own progress is its children's: what the panel sends for it is not stored.
    SetProgress(parent, 0);
    EXPECT_EQ(Progress(parent), 90);
}

// A done task is left out of the tree with its branch while done tasks are hidden.
TEST_F(TaskStore, DoneTasksHiddenWithTheirBranch) {
    const int open = AddRow(C(), 0, "open");
    const int done = AddRow(C(), 0, "done", 100);
    const int under = AddRow(C(), done, "under a done one", 0);
    TTaskTree tree;
    tree.Build(store_.ReadTasks(false));
    EXPECT_TRUE(tree.Contains(open));
    EXPECT_FALSE(tree.Contains(done));
    EXPECT_FALSE(tree.Contains(under));
    tree.Build(store_.ReadTasks(true));
    EXPECT_EQ(tree.Count(), 3);
}

// A task is never moved into its own branch: refused before anything is written, however deep
// the target lies (a closed branch included).
TEST_F(TaskStore, MoveRefusedIntoItsOwnBranch) {
    const int a = AddRow(C(), 0, "a");
    const int b = AddRow(C(), 0, "b", 0, 1);
    const int child = AddRow(C(), a, "child");
    const int grandchild = AddRow(C(), child, "grandchild");
    C().ExecuteDirect(QStringLiteral("update task set opened='0'"));
    for (int target : {a, child, grandchild}) {
        EXPECT_EQ(store_.MoveTask(a, {target, 0, true}), TTaskMoveOutcome::IntoItsOwnBranch)
            << target;
        EXPECT_EQ(Column(C(), a, "parentid").toInt(), 0);
    }
    EXPECT_EQ(store_.MoveTask(a, {b, 0, true}), TTaskMoveOutcome::Moved);
    EXPECT_EQ(Column(C(), a, "parentid").toInt(), b);
    EXPECT_EQ(store_.MoveTask(a, {999999, 0, true}), TTaskMoveOutcome::TargetNotFound);
}

// Moving recomputes the old parent and the new one.
TEST_F(TaskStore, MoveRecomputesBothParents) {
    const int from = AddRow(C(), 0, "from");
    const int to = AddRow(C(), 0, "to");
    const int done = AddRow(C(), from, "done");
    const int open = AddRow(C(), from, "open");
    const int other = AddRow(C(), to, "other");
    SetProgress(done, 100);
    SetProgress(other, 0);
    EXPECT_EQ(Progress(from), 50);
    ASSERT_EQ(store_.MoveTask(done, {to, 0, true}), TTaskMoveOutcome::Moved);
    EXPECT_EQ(Progress(from), 0);
    EXPECT_EQ(Progress(to), 50);
    (void)open;
}

// "Add Brother" goes right after the task it was added to; up and down skip hidden done tasks.
TEST_F(TaskStore, PlacesAmongSiblings) {
    const int a = AddRow(C(), 0, "a", 0, 0);
    const int b = AddRow(C(), 0, "b", 0, 1);
    const int c = AddRow(C(), 0, "c", 100, 2);
    const int d = AddRow(C(), 0, "d", 0, 3);
    const int n = *store_.AddTask({0, a, true}, 2);
    auto order = [&](bool showDone) {
        TTaskTree tree;
        tree.Build(store_.ReadTasks(showDone));
        return tree.Children(0);
    };
    EXPECT_EQ(order(true), (std::vector<int>{a, n, b, c, d}));
    EXPECT_TRUE(store_.MoveAmongSiblings(d, -1, false));  // over c, hidden
    EXPECT_EQ(order(true), (std::vector<int>{a, n, d, b, c}));
    EXPECT_TRUE(store_.MoveAmongSiblings(a, 1, false));
    EXPECT_EQ(order(true), (std::vector<int>{n, a, d, b, c}));
    EXPECT_FALSE(store_.MoveAmongSiblings(n, -1, false));
}

// A pasted copy is a second branch with new keys: same titles, notes, due dates and finish
// times, new creation times; the original is left as it was.
TEST_F(TaskStore, CopyPastedAsANewBranch) {
    const int src = AddRow(C(), 0, "src");
    const int kid = AddRow(C(), src, "kid");
    AddRow(C(), kid, "grandkid");
    const QDateTime due(QDate(2026, 4, 1), QTime(0, 0));
    C().Execute("update task set duedate=:d, note='<p>see</p>' where taskid=:id",
                {{"d", due}, {"id", kid}});
    const int target = AddRow(C(), 0, "target");
    const std::optional<TTaskCopy> copy = store_.CopyBranch(src);
    ASSERT_TRUE(copy);
    clock_.Advance(3600);
    const int pasted = *store_.PasteCopy(*copy, target);
    const int again = *store_.PasteCopy(*copy, target);

    TTaskTree tree;
    tree.Build(store_.ReadTasks(true));
    EXPECT_EQ(tree.Children(target), (std::vector<int>{pasted, again}));
    ASSERT_EQ(tree.Children(pasted).size(), 1u);
    const int newKid = tree.Children(pasted)[0];
    EXPECT_NE(newKid, kid);
    EXPECT_EQ(tree.Find(newKid)->title, "kid");
    EXPECT_EQ(tree.Find(newKid)->dueDate, due);
    EXPECT_EQ(tree.Find(newKid)->cdate, clock_.Now());
    EXPECT_TRUE(tree.Find(newKid)->fdate.isNull());
    EXPECT_EQ(Column(C(), newKid, "note").toString(), "<p>see</p>");
    EXPECT_EQ(tree.Find(tree.Children(newKid)[0])->title, "grandkid");
    EXPECT_EQ(tree.Children(src), (std::vector<int>{kid}));
    EXPECT_EQ(tree.Count(), 3 + 1 + 3 * 2);
}

// The whole branch goes in one transaction; its parent's progress follows.
TEST_F(TaskStore, DeleteTakesTheWholeBranch) {
    const int keep = AddRow(C(), 0, "keep");
    const int gone = AddRow(C(), keep, "gone");
    const int kid = AddRow(C(), gone, "kid");
    AddRow(C(), kid, "grandkid");
    const int other = AddRow(C(), keep, "other");
    SetProgress(other, 80);
    EXPECT_EQ(Progress(keep), 40);
    ASSERT_TRUE(store_.DeleteTask(gone));
    EXPECT_EQ(Value(C(), "select count(*) from task").toInt(), 2);
    EXPECT_EQ(Progress(keep), 80);
    EXPECT_FALSE(store_.DeleteTask(gone));
}

// Found by any part of the title in any case; "%" and "_" are no patterns; done tasks only
// when shown.
TEST_F(TaskStore, FindsByPartOfTheTitle) {
    const int a = AddRow(C(), 0, "Order Paper rolls");
    const int b = AddRow(C(), 0, "paper 100% recycled", 100);
    AddRow(C(), 0, "shelf");
    C().Execute("update task set mdate=:d where taskid=:id",
                {{"d", QDateTime(QDate(2026, 2, 1), QTime(8, 0))}, {"id", b}});
    EXPECT_EQ(store_.FindTasks("PAPER", false), (std::vector<int>{a}));
    EXPECT_EQ(store_.FindTasks("PAPER", true), (std::vector<int>{b, a}));
    EXPECT_EQ(store_.FindTasks("0%", true), (std::vector<int>{b}));
    EXPECT_TRUE(store_.FindTasks("_", true).empty());
}

TEST(TaskNodeText, PriorityProgressTitleAndDueDate) {
    TTaskRow r;
    r.title = "Count the safe";
    r.progress = 50;
    r.priority = 0;
    EXPECT_EQ(TaskNodeText(r), "[1] 50% Count the safe");
    r.priority = kTaskPriorityNone;
    EXPECT_EQ(TaskNodeText(r), "[ ] 50% Count the safe");
    const QLocale c(QLocale::C);
    r.dueDate = QDateTime(QDate(2026, 5, 4), QTime(0, 0));
    EXPECT_EQ(TaskNodeText(r, c),
              "[ ] 50% Count the safe " + c.toString(QDate(2026, 5, 4), QLocale::ShortFormat));
}
