/*
 * Checks the preferences pages against the key tables of TPrefs and TMainSettings. It also checks
 * the captions, choices and secret flags returned for chosen keys, and how ApplyPreferences
 * handles the autostart entry through a TAutostart pointed at a temporary folder.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "settings/prefs_pages.h"

// Counts how often each key name appears across all pages; each must appear once and be a key of
// one of the two tables.
TEST(PrefsPages, EveryPreferenceIsOfferedOnceExceptTheOnesLeftOut) {
    QHash<QString, int> seen;
    for (const auto& page : PrefsPages())
        for (const auto& key : page.keys) ++seen[key];
    QSet<QString> known;
    for (const auto& k : TPrefs::Keys()) known.insert(k.KeyName());
    for (const auto& k : TMainSettings::Keys()) known.insert(k.KeyName());

    for (auto it = seen.constBegin(); it != seen.constEnd(); ++it) {
        EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " is on more than one page";
        EXPECT_TRUE(known.contains(it.key())) << it.key().toStdString() << " is not a setting";
    }
    // EXPECT_NE on two booleans demands exactly one of "offered" or "left out": a TPrefs key that
    // is on a page and also in PrefsKeysNotOffered fails, and so does one that is on neither.
    for (const auto& k : TPrefs::Keys()) {
        const bool leftOut = PrefsKeysNotOffered().contains(k.KeyName());
        EXPECT_NE(seen.contains(k.KeyName()), leftOut) << k.Key;
    }
    // The workstation's view and touch keys live among the program-wide settings but are
    // edited here all the same.
    for (const char* key : {"UseTouchScreen", "ItemIconWidth", "ItemIconHeight",
                            "OrderItemsViewsType", "OrderItemCatsViewsType"})
        EXPECT_EQ(seen.value(QString::fromLatin1(key)), 1) << key;
}

TEST(PrefsPages, CaptionsAndChoices) {
    EXPECT_EQ(PrefsKeyCaption(QStringLiteral("ShowItemCodeField")),
              QStringLiteral("Show item code field"));
    EXPECT_EQ(PrefsKeyCaption(QStringLiteral("UseGiftCards")), QStringLiteral("Use gift cards"));
    EXPECT_EQ(PrefsKeyChoices(QStringLiteral("InvMethod")).size(), 3);
    EXPECT_EQ(PrefsKeyChoices(QStringLiteral("CallerIDDevice")).first(), QStringLiteral("modem"));
    EXPECT_EQ(PrefsKeyChoices(QStringLiteral("OrderNoResetPeriod")),
              QStringList({"Year", "Month", "Week", "Day"}));
    EXPECT_EQ(PrefsKeyChoices(QStringLiteral("OrderItemCatsViewsType")).size(), 4);
    EXPECT_TRUE(PrefsKeyIsSecret(QStringLiteral("EmailPassword")));
    EXPECT_TRUE(PrefsKeyIsSecret(QStringLiteral("CCAPILoginID")));  // the gateway login
}

// The program path holds a blank, so the written Exec line must quote it. The same TAutostart is
// then applied a second time with the box unticked, after which the entry must be gone.
TEST(Autostart, TickingWritesTheQuotedProgramAndUntickingRemovesIt) {
    QTemporaryDir dir;
    const TAutostart autostart(dir.filePath(QStringLiteral("autostart")));
    TPrefsEditorValues values;
    values.autostart = true;
    values.prefs.UseGiftCards = false;
    TPrefs prefs;
    TMainSettings main;
    ASSERT_TRUE(
        ApplyPreferences(values, autostart, QStringLiteral("/opt/my shop/tillora"), prefs, main));
    // The other edited values are copied by the same call.
    EXPECT_FALSE(prefs.UseGiftCards);
    ASSERT_TRUE(autostart.IsEnabled());
    QFile f(autostart.FilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("Exec=\"/opt/my shop/tillora\""));
    f.close();

    values.autostart = false;
    ASSERT_TRUE(
        ApplyPreferences(values, autostart, QStringLiteral("/opt/my shop/tillora"), prefs, main));
    EXPECT_FALSE(autostart.IsEnabled());
}

TEST(Autostart, UnusableFolderAppliesNothing) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("autostart")));  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const TAutostart autostart(dir.filePath(QStringLiteral("autostart")));
    TPrefsEditorValues values;
    values.prefs.UseGiftCards = false;
    TPrefs prefs;
    TMainSettings main;
    // With a file standing where the autostart folder should be, ApplyPreferences fails and prefs
    // keeps UseGiftCards true, so none of the edited values were copied.
    EXPECT_FALSE(ApplyPreferences(values, autostart, QStringLiteral("/x"), prefs, main));
    EXPECT_TRUE(prefs.UseGiftCards);
}
