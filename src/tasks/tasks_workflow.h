#pragma once

// The workflow of the task tree window: the tree as loaded, the task shown in the details panel,
// the worker's clipboard and the last search. The window shows its state and forwards each
// command; every question goes through the prompts.

#include <optional>

#include "tasks/task_store.h"
#include "tasks/task_tree.h"

class IPrompts;
class SettingsStore;

// What Copy or Cut put aside, for this window's worker only. A cut task stays where it is until
// it is pasted; a copy is the branch as it was when copied.
struct TTaskClipboard {
    std::optional<TTaskCopy> copy;
    int cutTaskId = 0;
    bool Empty() const { return !copy && !cutTaskId; }
};

class TTasksWorkflow {
public:
    TTasksWorkflow(TFbConnection& co, IClock& clock, IPrompts& prompts, SettingsStore& settings,
                   TTaskClipboard& clipboard);

    // Reads the settings, loads the tree and selects the task at "LASTPOS".
    void Open();
    // Writes the settings of section "Tasks".
    void StoreSettings() const;

    const TTaskTree& Tree() const { return tree_; }
    int Selected() const { return selected_; }
    // The task shown in the details panel, read afresh when selected.
    const std::optional<TTaskDetails>& Shown() const { return shown_; }
    bool ShowDone() const { return showDone_; }
    int TreeWidth() const { return treeWidth_; }
    void SetTreeWidth(int width) { treeWidth_ = width; }
    const TTaskClipboard& Clipboard() const { return clipboard_; }
    TTaskStore& Store() { return store_; }

    void Select(int taskId);
    void SetShowDone(bool on);
    // A branch expanded or collapsed: remembered for the next opening.
    void SetExpanded(int taskId, bool expanded);
    // Reads the tree again (another workstation may have changed it), keeping the selection.
    void Reload();

    // "Add Brother": right after the selected task; "Add Child": its last child. The new task
    // is selected; its key.
    int AddBrother();
    int AddChild();
    // Asks, then deletes the selected task with its branch.
    void Delete();
    void MoveUp() { MoveStep(-1); }
    void MoveDown() { MoveStep(1); }
    void PopulatePriority();
    void Copy();
    void Cut();
    void Paste();
    // A drag: the task becomes a child of target (anchor 0), or a sibling before or after
    // anchor. Refused without writing when it would go into its own branch.
    bool CanDrop(int taskId, int parentId) const;
    void Drop(int taskId, const TTaskPlace& place);
    // Asks for a text and shows the first task whose title holds it.
    void Find();
    void FindNext();

    // The details panel lost focus: stores them; false when nothing was stored.
    bool SaveDetails(const TTaskEdit& edit);
    void SaveNote(int taskId, const QString& html);

private:
    void Load();
    void MoveStep(int step);
    void ShowFound();
    void Refused(const QString& text);

    TTaskStore store_;
    IPrompts& prompts_;
    SettingsStore& settings_;
    TTaskClipboard& clipboard_;
    TTaskTree tree_;
    std::optional<TTaskDetails> shown_;
    int selected_ = 0;
    bool showDone_ = false;
    int treeWidth_ = 0;
    std::vector<int> found_;
    int foundAt_ = -1;
};

// Texts of the window that the workflow says.
namespace tasks_text {
inline const char* kDeleteQuestion = "Do you really want to delete this task?";
inline const char* kNothingFound = "Nothing found";
inline const char* kEndOfSearch = "End of search";
inline const char* kGone = "This task was deleted on another workstation.";
inline const char* kOwnBranch = "A task cannot be moved into its own branch.";
}  // namespace tasks_text
