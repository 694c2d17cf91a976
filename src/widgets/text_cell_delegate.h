#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

// Paints a grid's cells as plain text on the row's background (selected, alternate or plain, in
// the grid's palette), keeping each text laid out once. A grid redrawn on every change (the
// lines of an order, as each item is scanned) otherwise lays out the text of every visible
// cell again on each paint. For cells that show text only: no icons, check boxes or editors.
// Text wider than its cell ends in "…".
//
// With drawsGrid, the delegate also draws the grid's lines (the grid's own are then turned off:
// QTableView::setShowGrid(false)): a line on the right and at the bottom of each cell, in the
// style's grid colour, as the table draws them. The table draws its lines pixel by pixel, which
// cost about half as much as the cells' texts.
class TTextCellDelegate : public QStyledItemDelegate {
public:
    explicit TTextCellDelegate(QObject* parent = nullptr, bool drawsGrid = false)
        : QStyledItemDelegate(parent), drawsGrid_(drawsGrid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    struct TLaidOut {
        QStaticText text;
        int width = 0;
    };
    // The text as shown in a cell of the given room (whole when it fits).
    const TLaidOut& LaidOut(const QString& text, int room, const QFont& font,
                            const QFontMetrics& metrics) const;

    mutable QHash<QString, TLaidOut> whole_;
    mutable QHash<QString, TLaidOut> elided_;  // by room and text
    mutable QFont font_;
    bool drawsGrid_ = false;
};
