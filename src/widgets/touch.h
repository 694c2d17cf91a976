#pragma once

// Sizes and pieces for a finger on a touch screen, shared by every window.

#include <QString>

class QGridLayout;
class QPushButton;
class QScrollArea;
class QWidget;

namespace touch {
inline constexpr int kMinimum = 44;  // the smallest target a finger hits reliably
inline constexpr int kButton = 56;   // command buttons and category tiles on a tall window
inline constexpr int kLarge = 64;    // a window's main action (Close Order, OK, keypad keys)
inline constexpr int kSpacing = 6;   // between tiles
}  // namespace touch

// A button named name, at least height high.
QPushButton* TouchButton(const QString& text, const QString& name, QWidget* parent,
                         int height = touch::kMinimum);

// A grid of tiles or command buttons: columns of equal width, rows from the top.
QGridLayout* TileGrid(QWidget* owner);

// A tile takes the width of its column; its caption decides how many columns fit. Its height
// comes from the window's style sheet. It never takes the keyboard from the code field.
QPushButton* Tile(const QString& caption, QWidget* panel);

// A vertically scrolling area for a panel of tiles, which stand on the window's own background.
QScrollArea* TileScrollArea(QWidget* inner);
