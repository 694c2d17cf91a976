#include "tasks/tasks_workflow.h"

#include "settings/settings_store.h"
#include "support/scripted_prompts.h"
#include "task_fixture.h"

using namespace task_test;

namespace {

class TasksWorkflow : public TaskSuite {
protected:
    std::unique_ptr<TTasksWorkflow> Open(TTaskClipboard& clip, TFbConnection* co = nullptr) {
        auto w =
            std::make_unique<TTasksWorkflow>(co ? *co : C(), clock_, prompts_, settings_, clip);
        w->Open();
        return w;
    }
    TScriptedPrompts prompts_;
    SettingsStore settings_;
    TTaskClipboard clip_;
};

}  // namespace

// Marking the last open child done while done tasks are hidden takes the child, and the parent
// that reached 100 %, out of the tree; the selection moves to what is left.
TEST_F(TasksWorkflow, DoneTasksLeaveTheTreeWhenHidden) {
    const int grand = AddRow(C(), 0, "grand");
    const int parent = AddRow(C(), grand, "parent");
    const int other = AddRow(C(), grand, "other", 0, 1);
    const int a = AddRow(C(), parent, "a", 100);
    const int b = AddRow(C(), parent, "b");
    auto w = Open(clip_);
    EXPECT_FALSE(w->Tree().Contains(a));
    w->Select(b);
    TTaskEdit e{b, "b", 0, 2, {}, 100};
    ASSERT_TRUE(w->SaveDetails(e));
    EXPECT_FALSE(w->Tree().Contains(b));
    EXPECT_FALSE(w->Tree().Contains(parent));
    EXPECT_TRUE(w->Tree().Contains(grand));
    EXPECT_EQ(w->Selected(), grand);
    EXPECT_EQ(Column(C(), grand, "progress").toInt(), 50);
    w->SetShowDone(true);
    EXPECT_TRUE(w->Tree().Contains(b));
    (void)other;
}

// The clipboard is the worker's own: a second Cut leaves the first cut task where it is, a cut
// task stays in place until pasted, and a copy may be pasted again and again.
TEST_F(TasksWorkflow, CutAndPasteFromTheWorkersOwnClipboard) {
    const int first = AddRow(C(), 0, "first", 0, 0);
    const int second = AddRow(C(), 0, "second", 0, 1);
    const int target = AddRow(C(), 0, "target", 0, 2);
    auto w = Open(clip_);
    w->Select(first);
    w->Cut();
    w->Select(second);
    w->Cut();
    EXPECT_EQ(Column(C(), first, "parentid").toInt(), 0);
    EXPECT_EQ(Column(C(), second, "parentid").toInt(), 0);
    w->Select(target);
    w->Paste();
    EXPECT_EQ(Column(C(), second, "parentid").toInt(), target);
    EXPECT_EQ(w->Selected(), second);
    EXPECT_TRUE(clip_.Empty());
    w->Paste();  // nothing waits any more
    EXPECT_EQ(Value(C(), "select count(*) from task").toInt(), 3);

    // Pasting a cut task into its own branch is refused and leaves it waiting.
    w->Select(target);
    w->Cut();
    w->Select(second);
    prompts_.Reset();
    w->Paste();
    EXPECT_EQ(prompts_.Messages(), QStringList{tasks_text::kOwnBranch});
    EXPECT_EQ(Column(C(), target, "parentid").toInt(), 0);

    // Another worker's window has a clipboard of its own: nothing to paste there.
    TTaskClipboard otherClip;
    auto other = Open(otherClip);
    other->Select(first);
    other->Paste();
    EXPECT_EQ(Value(C(), "select count(*) from task").toInt(), 3);

    w->Select(first);
    w->Copy();
    w->Select(target);
    w->Paste();
    w->Paste();
    EXPECT_EQ(Value(C(), "select count(*) from task where title='first'").toInt(), 3);
}

// "Add Brother" right after the selected task, "Add Child" under it (opened to show it), both
// with the selected task's priority; Delete asks first.
TEST_F(TasksWorkflow, AddAndDelete) {
    const int a = AddRow(C(), 0, "a", 0, 0);
    const int b = AddRow(C(), 0, "b", 0, 1);
    C().ExecuteDirect("update task set priority=0, opened='0'");
    auto w = Open(clip_);
    w->Select(a);
    const int brother = w->AddBrother();
    EXPECT_EQ(w->Tree().Children(0), (std::vector<int>{a, brother, b}));
    EXPECT_EQ(w->Selected(), brother);
    EXPECT_EQ(w->Shown()->row.priority, 0);
    const int child = w->AddChild();
    EXPECT_EQ(w->Tree().ParentOf(child), brother);
    EXPECT_TRUE(w->Tree().Find(brother)->opened);

    prompts_.Answer(TModalResult::No);
    w->Select(brother);
    w->Delete();
    EXPECT_TRUE(w->Tree().Contains(child));
    prompts_.Answer(TModalResult::Yes);
    w->Delete();
    EXPECT_FALSE(w->Tree().Contains(child));
    EXPECT_EQ(w->Selected(), b);
    EXPECT_EQ(prompts_.Messages(),
              (QStringList{tasks_text::kDeleteQuestion, tasks_text::kDeleteQuestion}));
}

// The window opens where it was left ("LASTPOS" among the lines shown); a position outside the
// tree selects the first task.
TEST_F(TasksWorkflow, OpensAtTheLastPosition) {
    const int a = AddRow(C(), 0, "a", 0, 0);
    const int kid = AddRow(C(), a, "kid");
    AddRow(C(), 0, "b", 0, 1);
    for (const auto& [lastPos, expected] :
         std::vector<std::pair<int, int>>{{1, kid}, {0, a}, {-3, a}, {3, a}, {99, a}}) {
        settings_.WriteInteger("Tasks", "LASTPOS", lastPos);
        EXPECT_EQ(Open(clip_)->Selected(), expected) << lastPos;
    }
    auto w = Open(clip_);
    w->Select(kid);
    w->StoreSettings();
    EXPECT_EQ(settings_.ReadInteger("Tasks", "LASTPOS", -1), 1);
}

// A found task is shown with its branches opened for good; Find Next goes on, then says so.
TEST_F(TasksWorkflow, FindOpensTheWayToTheTask) {
    const int top = AddRow(C(), 0, "top");
    const int mid = AddRow(C(), top, "mid");
    const int deep = AddRow(C(), mid, "deep milk order");
    const int second = AddRow(C(), 0, "milk");
    C().Execute("update task set mdate=:d where taskid=:id",
                {{"d", QDateTime(QDate(2026, 1, 1), QTime(0, 0))}, {"id", second}});
    C().ExecuteDirect("update task set opened='0'");
    auto w = Open(clip_);
    prompts_.AnswerText("MILK");
    w->Find();
    EXPECT_EQ(w->Selected(), deep);
    EXPECT_EQ(Column(C(), top, "opened").toString(), "1");
    EXPECT_EQ(Column(C(), mid, "opened").toString(), "1");
    w->FindNext();
    EXPECT_EQ(w->Selected(), second);
    w->FindNext();
    prompts_.AnswerText("nowhere");
    w->Find();
    EXPECT_EQ(prompts_.Messages(),
              (QStringList{tasks_text::kEndOfSearch, tasks_text::kNothingFound}));
}
