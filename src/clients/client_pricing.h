#pragma once

#include <optional>

#include <QList>
#include <QPair>
#include <QString>

#include "core/prompts.h"
#include "data/fb_database.h"
#include "settings/program_settings.h"

// What a client pays less: the standing percent discount raised by turnover, the predefined
// order discounts (OrderDisc) and the discount of one order as the discount dialogs set it.

// ---- Turnover discount table ("TurnoverDiscount" in section "Main") ----

struct TTurnoverStep {
    double Turnover = 0;  // threshold: the discount applies above it
    double Discount = 0;  // percent
};

// Reads the stored text: numbers separated by ";", threshold then discount for each pair, in
// list order. An empty field reads as 0. A pair with a field that is not a number is left out
// (counted in *skipped), and so is a threshold without its discount at the end.
QList<TTurnoverStep> ParseTurnoverDiscount(const QString& text, int* skipped = nullptr);
QString FormatTurnoverDiscount(const QList<TTurnoverStep>& steps);
// The preferences' two-column grid: a row is taken only when both cells are filled.
QList<TTurnoverStep> TurnoverStepsFromGrid(const QList<QPair<QString, QString>>& rows);

// The percent for a turnover: the last pair in list order whose threshold the turnover is
// strictly above; 0 when there is none.
double TurnoverDiscountFor(const QList<TTurnoverStep>& steps, double turnover);

enum class TTurnoverUpdate {
    NoSales,  // the client has no sales order: nothing changes
    Kept,     // below every threshold, or already at the band's percent
    Changed   // disc_perc set to the band's percent
};
// Sets the client's disc_perc from the turnover of all his sales orders (open and closed,
// quotes excluded) when the table gives a percent above 0 that differs from his current one.
TTurnoverUpdate UpdateClientDiscountFromTurnover(TFbConnection& connection,
                                                 const QList<TTurnoverStep>& steps, int clientId);

// ---- Predefined discounts ----

struct TOrderDisc {
    int OrderDiscId = 0;
    QString Name;        // disc_name
    double Perc = 0;     // disc_perc: a percent for type 0, an amount for type 1
    QString Note;        // disc_note
    int DiscTypeId = 0;  // 0 percent, 1 currency amount
};

// "2.00 $" for an amount, "10 %" for a percent.
QString OrderDiscLabel(const TOrderDisc& disc, const TCurrencySettings& currency);

// The rows of OrderDisc, by name.
QList<TOrderDisc> LoadOrderDiscs(TFbConnection& connection);
// Inserts a row and returns its key.
int InsertOrderDisc(TFbConnection& connection, const TOrderDisc& disc);
void UpdateOrderDisc(TFbConnection& connection, const TOrderDisc& disc);
// Asks "Are you sure you want to delete <name>?" and deletes the row on Yes.
bool DeleteOrderDisc(TFbConnection& connection, IPrompts& prompts, const TOrderDisc& disc);

// ---- The discount of one order ----

struct TOrderDiscount {
    int DiscTypeId = 0;  // 0 percent, 1 currency amount
    double Rate = 0;     // fraction (percent / 100)
    double Amount = 0;
    std::optional<int> OrderDiscId;  // the predefined discount chosen last
};

// The "Discount" dialog: its list entries, its field and list at opening, and OK.
QStringList DiscountTypeNames();  // "Percent", "Currency"
// The amount for a currency discount, else the percent, as a plain number.
QString DiscountFieldText(const TOrderDiscount& discount);
// OK: the type becomes the list's choice; for currency the typed value (empty counts as "0")
// becomes the amount, for percent the value / 100 becomes the fraction. A value that does not
// parse sets both amount and fraction to 0. The predefined discount stays as it was.
void ApplyTypedDiscount(TOrderDiscount& discount, int discTypeId, const QString& text);
// Choosing a predefined discount: its type, its value (amount, or percent / 100) and its key.
void ApplyPredefinedDiscount(TOrderDiscount& discount, const TOrderDisc& disc);
// The list entry to preselect for the order's predefined discount (0 when none matches).
int PredefinedDiscountIndex(const QList<TOrderDisc>& discs, const std::optional<int>& orderDiscId);

// A number typed by the person at the counter: "." or "," as decimal separator.
std::optional<double> ParseTypedNumber(const QString& text);
