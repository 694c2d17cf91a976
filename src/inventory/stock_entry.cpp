/*
 * Turns the text typed into the small stock dialogs into checked values: a trimmed serial number
 * judged by a lookup the caller supplies, an expiration timestamp cut to whole seconds, and a
 * quantity and cost read with the given decimal separator. The number checks accept only digits
 * and at most one separator, so signs and grouping characters are refused before any conversion.
 */
#include "inventory/stock_entry.h"

#include "core/messages.h"

TSerialEntry CheckSerialEntry(const QString& typed,
                              const std::function<bool(const QString&)>& inStock) {
    TSerialEntry entry;
    entry.serialN = typed.trimmed();
    // Blank or whitespace-only input stays Empty, and the stock lookup is never called.
    if (entry.serialN.isEmpty()) return entry;
    entry.result =
        inStock(entry.serialN) ? TSerialEntryResult::Accepted : TSerialEntryResult::NotFound;
    return entry;
}

QString SerialNotFoundText() {
    return LookupMessage(659, QStringLiteral("Item with this serial number not found."));
}

QDateTime ComposeExpDate(const QDate& date, const QTime& time) {
    // Milliseconds are dropped, so the value compares with stored dates to the second.
    return QDateTime(date, QTime(time.hour(), time.minute(), time.second()));
}

QString ExpDateNotFoundText() {
    return LookupMessage(883, QStringLiteral("Item with this expiration date not found."));
}

bool IsInvNumberText(const QString& text, QChar decimalSeparator) {
    int separators = 0;
    for (const QChar c : text) {
        if (c == decimalSeparator) {
            if (++separators > 1) return false;
        } else if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

namespace {

std::optional<double> ParseNumber(const QString& text, QChar decimalSeparator) {
    if (!IsInvNumberText(text, decimalSeparator)) return std::nullopt;
    QString plain = text;
    plain.replace(decimalSeparator, QLatin1Char('.'));
    bool ok = false;
    const double v = plain.toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

}  // namespace

std::optional<TInvChangeEntry> ParseInvChangeEntry(const QString& qtyText, const QString& costText,
                                                   QChar decimalSeparator) {
    const auto qty = ParseNumber(qtyText.trimmed(), decimalSeparator);
    // A minus sign never gets through the check, so this only turns away zero and unreadable text.
    if (!qty || *qty <= 0) return std::nullopt;
    TInvChangeEntry entry;
    entry.qty = *qty;
    const QString cost = costText.trimmed();
    if (!cost.isEmpty()) {
        const auto c = ParseNumber(cost, decimalSeparator);
        if (!c) return std::nullopt;
        entry.cost = *c;
    }
    return entry;
}
