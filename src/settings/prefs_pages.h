#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <vector>

#include "settings/prefs.h"
#include "settings/program_settings.h"

// Where the Preferences window offers each setting: its pages, the keys on each page (of the
// preferences and of the program-wide "Main" settings), the captions of the keys and the
// choices of the keys that hold a list index or one of a few texts.
struct TPrefsPage {
    QString title;
    QStringList keys;
};

const std::vector<TPrefsPage>& PrefsPages();

// Keys of the preferences that the window does not offer; they keep the value of the file.
const QStringList& PrefsKeysNotOffered();

// The caption of a key in the window ("ShowItemCodeField" -> "Show item code field").
QString PrefsKeyCaption(const QString& key);

// The choices of a key that is edited with a list (index = stored integer, or for a text key the
// stored text); empty for other keys.
QStringList PrefsKeyChoices(const QString& key);

// The character sets a font of the preferences may name: stored number, caption. A stored
// number outside this list is kept as it is.
const QList<QPair<int, QString>>& FontCharsets();

// Keys whose value is a secret: the window hides what is typed.
bool PrefsKeyIsSecret(const QString& key);

// Working copies of the settings the Preferences window edits. OK copies them back.
struct TPrefsEditorValues {
    TPrefs prefs;
    TMainSettings main;
    bool autostart = false;
};

// The autostart entry (an XDG autostart file, ~/.config/autostart/tillora.desktop).
class TAutostart {
public:
    // folder: where autostart entries live; empty: the user's configuration folder + "autostart".
    explicit TAutostart(QString folder = {});
    QString FilePath() const;
    bool IsEnabled() const;
    // Creates or removes the entry. False when the folder cannot be used at all (then nothing of
    // the Preferences window is applied).
    bool Set(bool enabled, const QString& executablePath) const;

private:
    QString folder_;
};

// OK of the Preferences window: the autostart entry first; when its folder cannot be used,
// nothing is applied and false is returned. Otherwise the copies become the values in use
// (written to the settings file at exit).
bool ApplyPreferences(const TPrefsEditorValues& values, const TAutostart& autostart,
                      const QString& executablePath, TPrefs& prefs, TMainSettings& main);
