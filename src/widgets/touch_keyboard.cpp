/*
 * Builds a grid of key buttons from a text table and sends each press to the line edit the panel
 * was opened for. Event filters on the owning window hide or re-place the panel as that window
 * hides or moves, and filters on attached edits open it when one is tapped. Press reads a key's
 * caption back from its object name, so Shift can relabel the letter keys without changing what
 * they type. Place keeps the panel inside the screen, below or above the window.
 */
#include "widgets/touch_keyboard.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "widgets/touch.h"

namespace {
// Each row is a list of keys; a key wider than one column names its span after a '|'.
const char* const kRows[] = {
    "1 2 3 4 5 6 7 8 9 0 Bksp|2",      "q w e r t y u i o p - _", "a s d f g h j k l @ .",
    "Shift|2 z x c v b n m , Enter|2", "Space|8 Close|2",
};
// The most columns a row may take; each row's spans are checked against it.
constexpr int kColumns = 12;
}  // namespace

TTouchKeyboard::TTouchKeyboard(QWidget* window)
    : QFrame(window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      owner_(window) {
    setObjectName(QStringLiteral("pnlTouchKeyboard"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::Box);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(touch::kSpacing / 2);
    int row = 0;
    for (const char* line : kRows) {
        int column = 0;
        // "Bksp|2" gives the caption Bksp spanning two columns, and a plain item spans one; the
        // first row's ten digits plus Bksp's two make 12.
        for (const QString& item : QString::fromLatin1(line).split(u' ')) {
            const QStringList parts = item.split(u'|');
            const QString caption = parts[0];
            const int span = parts.size() > 1 ? parts[1].toInt() : 1;
            auto* key = new QPushButton(caption, this);
            // The "btnKey_" prefix is seven characters, which mid(7) in the click handler and in
            // Key strip off again.
            key->setObjectName(QStringLiteral("btnKey_") + caption);
            key->setFocusPolicy(Qt::NoFocus);
            key->setAutoRepeat(caption == u"Bksp");
            key->setMinimumSize(touch::kMinimum, touch::kMinimum);
            connect(key, &QPushButton::clicked, this,
                    [this, key] { Press(key->objectName().mid(7)); });
            grid->addWidget(key, row, column, 1, span);
            keys_ << key;
            // Only single letters change case under Shift; digits, '@' and '.' do not.
            if (caption.size() == 1 && caption[0].isLetter()) letters_ << key;
            column += span;
        }
        Q_ASSERT(column <= kColumns);
        ++row;
    }
    window->installEventFilter(this);
    hide();
}

void TTouchKeyboard::AttachTo(QLineEdit* edit) {
    edit->installEventFilter(this);
}

void TTouchKeyboard::ShowFor(QLineEdit* edit) {
    target_ = edit;
    if (!edit) {
        hide();
        return;
    }
    if (!edit->hasFocus()) edit->setFocus();
    adjustSize();
    Place();
    show();
    raise();
}

QPushButton* TTouchKeyboard::Key(const QString& caption) const {
    for (QPushButton* key : keys_)
        if (key->objectName().mid(7).compare(caption, Qt::CaseInsensitive) == 0) return key;
    return nullptr;
}

bool TTouchKeyboard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_) {
        if (event->type() == QEvent::Hide) hide();
        if (event->type() == QEvent::Move && isVisible()) Place();
        return false;
    }
    // Opens on release, once the tap has ended; a disabled edit is ignored. Returns false, so the
    // edit still gets the event.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && edit->isEnabled())
            ShowFor(edit);
    }
    return false;
}

void TTouchKeyboard::Press(const QString& caption) {
    if (caption == u"Close") {
        hide();
        return;
    }
    if (caption == u"Shift") {
        SetShifted(!shifted_);
        return;
    }
    // target_ is a QPointer, so it becomes null if the edit is deleted, and the keys then do
    // nothing.
    if (!target_) return;
    if (caption == u"Bksp") {
        target_->backspace();
    } else if (caption == u"Enter") {
        // As a real Enter: the field's returnPressed and the dialog's default button.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target_, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target_, &release);
    } else {
        target_->insert(caption == u"Space" ? QStringLiteral(" ")
                        : shifted_          ? caption.toUpper()
                                            : caption);
        // Shift applies to one character only.
        if (shifted_) SetShifted(false);
    }
}

void TTouchKeyboard::SetShifted(bool shifted) {
    shifted_ = shifted;
    for (QPushButton* key : letters_)
        key->setText(shifted ? key->text().toUpper() : key->text().toLower());
    if (QPushButton* shift = Key(QStringLiteral("Shift"))) {
        shift->setCheckable(true);
        shift->setChecked(shifted);
    }
}

void TTouchKeyboard::Place() {
    // Under the window it serves, or above it when the screen has no room below.
    const QRect frame = owner_->frameGeometry();
    QScreen* screen = owner_->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = sizeHint().boundedTo(area.size());
    QPoint at(frame.center().x() - size.width() / 2, frame.bottom() + 1);
    // Example: with the frame's bottom at 700, a panel 250 high and the screen's bottom at 767,
    // 701 + 250 passes 767, so the panel moves above the frame's top.
    if (at.y() + size.height() > area.bottom()) at.setY(frame.top() - size.height());
    // right() is left + width - 1, hence the + 1, which lets the panel reach the screen's right
    // edge.
    at.setX(qBound(area.left(), at.x(), area.right() - size.width() + 1));
    at.setY(qBound(area.top(), at.y(), area.bottom() - size.height() + 1));
    resize(size);
    move(at);
}
