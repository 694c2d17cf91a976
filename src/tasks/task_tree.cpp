/*
 * Builds the in-memory task tree from a flat list of rows and answers every lookup from it. Build
 * walks breadth-first from the top level and keeps each key once, recording where each row sits by
 * key and each parent's children in the order the rows arrived. Find, Children, ParentOf, InBranch
 * and ShownOrder then read only those maps. TaskNodeText and TaskDueText format a row for display.
 */
#include "tasks/task_tree.h"

#include <set>

void TTaskTree::Build(std::vector<TTaskRow> rows) {
    rows_.clear();
    index_.clear();
    children_.clear();
    QHash<int, std::vector<int>> byParent;  // indexes into rows
    for (int i = 0; i < int(rows.size()); ++i) byParent[rows[i].parentId].push_back(i);
    // From the top down, so that only tasks reachable from the top are kept (a loop left by
    // old data is never entered).
    std::vector<int> queue{0};
    // A key already seen is skipped, so a second row with the same key is dropped. Because 0
    // starts in the set, a row keyed 0 is never kept.
    std::set<int> seen{0};
    for (size_t q = 0; q < queue.size(); ++q) {
        const int parent = queue[q];
        for (int i : byParent.value(parent)) {
            const int id = rows[i].taskId;
            if (!seen.insert(id).second) continue;
            // The index is taken before the push, so it is the row's position in rows_.
            index_.insert(id, int(rows_.size()));
            children_[parent].push_back(id);
            rows_.push_back(std::move(rows[i]));
            queue.push_back(id);
        }
    }
}

const TTaskRow* TTaskTree::Find(int taskId) const {
    const auto it = index_.constFind(taskId);
    return it == index_.cend() ? nullptr : &rows_[*it];
}

const std::vector<int>& TTaskTree::Children(int taskId) const {
    const auto it = children_.constFind(taskId);
    return it == children_.cend() ? none_ : *it;
}

void TTaskTree::SetOpened(int taskId, bool opened) {
    const auto it = index_.constFind(taskId);
    if (it != index_.cend()) rows_[*it].opened = opened;
}

int TTaskTree::ParentOf(int taskId) const {
    const TTaskRow* r = Find(taskId);
    return r ? r->parentId : 0;
}

// The walk ends at 0, which ParentOf also returns for an unknown key. Example: with 7 under 3
// under the top, InBranch(7, 3) visits 7 and then 3 and returns true. InBranch(3, 7) visits 3 and
// then 0 and returns false.
bool TTaskTree::InBranch(int taskId, int branchRoot) const {
    for (int id = taskId; id > 0; id = ParentOf(id))
        if (id == branchRoot) return true;
    return false;
}

std::vector<int> TTaskTree::ShownOrder() const {
    std::vector<int> out;
    out.reserve(rows_.size());
    std::vector<std::pair<int, size_t>> stack{{0, 0}};  // parent, next child
    while (!stack.empty()) {
        // next is advanced through this reference before emplace_back, which may reallocate the
        // stack.
        auto& [parent, next] = stack.back();
        const std::vector<int>& kids = Children(parent);
        if (next >= kids.size()) {
            stack.pop_back();
            continue;
        }
        const int id = kids[next++];
        out.push_back(id);
        // Find cannot return null here, because every key in children_ was also put in index_ by
        // Build.
        if (Find(id)->opened) stack.emplace_back(id, 0);
    }
    return out;
}

QString TaskDueText(const QDateTime& due, const QLocale& locale) {
    if (!due.isValid()) return {};
    // A due date at exactly midnight shows its date only, while 09:30 on the same day shows both
    // the date and the time.
    return due.time() == QTime(0, 0) ? locale.toString(due.date(), QLocale::ShortFormat)
                                     : locale.toString(due, QLocale::ShortFormat);
}

QString TaskNodeText(const TTaskRow& row, const QLocale& locale) {
    // Priorities 0 to 4 are shown as 1 to 5; 5 or any value out of range gives a blank. Example:
    // priority 2 with progress 40 gives "[3] 40% title".
    const QString p = row.priority >= 0 && row.priority < kTaskPriorityNone
                          ? QString::number(row.priority + 1)
                          : QStringLiteral(" ");
    QString text = QStringLiteral("[%1] %2% %3").arg(p).arg(row.progress).arg(row.title);
    if (row.dueDate.isValid()) text += u' ' + TaskDueText(row.dueDate, locale);
    return text;
}
