#pragma once

// The task tree kept in table Task: every read and write of it. A task has children, a
// priority, a type (an action done or not, or a percentage of progress), a due date and a note.
// The progress of a task with children is the mean of theirs and is kept so up the tree by every
// change, in the change's own transaction.

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

class TFbConnection;
class IClock;

enum class TTaskType { Action = 0, Progress = 1 };

constexpr int kTaskPriorityNone = 5;  // priorities 0..4 are shown as "1".."5"
constexpr int kTaskDefaultPriority = 2;
constexpr int kTaskTitleLength = 252;

struct TTaskRow {
    int taskId = 0;
    int parentId = 0;  // 0: a top-level task
    QString title;
    QDateTime dueDate;  // invalid: no due date
    QDateTime cdate;
    QDateTime mdate;
    QDateTime fdate;  // invalid while the task is open
    int progress = 0;
    int pos = 0;
    bool opened = true;  // the branch is shown expanded
    int priority = kTaskDefaultPriority;
    int ttype = 0;
    bool Done() const { return progress >= 100; }
};

// The task shown in the details panel: its row and its note as stored.
struct TTaskDetails {
    TTaskRow row;
    QString note;
    bool hasChildren = false;
};

// What the details panel stores.
struct TTaskEdit {
    int taskId = 0;
    QString title;
    int ttype = 0;
    int priority = kTaskDefaultPriority;
    QDateTime dueDate;
    int progress = 0;  // the track bar, or 100 / 0 from the "Done" box
};

enum class TTaskSaveOutcome { Saved, NotFound, TitleTooLong };
struct TTaskSaveResult {
    TTaskSaveOutcome outcome = TTaskSaveOutcome::Saved;
    bool progressChanged = false;
};

enum class TTaskMoveOutcome { Moved, NotFound, TargetNotFound, IntoItsOwnBranch };

// Where a task goes among its new siblings: before or after anchor, or last when anchor is 0.
struct TTaskPlace {
    int parentId = 0;
    int anchorId = 0;
    bool after = true;
};

// A copied branch, read when it was copied: its root first, every task after its parent.
struct TTaskCopy {
    struct TItem {
        TTaskRow row;
        QString note;
        int parentIndex = -1;  // index of its parent in items; -1 for the root
    };
    std::vector<TItem> items;
};

class TTaskStore {
public:
    TTaskStore(TFbConnection& co, IClock& clock) : co_(co), clock_(clock) {}

    // Every task, or the open ones only, ordered by parent, position and key (no notes).
    std::vector<TTaskRow> ReadTasks(bool showDone);
    std::optional<TTaskDetails> ReadTask(int taskId);

    // A new task "-" placed as asked, with the priority given; its key. Nullopt when the parent
    // is gone (deleted on another workstation).
    std::optional<int> AddTask(const TTaskPlace& place, int priority);
    TTaskSaveResult SaveTask(const TTaskEdit& edit);
    void SaveNote(int taskId, const QString& note);
    // The task and its whole branch in one transaction; false when it was gone already.
    bool DeleteTask(int taskId);
    // Moves a task with its branch (a drop, the paste of a cut): never into its own branch.
    TTaskMoveOutcome MoveTask(int taskId, const TTaskPlace& place);
    // One step up (-1) or down (+1) among the siblings that are shown.
    bool MoveAmongSiblings(int taskId, int step, bool showDone);
    // The task's priority on every task of its branch.
    void PopulatePriority(int taskId);
    void SetOpened(int taskId, bool opened);

    std::optional<TTaskCopy> CopyBranch(int taskId);
    // A new branch with new keys from copy, as the last child of parentId; the new root's key.
    // Nullopt when the parent is gone.
    std::optional<int> PasteCopy(const TTaskCopy& copy, int parentId);

    // Tasks whose title contains text (any case), last changed first.
    std::vector<int> FindTasks(const QString& text, bool showDone);

private:
    void RecomputeFrom(int taskId);
    bool LockTask(int taskId, int* parentId = nullptr);
    void Place(int taskId, const TTaskPlace& place);
    std::vector<int> Branch(int taskId);

    TFbConnection& co_;
    IClock& clock_;
};
