/*
 * Reads, spends, refunds and reserves rows of the GiftCard table, and builds the table editor of
 * the gift cards window. Each balance change is one update whose where clause carries its guard,
 * and the affected row count tells the caller whether the guard held. Reads go through FirstCard
 * and CardOf. The editor's prepare hook rereads the stored card and passes it to
 * PrepareGiftCardRow. That comparison needs the shown balance, which EditGiftCard, or
 * RememberShownBalance after Edit, puts into the row first.
 */
#include "payments/gift_cards.h"

#include "core/clock.h"
#include "core/messages.h"
#include "data/db_transaction.h"
#include "data/fb_database.h"
#include "data/table_editor.h"

namespace {

// A writer that met another workstation's change of the same card row runs its statement
// again: the new statement sees the committed balance.
constexpr int kConflictRetries = 20;

// Runs one statement through InTransaction with up to kConflictRetries tries and returns the row
// count Execute reports, which callers read as "did the guard match".
int ExecuteRetrying(TFbConnection& connection, const QString& sql, const QVariantMap& params) {
    TTxOptions opts;
    opts.tries = kConflictRetries;
    return InTransaction(
        connection, [&] { return connection.Execute(sql, params); }, opts);
}

// Every caller selects * from giftcard, so all ten columns named here are present.
TGiftCard CardOf(const TQuery& q) {
    TGiftCard c;
    c.giftCardId = q.FieldByName("giftcardid").AsInteger();
    c.code = q.FieldByName("code").AsString();
    c.barcode = q.FieldByName("barcode").AsString();
    c.amount = q.FieldByName("amount").AsFloat();
    c.balance = q.FieldByName("balance").AsFloat();
    c.cdate = q.FieldByName("cdate").AsDateTime();
    c.sdate = q.FieldByName("sdate").AsDateTime();
    c.edate = q.FieldByName("edate").AsDateTime();
    c.note = q.FieldByName("note").AsString();
    c.soItemId = q.FieldByName("soitemid").AsInteger();
    return c;
}

// Opens the query and maps only its first row; an empty result gives nullopt.
std::optional<TGiftCard> FirstCard(TQuery& q) {
    q.Open();
    if (q.Eof()) return std::nullopt;
    return CardOf(q);
}

}  // namespace

std::optional<TGiftCard> GiftCardById(TFbConnection& connection, int giftCardId) {
    TQuery q(connection, QStringLiteral("select * from giftcard where giftcardid=:id"));
    q.SetParam(QStringLiteral("id"), giftCardId);
    return FirstCard(q);
}

// An unsold or used-up card with that code is not found, just like an unknown code.
std::optional<TGiftCard> FindGiftCardByCode(TFbConnection& connection, const QString& code) {
    TQuery q(connection,
             QStringLiteral("select * from giftcard where code=:code and edate is null and not "
                            "sdate is null"));
    q.SetParam(QStringLiteral("code"), code);
    return FirstCard(q);
}

bool SpendGiftCard(TFbConnection& connection, int giftCardId, double amount, const QDateTime& now) {
    // The negated comparison refuses zero, negative and NaN amounts before any statement runs.
    if (!(amount > 0)) return false;
    // The set clauses read the row as it was before the update: the card is used up when the
    // old balance was exactly the amount spent.
    const int rows = ExecuteRetrying(
        connection,
        QStringLiteral(
            "update giftcard set balance = balance - :amount, "
            "edate = case when balance = :amount then cast(:now as timestamp) else edate end "
            "where giftcardid = :id and balance >= :amount and edate is null "
            "and sdate is not null"),
        {{QStringLiteral("amount"), amount},
         {QStringLiteral("now"), now},
         {QStringLiteral("id"), giftCardId}});
    // Exactly one row means the guard held. Balance 25 and amount 25 leave balance 0 with edate
    // set to now. Balance 20 and amount 25 match no row, so the result is false and nothing
    // changes.
    return rows == 1;
}

TGiftCardPayment PayWithGiftCard(TFbConnection& connection, const TGiftCard& card, double amount,
                                 double amountToPay, const QDateTime& now) {
    // Half a cent of slack absorbs floating-point noise: with 10.00 due, 10.004 passes and 10.006
    // is AboveAmountDue.
    constexpr double kCent = 0.005;  // amounts are compared to the cent
    if (amount > amountToPay + kCent) return TGiftCardPayment::AboveAmountDue;
    // The first test uses the card as read earlier. The guarded update then checks the stored
    // balance again, so a spend made meanwhile on another workstation still ends as AboveBalance.
    if (amount > card.balance + kCent || !SpendGiftCard(connection, card.giftCardId, amount, now))
        return TGiftCardPayment::AboveBalance;
    return TGiftCardPayment::Paid;
}

// Each refusal maps to a numbered message with its English fallback text; Paid falls through to
// the empty string.
QString GiftCardPaymentMessage(TGiftCardPayment outcome) {
    switch (outcome) {
        case TGiftCardPayment::AboveAmountDue:
            return LookupMessage(
                524, QStringLiteral("Amount paid cannot be greater than amount due for this "
                                    "payment method."));
        case TGiftCardPayment::AboveBalance:
            return LookupMessage(916, QStringLiteral("Amount paid exceeds current balance."));
        case TGiftCardPayment::Paid:
            break;
    }
    return {};
}

void RefundGiftCard(TFbConnection& connection, int giftCardId, double amount) {
    // Non-positive amounts leave the card untouched. The addition happens inside the statement, so
    // it applies to the committed balance even when spends run at the same moment.
    if (!(amount > 0)) return;
    ExecuteRetrying(connection,
                    QStringLiteral("update giftcard set balance = balance + :amount, edate = null "
                                   "where giftcardid = :id"),
                    {{QStringLiteral("amount"), amount}, {QStringLiteral("id"), giftCardId}});
}

// Clears both the sale date and the line link of every card tied to that line; when no card
// matches, nothing changes.
void ReleaseGiftCard(TFbConnection& connection, int menuItemId) {
    connection.Execute(
        QStringLiteral("update giftcard set sdate=null, soitemid=null where soitemid=:soitemid"),
        {{QStringLiteral("soitemid"), menuItemId}});
}

// Both updates run inside one InTransaction call, so the line's price is written only after the
// reservation took.
bool ChooseGiftCardForOrder(TFbConnection& connection, int giftCardId, int menuItemId) {
    TTxOptions opts;
    opts.tries = kConflictRetries;
    return InTransaction(
        connection,
        [&] {
            // Taken only while no sale and no other order's line holds it.
            const int rows = connection.Execute(
                QStringLiteral("update giftcard set soitemid=:soitemid where giftcardid=:id "
                               "and sdate is null and soitemid is null"),
                {{QStringLiteral("soitemid"), menuItemId}, {QStringLiteral("id"), giftCardId}});
            // No row means the card is sold, reserved by another line, or unknown; the MenuItem
            // update is then never issued.
            if (rows != 1) return false;
            // The line charges the card's face value.
            connection.Execute(
                QStringLiteral("update MenuItem set price=(select amount from giftcard where "
                               "giftcardid=:id) where menuitemid=:soitemid"),
                {{QStringLiteral("soitemid"), menuItemId}, {QStringLiteral("id"), giftCardId}});
            return true;
        },
        opts);
}

void PrepareGiftCardRow(QVariantMap& row, const std::optional<TGiftCard>& stored) {
    const QString amount = QStringLiteral("amount"), balance = QStringLiteral("balance");
    // For a new row there is no stored card, so the row's own sdate decides whether it counts as
    // sold.
    const bool sold = stored ? stored->Sold() : !row.value(QStringLiteral("sdate")).isNull();
    // The shown balance is taken out of the row in every case, so it never reaches the store as a
    // column.
    const QVariant shown = row.take(QLatin1String(kShownBalance));
    if (sold && stored) {
        // The face value of a sold card does not change, and its balance is what payments left
        // unless the worker typed another one.
        row.insert(amount, stored->amount);
        // A typed balance equal to the one shown at the start of the edit counts as unchanged, and
        // the stored balance wins. For example, shown 50 and a payment elsewhere leaving 30 means
        // 30 is written, while a typed 40 is kept. Adding 1 lets qFuzzyCompare work for balances
        // near zero.
        if (!shown.isNull() && !row.value(balance).isNull() &&
            qFuzzyCompare(1 + row.value(balance).toDouble(), 1 + shown.toDouble()))
            row.insert(balance, stored->balance);
    }
    // An unsold card always gets its face value as its balance, overriding anything typed.
    if (!sold) row.insert(balance, row.value(amount));
    // A sold row still without a balance falls back to the amount.
    if (row.value(balance).isNull()) row.insert(balance, row.value(amount));
}

std::unique_ptr<TTableEditor> MakeGiftCardsEditor(TFbConnection& connection, const IClock& clock) {
    using C = TTableEditor::Column;
    // With showall 1 every card is listed; otherwise only cards whose code matches exactly,
    // ignoring case. The casts give each placeholder a type the server can use.
    auto editor = std::make_unique<TTableEditor>(
        connection, QStringLiteral("GiftCard"), QStringLiteral("giftcardid"),
        QStringLiteral(
            "select * from GiftCard where cast(:showall as smallint) = 1 or "
            "lower(code) = lower(cast(:search as varchar(50))) order by cdate, giftcardid"),
        QList<C>{{QStringLiteral("code"), QStringLiteral("Code")},
                 {QStringLiteral("barcode"), QStringLiteral("Barcode")},
                 {QStringLiteral("amount"), QStringLiteral("Amount")},
                 {QStringLiteral("balance"), QStringLiteral("Balance")},
                 {QStringLiteral("cdate"), QStringLiteral("Created"), true},
                 {QStringLiteral("sdate"), QStringLiteral("Sold"), true},
                 {QStringLiteral("edate"), QStringLiteral("Used up"), true},
                 {QStringLiteral("note"), QStringLiteral("Note")},
                 // Written with a new row (its creation time), never typed: no caption, hidden.
                 {QStringLiteral("cdate"), QString()}});
    editor->SetFetchSize(kAdminFetchRows);
    SetGiftCardsSearch(*editor, QString());
    // The lambdas keep pointers rather than copies, so the clock and the connection must outlive
    // the editor.
    const IClock* c = &clock;
    // New rows get their creation time from the injected clock and status 0.
    editor->newRowDefaults = [c](QVariantMap& row) {
        row.insert(QStringLiteral("cdate"), c->Now());
        row.insert(QStringLiteral("status"), 0);
    };
    TFbConnection* conn = &connection;
    // Rereading the card by key before each store lets PrepareGiftCardRow compare against the
    // database's current balance instead of the one loaded into the grid.
    editor->prepare = [conn](QVariantMap& row) {
        const QVariant id = row.value(QStringLiteral("giftcardid"));
        PrepareGiftCardRow(row, id.isNull() ? std::nullopt : GiftCardById(*conn, id.toInt()));
    };
    return editor;
}

void SetGiftCardsSearch(TTableEditor& editor, const QString& text) {
    // Text made only of whitespace counts as empty and lists every card.
    const QString t = text.trimmed();
    editor.SetOpenParam(QStringLiteral("showall"), t.isEmpty() ? 1 : 0);
    editor.SetOpenParam(QStringLiteral("search"), t);
}

void RememberShownBalance(TTableEditor& editor) {
    const int row = editor.Current();
    // Outside Edit state nothing is recorded, so new rows never carry a shown balance.
    if (row < 0 || editor.GetState() != TTableEditor::State::Edit) return;
    editor.SetValue(QLatin1String(kShownBalance), editor.Value(row, QStringLiteral("balance")));
}

void EditGiftCard(TTableEditor& editor) {
    // Edit must come first, since RememberShownBalance records only while the editor is in Edit
    // state.
    editor.Edit();
    RememberShownBalance(editor);
}
