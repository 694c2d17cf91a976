#pragma once

#include <QList>
#include <QString>
#include <optional>

// The 30 permissions of a security role. A role stores the indices it grants in
// SecRole.paramvalues, in decimal, increasing, joined by ";" (empty when none is granted).
inline constexpr int kPermissionCount = 30;

using TPermissions = QList<bool>;

// Indices with a meaning of their own.
enum TPermission : int {
    permCreateWorkers = 0,
    permSetAdmin = 1,
    permViewReports = 2,
    permDeleteOrder = 3,
    permSplitOrder = 4,
    permDivideOrder = 5,
    permTransferOrder = 6,
    permChooseCommission = 7,
    permNewQuote = 9,
    permQuotes = 10,
    permNewOrder = 11,
    permOrders = 12,
    permDeleteDeposit = 13,
    permPrintClientForm = 14,
    permItems = 15,
    permOpenOrder = 16,
    permNewGiftCard = 17,
    permPrintBillClosed = 18,
    permDiscountField = 19,
    permClients = 23,
    permShifts = 24,
    permNotes = 25,
    permTasks = 26,
    permDisableClientsEditing = 27,
    permTransferToWorker = 28,
    permRefundOrder = 29,
};

// What a worker gets whose role does not exist or whose role has no value at all (NULL).
TPermissions DefaultPermissions();

// A role value as stored: nullopt is an absent value (no such role, or paramvalues NULL) and
// gives DefaultPermissions(); a present value, even empty, grants exactly the indices whose
// decimal text is one of its ";"-separated items. Items that are not such a text (junk,
// spaces, leading zeros, numbers out of range) grant nothing.
TPermissions DecodePermissions(const std::optional<QString>& roleValue);

// The granted indices in increasing order joined by ";". Reserved indices that are set are
// kept, so that a stored value survives an edit unchanged.
QString EncodePermissions(const TPermissions& permissions);

// The role editor's list: the offered indices in the order shown (the reserved indices 8, 20,
// 21 and 22 are never offered), and the text of each.
const QList<int>& PermissionEditorOrder();
QString PermissionText(int index);
