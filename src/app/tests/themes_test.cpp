/*
 * Checks TThemeManager on the themes folder of the source tree: shipped names are listed, an
 * unknown name gets the "Zorvik" style sheet, and a folder that does not exist yields an empty
 * one.
 */
#include <gtest/gtest.h>

#include "app/themes.h"
#include "core/source_dir.h"

TEST(Themes, ShippedThemesAreListedAndAnUnknownNameFallsBackToTheDefault) {
    TThemeManager themes(SourceDir() + QStringLiteral("/resources/themes"));
    EXPECT_TRUE(themes.Names().contains(QStringLiteral("Zorvik")));
    EXPECT_TRUE(themes.Names().contains(QStringLiteral("Dark")));
    EXPECT_EQ(themes.StyleSheet(QStringLiteral("no such theme")),
              themes.StyleSheet(QStringLiteral("Zorvik")));
    EXPECT_FALSE(themes.StyleSheet(QStringLiteral("Dark")).isEmpty());
    EXPECT_TRUE(TThemeManager(QStringLiteral("/nonexistent"))
                    .StyleSheet(QStringLiteral("Zorvik"))
                    .isEmpty());
}
