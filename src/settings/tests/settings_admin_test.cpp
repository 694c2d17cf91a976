/*
 * Drives the command-line config tool through RunConfigAdmin, capturing its standard and error
 * output in strings, against a file in a fresh temporary folder. The tests check four things.
 * First, set writes a protected, non-plain file, and get and show read it back with names matched
 * without regard to case. Second, show masks the password and also reads a plain file. Third, a
 * corrupted or missing file gives exit code 1 with a one-line error naming the path, and the bytes
 * are left as they were. Fourth, bad argument lists give exit code 2 and create no file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "settings/config_admin.h"
#include "settings/config_file.h"

namespace {
class SettingsAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("default.cfg");
        // Clearing the key variable makes every run use the program's own key, so a value left by
        // another test cannot change what is written or read.
        qunsetenv("TILLORA_CONFIG_KEY");
    }
    // Each run starts with empty captures, so out_ and err_ hold only the output of the latest
    // command; the return value is the tool's exit code.
    int Run(const QStringList& args) {
        out_.clear();
        err_.clear();
        QTextStream out(&out_);
        QTextStream err(&err_);
        return RunConfigAdmin(args, out, err);
    }
    QByteArray ReadFile() {
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    QString path_;
    QString out_;
    QString err_;
};

TEST_F(SettingsAdminTest, SetCreatesAProtectedFileThatGetAndShowRead) {
    EXPECT_EQ(Run({"set", path_, "Main", "Language", "Deutsch"}), 0) << err_.toStdString();
    EXPECT_EQ(Run({"set", path_, "Main", "EmailPassword", "hunter2"}), 0);
    EXPECT_EQ(Run({"set", path_, "PropSettings", "Name", "  Café  "}), 0);
    // The saved bytes must not parse as plain settings text, which shows that set wrote the
    // protected form.
    EXPECT_FALSE(IsPlainConfigText(QString::fromUtf8(ReadFile())));

    // Section and key are matched without regard to case; get prints the value followed by a line
    // break.
    EXPECT_EQ(Run({"get", path_, "main", "LANGUAGE"}), 0);
    EXPECT_EQ(out_, "Deutsch\n");
    EXPECT_EQ(Run({"get", path_, "PropSettings", "Name"}), 0);
    // Leading and trailing spaces and non-ASCII text survive the round trip.
    EXPECT_EQ(out_, "  Café  \n");
    EXPECT_EQ(Run({"get", path_, "Main", "Absent"}), 0);
    // An absent key is not an error: exit code 0 and an empty line.
    EXPECT_EQ(out_, "\n");

    EXPECT_EQ(Run({"show", path_}), 0);
    EXPECT_TRUE(out_.contains("[Main]\nLanguage=Deutsch\nEmailPassword=********\n"));
    EXPECT_FALSE(out_.contains("hunter2"));
}

TEST_F(SettingsAdminTest, ShowReadsAPlainFile) {
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Windows line ends in a plain file come out as plain line breaks in show's output.
    f.write("[Main]\r\nUseTables=0\r\n");
    f.close();
    EXPECT_EQ(Run({"show", path_}), 0);
    EXPECT_EQ(out_, "[Main]\nUseTables=0\n");
}

TEST_F(SettingsAdminTest, CorruptedOrMissingFilesFailWithOneLineAndStayUntouched) {
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Bytes with a separator but no matching digest stand for a damaged protected file.
    f.write("bm90IGEgc2V0dGluZ3MgZmlsZQ==;AAAA\n");
    f.close();
    const QByteArray before = ReadFile();
    for (const QStringList& args :
         {QStringList{"show", path_}, QStringList{"get", path_, "Main", "UseTables"},
          QStringList{"set", path_, "Main", "UseTables", "1"}}) {
        // All three commands must fail with code 1 and a single error line naming the path and the
        // word corrupted, and set must not overwrite the file.
        EXPECT_EQ(Run(args), 1) << args.join(' ').toStdString();
        EXPECT_TRUE(err_.contains(path_));
        EXPECT_TRUE(err_.contains("corrupted"));
        EXPECT_EQ(err_.count('\n'), 1);
        EXPECT_EQ(ReadFile(), before);
    }
    EXPECT_EQ(Run({"show", dir_.filePath("none.cfg")}), 1);
    EXPECT_TRUE(err_.contains("does not exist"));
}

TEST_F(SettingsAdminTest, UsageErrors) {
    // No arguments, an unknown command, too few arguments, and section or key names holding ']' or
    // '=' all count as usage errors.
    const QStringList cases[] = {
        {},
        {"list"},
        {"show"},
        {"get", path_, "Main"},
        {"set", path_, "Main", "Key"},
        {"set", path_, "Ma]in", "Key", "v"},
        {"set", path_, "Main", "K=ey", "v"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(Run(args), 2) << args.join(' ').toStdString();
        EXPECT_FALSE(err_.isEmpty());
    }
    // No usage error may create the file.
    EXPECT_FALSE(QFile::exists(path_));
}
}  // namespace
