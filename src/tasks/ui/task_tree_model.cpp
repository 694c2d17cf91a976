/*
 * Exposes a TTaskTree as a one-column Qt item model in which each index's internal id is the task
 * id, with 0 standing for the invisible root. SetTree resets the model and builds rowOf_, each
 * task's row among its siblings, so that parent() and IndexOf() can make an index from a bare id
 * without scanning the siblings. data() turns a task's fields into text, custom roles, colours and
 * fonts. A drag carries a single task id under kMimeType; a drop is checked through canDrop and
 * reported through dropped on a zero-delay timer, and the model itself never changes on a drop.
 */
#include "tasks/ui/task_tree_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QMimeData>
#include <QTimer>

namespace {
// An empty list to bind a reference to when there is no tree.
const std::vector<int> kNone;

// Returns the dragged task id, or 0 when the payload is null, lacks kMimeType, or holds bytes that
// toInt cannot parse.
int DraggedTask(const QMimeData* data) {
    if (!data || !data->hasFormat(QString::fromLatin1(TTaskTreeModel::kMimeType))) return 0;
    return data->data(QString::fromLatin1(TTaskTreeModel::kMimeType)).toInt();
}
}  // namespace

// Only the pointer is kept, so the tree must outlive the model's use of it, and SetTree must be
// called again after every change so that rowOf_ and the view match the tree.
void TTaskTreeModel::SetTree(const TTaskTree* tree, QDate today, int cutTaskId) {
    beginResetModel();
    tree_ = tree;
    today_ = today;
    cutTaskId_ = cutTaskId;
    rowOf_.clear();
    if (tree_) {
        // A depth-first walk from the root 0 with an explicit stack; the order of the walk does
        // not matter, because each child's row is its position in its own parent's list.
        std::vector<int> stack{0};
        while (!stack.empty()) {
            const int parent = stack.back();
            stack.pop_back();
            const std::vector<int>& kids = tree_->Children(parent);
            for (int i = 0; i < int(kids.size()); ++i) {
                rowOf_.insert(kids[i], i);
                stack.push_back(kids[i]);
            }
        }
    }
    endResetModel();
}

QModelIndex TTaskTreeModel::IndexOf(int taskId) const {
    const auto it = rowOf_.constFind(taskId);
    // An id not in rowOf_ yields the invalid index, which is the root; createIndex stores the id
    // so that TaskIdOf can read it back.
    return it == rowOf_.cend() ? QModelIndex() : createIndex(*it, 0, quintptr(taskId));
}

QModelIndex TTaskTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // Only column 0 exists, and with no tree every index is invalid.
    if (!tree_ || column != 0) return {};
    const std::vector<int>& kids = tree_->Children(TaskIdOf(parent));
    if (row < 0 || row >= int(kids.size())) return {};
    return createIndex(row, 0, quintptr(kids[row]));
}

QModelIndex TTaskTreeModel::parent(const QModelIndex& child) const {
    if (!tree_ || !child.isValid()) return {};
    const int parent = tree_->ParentOf(TaskIdOf(child));
    // A parent id of 0 means a top-level task, whose parent is the invalid root index.
    return parent ? IndexOf(parent) : QModelIndex();
}

int TTaskTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children, so a parent in any other column reports no rows.
    if (!tree_ || parent.column() > 0) return 0;
    return int(tree_->Children(TaskIdOf(parent)).size());
}

// Uses rowCount, so the view's expand arrows and the delegate's bar-or-box choice both follow the
// tree's child lists.
bool TTaskTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant TTaskTreeModel::data(const QModelIndex& index, int role) const {
    // An invalid index gives id 0, and any id the tree does not find gives an empty variant for
    // every role.
    const TTaskRow* row = tree_ ? tree_->Find(TaskIdOf(index)) : nullptr;
    if (!row) return {};
    switch (role) {
        case Qt::DisplayRole:
            return TaskNodeText(*row);
        case Qt::ToolTipRole:
            return row->title;
        case TaskIdRole:
            return row->taskId;
        case ProgressRole:
            return row->progress;
        case TypeRole:
            return row->ttype;
        case DoneRole:
            return row->Done();
        case CutRole:
            return row->taskId == cutTaskId_;
        case Qt::ForegroundRole:
            // Done and cut tasks are grey before the overdue test, so grey wins over red.
            if (row->Done() || row->taskId == cutTaskId_) return QBrush(QColor(0x8a, 0x8a, 0x8a));
            // Only the date part is compared with today_, which was set at SetTree: a task due
            // today is not overdue.
            if (row->dueDate.isValid() && row->dueDate.date() < today_)
                return QBrush(QColor(0xc0, 0x1c, 0x1c));  // overdue
            return {};
        case Qt::FontRole:
            // A cut task is italic and never bold, even if it also has priority 0.
            if (row->taskId == cutTaskId_) {
                QFont f;
                f.setItalic(true);
                return f;
            }
            // Priority 0 is the first Priority item in the panel ("1"); such a task is bold only
            // while it is not done.
            if (row->priority == 0 && !row->Done()) {
                QFont f;
                f.setBold(true);
                return f;
            }
            return {};
        default:
            return {};
    }
}

Qt::ItemFlags TTaskTreeModel::flags(const QModelIndex& index) const {
    // The root accepts drops, so a task dropped on empty space lands at the top level.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList TTaskTreeModel::mimeTypes() const {
    return {QString::fromLatin1(kMimeType)};
}

QMimeData* TTaskTreeModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    // Only the first index is carried; the view uses single selection.
    data->setData(QString::fromLatin1(kMimeType), QByteArray::number(TaskIdOf(indexes.first())));
    return data;
}

bool TTaskTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                     const QModelIndex& parent) const {
    const int task = DraggedTask(data);
    // Only moves are accepted, and only with a task id in the payload.
    if (!task || action != Qt::MoveAction) return false;
    // Without a canDrop handler any move is accepted.
    return !canDrop || canDrop(task, TaskIdOf(parent));
}

bool TTaskTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                  const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, 0, parent)) return false;
    const int task = DraggedTask(data);
    const int parentId = TaskIdOf(parent);
    // On a task: its last child. Between tasks: before the one at row (after the last one at
    // the end of the list).
    TTaskPlace place{parentId, 0, true};
    // row is -1 for a drop onto a task, which keeps the default place (last child). Otherwise,
    // with children [7, 9], row 1 gives before 9 and row 2 gives after 9.
    if (row >= 0) {
        const std::vector<int>& kids = tree_ ? tree_->Children(parentId) : kNone;
        if (row < int(kids.size()))
            place = {parentId, kids[row], false};
        else if (!kids.empty())
            place = {parentId, kids.back(), true};
    }
    if (place.anchorId == task) return false;  // dropped where it stands
    // After the drag has ended: the view's drag code still holds indexes of this model.
    if (dropped)
        QTimer::singleShot(0, this, [this, task, place] {
            // dropped is tested again because it may have been cleared before the timer fires.
            if (dropped) dropped(task, place);
        });
    // Returning false keeps the view from deleting the dragged row after a move; the tree changes
    // only through dropped and the reset that follows.
    return false;
}
