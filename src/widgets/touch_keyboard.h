#pragma once

// An on-screen keyboard for tills without a keyboard: a panel of keys that types into the line
// edit it was opened for. It takes no focus, so the field keeps its cursor and a dialog's
// default button still answers the keyboard's Enter.

#include <QFrame>
#include <QList>
#include <QPointer>

class QLineEdit;
class QPushButton;

class TTouchKeyboard : public QFrame {
public:
    // The keyboard belongs to window (a dialog or the main window) and hides with it.
    explicit TTouchKeyboard(QWidget* window);

    // Touching (clicking) edit opens the keyboard for it.
    void AttachTo(QLineEdit* edit);
    // Opens the keyboard for edit, next to the edit's window and inside its screen.
    void ShowFor(QLineEdit* edit);
    QLineEdit* Target() const { return target_; }

    // The key with this caption ("a", "1", "Shift", "Space", "Bksp", "Enter", "Close").
    QPushButton* Key(const QString& caption) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Press(const QString& caption);
    void SetShifted(bool shifted);
    void Place();

    QWidget* owner_;
    QPointer<QLineEdit> target_;
    QList<QPushButton*> letters_;
    QList<QPushButton*> keys_;
    bool shifted_ = false;
};
