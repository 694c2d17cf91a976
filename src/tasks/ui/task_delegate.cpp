/*
 * Paints each task row in two parts: a mark column kMarkWidth pixels wide on the left, and the
 * model's text, drawn by the base delegate, in the rest of the row. The mark is a check box for a
 * task without children whose type is Action, and a bar filled to ProgressRole for any other task,
 * drawn in grey ink when DoneRole is set. sizeHint widens the base size by the mark column and
 * pads the height, never below touch::kMinimum.
 */
#include "tasks/ui/task_delegate.h"

#include <QApplication>
#include <QPainter>

#include "tasks/ui/task_tree_model.h"
#include "widgets/touch.h"

void TTaskDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    QStyleOptionViewItem text = option;
    // The base delegate paints into this copy, whose rect starts after the mark column, so the
    // text never runs under the mark.
    text.rect.setLeft(option.rect.left() + kMarkWidth);
    // The selection covers the mark as well.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(
            QRect(option.rect.left(), option.rect.top(), kMarkWidth, option.rect.height()),
            option.palette.highlight());
    // The mark is drawn after the text and the selection fill, so it sits on top of the highlight.
    QStyledItemDelegate::paint(painter, text, index);

    const bool done = index.data(TTaskTreeModel::DoneRole).toBool();
    const int progress = index.data(TTaskTreeModel::ProgressRole).toInt();
    // The mark area is inset 4 px and is 10 px narrower than the column: with kMarkWidth 44 it is
    // 34 px wide, leaving 6 px before the text.
    const QRect mark(option.rect.left() + 4, option.rect.top(), kMarkWidth - 10,
                     option.rect.height());
    // save and restore keep this pen, brush and antialiasing from carrying over into the next row
    // painted with the same painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor ink = done ? QColor(0x9a, 0x9a, 0x9a) : QColor(0x33, 0x33, 0x33);
    // A task with sub-tasks shows their mean as a bar, whatever its own type.
    const bool ownProgress = !index.model()->hasChildren(index);
    if (ownProgress && index.data(TTaskTreeModel::TypeRole).toInt() == int(TTaskType::Action)) {
        // The box side is 18 px, or 6 px less than the row when the row is shorter, centred in the
        // mark; a 30 px row gives min(18, 24) = 18.
        const int side = std::min(18, mark.height() - 6);
        const QRect box(mark.left() + (mark.width() - side) / 2,
                        mark.top() + (mark.height() - side) / 2, side, side);
        painter->setPen(QPen(ink, 1.5));
        painter->setBrush(Qt::white);
        painter->drawRoundedRect(box, 3, 3);
        if (done) {
            painter->setPen(QPen(QColor(0x2e, 0x7d, 0x32), 2.5));
            painter->drawPolyline(
                QPolygonF({QPointF(box.left() + side * 0.2, box.top() + side * 0.55),
                           QPointF(box.left() + side * 0.42, box.top() + side * 0.78),
                           QPointF(box.left() + side * 0.82, box.top() + side * 0.25)}));
        }
    } else {
        // A 10 px high bar across the whole mark width, centred vertically.
        const QRect bar(mark.left(), mark.top() + mark.height() / 2 - 5, mark.width(), 10);
        painter->setPen(QPen(ink, 1));
        painter->setBrush(Qt::white);
        painter->drawRect(bar);
        QRect fill = bar.adjusted(1, 1, 0, 0);
        // adjusted(1, 1, 0, 0) leaves the fill 1 px narrower than the bar, so a 34 px bar gives 33
        // px; at 50% that is 33 * 50 / 100 = 16 px in integer division. Values outside 0..100 are
        // clamped first.
        fill.setWidth(fill.width() * std::clamp(progress, 0, 100) / 100);
        painter->fillRect(fill, done ? QColor(0xa5, 0xd6, 0xa7) : QColor(0x42, 0x8b, 0xca));
    }
    painter->restore();
}

QSize TTaskDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.rwidth() += kMarkWidth;
    // Adds 10 px to the text height and never goes below touch::kMinimum.
    s.setHeight(std::max(s.height() + 10, touch::kMinimum));
    return s;
}
