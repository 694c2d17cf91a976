/*
 * Checks the permission text both ways: DecodePermissions reads a ";"-separated list of plain
 * decimal indices into a flag vector and gives a fixed default set when no value exists, and
 * EncodePermissions writes the set indices in increasing order. Also checks the defaults and the
 * editor's list of offered indices.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "app/permissions.h"

namespace {
// Precondition: every index lies within 0 to kPermissionCount - 1, since it is written straight
// into the vector.
TPermissions Only(std::initializer_list<int> indices) {
    TPermissions p(kPermissionCount, false);
    for (int i : indices) p[i] = true;
    return p;
}
}  // namespace

TEST(Permissions, DecodeReadsExactlyTheListedNumbers) {
    struct Case {
        const char* what;
        std::optional<QString> value;
        TPermissions expected;
    };
    // An absent value and an empty one differ: nullopt gives the defaults, while an empty string
    // grants nothing. Each item is read alone, so "1;x;5;;abc;12" sets 1, 5 and 12, and "1,2;3"
    // sets only 3.
    const Case cases[] = {
        {"absent value: the defaults", std::nullopt,
         Only({4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 18, 19, 23, 24, 25, 26, 29})},
        {"empty value: nothing", QString(), Only({})},
        {"a list", "0;2;11;12", Only({0, 2, 11, 12})},
        {"order does not matter", "12;0", Only({0, 12})},
        {"the last index", "29", Only({29})},
        {"junk between the separators reads only the numbers", "1;x;5;;abc;12", Only({1, 5, 12})},
        {"items that are not plain decimal text grant nothing", " 3;03;4 ;+6;7.0;1e1;-1", Only({})},
        {"numbers out of range", "30;31;100;999999999999", Only({})},
        {"reserved indices are read", "8;20;21;22", Only({8, 20, 21, 22})},
        {"another separator is junk", "1,2;3", Only({3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodePermissions(c.value), c.expected);
    }
}

TEST(Permissions, DefaultsLeaveTheAdministrativeOnesOff) {
    const TPermissions d = DefaultPermissions();
    ASSERT_EQ(d.size(), kPermissionCount);
    for (int i : {0, 1, 2, 3, 13, 14, 15, 16, 27, 28}) EXPECT_FALSE(d[i]) << i;
}

TEST(Permissions, EncodeIsIncreasingAndRoundTrips) {
    EXPECT_EQ(EncodePermissions(Only({12, 0, 2, 11})), "0;2;11;12");
    EXPECT_EQ(EncodePermissions(Only({})), "");
    const TPermissions d = DefaultPermissions();
    EXPECT_EQ(DecodePermissions(EncodePermissions(d)), d);
}

TEST(Permissions, EditorOffersEveryIndexButTheReservedOnesOnce) {
    const QList<int>& order = PermissionEditorOrder();
    EXPECT_EQ(order.size(), 26);
    // A set drops repeats, so equal sizes show that no index appears twice.
    EXPECT_EQ(QSet<int>(order.begin(), order.end()).size(), 26);
    for (int reserved : {8, 20, 21, 22}) EXPECT_FALSE(order.contains(reserved));
    for (int i : order) EXPECT_FALSE(PermissionText(i).isEmpty()) << i;
    EXPECT_EQ(order.first(), 0);
    EXPECT_EQ(order.last(), 17);
    EXPECT_EQ(PermissionText(3), "Show Delete Order button");
}
