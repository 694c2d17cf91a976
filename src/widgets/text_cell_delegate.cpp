/*
 * Paints table cells itself: the background, optional grid lines and one line of text drawn from
 * cached QStaticText. LaidOut keeps two caches per delegate: whole_, keyed by text, and elided_,
 * keyed by width and text. Both are emptied when the font changes or either grows past kKeptTexts.
 * paint works out the room for the text inside the cell and draws the cached layout that fits it.
 */
#include "widgets/text_cell_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace {
// Texts kept per delegate before it starts afresh (a grid shows a few hundred at most).
constexpr qsizetype kKeptTexts = 4096;
}  // namespace

const TTextCellDelegate::TLaidOut& TTextCellDelegate::LaidOut(const QString& text, int room,
                                                              const QFont& font,
                                                              const QFontMetrics& metrics) const {
    // Both caches belong to one font, so a different font, or a cache past its limit, empties
    // them.
    if (font != font_ || whole_.size() > kKeptTexts || elided_.size() > kKeptTexts) {
        font_ = font;
        whole_.clear();
        elided_.clear();
    }
    auto lay = [&](const QString& shown) {
        TLaidOut l;
        l.text.setTextFormat(Qt::PlainText);
        l.text.setText(shown);
        l.text.prepare(QTransform(), font);
        l.width = metrics.horizontalAdvance(shown);
        return l;
    };
    auto it = whole_.find(text);
    if (it == whole_.end()) it = whole_.insert(text, lay(text));
    // The whole text is used when it fits; a 120-pixel text in 100 pixels of room goes to the
    // elided cache.
    if (it->width <= room) return *it;
    // The key joins the room and the text with a unit separator, so a width's digits cannot run
    // into a text's leading digits.
    const QString elidedKey = QString::number(room) + u'\x1f' + text;
    auto e = elided_.find(elidedKey);
    if (e == elided_.end())
        e = elided_.insert(elidedKey, lay(metrics.elidedText(text, Qt::ElideRight, room)));
    return *e;
}

void TTextCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    // The right and bottom grid lines are drawn, and the rect is then shrunk by one pixel so the
    // background does not paint over them.
    if (drawsGrid_) {
        const QColor grid = QColor::fromRgba(
            static_cast<QRgb>(style->styleHint(QStyle::SH_Table_GridLineColor, &opt, opt.widget)));
        const QRect& r = opt.rect;
        painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), grid);
        painter->fillRect(QRect(r.left(), r.bottom(), r.width() - 1, 1), grid);
        opt.rect.adjust(0, 0, -1, -1);
    }
    // A disabled cell uses the disabled colours; otherwise an active window uses the normal ones
    // and any other the inactive ones.
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    // The selection highlight wins over the item's own background, which wins over the alternate
    // row colour.
    if (selected)
        painter->fillRect(opt.rect, opt.palette.brush(group, QPalette::Highlight));
    else if (opt.backgroundBrush.style() != Qt::NoBrush)
        painter->fillRect(opt.rect, opt.backgroundBrush);
    else if (opt.features & QStyleOptionViewItem::Alternate)
        painter->fillRect(opt.rect, opt.palette.brush(group, QPalette::AlternateBase));
    if (opt.text.isEmpty()) return;

    // The margin the styles keep on each side of an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    const QRect room = opt.rect.adjusted(margin, 0, -margin, 0);
    if (room.width() <= 0) return;
    const TLaidOut& shown = LaidOut(opt.text, room.width(), opt.font, opt.fontMetrics);
    // Right-aligned text ends at the room's right edge, centred text splits the spare width, and
    // anything else starts at the left. Centring a 60-pixel text in room from x 5 that is 100 wide
    // gives x = 25.
    const int x = (opt.displayAlignment & Qt::AlignRight) ? room.right() + 1 - shown.width
                  : (opt.displayAlignment & Qt::AlignHCenter)
                      ? room.left() + (room.width() - shown.width) / 2
                      : room.left();
    // The line is centred vertically on the font's height, not on the laid-out text's height.
    const int y = room.top() + (room.height() - opt.fontMetrics.height()) / 2;
    // save and restore keep this cell's font, pen and clip from reaching other cells.
    painter->save();
    painter->setFont(opt.font);
    // The item's own text colour is in the palette already.
    painter->setPen(
        opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setClipRect(opt.rect);
    painter->drawStaticText(x, y, shown.text);
    painter->restore();
}
