/*
 * Exercises SettingsStore, an in-memory INI text that keeps order, comments and spelling while
 * reading and writing values by section and key without regard to case. The tests cover lookup and
 * how Text() lays out edits. They also check that awkward values round-trip and that integers,
 * booleans, floats and dates parse with defaults for bad text. Deletion with repeated keys and
 * sections, lines outside any section and the name rules are covered too. kSample mixes a comment
 * line, padded keys, Windows line ends and a blank line.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include <QLocale>

#include "settings/settings_store.h"

namespace {
const char* const kSample =
    "; installed settings\n"
    "[Main]\n"
    "ShowItemCodeField=0\n"
    "  Language = Deutsch  \r\n"
    "\n"
    "[PropSettings]\r\n"
    "CurrencySign=$\n"
    "TaxRate=8.25\n"
    "[frmLogin]\n"
    "LastUserName=anna\n";

TEST(SettingsStoreTest, ReadsSectionsAndKeysWithoutRegardToCase) {
    const SettingsStore s(kSample);
    // Spaces around key and value are dropped when reading.
    EXPECT_EQ(s.ReadString("main", "LANGUAGE", "x"), "Deutsch");
    EXPECT_TRUE(s.SectionExists("PROPSETTINGS"));
    EXPECT_TRUE(s.ValueExists("propsettings", "taxrate"));
    // A key belongs to its own section only, and TaxRate lives under PropSettings.
    EXPECT_FALSE(s.ValueExists("Main", "TaxRate"));
    EXPECT_EQ(s.ReadSections(), QStringList({"Main", "PropSettings", "frmLogin"}));
    // Key names come back in their stored spelling and in file order.
    EXPECT_EQ(s.ReadSection("Main"), QStringList({"ShowItemCodeField", "Language"}));
    EXPECT_EQ(s.ReadString("Nope", "Language", "dflt"), "dflt");
}

TEST(SettingsStoreTest, TextKeepsOrderCommentsAndSpellingAndAddsAtTheEnd) {
    SettingsStore s(kSample);
    s.WriteString("MAIN", "language", "English");  // existing key: keeps its place and spelling
    s.WriteString("Main", "ThemeName", "Zorvik");  // new key: end of its section
    s.WriteBool("Welcome", "DontShow", true);      // new section: end of the text
    // Text() drops the carriage returns and the spaces around Language, and puts exactly one blank
    // line before each section header that follows other text, the leading comment included.
    EXPECT_EQ(s.Text(),
              "; installed settings\n"
              "\n"
              "[Main]\n"
              "ShowItemCodeField=0\n"
              "Language=English\n"
              "ThemeName=Zorvik\n"
              "\n"
              "[PropSettings]\n"
              "CurrencySign=$\n"
              "TaxRate=8.25\n"
              "\n"
              "[frmLogin]\n"
              "LastUserName=anna\n"
              "\n"
              "[Welcome]\n"
              "DontShow=1\n");
    // Parsing the produced text gives the same text again, so repeated saves are stable.
    EXPECT_EQ(SettingsStore(s.Text()).Text(), s.Text());
}

TEST(SettingsStoreTest, ValuesThatNeedQuotesRoundTrip) {
    // Spaces at the ends, line breaks, quotes, backslashes, an empty value and separators inside a
    // value must all come back unchanged through Text().
    const QString values[] = {
        "  leading",  "trailing  ", "two\nlines\r\n", "\"quoted\"", "C:\\new\\x",
        "say \"hi\"", "",           "é ü 東京 €",     "a=b;c",      "\\n literal"};
    SettingsStore s;
    for (int i = 0; i < int(std::size(values)); ++i)
        s.WriteString("S", QString("K%1").arg(i), values[i]);
    const SettingsStore back(s.Text());
    for (int i = 0; i < int(std::size(values)); ++i)
        EXPECT_EQ(back.ReadString("S", QString("K%1").arg(i), "missing"), values[i]) << i;
    // An unquoted Windows path in a hand-written file reads unchanged, quoted or not.
    const SettingsStore hand("[Main]\nA=C:\\new\\logo.png\nB=\"C:\\Program Files\\x\"\n");
    EXPECT_EQ(hand.ReadString("Main", "A", ""), "C:\\new\\logo.png");
    // The surrounding quotes are removed, and the backslashes inside are kept.
    EXPECT_EQ(hand.ReadString("Main", "B", ""), "C:\\Program Files\\x");
}

TEST(SettingsStoreTest, IntegersAndBooleans) {
    struct Case {
        const char* text;
        int integer;   // with default -7
        bool boolean;  // with default true
    };
    // Integers accept surrounding spaces, a $ hex prefix and 0x, so "$FF000005" gives -16777211.
    // Empty, non-numeric, fractional, doubled-sign and out-of-range text such as 2147483648 fall
    // back to -7. Only "0" reads as false here.
    const Case cases[] = {
        {"0", 0, false},          {"1", 1, true},
        {"-5", -5, true},         {" 12 ", 12, true},
        {"", -7, true},           {"yes", -7, true},
        {"1.5", -7, true},        {"$FF000005", -16777211, true},
        {"0x10", 16, true},       {"2147483647", 2147483647, true},
        {"2147483648", -7, true}, {"-2147483648", INT_MIN, true},
        {"--1", -7, true},
    };
    for (const auto& c : cases) {
        SettingsStore s;
        s.WriteString("S", "K", c.text);
        EXPECT_EQ(s.ReadInteger("S", "K", -7), c.integer) << c.text;
        EXPECT_EQ(s.ReadBool("S", "K", true), c.boolean) << c.text;
    }
    SettingsStore s;
    s.WriteBool("S", "On", true);
    s.WriteBool("S", "Off", false);
    EXPECT_EQ(s.ReadString("S", "On", ""), "1");
    EXPECT_EQ(s.ReadString("S", "Off", ""), "0");
    // An absent key gives the default.
    EXPECT_FALSE(s.ReadBool("S", "Absent", false));
}

// Floats are written with "." and read with "." decimal and "," thousands separators, whatever
// the locale of Qt and of the C library.
TEST(SettingsStoreTest, FloatsIgnoreTheLocale) {
    // Qt and both the C and C++ locales are switched to German, which uses a decimal comma, to
    // prove that the store ignores them.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // when the machine has it
    // The C++ locale throws when it is not installed, and the test then runs with whatever locales
    // were set.
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
    }

    SettingsStore s;
    s.WriteFloat("S", "Rate", 6.5);
    s.WriteFloat("S", "Small", 0.1);
    s.WriteFloat("S", "Big", 1234567.25);
    s.WriteFloat("S", "Whole", 15);
    // WriteFloat gives the shortest form, with no trailing zeros and no point for whole numbers.
    EXPECT_EQ(s.ReadString("S", "Rate", ""), "6.5");
    EXPECT_EQ(s.ReadString("S", "Small", ""), "0.1");
    EXPECT_EQ(s.ReadString("S", "Whole", ""), "15");
    EXPECT_EQ(s.ReadFloat("S", "Big", 0), 1234567.25);

    struct Case {
        const char* text;
        double expected;  // default 9
    };
    // A comma is a thousands separator, so "6,5" reads as 65. A comma after the point, trailing
    // letters, nan and inf fall back to the default 9, while spaces and a leading + are accepted.
    const Case cases[] = {
        {"6.5", 6.5}, {"1,234.5", 1234.5}, {"6,5", 65}, {"-0.25", -0.25},
        {".5", 0.5},  {"1e3", 1000},       {"", 9},     {"abc", 9},
        {"6.5x", 9},  {"nan", 9},          {"inf", 9},  {"1.5,0", 9},
        {" 7 ", 7},   {"+2", 2},
    };
    for (const auto& c : cases) {
        s.WriteString("S", "F", c.text);
        EXPECT_EQ(s.ReadFloat("S", "F", 9), c.expected) << c.text;
    }

    // Resets the locales so later tests do not run under German settings.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_NUMERIC, saved.c_str());
    QLocale::setDefault(QLocale::c());
}

TEST(SettingsStoreTest, DateTimeIsoWithDefault) {
    SettingsStore s;
    const QDateTime when(QDate(2026, 12, 12), QTime(16, 8, 18));
    s.WriteDateTime("S", "When", when);
    // The value written reads back as an equal QDateTime, and text that does not parse gives the
    // default.
    EXPECT_EQ(s.ReadDateTime("S", "When", {}), when);
    s.WriteString("S", "Bad", "yesterday");
    EXPECT_EQ(s.ReadDateTime("S", "Bad", when), when);
}

TEST(SettingsStoreTest, DeleteEraseAndRepeatedKeys) {
    SettingsStore s("[A]\nK=1\nk=2\nL=3\n[B]\nK=4\n[a]\nM=5\n");
    // A repeated key reads the first; a repeated section continues the first.
    EXPECT_EQ(s.ReadInteger("A", "K", 0), 1);
    // The repeated k is left out of the list, and section [a] joins [A], giving K, L, M.
    EXPECT_EQ(s.ReadSection("A"), QStringList({"K", "L", "M"}));
    // Deleting without regard to case removes the repeated k as well, as ValueExists then shows.
    s.DeleteKey("a", "K");
    EXPECT_FALSE(s.ValueExists("A", "K"));
    EXPECT_EQ(s.ReadInteger("A", "L", 0), 3);
    // EraseSection removes the joined [a] part too, and other sections stay.
    s.EraseSection("A");
    EXPECT_FALSE(s.SectionExists("A"));
    EXPECT_EQ(s.ReadInteger("B", "K", 0), 4);
    s.WriteInteger("A", "K", 9);
    // Writing to an erased section starts it again at the end.
    EXPECT_EQ(s.ReadSections(), QStringList({"B", "A"}));
}

TEST(SettingsStoreTest, LinesBeforeTheFirstSectionAndOddLinesAreKept) {
    // Lines before the first header belong to a section with an empty name that ReadSections does
    // not list. A line without = and a line with an empty key are kept in the text but give no
    // key.
    const SettingsStore s("Orphan=1\nnot a key line\n[Main]\n=novalue\nK=v\n");
    EXPECT_EQ(s.ReadSections(), QStringList({"Main"}));
    EXPECT_EQ(s.ReadString("", "Orphan", ""), "1");
    EXPECT_EQ(s.ReadSection("Main"), QStringList({"K"}));
    // A blank line is added before [Main], as before any header that follows other text.
    EXPECT_EQ(s.Text(), "Orphan=1\nnot a key line\n\n[Main]\n=novalue\nK=v\n");
}

TEST(SettingsStoreTest, NameRules) {
    // A section name may not be empty or contain ]. A key name may not be empty, contain = or a
    // line break, or start with [, ;, # or a space.
    EXPECT_TRUE(SettingsStore::IsValidSectionName("frmBillConfig"));
    EXPECT_FALSE(SettingsStore::IsValidSectionName("a]b"));
    EXPECT_FALSE(SettingsStore::IsValidSectionName(""));
    EXPECT_TRUE(SettingsStore::IsValidKeyName("Alt_db"));
    for (const char* bad : {"", "a=b", "[x", ";c", "#c", " k", "a\nb"})
        EXPECT_FALSE(SettingsStore::IsValidKeyName(bad)) << bad;
}
}  // namespace
