/*
 * Reads and changes the task tree kept in table task. Each row names its parent (null or 0 for the
 * top), its place among its siblings in pos, and its progress from 0 to 100, with fdate as the
 * finish time. Adding, saving, deleting, moving and pasting each run in a transaction that first
 * locks the rows it depends on, so changes from two workstations to one branch take turns. Place
 * renumbers siblings after an insert or a move, RecomputeFrom then carries progress up to the top,
 * and Branch lists a task with everything below it for deleting, copying and spreading a priority.
 * Times come from the injected clock.
 */
#include "tasks/task_store.h"

#include <QHash>
#include <algorithm>
#include <set>

#include "core/clock.h"
#include "data/db_transaction.h"
#include "data/fb_database.h"

namespace {

QVariant DateOrNull(const QDateTime& d) {
    return d.isValid() ? QVariant(d) : QVariant();
}

// Column order matters: RowOf reads these by index 0 to 11, and queries that append note read it
// as 12. Nulls read as parent 0, progress 0, position 0, priority 2 and type 0.
const QString kRowColumns = QStringLiteral(
    "taskid, coalesce(parentid, 0), title, duedate, cdate, mdate, fdate, coalesce(progress, 0), "
    "coalesce(pos, 0), opened, coalesce(priority, 2), coalesce(ttype, 0)");

// A template so that both the query type and the cursor type can be read.
template <class Q>
TTaskRow RowOf(const Q& q) {
    TTaskRow r;
    r.taskId = q.Field(0).AsInteger();
    r.parentId = q.Field(1).AsInteger();
    r.title = q.Field(2).AsString();
    r.dueDate = q.Field(3).IsNull() ? QDateTime() : q.Field(3).AsDateTime();
    r.cdate = q.Field(4).IsNull() ? QDateTime() : q.Field(4).AsDateTime();
    r.mdate = q.Field(5).IsNull() ? QDateTime() : q.Field(5).AsDateTime();
    r.fdate = q.Field(6).IsNull() ? QDateTime() : q.Field(6).AsDateTime();
    r.progress = q.Field(7).AsInteger();
    r.pos = q.Field(8).AsInteger();
    // Stored as text: any value other than "0" reads as opened.
    r.opened = q.Field(9).AsString() != u"0";
    r.priority = q.Field(10).AsInteger();
    r.ttype = q.Field(11).AsInteger();
    return r;
}

}  // namespace

// Rows come sorted by parent, position and key, so each parent's children arrive in display order;
// without showDone, tasks at 100 are left out.
std::vector<TTaskRow> TTaskStore::ReadTasks(bool showDone) {
    // One statement for the whole tree: the window builds its branches from memory, and opening
    // a closed branch reads nothing.
    TCursor c(co_, QStringLiteral("select ") + kRowColumns +
                       (showDone ? QStringLiteral(" from task")
                                 : QStringLiteral(" from task where coalesce(progress, 0) < 100")) +
                       QStringLiteral(" order by 2, 9, 1"));
    c.Open();
    std::vector<TTaskRow> rows;
    while (c.Next()) rows.push_back(RowOf(c));
    return rows;
}

std::optional<TTaskDetails> TTaskStore::ReadTask(int taskId) {
    return InReadTransaction(co_, [&]() -> std::optional<TTaskDetails> {
        TQuery q(co_, QStringLiteral("select ") + kRowColumns +
                          QStringLiteral(", note from task where taskid=:taskid"));
        q.Param(QStringLiteral("taskid"), taskId).Open();
        // A task deleted in the meantime gives nullopt.
        if (q.IsEmpty()) return std::nullopt;
        TTaskDetails d;
        d.row = RowOf(q);
        d.note = q.Field(12).AsString();
        // One child row is enough to know that the task has children.
        TQuery c(co_, QStringLiteral("select first 1 taskid from task where parentid=:taskid"));
        c.Param(QStringLiteral("taskid"), taskId).Open();
        d.hasChildren = !c.IsEmpty();
        return d;
    });
}

// Locks the task's row for the rest of the transaction, so that a branch being deleted or moved
// on another workstation waits for this change or makes it try again. False when it is gone.
bool TTaskStore::LockTask(int taskId, int* parentId) {
    TQuery q(co_, QStringLiteral(
                      "select coalesce(parentid, 0) from task where taskid=:taskid with lock"));
    q.Param(QStringLiteral("taskid"), taskId).Open();
    if (q.IsEmpty()) return false;
    if (parentId) *parentId = q.Field(0).AsInteger();
    return true;
}

// Puts the task at its place among the parent's children and numbers them 0, 1, ... again.
void TTaskStore::Place(int taskId, const TTaskPlace& place) {
    // The task itself is left out, so a move within the same parent does not count it twice; ties
    // in pos are broken by key.
    TQuery sib(co_, QStringLiteral("select taskid, pos from task where parentid=:parentid and "
                                   "taskid<>:taskid order by pos, taskid"));
    sib.Param(QStringLiteral("parentid"), place.parentId)
        .Param(QStringLiteral("taskid"), taskId)
        .Open();
    std::vector<std::pair<int, int>> order;  // key, stored position
    for (; !sib.Eof(); sib.Next())
        order.emplace_back(sib.Field(0).AsInteger(), sib.Field(1).AsInteger());
    // Without an anchor, or when the anchor is not a sibling, the task goes last; with an anchor
    // it goes before it, or after it when after is set. Example: siblings A 0, B 1, C 2 with T
    // placed before B give A, T, B, C, so T is written as 1 with its new parent, B as 2 and C as
    // 3, while A is not written.
    auto at = order.end();
    if (place.anchorId) {
        at = std::find_if(order.begin(), order.end(),
                          [&](const auto& s) { return s.first == place.anchorId; });
        if (at != order.end() && place.after) ++at;
    }
    order.insert(at, {taskId, -1});
    TQuery pos(co_, QStringLiteral("update task set pos=:pos where taskid=:taskid"));
    TQuery moved(
        co_, QStringLiteral("update task set pos=:pos, parentid=:parentid where taskid=:taskid"));
    for (int i = 0; i < int(order.size()); ++i) {
        // The placed task is written every time, because its parent may change along with its
        // position.
        if (order[i].first == taskId) {
            moved.Param(QStringLiteral("pos"), i)
                .Param(QStringLiteral("parentid"), place.parentId)
                .Param(QStringLiteral("taskid"), taskId)
                .ExecSQL();
        } else if (order[i].second != i) {
            pos.Param(QStringLiteral("pos"), i).Param(QStringLiteral("taskid"), order[i].first);
            pos.ExecSQL();
        }
    }
}

// The mean progress of each task's children, from taskId up to the top. A task without
// children keeps its own progress; reaching 100 stamps the finish time, leaving it clears it.
void TTaskStore::RecomputeFrom(int taskId) {
    TQuery node(co_, QStringLiteral("select coalesce(t.parentid, 0), t.progress, t.fdate, "
                                    "(select count(*) from task c where c.parentid=t.taskid), "
                                    "(select sum(coalesce(c.progress, 0)) from task c where "
                                    "c.parentid=t.taskid) from task t where t.taskid=:taskid"));
    TQuery upd(co_, QStringLiteral(
                        "update task set progress=:progress, fdate=:fdate where taskid=:taskid"));
    std::set<int> seen;
    // The walk stops at the top (0), at a missing row or at a key already seen, so a loop in the
    // parent links cannot run forever.
    for (int id = taskId; id > 0 && seen.insert(id).second;) {
        node.Param(QStringLiteral("taskid"), id).Open();
        if (node.IsEmpty()) break;
        const int parent = node.Field(0).AsInteger();
        const qint64 count = node.Field(3).AsInt64();
        if (count > 0) {
            // Integer mean: children at 100, 50 and 0 give 150 / 3 = 50.
            const int p = int(node.Field(4).AsInt64() / count);
            QDateTime finished = node.Field(2).IsNull() ? QDateTime() : node.Field(2).AsDateTime();
            const bool wasFinished = finished.isValid();
            // fdate is stamped when the mean reaches 100 from an unfinished state, kept while it
            // stays at 100, and cleared below 100.
            if (p >= 100 && !wasFinished) finished = clock_.Now();
            if (p < 100) finished = QDateTime();
            // Only a change is written, so an ancestor whose values are unchanged is not updated.
            if (node.Field(1).IsNull() || node.Field(1).AsInteger() != p ||
                wasFinished != finished.isValid()) {
                upd.Param(QStringLiteral("progress"), p)
                    .Param(QStringLiteral("fdate"), DateOrNull(finished))
                    .Param(QStringLiteral("taskid"), id)
                    .ExecSQL();
            }
        }
        id = parent;
    }
}

std::optional<int> TTaskStore::AddTask(const TTaskPlace& place, int priority) {
    return InTransaction(co_, [&]() -> std::optional<int> {
        // Locking the parent makes a concurrent delete of it wait for this insert; a missing
        // parent gives nullopt and nothing is added.
        if (place.parentId > 0 && !LockTask(place.parentId)) return std::nullopt;
        // The row starts with title "-" and position 0; Place then moves it to the requested place
        // and renumbers the siblings.
        TQuery ins(co_, QStringLiteral(
                            "insert into task (title, parentid, cdate, mdate, pos, priority, "
                            "ttype, progress, opened) values ('-', :parentid, :cdate, :cdate, 0, "
                            ":priority, 0, 0, '1') returning taskid"));
        // Priority is clamped to 0..kTaskPriorityNone.
        ins.Param(QStringLiteral("parentid"), place.parentId)
            .Param(QStringLiteral("cdate"), clock_.Now())
            .Param(QStringLiteral("priority"), std::clamp(priority, 0, kTaskPriorityNone))
            .ExecSQL();
        const int id = ins.FieldByName(QStringLiteral("taskid")).AsInteger();
        Place(id, place);
        if (place.parentId > 0) {
            // The new child shows at once.
            TQuery open(co_, QStringLiteral("update task set opened='1' where taskid=:taskid and "
                                            "opened<>'1'"));
            open.Param(QStringLiteral("taskid"), place.parentId).ExecSQL();
            // A new child at 0 lowers the parent's mean: one child at 100 plus the new one gives
            // 50, and the parent's fdate is cleared.
            RecomputeFrom(place.parentId);
        }
        return id;
    });
}

TTaskSaveResult TTaskStore::SaveTask(const TTaskEdit& edit) {
    // Checked before any database work; the title is not cut short.
    if (edit.title.size() > kTaskTitleLength) return {TTaskSaveOutcome::TitleTooLong, false};
    return InTransaction(co_, [&]() -> TTaskSaveResult {
        TQuery cur(co_,
                   QStringLiteral("select coalesce(parentid, 0), coalesce(progress, 0), fdate, "
                                  "(select first 1 c.taskid from task c where c.parentid=t.taskid) "
                                  "from task t where taskid=:taskid with lock"));
        cur.Param(QStringLiteral("taskid"), edit.taskId).Open();
        if (cur.IsEmpty()) return {TTaskSaveOutcome::NotFound, false};
        const int parent = cur.Field(0).AsInteger();
        const int was = cur.Field(1).AsInteger();
        // A task with children shows the mean of theirs: that is not set by hand.
        const bool hasChildren = !cur.Field(3).IsNull();
        // Hand-set progress is clamped to 0..100, so 150 is saved as 100.
        const int p = hasChildren ? was : std::clamp(edit.progress, 0, 100);
        QDateTime finished = cur.Field(2).IsNull() ? QDateTime() : cur.Field(2).AsDateTime();
        // The finish time is stamped only when progress crosses up to 100, so saving a task
        // already at 100 keeps its stored fdate.
        if (was < 100 && p >= 100) finished = clock_.Now();
        if (p < 100) finished = QDateTime();
        TQuery upd(
            co_, QStringLiteral("update task set title=:title, ttype=:ttype, priority=:priority, "
                                "duedate=:duedate, progress=:progress, fdate=:fdate, mdate=:mdate "
                                "where taskid=:taskid"));
        upd.Param(QStringLiteral("title"), edit.title)
            .Param(QStringLiteral("ttype"), std::clamp(edit.ttype, 0, 1))
            .Param(QStringLiteral("priority"), std::clamp(edit.priority, 0, kTaskPriorityNone))
            .Param(QStringLiteral("duedate"), DateOrNull(edit.dueDate))
            .Param(QStringLiteral("progress"), p)
            .Param(QStringLiteral("fdate"), DateOrNull(finished))
            .Param(QStringLiteral("mdate"), clock_.Now())
            .Param(QStringLiteral("taskid"), edit.taskId)
            .ExecSQL();
        // Parents are recomputed only when this task's progress changed, and the returned flag
        // tells the caller the same.
        if (p != was) RecomputeFrom(parent);
        return {TTaskSaveOutcome::Saved, p != was};
    });
}

void TTaskStore::SaveNote(int taskId, const QString& note) {
    // One statement, with no transaction of its own; an unknown key updates no row.
    TQuery q(co_, QStringLiteral("update task set note=:note, mdate=:mdate where taskid=:taskid"));
    q.Param(QStringLiteral("note"), note)
        .Param(QStringLiteral("mdate"), clock_.Now())
        .Param(QStringLiteral("taskid"), taskId)
        .ExecSQL();
}

// The task and every task below it, parents before children. The keys and parents of the whole
// table are read at once: one statement, and a loop in old data cannot run away.
std::vector<int> TTaskStore::Branch(int taskId) {
    TQuery q(co_, QStringLiteral("select taskid, coalesce(parentid, 0) from task"));
    q.Open();
    QHash<int, std::vector<int>> children;
    bool found = false;
    for (; !q.Eof(); q.Next()) {
        const int id = q.Field(0).AsInteger();
        children[q.Field(1).AsInteger()].push_back(id);
        found = found || id == taskId;
    }
    std::vector<int> out;
    // An unknown task gives an empty list.
    if (!found) return out;
    // Breadth-first from the task: with 1 over 2 and 3, and 2 over 4, the result is 1, 2, 3, 4.
    // seen keeps a loop in old data from adding a task twice.
    std::set<int> seen{taskId};
    out.push_back(taskId);
    for (size_t i = 0; i < out.size(); ++i)
        for (int c : children.value(out[i]))
            if (seen.insert(c).second) out.push_back(c);
    return out;
}

bool TTaskStore::DeleteTask(int taskId) {
    return InTransaction(co_, [&]() -> bool {
        int parent = 0;
        if (!LockTask(taskId, &parent)) return false;
        const std::vector<int> branch = Branch(taskId);
        TQuery del(co_, QStringLiteral("delete from task where taskid=:taskid"));
        // Deleted in the reverse of Branch's order, so each child row goes before its parent's: 4,
        // 3, 2, 1 in the example above.
        for (auto it = branch.rbegin(); it != branch.rend(); ++it)
            del.Param(QStringLiteral("taskid"), *it).ExecSQL();
        // The old parent's mean is recomputed without the deleted branch.
        RecomputeFrom(parent);
        return true;
    });
}

TTaskMoveOutcome TTaskStore::MoveTask(int taskId, const TTaskPlace& place) {
    return InTransaction(co_, [&]() -> TTaskMoveOutcome {
        int oldParent = 0;
        if (!LockTask(taskId, &oldParent)) return TTaskMoveOutcome::NotFound;
        // The target's line up to the top, each row locked: a move of one of them on another
        // workstation at the same moment waits for this one and then sees it.
        std::set<int> seen;
        // Walks up from the new parent. Meeting the moved task means the target lies in its own
        // branch: moving 1 under 4 reaches 4, 2, then 1. A missing ancestor fails the move, and a
        // repeated one ends the walk.
        for (int id = place.parentId; id > 0;) {
            if (id == taskId) return TTaskMoveOutcome::IntoItsOwnBranch;
            if (!seen.insert(id).second) break;
            int up = 0;
            if (!LockTask(id, &up)) return TTaskMoveOutcome::TargetNotFound;
            id = up;
        }
        Place(taskId, place);
        // Both parents are recomputed, the old one without the task and the new one with it.
        RecomputeFrom(oldParent);
        if (place.parentId != oldParent) RecomputeFrom(place.parentId);
        return TTaskMoveOutcome::Moved;
    });
}

bool TTaskStore::MoveAmongSiblings(int taskId, int step, bool showDone) {
    return InTransaction(co_, [&]() -> bool {
        int parent = 0;
        if (!LockTask(taskId, &parent)) return false;
        TQuery sib(co_, QStringLiteral("select taskid, coalesce(progress, 0) from task where "
                                       "parentid=:parentid order by pos, taskid"));
        sib.Param(QStringLiteral("parentid"), parent).Open();
        // The siblings as the window shows them: done ones are hidden unless showDone is set, but
        // the moving task is always included.
        std::vector<int> shown;
        for (; !sib.Eof(); sib.Next())
            if (showDone || sib.Field(1).AsInteger() < 100 || sib.Field(0).AsInteger() == taskId)
                shown.push_back(sib.Field(0).AsInteger());
        const auto at = std::find(shown.begin(), shown.end(), taskId);
        if (at == shown.end()) return false;
        // A step of -1 moves up and +1 moves down. With A, T, B shown and a step of +1, T is
        // placed after B; a step past either end returns false and changes nothing.
        const int i = int(at - shown.begin()) + step;
        if (i < 0 || i >= int(shown.size())) return false;
        Place(taskId, {parent, shown[i], step > 0});
        return true;
    });
}

void TTaskStore::PopulatePriority(int taskId) {
    InTransaction(co_, [&] {
        TQuery p(co_, QStringLiteral("select priority from task where taskid=:taskid"));
        p.Param(QStringLiteral("taskid"), taskId).Open();
        if (p.IsEmpty()) return;
        const QVariant priority = p.Field(0).Value();
        TQuery upd(co_, QStringLiteral("update task set priority=:priority where taskid=:taskid"));
        const std::vector<int> branch = Branch(taskId);
        // Index 0 is the task itself; every task below gets the stored priority as it is, null
        // included.
        for (size_t i = 1; i < branch.size(); ++i)
            upd.Param(QStringLiteral("priority"), priority)
                .Param(QStringLiteral("taskid"), branch[i])
                .ExecSQL();
    });
}

void TTaskStore::SetOpened(int taskId, bool opened) {
    // Only a change is written: a branch already open is no row of the transaction's.
    TQuery q(co_, QStringLiteral("update task set opened=:opened where taskid=:taskid and "
                                 "opened is distinct from :opened"));
    // "is distinct from" also treats a null opened as different, so that row is written.
    q.Param(QStringLiteral("opened"), opened ? QStringLiteral("1") : QStringLiteral("0"))
        .Param(QStringLiteral("taskid"), taskId)
        .ExecSQL();
}

std::optional<TTaskCopy> TTaskStore::CopyBranch(int taskId) {
    return InReadTransaction(co_, [&]() -> std::optional<TTaskCopy> {
        const std::vector<int> branch = Branch(taskId);
        if (branch.empty()) return std::nullopt;
        TTaskCopy copy;
        QHash<int, int> indexOf;
        TQuery q(co_, QStringLiteral("select ") + kRowColumns +
                          QStringLiteral(", note from task where taskid=:taskid"));
        for (int id : branch) {
            q.Param(QStringLiteral("taskid"), id).Open();
            if (q.IsEmpty()) continue;
            TTaskCopy::TItem item;
            item.row = RowOf(q);
            item.note = q.Field(12).AsString();
            // Branch lists parents first, so a copied parent's index is known before its children
            // are read; the root gets -1.
            item.parentIndex = id == taskId ? -1 : indexOf.value(item.row.parentId, -1);
            // A row whose parent is not among the copied items is dropped, and with it every row
            // below.
            if (id != taskId && item.parentIndex < 0) continue;
            indexOf.insert(id, int(copy.items.size()));
            copy.items.push_back(std::move(item));
        }
        return copy;
    });
}

std::optional<int> TTaskStore::PasteCopy(const TTaskCopy& copy, int parentId) {
    // An empty copy gives nullopt without opening a transaction.
    if (copy.items.empty()) return std::nullopt;
    return InTransaction(co_, [&]() -> std::optional<int> {
        if (parentId > 0 && !LockTask(parentId)) return std::nullopt;
        TQuery ins(
            co_, QStringLiteral("insert into task (title, duedate, cdate, mdate, fdate, progress, "
                                "pos, opened, priority, ttype, parentid, note) values (:title, "
                                ":duedate, :cdate, :mdate, :fdate, :progress, :pos, :opened, "
                                ":priority, :ttype, :parentid, :note) returning taskid"));
        // All pasted rows share one creation time; modification and finish times, progress and
        // positions come from the copy.
        const QDateTime now = clock_.Now();
        std::vector<int> newIds(copy.items.size());
        for (size_t i = 0; i < copy.items.size(); ++i) {
            const TTaskCopy::TItem& it = copy.items[i];
            const TTaskRow& r = it.row;
            // The root goes under parentId, and each other item under the new key of its copied
            // parent, which was inserted earlier because items list parents first.
            ins.Param(QStringLiteral("title"), r.title)
                .Param(QStringLiteral("duedate"), DateOrNull(r.dueDate))
                .Param(QStringLiteral("cdate"), now)
                .Param(QStringLiteral("mdate"), DateOrNull(r.mdate))
                .Param(QStringLiteral("fdate"), DateOrNull(r.fdate))
                .Param(QStringLiteral("progress"), r.progress)
                .Param(QStringLiteral("pos"), r.pos)
                .Param(QStringLiteral("opened"),
                       r.opened ? QStringLiteral("1") : QStringLiteral("0"))
                .Param(QStringLiteral("priority"), r.priority)
                .Param(QStringLiteral("ttype"), r.ttype)
                .Param(QStringLiteral("parentid"),
                       it.parentIndex < 0 ? parentId : newIds[it.parentIndex])
                .Param(QStringLiteral("note"), it.note.isNull() ? QVariant() : QVariant(it.note))
                .ExecSQL();
            newIds[i] = ins.FieldByName(QStringLiteral("taskid")).AsInteger();
        }
        // Anchor 0 places the pasted root last among the target's children; the rows below keep
        // their copied positions.
        Place(newIds[0], {parentId, 0, true});
        // The target's mean now includes the pasted root's progress.
        if (parentId > 0) RecomputeFrom(parentId);
        return newIds[0];
    });
}

std::vector<int> TTaskStore::FindTasks(const QString& text, bool showDone) {
    // "containing" matches the text itself, whatever its case: a "%" or "_" typed is no pattern.
    TQuery q(co_, QStringLiteral("select taskid from task where title containing :title") +
                      (showDone ? QString() : QStringLiteral(" and coalesce(progress, 0) < 100")) +
                      QStringLiteral(" order by mdate desc nulls last, taskid desc"));
    // Most recently changed first, rows without mdate last, then higher keys first.
    q.Param(QStringLiteral("title"), text).Open();
    std::vector<int> out;
    for (; !q.Eof(); q.Next()) out.push_back(q.Field(0).AsInteger());
    return out;
}
