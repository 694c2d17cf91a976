#pragma once

// What the order window asks the worker to choose: a client for the order, an item among those
// a typed text matches, a worker (commissions). The lists are read here; the windows that show
// them are in ui/.

#include <QList>
#include <QString>
#include <optional>

#include "core/prompts.h"
#include "data/fb_database.h"
#include "orders/commission.h"

struct TChoice {
    int id = 0;
    QString text;
};

// Clients whose first name, last name, company or phone contains text (any case; "%" and "_"
// match themselves), by last name; at most limit rows. An empty text lists the first clients.
QList<TChoice> FindClients(TFbConnection& co, const QString& text, int limit = 200);

// The client of an open order; the client's percent discount, 0 included, is copied into the
// order whenever the client has one (a client whose rate is NULL leaves the order's percent).
void SetOrderClient(TFbConnection& co, int orderId, int clientId);

// Active items for sale whose name contains text (any case, as typed), by name. With a sales
// location (UseSalesLocations on), only the items sold at that location.
QList<TChoice> FindItemsByName(TFbConnection& co, const QString& text,
                               std::optional<int> salesLocId = std::nullopt, int limit = 200);

// Workers by login, offered through the prompts' list.
class TPromptWorkerChooser : public IWorkerChooser {
public:
    TPromptWorkerChooser(TFbConnection& co, IPrompts& prompts) : co_(co), prompts_(prompts) {}
    std::optional<int> ChooseWorker(const std::optional<int>& preselected) override;

private:
    TFbConnection& co_;
    IPrompts& prompts_;
};

// An item among those the text matches (at the sales location, when given), through the
// prompts' list; 0 when cancelled or none.
int ChooseItemByName(TFbConnection& co, IPrompts& prompts, const QString& text,
                     std::optional<int> salesLocId = std::nullopt);

// Active stock items (counted in the ledger) whose name contains text, by name, whether sold or
// not: what a modifier may consume.
QList<TChoice> FindStockItemsByName(TFbConnection& co, const QString& text, int limit = 200);

// The item search among stock items, through the prompts' list; nullopt when cancelled or none.
std::optional<TChoice> ChooseStockItemByName(TFbConnection& co, IPrompts& prompts,
                                             const QString& text = {});
