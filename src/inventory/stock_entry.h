#pragma once

// The rules of the three small stock dialogs (serial number, expiration date, quantity and
// cost of a manual stock change), kept here so that the windows stay thin.

#include <QChar>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// ---- "Enter Serial Number" ----

enum class TSerialEntryResult {
    Empty,     // nothing typed: the dialog stays open
    NotFound,  // "Item with this serial number not found." (659): the dialog stays open
    Accepted,
};

struct TSerialEntry {
    TSerialEntryResult result = TSerialEntryResult::Empty;
    QString serialN;  // the trimmed text
};

// inStock answers SerialInStock for the dialog's item and change type.
TSerialEntry CheckSerialEntry(const QString& typed,
                              const std::function<bool(const QString&)>& inStock);

QString SerialNotFoundText();  // message 659

// ---- "Enter Expiration Date" ----

// The picked date with the picked hour, minute and second (no fraction of a second).
QDateTime ComposeExpDate(const QDate& date, const QTime& time);

QString ExpDateNotFoundText();  // message 883

// ---- "Choose Inventory Change" ----

// Whether a field of the dialog may hold text: digits and at most one decimal separator.
bool IsInvNumberText(const QString& text, QChar decimalSeparator);

struct TInvChangeEntry {
    double qty = 0;
    double cost = 0;  // 0 when the field is empty
};

// The quantity and cost typed; nullopt unless the quantity is a number greater than 0 and the
// cost is empty or a number.
std::optional<TInvChangeEntry> ParseInvChangeEntry(const QString& qtyText, const QString& costText,
                                                   QChar decimalSeparator);
