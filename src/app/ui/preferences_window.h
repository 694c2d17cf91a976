#pragma once

#include <QDialog>
#include <functional>

#include "settings/prefs_pages.h"

class QListWidget;
class QStackedWidget;
class QCheckBox;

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
