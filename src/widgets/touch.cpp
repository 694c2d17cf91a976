/*
 * Factories for touch widgets: buttons with a minimum height, grids packed from the top, tiles
 * that fill their column, and a scroll area that scrolls only vertically.
 */
#include "widgets/touch.h"

#include <QFrame>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>

QPushButton* TouchButton(const QString& text, const QString& name, QWidget* parent, int height) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumHeight(height);
    return b;
}

QGridLayout* TileGrid(QWidget* owner) {
    auto* grid = new QGridLayout(owner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(touch::kSpacing);
    grid->setAlignment(Qt::AlignTop);
    return grid;
}

QPushButton* Tile(const QString& caption, QWidget* panel) {
    auto* b = new QPushButton(caption, panel);
    // Shown explicitly, since a child added to a panel that is already visible stays hidden
    // otherwise.
    b->show();
    // An ignored width lets the grid's column set it; a fixed height keeps the height the style
    // gives.
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QScrollArea* TileScrollArea(QWidget* inner) {
    auto* area = new QScrollArea;
    area->setWidget(inner);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    return area;
}
