/*
 * Implements the prompts interface with Qt's standard dialogs. Both message-box methods go through
 * one helper that maps the kind and button set onto a QMessageBox and maps the answer back. The
 * text, number, choice and file prompts return an empty optional when the user cancels. Only the
 * file dialogs use the stored parent; the others open without one.
 */
#include "app/ui/qt_prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace {
// Declared ahead so the two public methods below can call the helper defined further down in the
// same unnamed namespace.
TModalResult RunMessageBox(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                           const QString& checkText, bool* checked);
}  // namespace

TModalResult TQtPrompts::ShowMessageDialog(const QString& text, TMsgDlgType kind,
                                           TMsgDlgButtons buttons) {
    // A null check pointer tells the helper to add no check box.
    return RunMessageBox(text, kind, buttons, {}, nullptr);
}

TModalResult TQtPrompts::ShowMessageDialogWithCheck(const QString& text, TMsgDlgType kind,
                                                    TMsgDlgButtons buttons,
                                                    const QString& checkText, bool& checked) {
    return RunMessageBox(text, kind, buttons, checkText, &checked);
}

namespace {
TModalResult RunMessageBox(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                           const QString& checkText, bool* checked) {
    // Centred on the screen, modal for the whole program (as a child of the main window it
    // would follow that window instead, and some X servers left it unpainted).
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(QApplication::applicationName());
    box.setText(text);
    switch (kind) {
        case TMsgDlgType::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case TMsgDlgType::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case TMsgDlgType::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case TMsgDlgType::Confirmation:
            box.setIcon(QMessageBox::Question);
            break;
    }
    switch (buttons) {
        case TMsgDlgButtons::OK:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case TMsgDlgButtons::OKCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case TMsgDlgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
    }
    if (checked) {
        auto* check = new QCheckBox(checkText);  // the box owns it
        check->setChecked(*checked);
        box.setCheckBox(check);
    }
    const int answer = box.exec();
    // The check state is written back whatever closed the box, including a cancel or Escape.
    if (checked) *checked = box.checkBox()->isChecked();
    switch (answer) {
        case QMessageBox::Ok:
            return TModalResult::OK;
        case QMessageBox::Cancel:
            return TModalResult::Cancel;
        case QMessageBox::Yes:
            return TModalResult::Yes;
        case QMessageBox::No:
            return TModalResult::No;
        default:
            // Any other result maps to the negative answer of the set: No for Yes/No, Cancel
            // otherwise.
            return buttons == TMsgDlgButtons::YesNo ? TModalResult::No : TModalResult::Cancel;
    }
}
}  // namespace

// OK with an empty field still returns a value, an empty string, which callers can tell apart from
// a cancel (nullopt).
std::optional<QString> TQtPrompts::AskText(const QString& caption, const QString& prompt,
                                           const QString& initial, bool password) {
    bool ok = false;
    const QString s = QInputDialog::getText(
        nullptr, caption, prompt, password ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return s;
}

std::optional<double> TQtPrompts::AskNumber(const QString& caption, const QString& prompt,
                                            double initial) {
    bool ok = false;
    // The spin box limits input to ±1e12 with four decimals, so the returned value always lies in
    // that range.
    const double d =
        QInputDialog::getDouble(nullptr, caption, prompt, initial, -1e12, 1e12, 4, &ok);
    if (!ok) return std::nullopt;
    return d;
}

std::optional<int> TQtPrompts::AskChoice(const QString& caption, const QString& prompt,
                                         const QStringList& items, int current) {
    bool ok = false;
    // With editing off, s is always one of the items; indexOf gives the first match, so duplicate
    // items report the index of the first one.
    const QString s = QInputDialog::getItem(nullptr, caption, prompt, items, current, false, &ok);
    if (!ok) return std::nullopt;
    return static_cast<int>(items.indexOf(s));
}

std::optional<QString> TQtPrompts::AskFileName(const QString& caption, const QString& filter,
                                               bool forSaving) {
    // Both file dialogs are parented to parent_, which may be null; an empty name means the user
    // cancelled.
    const QString f = forSaving ? QFileDialog::getSaveFileName(parent_, caption, {}, filter)
                                : QFileDialog::getOpenFileName(parent_, caption, {}, filter);
    if (f.isEmpty()) return std::nullopt;
    return f;
}

void TQtPrompts::OpenUrl(const QString& url) {
    const QUrl u = url.startsWith(u'/') ? QUrl::fromLocalFile(url) : QUrl(url);
    QDesktopServices::openUrl(u);
}
