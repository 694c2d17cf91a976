#include <gtest/gtest.h>

#include "core/messages.h"

TEST(Messages, LookupFallsBackToDefaultAndUnescapes) {
    TMessages m;
    m.LoadText(
        QStringLiteral("# comment\n[Language]\nName=Test\n[Messages]\n521=Kaputt\n"
                       "522=\n180=Zeile1\\nZeile2\nabc=ignored\n"));
    InstallMessages(&m);
    EXPECT_EQ(m.LanguageName(), QStringLiteral("Test"));
    EXPECT_EQ(LookupMessage(521, QStringLiteral("Configuration file is corrupted.")),
              QStringLiteral("Kaputt"));
    // An empty entry and a missing one both give the default text.
    EXPECT_EQ(LookupMessage(522, QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(LookupMessage(999, QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(LookupMessage(180, QString()), QStringLiteral("Zeile1\nZeile2"));
    // The variant without default is empty when missing.
    EXPECT_TRUE(LookupMessage(999).isEmpty());
    InstallMessages(nullptr);
    EXPECT_EQ(LookupMessage(521, QStringLiteral("x")), QStringLiteral("x"));
}
