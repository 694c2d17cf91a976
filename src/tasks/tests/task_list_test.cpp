/*
 * Checks the text that TaskListText writes for a task tree: one line per task indented by level,
 * filtering by the open-only and due-before options, and CSV output. Row and Shop build rows for
 * TTaskTree::Build, and each test compares the whole output string.
 */
#include "tasks/task_list.h"

#include <gtest/gtest.h>

namespace {

TTaskRow Row(int id, int parent, const QString& title, int progress = 0, QDate due = {}) {
    TTaskRow r;
    r.taskId = id;
    r.parentId = parent;
    r.title = title;
    r.progress = progress;
    // A default QDate is invalid, so a row built without a due date leaves dueDate unset and its
    // line gets no "due" part.
    if (due.isValid()) r.dueDate = QDateTime(due, QTime(0, 0));
    return r;
}

TTaskTree Shop() {
    TTaskTree t;
    // Tasks 2 and 3 sit under 1 and task 5 under 2, giving three levels, each printed two spaces
    // deeper than its parent.
    t.Build({Row(1, 0, "Morning"), Row(4, 0, "Later", 0, QDate(2026, 6, 1)),
             Row(2, 1, "Count the float", 0, QDate(2026, 3, 2)), Row(3, 1, "Done already", 100),
             Row(5, 2, "=SUM(A1)", 0)});
    return t;
}

}  // namespace

TEST(TaskList, TextIndentedByLevel) {
    EXPECT_EQ(TaskListText(Shop(), {}),
              "[3] 0% Morning\n"
              "  [3] 0% Count the float due 2026-03-02\n"
              "    [3] 0% =SUM(A1)\n"
              "  [3] 100% Done already\n"
              "[3] 0% Later due 2026-06-01\n");
}

// --open leaves done tasks out; --due-before keeps the tasks above a due one for context.
TEST(TaskList, OpenAndDueBefore) {
    TTaskListOptions o;
    o.openOnly = true;
    o.dueBefore = QDate(2026, 3, 3);
    EXPECT_EQ(TaskListText(Shop(), o),
              "[3] 0% Morning\n"
              "  [3] 0% Count the float due 2026-03-02\n");
}

TEST(TaskList, CsvCellsThatASpreadsheetTakesAsTheyAre) {
    TTaskTree t;
    t.Build({Row(7, 0, "Call \"Bean, Co\""), Row(8, 7, "=SUM(A1)", 50)});
    TTaskListOptions o;
    o.csv = true;
    // The quote-and-comma title is wrapped in quotes with its inner quotes doubled. The title
    // starting with "=" gets a leading apostrophe, so a spreadsheet keeps it as text.
    EXPECT_EQ(TaskListText(t, o),
              "taskid,parentid,level,priority,type,progress,duedate,title\n"
              "7,0,0,3,Action,0,,\"Call \"\"Bean, Co\"\"\"\n"
              "8,7,1,3,Action,50,,'=SUM(A1)\n");
}
