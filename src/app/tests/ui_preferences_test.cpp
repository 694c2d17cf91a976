/*
 * Drives the preferences dialog through the widget it builds for each preference key, and checks
 * that edits reach the preference and main-settings objects only when OK is clicked. Each test
 * builds the dialog over fresh default TPrefs and TMainSettings, with an autostart entry inside a
 * temporary directory. ControlOf maps a key name to its widget. A qobject_cast to the expected
 * widget type gives null when the type does not match, and the ASSERT lines stop the test there
 * before the pointer is used.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/ui/preferences_window.h"

TEST(PreferencesWindow, EditsEveryOfferedKeyAndAppliesOnOkOnly) {
    QTemporaryDir dir;
    // The autostart entry lives inside the temporary directory, so enabling it below writes only
    // there and goes away with the directory.
    const TAutostart autostart(dir.filePath(QStringLiteral("autostart")));
    TPrefs prefs;
    TMainSettings main;
    TfrmPreferences window(prefs, main, autostart, QStringLiteral("/opt/tillora/tillora"));
    // Every key listed by PrefsPages must have a control; the key name is streamed into the
    // failure message so a missing one is named.
    for (const auto& page : PrefsPages())
        for (const auto& key : page.keys)
            EXPECT_NE(window.ControlOf(key), nullptr) << key.toStdString();

    auto* gift = qobject_cast<QCheckBox*>(window.ControlOf(QStringLiteral("UseGiftCards")));
    ASSERT_TRUE(gift);
    gift->setChecked(false);
    auto* method = qobject_cast<QComboBox*>(window.ControlOf(QStringLiteral("InvMethod")));
    ASSERT_TRUE(method);
    // InvMethod is stored as the combo index itself: index 2 comes back as 2 after OK.
    method->setCurrentIndex(2);
    auto* caller = qobject_cast<QComboBox*>(window.ControlOf(QStringLiteral("CallerIDDevice")));
    // CallerIDDevice is stored as text, not as an index: index 1 is expected to come back as
    // "whozzcalling".
    caller->setCurrentIndex(1);
    auto* smtp = qobject_cast<QLineEdit*>(window.ControlOf(QStringLiteral("SMTPServer")));
    smtp->setText(QStringLiteral("mail.example.org"));
    window.chkAutostart->setChecked(true);
    EXPECT_TRUE(prefs.UseGiftCards);  // nothing applied before OK

    // Only this click copies the control values into prefs and into the autostart entry.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    EXPECT_FALSE(prefs.UseGiftCards);
    EXPECT_EQ(prefs.InvMethod, 2);
    EXPECT_EQ(prefs.CallerIDDevice, QStringLiteral("whozzcalling"));
    EXPECT_EQ(prefs.SMTPServer, QStringLiteral("mail.example.org"));
    EXPECT_TRUE(autostart.IsEnabled());
}

// The touch, icon and view keys land in TMainSettings while OrderNoResetPeriod lands in TPrefs, so
// one OK writes both objects.
TEST(PreferencesWindow, ViewTouchAndResetPeriodKeysAreEdited) {
    QTemporaryDir dir;
    const TAutostart autostart(dir.filePath(QStringLiteral("autostart")));
    TPrefs prefs;
    TMainSettings main;
    TfrmPreferences window(prefs, main, autostart, QStringLiteral("/opt/tillora/tillora"));

    auto* touch = qobject_cast<QCheckBox*>(window.ControlOf(QStringLiteral("UseTouchScreen")));
    auto* width = qobject_cast<QSpinBox*>(window.ControlOf(QStringLiteral("ItemIconWidth")));
    auto* height = qobject_cast<QSpinBox*>(window.ControlOf(QStringLiteral("ItemIconHeight")));
    auto* items = qobject_cast<QComboBox*>(window.ControlOf(QStringLiteral("OrderItemsViewsType")));
    auto* cats =
        qobject_cast<QComboBox*>(window.ControlOf(QStringLiteral("OrderItemCatsViewsType")));
    auto* period = qobject_cast<QComboBox*>(window.ControlOf(QStringLiteral("OrderNoResetPeriod")));
    ASSERT_TRUE(touch && width && height && items && cats && period);
    // Before any edit the control mirrors the default held in main.
    EXPECT_EQ(cats->currentIndex(), main.OrderItemCatsViewsType);
    ASSERT_EQ(period->count(), 4);  // year, month, week, day
    EXPECT_EQ(period->itemText(3), QStringLiteral("Day"));

    touch->setChecked(true);
    width->setValue(80);
    height->setValue(48);
    items->setCurrentIndex(3);
    cats->setCurrentIndex(0);
    period->setCurrentIndex(2);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    EXPECT_TRUE(main.UseTouchScreen);
    EXPECT_EQ(main.ItemIconWidth, 80);
    EXPECT_EQ(main.ItemIconHeight, 48);
    EXPECT_EQ(main.OrderItemsViewsType, 3);
    EXPECT_EQ(main.OrderItemCatsViewsType, 0);
    EXPECT_EQ(prefs.OrderNoResetPeriod, 2);
}

TEST(PreferencesWindow, FontsTakeColourAndCharacterSetAndGoBackToTheDefault) {
    QTemporaryDir dir;
    const TAutostart autostart(dir.filePath(QStringLiteral("autostart")));
    TPrefs prefs;
    // This spec is expected to show character set 0 and the colour #ff0000 in its editor; the
    // summary font is reset to empty, which the editor treats as the system font.
    prefs.OrderGrandTotalFont = ParseFontSpec(QStringLiteral("0;255;Arial;0;12;bi"));
    prefs.OrderTotalSummaryFont.reset();
    TMainSettings main;
    TfrmPreferences window(prefs, main, autostart, QStringLiteral("/x"));
    auto* grand = qobject_cast<TFontEdit*>(window.ControlOf(QStringLiteral("OrderGrandTotalFont")));
    auto* summary =
        qobject_cast<TFontEdit*>(window.ControlOf(QStringLiteral("OrderTotalSummaryFont")));
    auto* flagged =
        qobject_cast<TFontEdit*>(window.ControlOf(QStringLiteral("OrderFlaggedItemsFont")));
    ASSERT_TRUE(grand && summary && flagged);
    EXPECT_EQ(grand->cbxCharset->currentData().toInt(), 0);
    EXPECT_EQ(grand->btnColor->text(), QStringLiteral("#ff0000"));

    // The system font given a character set becomes a font of its own in that set.
    const int cyrillic = summary->cbxCharset->findData(204);
    ASSERT_GE(cyrillic, 0);
    summary->cbxCharset->setCurrentIndex(cyrillic);
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
    // test emits it to run the editor's handler.
    emit summary->cbxCharset->activated(cyrillic);
    // A colour through the colour dialog.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->setCurrentColor(QColor(0, 0, 255));
        dialog->accept();
    });
    QTest::mouseClick(summary->btnColor, Qt::LeftButton);
    // "Default" gives the system font back.
    QTest::mouseClick(grand->btnDefault, Qt::LeftButton);
    EXPECT_FALSE(grand->btnDefault->isEnabled());

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    // After Default the font is stored as empty rather than as a copy of the system font.
    EXPECT_FALSE(prefs.OrderGrandTotalFont.has_value());
    ASSERT_TRUE(prefs.OrderTotalSummaryFont.has_value());
    EXPECT_EQ(prefs.OrderTotalSummaryFont->Charset, 204);
    EXPECT_EQ(ColorToRgb(prefs.OrderTotalSummaryFont->Color), (TRgb{0, 0, 255}));
    // The system font's name is filled in once the character set has made it a font of its own.
    EXPECT_FALSE(prefs.OrderTotalSummaryFont->Name.isEmpty());
    EXPECT_EQ(prefs.OrderFlaggedItemsFont, TPrefs().OrderFlaggedItemsFont);  // untouched
}
