#pragma once

// The task tree for a QTreeView: a view of the workflow's tree in memory (every branch, closed
// ones too), so that expanding reads nothing. Reset after every change of the tree. A drop is
// handed to the window after the drag has ended.

#include <QAbstractItemModel>
#include <QDate>
#include <QHash>
#include <functional>

#include "tasks/task_tree.h"

class TTaskTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles { TaskIdRole = Qt::UserRole + 1, ProgressRole, TypeRole, DoneRole, CutRole };
    static constexpr const char* kMimeType = "application/x-tillora-task";

    explicit TTaskTreeModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}

    // The tree changed: the view is reset. today marks overdue tasks; cutTaskId is drawn faint.
    void SetTree(const TTaskTree* tree, QDate today, int cutTaskId);
    QModelIndex IndexOf(int taskId) const;
    int TaskIdOf(const QModelIndex& index) const {
        return index.isValid() ? int(index.internalId()) : 0;
    }

    // Whether a task may be dropped under a parent (never into its own branch), and what a drop
    // asks for: the task and its new place.
    std::function<bool(int taskId, int parentId)> canDrop;
    std::function<void(int taskId, const TTaskPlace& place)> dropped;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    const TTaskTree* tree_ = nullptr;
    QHash<int, int> rowOf_;  // key -> row among its siblings
    QDate today_;
    int cutTaskId_ = 0;
};
