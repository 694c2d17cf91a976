/*
 * Converts a role's stored value to a list of permission flags and back, and provides the order
 * and labels of the role editor. Decoding gives the defaults for an absent value and an exact set
 * of granted indices for a present one. Encoding writes the set indices in increasing order, so
 * decoding then encoding a clean value gives it back unchanged.
 */
#include "app/permissions.h"

#include <QStringList>

#include "core/messages.h"

// The defaults grant 17 indices, among them the reserved index 8. Indices 0 to 3, 13 to 16, 20 to
// 22, 27 and 28 stay off.
TPermissions DefaultPermissions() {
    TPermissions p(kPermissionCount, false);
    for (int i : {4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 18, 19, 23, 24, 25, 26, 29}) p[i] = true;
    return p;
}

// Each index is granted only if its exact decimal text is an item: "3;7" grants 3 and 7, while "
// 3" or "03" grant nothing. An empty string splits into one empty item and grants nothing, unlike
// nullopt, which gives the defaults.
TPermissions DecodePermissions(const std::optional<QString>& roleValue) {
    if (!roleValue) return DefaultPermissions();
    TPermissions p(kPermissionCount, false);
    const QStringList items = roleValue->split(u';');
    for (int i = 0; i < kPermissionCount; ++i) p[i] = items.contains(QString::number(i));
    return p;
}

// The loop stops at the shorter of the list and kPermissionCount: {true, false, true} gives "0;2",
// and a list with nothing set gives "".
QString EncodePermissions(const TPermissions& permissions) {
    QStringList items;
    for (int i = 0; i < kPermissionCount && i < permissions.size(); ++i)
        if (permissions[i]) items.append(QString::number(i));
    return items.join(u';');
}

// The 26 entries list each index from 0 to 29 exactly once, except 8 and 20 to 22.
const QList<int>& PermissionEditorOrder() {
    static const QList<int> order{0,  1,  2, 9, 10, 11, 16, 12, 28, 23, 27, 24, 3,
                                  29, 18, 4, 5, 6,  7,  19, 13, 14, 15, 25, 26, 17};
    return order;
}

// Reserved and out-of-range indices give an empty text. Indices 3 and 19 take their text from the
// message table, with the literal as fallback.
QString PermissionText(int index) {
    switch (index) {
        case 0:
            return QStringLiteral("Create workers");
        case 1:
            return QStringLiteral("Set Admin attribute to worker");
        case 2:
            return QStringLiteral("View reports");
        case 3:
            return LookupMessage(497, QStringLiteral("Show Delete Order button"));
        case 4:
            return QStringLiteral("Show Split Order button");
        case 5:
            return QStringLiteral("Show Divide Order button");
        case 6:
            return QStringLiteral("Show Transfer Order button");
        case 7:
            return QStringLiteral("Show Choose Commission button");
        case 9:
            return QStringLiteral("Show New Quote button");
        case 10:
            return QStringLiteral("Show Quotes button");
        case 11:
            return QStringLiteral("Show New Order button");
        case 12:
            return QStringLiteral("Show Orders button");
        case 13:
            return QStringLiteral("Show Delete Deposit button");
        case 14:
            return QStringLiteral("Show Print Client Form button");
        case 15:
            return QStringLiteral("Show Items window");
        case 16:
            return QStringLiteral("Show Open Order button");
        case 17:
            return QStringLiteral("Show New button on Gift Cards window");
        case 18:
            return QStringLiteral("Show Print Bill button for closed orders");
        case 19:
            return LookupMessage(237, QStringLiteral("Show Discount field"));
        case 23:
            return QStringLiteral("Show Clients button");
        case 24:
            return QStringLiteral("Show Shifts button");
        case 25:
            return QStringLiteral("Show Notes window");
        case 26:
            return QStringLiteral("Show Tasks window");
        case 27:
            return QStringLiteral("Disable Clients editing");
        case 28:
            return QStringLiteral("Show Transfer to Worker button");
        case 29:
            return QStringLiteral("Show Refund Order button");
        default:
            return QString();
    }
}
