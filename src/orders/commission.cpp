/*
 * Reads and writes the commission columns of order lines in MenuItem. LoadLineCommission gathers
 * what the dialog needs for one line, and ProposedCommissionRate supplies a fallback rate.
 * ChooseCommission chains the worker chooser, the number prompt and SaveLineCommission into one
 * flow. CreditClientTypeCommission applies each item's own rate to the lines of an order inside
 * one transaction. Both writers compute the amount through CommissionAmount, which rounds with the
 * currency settings.
 */
#include "orders/commission.h"

#include <cmath>

#include "clients/client_accounts.h"
#include "data/db_transaction.h"

namespace {

// std::lround rounds halves away from zero: 12.5 gives 13 and -2.5 gives -3.
int WholeRate(double rate) {
    return static_cast<int>(std::lround(rate));
}

// The single-line save and the per-order credit both use this statement, so both write the same
// three columns.
const char* const kUpdateLineSQL =
    "update menuitem set hostessid=:workerid, comrate=:comrate, comamount=:comamount where "
    "menuitemid=:menuitemid";

}  // namespace

double CommissionAmount(double rate, double price, const TCurrencySettings& currency) {
    // Example: rate 15 and price 9.99 give 1.4985 before currency.Round brings it to the scale of
    // amounts.
    return currency.Round(rate * price / 100);
}

std::optional<TLineCommission> LoadLineCommission(TFbConnection& connection, int menuitemId) {
    TQuery q(connection,
             "select item.name, item.itemid, item.price, menuitem.hostessid, menuitem.comrate "
             "from item inner join menuitem  on item.itemid=menuitem.itemid where "
             "menuitem.menuitemid=:menuitemid");
    q.Param("menuitemid", menuitemId).Open();
    // The result is nullopt when no line has this id, or when the line's item row is missing,
    // because of the inner join.
    if (q.IsEmpty()) return std::nullopt;
    TLineCommission line;
    line.MenuItemId = menuitemId;
    line.ItemId = q.FieldByName("itemid").AsInteger();
    line.ItemName = q.FieldByName("name").AsString();
    line.ListPrice = q.FieldByName("price").AsFloat();
    // WorkerId and Rate stay nullopt when their columns are null. ChooseCommission then has no
    // worker to preselect and no stored rate to propose.
    if (!q.FieldByName("hostessid").IsNull())
        line.WorkerId = q.FieldByName("hostessid").AsInteger();
    if (!q.FieldByName("comrate").IsNull())
        line.Rate = WholeRate(q.FieldByName("comrate").AsFloat());
    // The worker is looked up through the line again. A hostessid with no worker row leaves
    // WorkerName empty.
    if (line.WorkerId) {
        TQuery w(connection,
                 "select worker.fname, worker.lname, worker.company from worker inner join "
                 "menuitem on worker.workerid=menuitem.hostessid where "
                 "menuitem.menuitemid=:menuitemid");
        w.Param("menuitemid", menuitemId).Open();
        if (!w.IsEmpty())
            line.WorkerName = PersonDisplayName(w.FieldByName("fname").AsString(),
                                                w.FieldByName("lname").AsString(),
                                                w.FieldByName("company").AsString());
    }
    return line;
}

std::optional<int> ProposedCommissionRate(TFbConnection& connection, int itemId, int workerId) {
    // Takes the rate of the line with the highest menuitemid among this item's lines credited to
    // this worker. Lines with a null rate are skipped.
    TQuery q(connection,
             "select first 1 comrate from menuitem where itemid=:itemid and hostessid=:workerid "
             "and not comrate is null order by menuitemid + 0 desc");
    q.Param("itemid", itemId).Param("workerid", workerId).Open();
    if (q.IsEmpty()) return std::nullopt;
    return WholeRate(q.FieldByName("comrate").AsFloat());
}

void SaveLineCommission(TFbConnection& connection, const TCurrencySettings& currency,
                        const TLineCommission& line, int workerId, int rate) {
    TQuery q(connection, kUpdateLineSQL);
    q.Param("workerid", workerId)
        .Param("comrate", rate)
        .Param("comamount", CommissionAmount(rate, line.ListPrice, currency))
        .Param("menuitemid", line.MenuItemId)
        .ExecSQL();
}

TCommissionOutcome ChooseCommission(TFbConnection& connection, const TCurrencySettings& currency,
                                    int menuitemId, IPrompts& prompts, IWorkerChooser& workers) {
    const auto line = LoadLineCommission(connection, menuitemId);
    if (!line) return TCommissionOutcome::NoLine;
    const std::optional<int> worker = workers.ChooseWorker(line->WorkerId);
    if (!worker) return TCommissionOutcome::Cancelled;
    // The line's own rate is proposed only when the same worker is kept. A different worker gets
    // their last rate for the item, and with neither the prompt starts at 0.
    std::optional<int> rate = worker == line->WorkerId ? line->Rate : std::nullopt;
    if (!rate) rate = ProposedCommissionRate(connection, line->ItemId, *worker);
    const std::optional<double> typed =
        prompts.AskNumber(QStringLiteral("Choose Commission"), line->ItemName, rate.value_or(0));
    if (!typed) return TCommissionOutcome::Cancelled;
    // The typed number is rounded before it is stored: 7.5 is stored as 8.
    SaveLineCommission(connection, currency, *line, *worker, WholeRate(*typed));
    return TCommissionOutcome::Saved;
}

std::optional<int> CreditClientTypeCommission(TFbConnection& connection,
                                              const TCurrencySettings& currency, int orderId,
                                              IWorkerChooser& workers) {
    // No worker is preselected here.
    const std::optional<int> worker = workers.ChooseWorker(std::nullopt);
    if (!worker) return std::nullopt;
    // Here the rate comes from Item.comrate and the price from the line itself. SaveLineCommission
    // uses the item's list price instead. Lines whose item has no rate are left untouched, and the
    // rate is not rounded to a whole number.
    TQuery lines(connection,
                 "select item.comrate, menuitem.menuitemid, menuitem.price from item inner join "
                 "menuitem on item.itemid=menuitem.itemid where menuitem.orderid=:orderid and "
                 "not (item.comrate is null)");
    lines.Param("orderid", orderId).Open();
    // Counted inside: a body tried again after a lost race counts from the start.
    return InTransaction(connection, [&] {
        int count = 0;
        TQuery u(connection, kUpdateLineSQL);
        // First() rewinds the cursor, so a body that runs again walks every line again.
        for (lines.First(); !lines.Eof(); lines.Next()) {
            const double rate = lines.FieldByName("comrate").AsFloat();
            u.Param("workerid", *worker)
                .Param("comrate", rate)
                .Param("comamount",
                       CommissionAmount(rate, lines.FieldByName("price").AsFloat(), currency))
                .Param("menuitemid", lines.FieldByName("menuitemid").AsInteger())
                .ExecSQL();
            ++count;
        }
        return count;
    });
}
