#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/money.h"

namespace {
struct RoundCase {
    double x;
    int decimals;
    double expected;
};

// R is x times the scale as a double, then half to even: a product that lands a hair below
// a tie in binary (1.15 x 0.1 = 0.11499999999999999) becomes the tie itself once scaled.
TEST(MoneyTest, RRoundsTheScaledDoubleHalfToEven) {
    const RoundCase cases[] = {
        {1.15 * 0.1, 2, 0.12},
        {2.3 * 0.25, 2, 0.57},  // 0.575 scales to 57.49999999999999
        {25 * 4.06 / 100, 2, 1.01},
        {20 * 2.01 / 120, 2, 0.34},
        {8.3 * 15 / 100, 2, 1.25},
        {9.995, 2, 9.99},  // 999.4999999999999 once scaled
        {0.125, 2, 0.12},
        {0.135, 2, 0.14},
        {-0.125, 2, -0.12},
        {-0.135, 2, -0.14},
        {8.125, 2, 8.12},
        {8.135, 2, 8.14},
        {2.675, 2, 2.68},
        {1.005, 2, 1.0},
        {0.126, 2, 0.13},
        {0.1251, 2, 0.13},
        {2.5, 0, 2},
        {3.5, 0, 4},
        {-2.5, 0, -2},
        {0.5, 0, 0},
        {0.005, 2, 0},
        {0.015, 2, 0.02},
        {99.5, 0, 100},
        {8.135, 1, 8.1},
        {12.3456, 3, 12.346},
        {0.1 + 0.2, 2, 0.3},
        {1e-9, 2, 0},
        {123456789.125, 2, 123456789.12},
        {1e20, 2, 1e20},
        {7, 2, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R(c.x, c.decimals), c.expected) << c.x << " at " << c.decimals;
    }
}

TEST(MoneyTest, RNeverGivesNegativeZeroAndKeepsNonFinite) {
    EXPECT_FALSE(std::signbit(R(-0.001, 2)));
    EXPECT_FALSE(std::signbit(R(-0.0, 2)));
    EXPECT_TRUE(std::isnan(R(std::numeric_limits<double>::quiet_NaN(), 2)));
    EXPECT_TRUE(std::isinf(R(std::numeric_limits<double>::infinity(), 2)));
}

TEST(MoneyTest, HalfAwayFromZeroForDisplay) {
    EXPECT_EQ(RoundDecimal(0.125, 2, TRoundMode::HalfAwayFromZero), 0.13);
    EXPECT_EQ(RoundDecimal(-2.5, 0, TRoundMode::HalfAwayFromZero), -3);
}

TEST(MoneyTest, FormatDecimalsCountsPlacesAfterTheLastPoint) {
    EXPECT_EQ(FormatDecimals("0.00"), 2);
    EXPECT_EQ(FormatDecimals("#,##0.000"), 3);
    EXPECT_EQ(FormatDecimals("0"), 0);
    EXPECT_EQ(FormatDecimals("0.0#"), 2);
    EXPECT_EQ(FormatDecimals(""), 0);
}

TEST(MoneyTest, FormatNumberSubset) {
    struct Case {
        double value;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {1234.5, "#,##0.00", "1,234.50"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {-1234.5, "#,##0.00", "-1,234.50"},
        {0.5, "0.00", "0.50"},
        {0.125, "0.00", "0.13"},
        {-0.001, "0.00", "0.00"},
        {5, "00000", "00005"},
        {42, "0", "42"},
        {2.5, "0", "3"},
        {1.5, "0.0#", "1.5"},
        {1.256, "0.0#", "1.26"},
        {0.5, "#.##", ".5"},
        {12.3456, "0.000", "12.346"},
        {100, "#,##0", "100"},
        {1000, "#,##0", "1,000"},
        {3, "0.00 kg", "3.00 kg"},
        {3, "", "3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatNumber(c.value, c.format), QString::fromUtf8(c.expected))
            << c.value << " with " << c.format;
    }
    EXPECT_EQ(FormatNumber(1234.5, "#,##0.00", u',', u'.'), "1.234,50");
}
TEST(MoneyTest, QuantityTextUsesTheQuantityFormatOnlyForFractions) {
    EXPECT_EQ(FormatQty(1.5, "0.000"), "1.500");
    EXPECT_EQ(FormatQty(0.25, "0.0##"), "0.25");
    EXPECT_EQ(FormatQty(-1.5, "0.000", u','), "-1,500");
    EXPECT_EQ(FormatQty(2, "0.000"), "2");
    EXPECT_EQ(FormatQty(-3, "0.000"), "-3");
    EXPECT_EQ(FormatQty(-0.0, "0.000"), "0");
    EXPECT_EQ(FormatQty(1234567, "0.000"), "1234567");
}

}  // namespace
