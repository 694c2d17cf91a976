/*
 * Drives the task window on top of one TTaskStore and one in-memory TTaskTree. Each command writes
 * through the store, then calls Load or Reload, so the tree is rebuilt from a fresh read and
 * Select re-reads the chosen task's details. selected_ is 0 when nothing is selected and is set
 * only through Select, which clears it for a key the tree lacks. A cut only records a key in the
 * shared clipboard, so the move itself happens at Paste. found_ and foundAt_ hold the last search,
 * with foundAt_ at -1 when none is active.
 */
#include "tasks/tasks_workflow.h"

#include <algorithm>

#include "core/prompts.h"
#include "settings/settings_store.h"

namespace {
const QString kSection = QStringLiteral("Tasks");
}

TTasksWorkflow::TTasksWorkflow(TFbConnection& co, IClock& clock, IPrompts& prompts,
                               SettingsStore& settings, TTaskClipboard& clipboard)
    : store_(co, clock), prompts_(prompts), settings_(settings), clipboard_(clipboard) {}

void TTasksWorkflow::Open() {
    treeWidth_ = settings_.ReadInteger(kSection, QStringLiteral("Tree_Width"), 0);
    showDone_ = settings_.ReadBool(kSection, QStringLiteral("ShowDoneTasks"), false);
    // LASTPOS is an index into the shown lines, not a key, matching what StoreSettings writes.
    const int lastPos = settings_.ReadInteger(kSection, QStringLiteral("LASTPOS"), 0);
    Load();
    const std::vector<int> shown = tree_.ShownOrder();
    // A position outside the tree (fewer tasks than last time) selects the first task.
    const int at = lastPos > 0 && lastPos < int(shown.size()) ? lastPos : 0;
    Select(shown.empty() ? 0 : shown[at]);
}

void TTasksWorkflow::StoreSettings() const {
    // A width of 0, the value when none was read or set, is not written, so the stored width is
    // left unchanged.
    if (treeWidth_ > 0) settings_.WriteInteger(kSection, QStringLiteral("Tree_Width"), treeWidth_);
    settings_.WriteBool(kSection, QStringLiteral("ShowDoneTasks"), showDone_);
    if (selected_) {
        const std::vector<int> shown = tree_.ShownOrder();
        const auto it = std::find(shown.begin(), shown.end(), selected_);
        // A selected task inside a closed branch is not on a shown line; LASTPOS then keeps its
        // old value.
        if (it != shown.end())
            settings_.WriteInteger(kSection, QStringLiteral("LASTPOS"), int(it - shown.begin()));
    }
}

void TTasksWorkflow::Load() {
    tree_.Build(store_.ReadTasks(showDone_));
}

void TTasksWorkflow::Select(int taskId) {
    selected_ = tree_.Contains(taskId) ? taskId : 0;
    // The details come from the table, not the tree, so the panel gets the note and the current
    // values. A key of 0 clears them.
    shown_ = selected_ ? store_.ReadTask(selected_) : std::nullopt;
}

void TTasksWorkflow::Reload() {
    const int keep = selected_;
    std::vector<int> above;
    // The ancestors are collected nearest first, before Load replaces the tree, so a fallback can
    // still be found if the selected task vanishes.
    for (int id = tree_.ParentOf(keep); id > 0; id = tree_.ParentOf(id)) above.push_back(id);
    Load();
    if (tree_.Contains(keep)) {
        Select(keep);
        return;
    }
    // The selected task went (deleted, done while done tasks are hidden): the nearest task above
    // it that is still shown, or the first task.
    int next = 0;
    // The !next check keeps the first match, which is the nearest ancestor still present.
    for (int id : above)
        if (!next && tree_.Contains(id)) next = id;
    if (!next && !tree_.Children(0).empty()) next = tree_.Children(0).front();
    Select(next);
}

void TTasksWorkflow::SetShowDone(bool on) {
    if (on == showDone_) return;
    showDone_ = on;
    Reload();
}

void TTasksWorkflow::SetExpanded(int taskId, bool expanded) {
    const TTaskRow* row = tree_.Find(taskId);
    // An unknown key, or a state that is already set, writes nothing.
    if (!row || row->opened == expanded) return;
    store_.SetOpened(taskId, expanded);
    tree_.SetOpened(taskId, expanded);
}

void TTasksWorkflow::Refused(const QString& text) {
    prompts_.ShowMessageDialog(text, TMsgDlgType::Warning, TMsgDlgButtons::OK);
    // A refusal means the tree in memory no longer matches the table, so it is read again.
    Reload();
}

int TTasksWorkflow::AddBrother() {
    // The new task takes the shown task's priority, or the default when nothing is shown. With
    // nothing selected, the place is parent 0 with anchor 0, which makes the task the last
    // top-level one.
    const int priority = shown_ ? shown_->row.priority : kTaskDefaultPriority;
    const TTaskPlace place{tree_.ParentOf(selected_), selected_, true};
    const std::optional<int> id = store_.AddTask(place, priority);
    if (!id) {
        Refused(QString::fromLatin1(tasks_text::kGone));
        return 0;
    }
    Load();
    Select(*id);
    return *id;
}

int TTasksWorkflow::AddChild() {
    const int priority = shown_ ? shown_->row.priority : kTaskDefaultPriority;
    // With nothing selected, the new task becomes the last top-level task.
    const std::optional<int> id = store_.AddTask({selected_, 0, true}, priority);
    if (!id) {
        Refused(QString::fromLatin1(tasks_text::kGone));
        return 0;
    }
    Load();
    Select(*id);
    return *id;
}

void TTasksWorkflow::Delete() {
    if (!selected_) return;
    if (!prompts_.AskYesNo(QString::fromLatin1(tasks_text::kDeleteQuestion))) return;
    const int parent = tree_.ParentOf(selected_);
    // The next sibling, else the one before, else the parent is selected afterwards.
    const std::vector<int>& sib = tree_.Children(parent);
    const auto at = std::find(sib.begin(), sib.end(), selected_);
    // If the task is not found among its parent's children, the parent is selected afterwards.
    int next = parent;
    if (at != sib.end() && at + 1 != sib.end())
        next = *(at + 1);
    else if (at != sib.end() && at != sib.begin())
        next = *(at - 1);
    // A cut waiting inside the branch being deleted is dropped, so a later Paste does not try to
    // move a deleted task.
    if (clipboard_.cutTaskId && tree_.InBranch(clipboard_.cutTaskId, selected_))
        clipboard_.cutTaskId = 0;
    store_.DeleteTask(selected_);
    Load();
    // If the chosen neighbour is gone as well, the first top-level task is selected, or none when
    // the tree is empty.
    Select(tree_.Contains(next) ? next : (tree_.Children(0).empty() ? 0 : tree_.Children(0)[0]));
}

void TTasksWorkflow::MoveStep(int step) {
    if (!selected_) return;
    store_.MoveAmongSiblings(selected_, step, showDone_);
    Reload();
}

void TTasksWorkflow::PopulatePriority() {
    if (!selected_) return;
    store_.PopulatePriority(selected_);
    Reload();
}

void TTasksWorkflow::Copy() {
    if (!selected_) return;
    std::optional<TTaskCopy> copy = store_.CopyBranch(selected_);
    if (!copy) {
        Refused(QString::fromLatin1(tasks_text::kGone));
        return;
    }
    clipboard_.copy = std::move(copy);
    clipboard_.cutTaskId = 0;
}

void TTasksWorkflow::Cut() {
    if (!selected_) return;
    // Another cut only replaces what waits; the task cut before stays where it is.
    clipboard_.copy.reset();
    clipboard_.cutTaskId = selected_;
}

void TTasksWorkflow::Paste() {
    const int target = selected_;
    // A waiting cut is pasted before any copy is looked at. Copy clears the cut and Cut clears the
    // copy.
    if (clipboard_.cutTaskId) {
        const int cut = clipboard_.cutTaskId;
        // The cut task becomes the last child of the selected task, or the last top-level task
        // when nothing is selected.
        const TTaskMoveOutcome out = store_.MoveTask(cut, {target, 0, true});
        // The cut is kept after this refusal, so it can still be pasted elsewhere; any other
        // outcome clears it.
        if (out == TTaskMoveOutcome::IntoItsOwnBranch) {
            Refused(QString::fromLatin1(tasks_text::kOwnBranch));
            return;
        }
        clipboard_.cutTaskId = 0;
        if (out != TTaskMoveOutcome::Moved) {
            Refused(QString::fromLatin1(tasks_text::kGone));
            return;
        }
        // The target is opened so the moved task is visible under it.
        if (target) store_.SetOpened(target, true);
        Load();
        Select(cut);
        return;
    }
    // The copy stays in the clipboard after pasting, so the same branch can be pasted again under
    // another task.
    if (!clipboard_.copy) return;
    const std::optional<int> id = store_.PasteCopy(*clipboard_.copy, target);
    if (!id) {
        Refused(QString::fromLatin1(tasks_text::kGone));
        return;
    }
    if (target) store_.SetOpened(target, true);
    Load();
    Select(*id);
}

bool TTasksWorkflow::CanDrop(int taskId, int parentId) const {
    // A drop to the top level (parentId 0) always passes this check, because InBranch stops at 0.
    return tree_.Contains(taskId) && !tree_.InBranch(parentId, taskId);
}

void TTasksWorkflow::Drop(int taskId, const TTaskPlace& place) {
    // The tree in memory may be stale: the store checks the line to the top again, locked.
    if (!CanDrop(taskId, place.parentId)) {
        prompts_.ShowMessageDialog(QString::fromLatin1(tasks_text::kOwnBranch),
                                   TMsgDlgType::Warning, TMsgDlgButtons::OK);
        return;
    }
    const TTaskMoveOutcome out = store_.MoveTask(taskId, place);
    if (out == TTaskMoveOutcome::IntoItsOwnBranch) {
        Refused(QString::fromLatin1(tasks_text::kOwnBranch));
        return;
    }
    if (out != TTaskMoveOutcome::Moved) {
        Refused(QString::fromLatin1(tasks_text::kGone));
        return;
    }
    // Only a drop onto a task, with no anchor, makes that task the new parent and opens it; a drop
    // beside an anchor leaves the parent's state as it was.
    if (place.parentId && !place.anchorId) store_.SetOpened(place.parentId, true);
    Load();
    Select(taskId);
}

void TTasksWorkflow::Find() {
    const std::optional<QString> text =
        prompts_.AskText(QStringLiteral("Find"), QStringLiteral("Text to find:"));
    if (!text || text->isEmpty()) return;
    found_.clear();
    // Only tasks that the tree can show: a task under a done task hidden is not found.
    Load();
    // The store's order is kept, so results run from the last changed task to the first.
    for (int id : store_.FindTasks(*text, showDone_))
        if (tree_.Contains(id)) found_.push_back(id);
    foundAt_ = 0;
    if (found_.empty()) {
        foundAt_ = -1;
        prompts_.ShowMessage(QString::fromLatin1(tasks_text::kNothingFound));
        return;
    }
    ShowFound();
}

void TTasksWorkflow::FindNext() {
    // Either no search has run or the last one found nothing, so a new search is started.
    if (foundAt_ < 0) {
        Find();
        return;
    }
    // At the last result foundAt_ does not move, so each further FindNext repeats the message
    // instead of wrapping around.
    if (foundAt_ + 1 >= int(found_.size())) {
        prompts_.ShowMessage(QString::fromLatin1(tasks_text::kEndOfSearch));
        return;
    }
    ++foundAt_;
    ShowFound();
}

void TTasksWorkflow::ShowFound() {
    const int id = found_[foundAt_];
    // Its branches open, and stay open, as a person opening them would leave them.
    for (int up = tree_.ParentOf(id); up > 0; up = tree_.ParentOf(up)) SetExpanded(up, true);
    Select(id);
}

bool TTasksWorkflow::SaveDetails(const TTaskEdit& edit) {
    const TTaskSaveResult r = store_.SaveTask(edit);
    // A title that is too long is not stored, and no Reload follows, so the tree and the details
    // stay as they were.
    if (r.outcome == TTaskSaveOutcome::TitleTooLong) {
        prompts_.ShowError(
            QStringLiteral("The description is longer than %1 characters.").arg(kTaskTitleLength));
        return false;
    }
    if (r.outcome == TTaskSaveOutcome::NotFound) {
        Refused(QString::fromLatin1(tasks_text::kGone));
        return false;
    }
    // A saved progress can change the progress and done state of ancestors, and a task that is now
    // done may leave the tree while done tasks are hidden. So the whole tree is reloaded, not just
    // the selection.
    Reload();
    return true;
}

void TTasksWorkflow::SaveNote(int taskId, const QString& html) {
    store_.SaveNote(taskId, html);
    // Only the shown details are read again; the tree holds no notes, so it is not reloaded.
    if (taskId == selected_) shown_ = store_.ReadTask(selected_);
}
