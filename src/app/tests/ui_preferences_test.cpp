#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/ui/preferences_window.h"

TEST(PreferencesWindow, EditsEveryOfferedKeyAndAppliesOnOkOnly) {
    QTemporaryDir dir;
    const TAutostart autostart(dir.filePath(QStringLiteral("autostart")));
    TPrefs prefs;
    TMainSettings main;
    TfrmPreferences window(prefs, main, autostart, QStringLiteral("/opt/tillora/tillora"));
    for (const auto& page : PrefsPages())
        for (const auto& key : page.keys)
            EXPECT_NE(window.ControlOf(key), nullptr) << key.toStdString();

    auto* gift = qobject_cast<QCheckBox*>(window.ControlOf(QStringLiteral("UseGiftCards")));
    ASSERT_TRUE(gift);
    gift->setChecked(false);
    auto* method = qobject_cast<QComboBox*>(window.ControlOf(QStringLiteral("InvMethod")));
    ASSERT_TRUE(method);
    method->setCurrentIndex(2);
    auto* caller = qobject_cast<QComboBox*>(window.ControlOf(QStringLiteral("CallerIDDevice")));
    caller->setCurrentIndex(1);
    auto* smtp = qobject_cast<QLineEdit*>(window.ControlOf(QStringLiteral("SMTPServer")));
    smtp->setText(QStringLiteral("mail.example.org"));
    window.chkAutostart->setChecked(true);
    EXPECT_TRUE(prefs.UseGiftCards);  // nothing applied before OK

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    EXPECT_FALSE(prefs.UseGiftCards);
    EXPECT_EQ(prefs.InvMethod, 2);
    EXPECT_EQ(prefs.CallerIDDevice, QStringLiteral("whozzcalling"));
    EXPECT_EQ(prefs.SMTPServer, QStringLiteral("mail.example.org"));
    EXPECT_TRUE(autostart.IsEnabled());
}
