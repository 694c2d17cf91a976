#pragma once

// The task tree held in memory for the window: built from one read of the table, so that
// opening a closed branch, finding a node and numbering the rows shown read nothing.

#include <QHash>
#include <QLocale>
#include <QString>
#include <vector>

#include "tasks/task_store.h"

class TTaskTree {
public:
    // rows in sibling order (parent, position, key); a task whose line does not reach the top
    // (its parent hidden as done, or gone) is left out.
    void Build(std::vector<TTaskRow> rows);

    const TTaskRow* Find(int taskId) const;
    bool Contains(int taskId) const { return index_.contains(taskId); }
    // The children of a task, or the top-level tasks for 0.
    const std::vector<int>& Children(int taskId) const;
    int ParentOf(int taskId) const;  // 0 at the top level and for a task not in the tree
    // taskId is branchRoot or lies below it.
    bool InBranch(int taskId, int branchRoot) const;
    int Count() const { return int(rows_.size()); }
    void SetOpened(int taskId, bool opened);
    // The tasks on the lines shown, top down: the children of closed branches are not shown.
    std::vector<int> ShownOrder() const;

private:
    std::vector<TTaskRow> rows_;
    QHash<int, int> index_;  // key -> index in rows_
    QHash<int, std::vector<int>> children_;
    std::vector<int> none_;
};

// The node's text: "[P] progress% title", P the priority 1..5 or a blank for "None", then the
// due date when there is one (its time only when it is not midnight).
QString TaskNodeText(const TTaskRow& row, const QLocale& locale = QLocale());
QString TaskDueText(const QDateTime& due, const QLocale& locale = QLocale());
