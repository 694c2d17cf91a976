#pragma once

#include <optional>

#include <QString>

#include "core/prompts.h"
#include "data/fb_database.h"
#include "settings/program_settings.h"

// Sales commissions credited to workers on order lines (MenuItem.hostessid, comrate,
// comamount). Amounts are per unit: the line quantity does not enter them.

// The worker chooser of the program (a list of workers); nullopt when cancelled.
class IWorkerChooser {
public:
    virtual ~IWorkerChooser() = default;
    virtual std::optional<int> ChooseWorker(const std::optional<int>& preselected) = 0;
};

// R(rate x price / 100) at the scale of amounts: 10 % of 12.35 is 1.24.
double CommissionAmount(double rate, double price, const TCurrencySettings& currency);

// What the "Choose Commission" dialog shows for one line.
struct TLineCommission {
    int MenuItemId = 0;
    int ItemId = 0;
    QString ItemName;
    double ListPrice = 0;  // Item.price
    std::optional<int> WorkerId;
    QString WorkerName;       // first name, last name and " (" company ")"
    std::optional<int> Rate;  // the line's rate rounded to a whole number
};
std::optional<TLineCommission> LoadLineCommission(TFbConnection& connection, int menuitemId);

// The rate last given to the worker for the same item, rounded to a whole number.
std::optional<int> ProposedCommissionRate(TFbConnection& connection, int itemId, int workerId);

// Credits the line: hostessid, comrate and comamount = R(rate x list price / 100).
void SaveLineCommission(TFbConnection& connection, const TCurrencySettings& currency,
                        const TLineCommission& line, int workerId, int rate);

enum class TCommissionOutcome { Saved, Cancelled, NoLine };
// "Choose Commission" as a workflow: the worker (the chooser preselects the line's worker),
// then the rate (asked as a number, proposed from the line or from the worker's last rate
// for the item), then the line is credited.
TCommissionOutcome ChooseCommission(TFbConnection& connection, const TCurrencySettings& currency,
                                    int menuitemId, IPrompts& prompts, IWorkerChooser& workers);

// After a client type that earns commission is set on an order: asks for a worker and credits
// every line whose item has a rate with comamount = R(line price x rate / 100), in one
// transaction. Returns the number of lines credited, or nullopt when no worker was chosen.
std::optional<int> CreditClientTypeCommission(TFbConnection& connection,
                                              const TCurrencySettings& currency, int orderId,
                                              IWorkerChooser& workers);
