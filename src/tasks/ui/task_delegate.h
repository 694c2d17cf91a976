#pragma once

// Draws a task's line: a check box for an action (ticked when done) or a small bar filled to
// its progress, then the node text; rows are tall enough for a finger.

#include <QStyledItemDelegate>

class TTaskDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kMarkWidth = 44;
};
