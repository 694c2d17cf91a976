#pragma once

#include <QLineEdit>
#include <QStaticText>

// A line edit whose grey hint, shown while it is empty, is laid out once. The order window's code
// field is emptied and painted again at every scan, and a hint the line edit draws itself is
// elided, measured and laid out anew on each paint: more than half of the field's paint.
// The hint is this class's own (Placeholder), not the line edit's placeholderText.
class TPlaceholderEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    void SetPlaceholder(const QString& text);
    QString Placeholder() const { return placeholder_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    QString placeholder_;
    bool composing_ = false;
    // The hint as laid out last, for this width and font.
    QStaticText laidOut_;
    int laidOutWidth_ = -1;
};
