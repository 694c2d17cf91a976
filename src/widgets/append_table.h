#pragma once

#include <QTableWidget>

// A table widget for a list that grows at its end, as an order's lines do at every scan. The
// table view repaints its whole viewport whenever its row count changes, and a style sheet that
// gives the view a background leaves its viewport transparent, so that every scroll repaints the
// whole viewport too; together they were most of the order window's paint after a scan. Here
// rows added at the end repaint only themselves, and a scroll moves the rows already painted
// when the background is one plain colour. The table scrolls by pixels: scrolled by rows, the
// rows' offset and the pixels it moves fall out of step when rows are added. Fewer rows, or a
// change of the view's width, still repaint all.
class TAppendTable : public QTableWidget {
public:
    TAppendTable(int rows, int columns, QWidget* parent = nullptr);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void RowCountChanged(int oldCount, int newCount);
};
