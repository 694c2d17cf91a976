/*
 * Tests LoadConfigFile and SaveConfigFile, which read a store from plain INI text or a protected
 * form and always save the protected form. The protected file is one line whose digest follows a
 * single semicolon and is checked on load. The fixture points at default.cfg in a fresh temporary
 * folder and clears the key variable before and after each test, so saves use the program's own
 * key unless a test sets one. Results carry a status, an Ok() test that also accepts a missing
 * file, a detail and a Message naming the path.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "settings/config_file.h"

namespace {
using Status = TConfigFileResult::Status;

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("default.cfg");
        qunsetenv("TILLORA_CONFIG_KEY");
    }
    void TearDown() override { qunsetenv("TILLORA_CONFIG_KEY"); }

    // Opening for writing truncates earlier content; the file closes when f goes out of scope.
    void WriteFile(const QByteArray& bytes) {
        QFile f(path_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray ReadFile() {
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Saves in the protected form and returns the raw bytes, marking the current test failed if
    // the save did not succeed.
    QByteArray SavedProtected(const SettingsStore& s) {
        EXPECT_EQ(SaveConfigFile(path_, s).status, Status::Ok);
        return ReadFile();
    }

    QTemporaryDir dir_;
    QString path_;
};

TEST_F(SettingsFileTest, PlainFileWithSemicolonsIsReadAsPlainAndSavedProtected) {
    // Semicolons inside a value must not make a plain file look protected.
    WriteFile("[Main]\r\nCurrencyDenominations=100;50;20\r\nLanguage=English\r\n");
    SettingsStore s;
    EXPECT_EQ(LoadConfigFile(path_, s).status, Status::Ok);
    EXPECT_EQ(s.ReadString("Main", "CurrencyDenominations", ""), "100;50;20");

    // After saving, no section header is left readable, and the only semicolon is the one before
    // the digest.
    const QByteArray saved = SavedProtected(s);
    EXPECT_FALSE(saved.contains("[Main]"));
    EXPECT_EQ(saved.count(';'), 1);
    EXPECT_TRUE(saved.endsWith('\n'));
    SettingsStore back;
    EXPECT_EQ(LoadConfigFile(path_, back).status, Status::Ok);
    // Loading the protected file must give back the same text.
    EXPECT_EQ(back.Text(), s.Text());
}

TEST_F(SettingsFileTest, DigestWithTrailingSpacesAndLineBreakStillLoads) {
    SettingsStore s("[Main]\nLanguage=English\n");
    // trimmed removes the saved line break, so each tail below is the file's only trailing
    // whitespace.
    const QByteArray saved = SavedProtected(s).trimmed();
    for (const QByteArray& tail : {QByteArray(""), QByteArray("   "), QByteArray(" \r\n"),
                                   QByteArray("\n\n"), QByteArray("\t \n")}) {
        WriteFile(saved + tail);
        SettingsStore back;
        EXPECT_EQ(LoadConfigFile(path_, back).status, Status::Ok) << tail.toHex().constData();
        EXPECT_EQ(back.ReadString("Main", "Language", ""), "English");
    }
}

TEST_F(SettingsFileTest, AnyChangedCharacterOrTruncationFailsAndKeepsTheText) {
    SettingsStore s("[Main]\nLanguage=English\n[PropSettings]\nTaxRate=8.25\n");
    const QByteArray saved = SavedProtected(s);
    // The separator's position lets the damage below hit the first part, the byte just before the
    // separator and a byte inside the digest.
    const qsizetype semicolon = saved.indexOf(';');

    QList<QByteArray> damaged;
    for (qsizetype i : {qsizetype(0), semicolon / 2, semicolon - 1, semicolon + 3}) {
        QByteArray d = saved;
        // Swapping to a different letter makes sure the byte changes: an 'A' becomes 'B' and
        // anything else becomes 'A'.
        d[i] = d[i] == 'A' ? 'B' : 'A';
        damaged.append(d);
    }
    damaged.append(saved.left(semicolon));         // digest cut off
    damaged.append(saved.left(saved.size() / 2));  // cut in the middle
    damaged.append(saved.mid(1));                  // first character lost
    damaged.append("garbage without a digest\n");
    // A lone separator leaves both parts empty and must still count as corrupted.
    damaged.append(";");

    for (const QByteArray& d : damaged) {
        WriteFile(d);
        SettingsStore back;
        // Every damaged form must report Corrupted rather than Ok, with a message naming the path.
        const TConfigFileResult r = LoadConfigFile(path_, back);
        EXPECT_EQ(r.status, Status::Corrupted) << d.constData();
        EXPECT_FALSE(r.Ok());
        EXPECT_TRUE(r.Message().contains(path_));
        // The store holds the file's text, not the deciphered settings; the file is untouched.
        EXPECT_FALSE(back.ValueExists("Main", "Language"));
        EXPECT_EQ(ReadFile(), d);
    }
}

TEST_F(SettingsFileTest, MissingAndEmptyFilesGiveAnEmptyStore) {
    // A missing file is not an error: the status is Missing, Ok() is true, and the store loses
    // what it held.
    SettingsStore s("[Main]\nLanguage=English\n");
    const TConfigFileResult missing = LoadConfigFile(path_, s);
    EXPECT_EQ(missing.status, Status::Missing);
    EXPECT_TRUE(missing.Ok());
    EXPECT_TRUE(s.IsEmpty());

    // A file of zero bytes, or of only spaces and line breaks, loads as Ok and also empties the
    // store.
    for (const QByteArray& empty : {QByteArray(), QByteArray(" \r\n\n")}) {
        WriteFile(empty);
        SettingsStore e("[Main]\nLanguage=English\n");
        EXPECT_EQ(LoadConfigFile(path_, e).status, Status::Ok);
        EXPECT_TRUE(e.IsEmpty());
    }
}

TEST_F(SettingsFileTest, AFolderInPlaceOfTheFileIsUnreadable) {
    // A folder at the file's path makes the load fail as Unreadable and the save as Unwritable.
    ASSERT_TRUE(QDir().mkpath(path_));
    SettingsStore s;
    EXPECT_EQ(LoadConfigFile(path_, s).status, Status::Unreadable);
    EXPECT_EQ(SaveConfigFile(path_, s).status, Status::Unwritable);
}

TEST_F(SettingsFileTest, NonAsciiTextRoundTripsAndEachSaveDiffers) {
    SettingsStore s;
    // Non-ASCII text, symbols and a value holding a line break must survive the protected form
    // unchanged.
    s.WriteString("PropSettings", "Name", "Café Zürich – 東京店");
    s.WriteString("PropSettings", "CurrencySign", "€");
    s.WriteString("Main", "InvoiceCustomSummary", "Danke!\nÀ bientôt");
    const QByteArray first = SavedProtected(s);
    const QByteArray second = SavedProtected(s);
    EXPECT_NE(first, second);  // a fresh IV each time

    SettingsStore back;
    EXPECT_EQ(LoadConfigFile(path_, back).status, Status::Ok);
    EXPECT_EQ(back.ReadString("PropSettings", "Name", ""), "Café Zürich – 東京店");
    EXPECT_EQ(back.ReadString("PropSettings", "CurrencySign", ""), "€");
    EXPECT_EQ(back.ReadString("Main", "InvoiceCustomSummary", ""), "Danke!\nÀ bientôt");
}

TEST_F(SettingsFileTest, PlainFileInAWindowsCodePageIsNotLost) {
    WriteFile("[Main]\nName=Caf\xe9\n");  // Latin-1 "é", not valid UTF-8
    SettingsStore s;
    EXPECT_EQ(LoadConfigFile(path_, s).status, Status::Ok);
    // A byte that is not valid UTF-8 is read as a single-byte character, so é is kept rather than
    // replaced.
    EXPECT_EQ(s.ReadString("Main", "Name", ""), "Café");
}

TEST_F(SettingsFileTest, SaveCreatesTheFolderAndAPrivateFile) {
    path_ = dir_.filePath("new/sub/default.cfg");
    SettingsStore s("[Main]\nLanguage=English\n");
    EXPECT_EQ(SaveConfigFile(path_, s).status, Status::Ok);
    // Missing folders are created on the way, and neither group nor others may read the saved
    // file.
    EXPECT_EQ(QFile::permissions(path_) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    // Only the target file remains in the folder, so the save leaves no other file behind.
    EXPECT_EQ(QDir(dir_.filePath("new/sub")).entryList(QDir::Files), QStringList{"default.cfg"});
}

TEST_F(SettingsFileTest, KeyFromTheEnvironment) {
    SettingsStore s("[Main]\nLanguage=English\n");
    // A key of 96 'a' characters is accepted, and the same variable serves both the save and the
    // load.
    qputenv("TILLORA_CONFIG_KEY", QByteArray(96, 'a'));
    EXPECT_EQ(SaveConfigFile(path_, s).status, Status::Ok);
    SettingsStore back;
    EXPECT_EQ(LoadConfigFile(path_, back).status, Status::Ok);
    EXPECT_EQ(back.ReadString("Main", "Language", ""), "English");

    // The same file under the program's own key: the digest matches but it cannot be read.
    qunsetenv("TILLORA_CONFIG_KEY");
    const TConfigFileResult other = LoadConfigFile(path_, back);
    EXPECT_EQ(other.status, Status::Corrupted);
    EXPECT_TRUE(other.detail.contains("deciphered"));

    const QByteArray before = ReadFile();
    // A key one character short, or one made of 'g' characters, is rejected as BadKey by both save
    // and load, and the file stays byte for byte the same.
    for (const QByteArray& bad : {QByteArray(95, 'a'), QByteArray(96, 'g')}) {
        qputenv("TILLORA_CONFIG_KEY", bad);
        EXPECT_EQ(SaveConfigFile(path_, s).status, Status::BadKey);
        EXPECT_EQ(LoadConfigFile(path_, back).status, Status::BadKey);
        EXPECT_EQ(ReadFile(), before);
    }
}

TEST(SettingsFileFormTest, PlainOnlyWithMainSectionHeader) {
    // Text counts as plain only with the exact header [Main], matched with case; a semicolon alone
    // does not make text protected.
    EXPECT_TRUE(IsPlainConfigText("x;y\n[Main]\n"));
    EXPECT_FALSE(IsPlainConfigText("[main]\nA=1\n"));
    EXPECT_FALSE(IsPlainConfigText("abc;def"));
}
}  // namespace
