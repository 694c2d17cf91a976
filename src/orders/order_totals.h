#pragma once

#include <array>
#include <optional>

#include <QList>
#include <QString>

#include "data/fb_database.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"

// The money figures of one order: subtotal, discount or surcharge, four taxes, the service
// charge (tips), total, net amount and loyalty points.
//
// CalcTotal is a pure function over plain values (the lines, the order's header values and the
// settings); LoadTotalsInput reads those values of one order from the database and UpdateOrder
// writes the figures back to its SOrder row.

// The figures documents and fiscal receipts print. Taxes are indexed 0..3 for taxes 1..4.
struct TOrderTotals {
    double SubTotal = 0;
    double Discountable = 0;   // the part of the subtotal a discount applies to
    double Discount = 0;       // discount amount; negative for a surcharge
    double DiscountRate = 0;   // the fraction f (percent / 100)
    int DiscountType = 0;      // 0 percent, 1 currency amount
    double AfterDiscount = 0;  // subtotal less discount
    double TipsBase = 0;
    double Tips = 0;
    double TipsPerc = 0;
    std::array<double, 4> Tax{};
    double TaxesTotal = 0;
    std::array<double, 4> Taxable{};     // stored as taxabletotal .. taxabletotal4
    std::array<double, 4> NetTaxable{};  // taxable less its tax when taxes are included
    double Total = 0;
    double Net = 0;  // total less taxes and automatic tips
    int Points = 0;
    // The tax rates stored with the figures when they are not the settings' own: a refund of
    // a whole order keeps the rates of the order it refunds.
    std::optional<std::array<double, 4>> TaxPercs;
};

// One line of the order with the flags of its item. Modifiers take the flags of their line's
// item, so only their sum (price x count of each, not multiplied by the line quantity) is kept.
struct TTotalsLine {
    int MenuItemId = 0;
    double Price = 0;
    double Qty = 0;
    double ModTotal = 0;
    bool NonDisc = false;            // Item.nondisc = '1'
    bool NonTaxable = false;         // Item.nontaxable = '1'
    std::array<bool, 4> ApplyTax{};  // Item.applytax .. applytax4 = '1'
};

// The figures stored on the row of a closed order, which CalcTotal takes as they stand.
struct TStoredTotals {
    double SubTotal = 0;
    double Discount = 0;
    double DiscPerc = 0;
    int DiscTypeId = 0;
    std::array<double, 4> Tax{};
    double Tips = 0;
    double TipsPerc = 0;
    double Total = 0;
    int Points = 0;
};

// The order a refund of a whole order refunds, as it was closed: what was paid is given back
// whatever the settings are now.
struct TRefundedOrder {
    TStoredTotals Stored;
    std::array<double, 4> TaxPerc{};
    std::array<double, 4> Taxable{};
    int LineCount = 0;
    bool IsTaxFree = false;
};

// What CalcTotal needs to know about the order besides its lines.
struct TTotalsOrder {
    int Status = 0;  // 0 open; any other status is taken from the stored figures
    bool IsTaxFree = false;
    int DiscTypeId = 0;         // 0 percent, 1 currency amount
    double DiscRate = 0;        // f: the percent / 100 (percent discounts)
    double DiscAmount = 0;      // the amount (currency discounts)
    bool HasOrderType = false;  // the order names an existing OrderType row
    std::array<bool, 4> OrderTypeCalcTax{true, true, true, true};
    bool OrderTypeChargeTips = true;
    bool HasClientType = false;  // the order names an existing ClientType row
    bool HasClient = false;
    double WorkerTipsRate = 0;  // the logged-in worker's tipsrate
    double ManualTips = 0;      // sum of the order's payments recorded as tips
    TStoredTotals Stored;       // used when Status is not 0
    // A refund of a whole order (SOrder.refundorderid): while its lines, discount and tax-free
    // flag are still those of the refunded order, its figures are that order's, negated.
    std::optional<TRefundedOrder> Refunded;
};

struct TTotalsInput {
    TTotalsOrder Order;
    QList<TTotalsLine> Lines;  // in menuitemid order
};

// The settings the computation reads.
struct TTotalsSettings {
    TTaxSettings Taxes;
    TCurrencySettings Currency;
    // From the preferences and the "Main" keys.
    bool AutoSelectTable = true;
    bool UseIndividualTips = false;
    double TotalRoundAmount = 0;
    int TotalRoundMethod = 0;  // 0 nearest, 1 down
    bool UseLoyaltyPointsProgram = false;
    int CurrToPointsRate = 10;

    TTotalsSettings() = default;
    TTotalsSettings(const TTaxSettings& taxes, const TCurrencySettings& currency,
                    const TPrefs& prefs, const TMainSettings& main);
};

inline constexpr int kTipsAutomatic = 0;
inline constexpr int kTipsManual = 1;

// The totals of an order.
TOrderTotals CalcTotal(const TTotalsInput& input, const TTotalsSettings& settings);

// The figures by name, in the order the admin tool prints them: subtotal, discountable,
// discount, discountrate, afterdiscount, tipsbase, tips, tipsperc, tax1..tax4, taxestotal,
// taxable1..taxable4, nettaxable1..nettaxable4, total, net, points.
QList<std::pair<QString, double>> TotalsFigures(const TOrderTotals& totals);

// The editable header of the order as the order window holds it; UpdateOrder writes it back
// with the figures.
struct TOrderHeader {
    int OrderId = 0;
    int Status = 0;
    int TableId = 0;
    QString Persons = QStringLiteral("1");  // the persons field; 1 when it is not a number
    QString Chit;
    std::optional<int> WaitressId;
    std::optional<int> OrderTypeId;
    std::optional<int> ClientTypeId;
    std::optional<int> ClientTypeNo;
    std::optional<int> OrderDiscId;
    std::optional<int> ClientId;
};

struct TLoadedOrder {
    TOrderHeader Header;
    TTotalsInput Input;
    // The transaction that changed the order's lines last (SOrder.linestx, 0 for none), the one
    // before it, how many line and modifier rows the last one changed, and the transaction that
    // read the order.
    qint64 LinesTx = 0;
    qint64 LinesPrevTx = 0;
    int LinesChanged = 0;
    qint64 ReadIn = 0;
    // With LoadTotalsOrder's menuItemId: that line as read with the order (nullopt when the
    // order has no such line).
    std::optional<TTotalsLine> Line;
    // The order's columns its totals are computed from besides its lines, as read: its tax-free
    // flag, discount type, rate and amount, client, order type, client type, the order type's
    // flags and whether the client type exists (StoreOrderTotalsIfKept compares them).
    QVariantList Guard;

    // Whether one transaction changed the order's lines, by one row, since they were read as
    // linesTx left them (the LinesTx of that reading).
    bool OneRowChangedSince(qint64 linesTx) const {
        return LinesPrevTx == linesTx && LinesChanged == 1;
    }
};

// Reads an order, its lines with their items and modifier sums, its order type, client type,
// the worker's tips rate (workerId 0: none) and, for manual tips, its tips payments. nullopt
// when there is no such order. Raises EDatabaseError.
std::optional<TLoadedOrder> LoadTotalsInput(TFbConnection& connection, int orderId, int workerId,
                                            const TTotalsSettings& settings);
// The same without the lines (Input.Lines stays empty), for a reader that reads the order's
// lines itself with more of their columns; with a menuItemId, that one line is read in the same
// statement (into Line, not into Input.Lines).
std::optional<TLoadedOrder> LoadTotalsOrder(TFbConnection& connection, int orderId, int workerId,
                                            const TTotalsSettings& settings, int menuItemId = 0);
// The order's lines alone, in menuitemid order.
QList<TTotalsLine> LoadTotalsLines(TFbConnection& connection, int orderId);
// Puts one line of the order, read again, into lines (kept in menuitemid order): replaced,
// added, or taken out when the order no longer has it (nullopt).
void PlaceTotalsLine(int menuItemId, const std::optional<TTotalsLine>& line,
                     QList<TTotalsLine>& lines);

// The statement of UpdateOrder.
extern const char* const kUpdateOrderSQL;

enum class TUpdateOrderResult { Stored, Closed, Failed };
// Writes the header and the figures to the order's row. A closed order is left alone, also
// when another workstation closed it after it was loaded (Closed: no row written). A database
// error is not raised: the result says Failed.
TUpdateOrderResult UpdateOrder(TFbConnection& connection, const TOrderHeader& header,
                               const TOrderTotals& totals, const TTaxSettings& taxes);
// The figures alone, as UpdateOrder stores them, for an order whose header was only read (the
// header stays as another workstation may have set it since).
TUpdateOrderResult StoreOrderTotals(TFbConnection& connection, int orderId, int status,
                                    const TOrderTotals& totals, const TTaxSettings& taxes);

// The figures, as StoreOrderTotals stores them, only when the order's row is still as guard
// (TLoadedOrder::Guard) describes it and its lines were changed since linesTx left them by one
// row, by this transaction alone: then totals computed from what was kept of the order and the
// one line this transaction changed are its totals. Answers the order's linesTx after (this
// transaction's), or nullopt when the row is not so (or the order is not open) and nothing was
// written. Raises EDatabaseError.
std::optional<qint64> StoreOrderTotalsIfKept(TFbConnection& connection, int orderId,
                                             const TOrderTotals& totals, const TTaxSettings& taxes,
                                             qint64 linesTx, const QVariantList& guard);
// What a reading of the order gives after StoreOrderTotals or StoreOrderTotalsIfKept stored
// totals: the discount type, rate and amount they write, into the order and its guard.
void KeepStoredFigures(TTotalsOrder& order, QVariantList& guard, const TOrderTotals& totals);

// The rows of the order window's total panel, label and amount, top to bottom; the total itself
// goes to the large total field.
struct TTotalPanelRow {
    QString Label;
    double Amount = 0;
};
QList<TTotalPanelRow> TotalPanelRows(const TOrderTotals& totals, const TTaxSettings& taxes);
