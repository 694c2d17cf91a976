#include "widgets/append_table.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

TAppendTable::TAppendTable(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent) {
    setVerticalScrollMode(ScrollPerPixel);
    // The view's own handler repaints the whole viewport; it still serves every other change.
    disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int, int)), this,
               SLOT(rowCountChanged(int, int)));
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this,
            &TAppendTable::RowCountChanged);
}

void TAppendTable::RowCountChanged(int oldCount, int newCount) {
    if (newCount <= oldCount || oldCount == 0 || verticalScrollMode() != ScrollPerPixel) {
        rowCountChanged(oldCount, newCount);
        return;
    }
    // As the view does it, but the viewport is repainted from the first new row down only: the
    // rows above it did not move.
    const int width = viewport()->width();
    updateGeometries();
    verticalHeader()->setOffset(verticalScrollBar()->value());
    const int top = rowViewportPosition(oldCount);
    if (viewport()->width() != width || top < 0) {
        viewport()->update();
        return;
    }
    if (top < viewport()->height())
        viewport()->update(QRect(0, top, width, viewport()->height() - top));
}

bool TAppendTable::viewportEvent(QEvent* event) {
    // A widget is moved on scrolling, rather than painted again, only when it fills its own
    // background. The style sheet paints the viewport's background and turns the viewport's own
    // filling off (again at every change of the style sheet); with a plain colour, the palette
    // the style sheet set holds that colour, and the viewport may fill with it. Set before a
    // paint, so that no scroll finds it changing.
    if (event->type() == QEvent::Paint) {
        QWidget* port = viewport();
        const QBrush brush = port->palette().brush(port->backgroundRole());
        const bool plain = brush.style() == Qt::SolidPattern && brush.isOpaque();
        if (port->autoFillBackground() != plain) port->setAutoFillBackground(plain);
    }
    return QTableWidget::viewportEvent(event);
}
