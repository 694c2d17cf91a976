#pragma once

// The task tree as a printout or a file for a script: "tillora-admin tasks list".

#include <QDate>
#include <QString>

#include "tasks/task_tree.h"

struct TTaskListOptions {
    bool openOnly = false;  // leave done tasks (with their branches) out
    QDate dueBefore;        // when valid: tasks due before this day, with the tasks above them
    bool csv = false;
};

// Text: one line per task, indented two blanks per level, "[P] progress% title", then
// "due YYYY-MM-DD" when it has a due date. CSV: a header line, then taskid, parentid, level,
// priority (1-5, empty for none), type, progress, due date and title per task.
QString TaskListText(const TTaskTree& tree, const TTaskListOptions& options);
