#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "settings/prefs_pages.h"

class QListWidget;
class QStackedWidget;
class QCheckBox;
class QComboBox;
class QPushButton;

// A font of the preferences: face, size and styles (font dialog), colour, character set, and
// "Default" back to the system's font.
class TFontEdit : public QWidget {
    Q_OBJECT
public:
    explicit TFontEdit(std::optional<TFontSpec> value, QWidget* parent = nullptr);
    const std::optional<TFontSpec>& Value() const { return value_; }

    QPushButton* btnFont = nullptr;
    QPushButton* btnColor = nullptr;
    QComboBox* cbxCharset = nullptr;
    QPushButton* btnDefault = nullptr;

private:
    TFontSpec& Editable();
    void Show();

    std::optional<TFontSpec> value_;
};

// "Preferences": every setting of the workstation's preference pages, one control per key, bound
// to working copies; OK applies them in memory (the file is written at exit).
class TfrmPreferences : public QDialog {
    Q_OBJECT
public:
    TfrmPreferences(TPrefs& prefs, TMainSettings& main, const TAutostart& autostart,
                    const QString& executablePath, QWidget* parent = nullptr);

    QListWidget* lstPages = nullptr;
    QStackedWidget* pnlPages = nullptr;
    QCheckBox* chkAutostart = nullptr;
    // The control that edits a key (tests).
    QWidget* ControlOf(const QString& key) const { return controls_.value(key); }

private:
    void btnOKClick();
    template <class S>
    QWidget* MakeControl(const TSettingKey<S>& key, S& values);

    TPrefs& prefs_;
    TMainSettings& main_;
    const TAutostart& autostart_;
    QString executablePath_;
    TPrefsEditorValues values_;
    QList<std::function<void()>> toValues_;
    QHash<QString, QWidget*> controls_;
};
