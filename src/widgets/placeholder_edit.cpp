/*
 * Paints a hint over an empty line edit. It keeps the elided, prepared QStaticText between paints
 * and lays it out again only when the text area's width changes, or when SetPlaceholder, a font
 * change or a style change resets laidOutWidth_ to -1. Text being composed by an input method
 * hides the hint as typed text does.
 */
#include "widgets/placeholder_edit.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace {
// The room a line edit keeps between its contents' edge and its text, on either side.
constexpr int kTextMarginX = 2;
}  // namespace

void TPlaceholderEdit::SetPlaceholder(const QString& text) {
    if (text == placeholder_) return;
    placeholder_ = text;
    setAccessibleDescription(text);
    // -1 never equals a width, so the next paint lays the hint out again.
    laidOutWidth_ = -1;
    update();
}

void TPlaceholderEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        laidOutWidth_ = -1;
    QLineEdit::changeEvent(event);
}

void TPlaceholderEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Text being composed hides the hint as typed text does.
    composing_ = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

void TPlaceholderEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (placeholder_.isEmpty() || !text().isEmpty() || composing_) return;
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    // The hint is placed where the line edit's own text starts: the style's contents rect, less
    // the text margins and kTextMarginX on each side.
    r = r.marginsRemoved(textMargins());
    r.adjust(kTextMarginX, 0, -kTextMarginX, 0);
    if (r.width() <= 0) return;
    const QFontMetrics fm = fontMetrics();
    if (laidOutWidth_ != r.width()) {
        laidOut_.setTextFormat(Qt::PlainText);
        laidOut_.setText(fm.elidedText(placeholder_, Qt::ElideRight, r.width()));
        laidOut_.prepare(QTransform(), font());
        laidOutWidth_ = r.width();
    }
    const int height = std::max(fm.height(), int(laidOut_.size().height()));
    QPainter p(this);
    p.setClipRect(r);
    p.setFont(font());
    p.setPen(palette().placeholderText().color());
    // The hint is centred on the taller of the font's line and the laid-out text, with the odd
    // pixel going below: a height of 21 and a line of 16 give an offset of 3.
    p.drawStaticText(r.x(), r.y() + (r.height() - height + 1) / 2, laidOut_);
}
