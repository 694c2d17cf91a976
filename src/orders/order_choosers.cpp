/*
 * Builds the short lists the order window offers for choosing: clients, items for sale, stock
 * items and workers, each as id and text pairs, and sets an order's client. Each finder binds a
 * row limit and a contains pattern made from the trimmed text, cut to 100 characters, and Read
 * turns the first two columns into TChoice rows in the query's order. ChooseAmongMatches asks for
 * a name when the text is blank, runs a finder and offers the names through IPrompts, returning
 * the picked entry by its index. SetOrderClient reads the client's rate before the update that
 * changes only an open order.
 */
#include "orders/order_choosers.h"

namespace {
// Column 0 becomes the id and column 1 the text; an empty result gives an empty list.
QList<TChoice> Read(TQuery& q) {
    QList<TChoice> rows;
    q.Open();
    for (; !q.Eof(); q.Next()) rows.append({q.Field(0).AsInteger(), q.Field(1).AsString()});
    return rows;
}

// The item search's list: the matches, one chosen through the prompts; nullopt when cancelled
// or none.
template <class Find>
std::optional<TChoice> ChooseAmongMatches(IPrompts& prompts, const QString& text, Find find) {
    std::optional<QString> typed = text;
    // Only a blank or all-whitespace text asks for a name; a cancelled question returns nullopt
    // before any query runs.
    if (text.trimmed().isEmpty())
        typed = prompts.AskText(QStringLiteral("Choose Item"), QStringLiteral("Item name:"));
    if (!typed) return std::nullopt;
    // The finder gets the text as typed; each finder trims it and cuts it itself.
    const QList<TChoice> items = find(*typed);
    if (items.isEmpty()) {
        prompts.ShowMessage(QStringLiteral("No item found."));
        return std::nullopt;
    }
    QStringList names;
    for (const TChoice& i : items) names << i.text;
    const auto choice =
        prompts.AskChoice(QStringLiteral("Choose Item"), QStringLiteral("Item:"), names, 0);
    // The answer is used as an index into items, so a cancelled, negative or too large answer
    // gives nullopt instead of an entry.
    if (!choice || *choice < 0 || *choice >= items.size()) return std::nullopt;
    return items[*choice];
}
}  // namespace

QList<TChoice> FindClients(TFbConnection& co, const QString& text, int limit) {
    // The company part is added only when company is not null, because ' (' || null is null and
    // coalesce turns it into ''. A client Smith, Ann without a company reads "Smith, Ann".
    TQuery q(
        co,
        "select first (:lim) clientid, trim(coalesce(lname, '') || ', ' || coalesce(fname, '') "
        "|| coalesce(' (' || company || ')', '')) from Client where "
        "lower(coalesce(fname, '')) like :pat escape '\\' or lower(coalesce(lname, '')) like "
        ":pat escape '\\' or lower(coalesce(company, '')) like :pat escape '\\' or "
        "lower(coalesce(phone, '')) like :pat escape '\\' order by lname, fname, clientid");
    // One :pat serves all four columns.
    q.Param("lim", limit).Param("pat", LikeContains(text.trimmed().left(100)));
    return Read(q);
}

void SetOrderClient(TFbConnection& co, int orderId, int clientId) {
    TQuery disc(co, "select disc_perc from Client where clientid=:clientid");
    disc.Param("clientid", clientId);
    // A client id with no row counts like a client without a rate.
    disc.Open();
    // A client with an explicit 0 % takes the order's discount away; only a client without
    // any rate leaves the order's own percent as it was.
    const bool hasRate = !disc.IsEmpty() && !disc.Field(0).IsNull();
    // The status=0 condition leaves a closed order untouched; such an update changes no row.
    TQuery u(co, hasRate ? "update SOrder set clientid=:clientid, disc_perc=:disc where "
                           "orderid=:orderid and status=0"
                         : "update SOrder set clientid=:clientid where orderid=:orderid and "
                           "status=0");
    u.Param("clientid", clientId).Param("orderid", orderId);
    // :disc is bound only when the chosen statement names it.
    if (hasRate) u.Param("disc", disc.Field(0).AsFloat());
    u.ExecSQL();
}

QList<TChoice> FindItemsByName(TFbConnection& co, const QString& text,
                               std::optional<int> salesLocId, int limit) {
    // The sales-location condition is spliced in through %1 only when a location is given, and its
    // parameter is bound only then, so the statement and its parameters match.
    TQuery q(co, QStringLiteral("select first (:lim) itemid, name from Item where "
                                "lower(coalesce(name, '')) like :pat escape '\\' and status=0 "
                                "and issaleitem='1'%1 order by name, itemid")
                     .arg(salesLocId ? QStringLiteral(" and itemid in (select itemid from "
                                                      "ITEMSALESLOC where saleslocid=:saleslocid)")
                                     : QString()));
    q.Param("lim", limit).Param("pat", LikeContains(text.trimmed().left(100)));
    if (salesLocId) q.Param("saleslocid", *salesLocId);
    return Read(q);
}

// Lists every worker by login and preselects the preselected worker's position, or the first entry
// when that worker is absent; returns the chosen worker's id, nullopt when there are no workers or
// the list is cancelled.
std::optional<int> TPromptWorkerChooser::ChooseWorker(const std::optional<int>& preselected) {
    TQuery q(co_,
             "select workerid, trim(coalesce(fname, '') || ' ' || coalesce(lname, '')) || ' (' "
             "|| login || ')' from Worker order by login");
    const QList<TChoice> workers = Read(q);
    if (workers.isEmpty()) return std::nullopt;
    QStringList names;
    int current = 0;
    for (const TChoice& w : workers) {
        // The size before the append is the index this worker's name gets.
        if (preselected && *preselected == w.id) current = static_cast<int>(names.size());
        names << w.text;
    }
    const auto choice = prompts_.AskChoice(QStringLiteral("Choose Worker"),
                                           QStringLiteral("Worker:"), names, current);
    if (!choice || *choice < 0 || *choice >= workers.size()) return std::nullopt;
    return workers[*choice].id;
}

int ChooseItemByName(TFbConnection& co, IPrompts& prompts, const QString& text,
                     std::optional<int> salesLocId) {
    // The finder uses FindItemsByName's default limit of 200 rows.
    const auto chosen = ChooseAmongMatches(prompts, text, [&](const QString& typed) {
        return FindItemsByName(co, typed, salesLocId);
    });
    return chosen ? chosen->id : 0;
}

QList<TChoice> FindStockItemsByName(TFbConnection& co, const QString& text, int limit) {
    // Unlike FindItemsByName this filters on isstockitem instead of issaleitem and takes no sales
    // location.
    TQuery q(co, QStringLiteral("select first (:lim) itemid, name from Item where "
                                "lower(coalesce(name, '')) like :pat escape '\\' and status=0 "
                                "and isstockitem='1' order by name, itemid"));
    q.Param("lim", limit).Param("pat", LikeContains(text.trimmed().left(100)));
    return Read(q);
}

std::optional<TChoice> ChooseStockItemByName(TFbConnection& co, IPrompts& prompts,
                                             const QString& text) {
    return ChooseAmongMatches(
        prompts, text, [&](const QString& typed) { return FindStockItemsByName(co, typed); });
}
