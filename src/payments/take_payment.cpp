/*
 * Takes, deletes and confirms the payments of one order or deposit, writing OrderPmnt rows and
 * keeping client accounts, loyalty points, gift cards and card charges in step with them. Open
 * sets the order and loads the methods. Refresh reloads rows and totals from the database after
 * each change, so rows_ and the totals mirror the stored rows rather than being updated in place.
 * AddPayment checks the amount, may charge a card through cards_ and journal the approval first,
 * then writes everything in one transaction under the order's row lock. Charges the database did
 * not take stay in the journal, and RecordPendingCharges replays them before later payments.
 */
#include "payments/take_payment.h"

#include <cmath>

#include "core/messages.h"
#include "core/money.h"
#include "data/db_transaction.h"

// Copies the preferences the payment window needs. ManualTips holds only when tips are calculated
// and their method is manual, and Decimals comes from the currency format.
TPaymentSettings::TPaymentSettings(const TPrefs& prefs, const TTaxSettings& taxes,
                                   const TCurrencySettings& currency)
    : AutoChooseDefPmntMethod(prefs.AutoChooseDefPmntMethod),
      AlwaysMultiPayments(prefs.AlwaysMultiPayments),
      ShowMoreButton(prefs.ShowMoreButton),
      ClearAmountPaid(prefs.ClearAmountPaid),
      ClearAmountPaidCash(prefs.ClearAmountPaidCash),
      UseClientAccounts(prefs.UseClientAccounts),
      UseLoyaltyPointsProgram(prefs.UseLoyaltyPointsProgram),
      UseGiftCards(prefs.UseGiftCards),
      TillStartServer(prefs.TillStartServer),
      ManualTips(taxes.CalcTips && taxes.TipsCalcMethod == kTipsManual),
      ShowOpenCashDrawer(prefs.ShowOpenCashDrawer),
      OnlyAdminsOpenCashDrawer(prefs.OnlyAdminsOpenCashDrawer),
      Decimals(FormatDecimals(currency.CurrencyFormat)),
      DecimalSeparator(currency.DecimalSeparator) {}

// Returns 0 when LoadTotalsInput yields nothing, otherwise the total CalcTotal computes with the
// given settings.
double OrderAmountDue(TFbConnection& connection, int orderId, int workerId,
                      const TTotalsSettings& settings) {
    const auto loaded = LoadTotalsInput(connection, orderId, workerId, settings);
    if (!loaded) return 0;
    return CalcTotal(loaded->Input, settings).Total;
}

// Drops media types by number. Mediatype 3 goes without a client, with client accounts off, or for
// a deposit. Mediatype 5 goes without a client or with the loyalty program off, and mediatype 4
// with gift cards off. For example, a deposit with a client and every feature on yields select *
// from PayOption where mediatype<>3 order by payoptionid.
QString PayMethodsSQL(bool hasClient, bool isDeposit, const TPaymentSettings& settings) {
    QStringList conditions;
    if (!hasClient || !settings.UseClientAccounts || isDeposit) conditions << "mediatype<>3";
    if (!hasClient || !settings.UseLoyaltyPointsProgram) conditions << "mediatype<>5";
    if (!settings.UseGiftCards) conditions << "mediatype<>4";
    QString sql = "select * from PayOption";
    if (!conditions.isEmpty()) sql += " where " + conditions.join(" and ");
    return sql + " order by payoptionid";
}

double ParsePaidText(const QString& text, QChar decimalSeparator) {
    QString t = text.trimmed();
    if (decimalSeparator != u'.') t.replace(decimalSeparator, u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

namespace {

// What a deleted payment took from the client's points or from a gift card goes back.
void GiveBack(TClientAccounts& accounts, IGiftCardPayments* giftCards, int clientId, int orderId,
              int mediaType, double net, int giftCardId) {
    // Points go back only when there is a client, and a gift card is refunded only when the gift
    // card interface exists and the row named a card.
    if (mediaType == kMediaLoyaltyPoints && clientId != 0)
        accounts.UnspendLoyaltyPoints(clientId, orderId, net);
    if (mediaType == kMediaGiftCard && giftCards && giftCardId != 0)
        giftCards->Refund(giftCardId, net);
}

}  // namespace

// Gives back points and gift card amounts for every order and tips payment of the order, in
// payment order. Deposit rows are not selected. Nothing is deleted here and no transaction is
// opened.
void ReverseOrderPayments(TFbConnection& connection, TClientAccounts& accounts,
                          IGiftCardPayments* giftCards, int orderId) {
    // A gift-card row names its card by key in transid (see InsertRow).
    TQuery q(connection,
             "select p.net, p.transid, o.mediatype, s.clientid from OrderPmnt p "
             "left join PayOption o on o.payoptionid=p.payoptionid "
             "left join SOrder s on s.orderid=p.orderid "
             "where p.orderid=:orderid and (p.paidforid=:order or p.paidforid=:tips) "
             "order by p.orderpmntid");
    q.Param("orderid", orderId).Param("order", kPaidForOrder).Param("tips", kPaidForTips).Open();
    for (; !q.Eof(); q.Next()) {
        const int mediaType = q.FieldByName("mediatype").AsInteger();
        // transid is read as a card key only for gift-card rows; other rows pass 0, so GiveBack
        // refunds no card for them.
        GiveBack(accounts, giftCards, q.FieldByName("clientid").AsInteger(), orderId, mediaType,
                 q.FieldByName("net").AsFloat(),
                 mediaType == kMediaGiftCard ? q.FieldByName("transid").AsInteger() : 0);
    }
}

TTakePayment::TTakePayment(TFbConnection& connection, const IClock& clock, IPrompts& prompts,
                           const TPaymentSettings& settings, const TPaymentSession& session,
                           IGiftCardPayments* giftCards, ICardPayments* cards)
    : co_(connection),
      clock_(clock),
      prompts_(prompts),
      settings_(settings),
      session_(session),
      giftCards_(giftCards),
      cards_(cards),
      accounts_(connection, clock) {}

double TTakePayment::R2(double x) const {
    return R(x, settings_.Decimals);
}

// Call this before anything else: it sets the order, replays pending card charges, then loads
// methods and rows. For a deposit amountDue_ is 0, so no due amount bounds the payment. Cash is
// preselected when AutoChooseDefPmntMethod is on or IsRefund holds; otherwise nothing is selected.
void TTakePayment::Open(int orderId, int clientId, bool isDeposit, double amountDue) {
    orderId_ = orderId;
    clientId_ = clientId;
    isDeposit_ = isDeposit;
    amountDue_ = isDeposit ? 0 : R2(amountDue);
    // Replayed before Refresh, so rows recorded from the journal appear in the first load.
    RecordPendingCharges();
    LoadMethods();
    selected_ = -1;
    if (settings_.AutoChooseDefPmntMethod || IsRefund()) {
        for (int i = 0; i < methods_.size(); ++i) {
            if (methods_[i].MediaType == kMediaCash) {
                selected_ = i;
                break;
            }
        }
    }
    Refresh();
    // The rows list starts visible only when IsRefund is false and either payments already exist
    // or AlwaysMultiPayments is set.
    rowsShown_ = !IsRefund() && (!rows_.isEmpty() || settings_.AlwaysMultiPayments);
}

void TTakePayment::LoadMethods() {
    methods_.clear();
    // The offered methods depend on the client and deposit flags, so Open sets them before calling
    // this.
    TQuery q(co_, PayMethodsSQL(clientId_ != 0, isDeposit_, settings_));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        methods_.append({q.FieldByName("payoptionid").AsInteger(), q.FieldByName("name").AsString(),
                         q.FieldByName("mediatype").AsInteger()});
    }
}

// Lists deposit rows when isDeposit_, order rows otherwise, plus the tips rows when tips are
// manual. The totals sum only the main purpose, so tips never count toward RemainingDue.
void TTakePayment::Refresh() {
    rows_.clear();
    const int paidFor = isDeposit_ ? kPaidForDeposit : kPaidForOrder;
    const bool withTips = !isDeposit_ && settings_.ManualTips;
    // Whether a row holds kept card data, never the data itself.
    TQuery q(co_, QStringLiteral("select p.orderpmntid, p.payoptionid, p.paidforid, p.paid, "
                                 "p.change, p.net, p.authcode, p.transid, p.medianumber, "
                                 "case when p.mediainfo is null then 0 else 1 end as held, "
                                 "o.name as methodname, o.mediatype "
                                 "from OrderPmnt p left join PayOption o on "
                                 "o.payoptionid=p.payoptionid where p.orderid=:orderid and "
                                 "(p.paidforid=:paidforid%1) order by p.orderpmntid")
                      .arg(withTips ? " or p.paidforid=:paidforid2" : ""));
    // paidforid2 is bound only when the tips condition was put into the query text, because only
    // then does the query have that parameter.
    q.Param("orderid", orderId_).Param("paidforid", paidFor);
    if (withTips) q.Param("paidforid2", kPaidForTips);
    q.Open();
    for (; !q.Eof(); q.Next()) {
        TPaymentRow r;
        r.OrderPmntId = q.FieldByName("orderpmntid").AsInteger();
        r.PayOptionId = q.FieldByName("payoptionid").AsInteger();
        r.MethodName = q.FieldByName("methodname").AsString();
        r.MediaType = q.FieldByName("mediatype").AsInteger();
        r.PaidForId = q.FieldByName("paidforid").AsInteger();
        r.Paid = q.FieldByName("paid").AsFloat();
        r.Change = q.FieldByName("change").AsFloat();
        r.Net = q.FieldByName("net").AsFloat();
        r.AuthCode = q.FieldByName("authcode").AsString();
        r.MediaNumber = q.FieldByName("medianumber").AsString();
        r.TransId = q.FieldByName("transid").AsString();
        // Held marks a row whose card data waits sealed in mediainfo; HeldCards and
        // ProcessHeldCards work from this flag.
        r.Held = q.FieldByName("held").AsInteger() != 0;
        // For gift-card rows, transid holds the card's key as InsertRow writes it, which
        // DeletePayment passes on to GiveBack.
        if (r.MediaType == kMediaGiftCard) r.GiftCardId = q.FieldByName("transid").AsInteger();
        rows_.append(r);
    }
    TQuery t(co_,
             "select sum(paid) as PaidTotal, sum(net) as NetTotal, sum(change) as ChangeTotal "
             "from OrderPmnt where orderid=:orderid and paidforid=:paidforid");
    t.Param("orderid", orderId_).Param("paidforid", paidFor).Open();
    paidTotal_ = t.FieldByName("PaidTotal").AsFloat();
    netTotal_ = t.FieldByName("NetTotal").AsFloat();
    changeTotal_ = t.FieldByName("ChangeTotal").AsFloat();
}

// Always 0 for deposits. Otherwise it is R2 of the amount due minus the stored net, e.g. 50 due
// with 30 net paid gives R2(20).
double TTakePayment::RemainingDue() const {
    return isDeposit_ ? 0 : R2(amountDue_ - netTotal_);
}

// Null when nothing is selected or the index no longer fits methods_.
const TPayMethod* TTakePayment::Method() const {
    return selected_ >= 0 && selected_ < methods_.size() ? &methods_[selected_] : nullptr;
}

// Ignored when MethodsEnabled is false. An out-of-range index clears the selection instead of
// keeping the old one.
void TTakePayment::SelectMethod(int index) {
    if (!MethodsEnabled()) return;
    selected_ = index >= 0 && index < methods_.size() ? index : -1;
}

// Change exists only for cash and never for deposits; ChangeFor and AddPayment both rely on this.
bool TTakePayment::ChangeShown() const {
    const TPayMethod* m = Method();
    return m && m->MediaType == kMediaCash && !isDeposit_;
}

// The More button shows only when it is enabled, multi-payment is not forced, the rows are hidden
// and IsRefund is false. ShowMore then keeps the rows shown.
bool TTakePayment::MoreShown() const {
    return settings_.ShowMoreButton && !settings_.AlwaysMultiPayments && !rowsShown_ && !IsRefund();
}

void TTakePayment::ShowMore() {
    if (!IsRefund()) rowsShown_ = true;
}

// Refunds show 0. The field is blank for deposits, and when ClearAmountPaid is set it is blank
// either for every method or, with ClearAmountPaidCash, only for cash. Otherwise it shows
// RemainingDue with exactly Decimals places; Decimals 2 gives the pattern 0.00.
QString TTakePayment::PaidFieldText() const {
    if (IsRefund()) return "0";
    const TPayMethod* m = Method();
    const bool cash = m && m->MediaType == kMediaCash;
    if ((settings_.ClearAmountPaid && (!settings_.ClearAmountPaidCash || cash)) || isDeposit_)
        return {};
    return FormatNumber(
        RemainingDue(),
        settings_.Decimals > 0 ? "0." + QString(settings_.Decimals, u'0') : QStringLiteral("0"),
        settings_.DecimalSeparator);
}

// For cash this is the positive part of paid minus RemainingDue, through R2; for anything else it
// is 0. Paying 50 against 42.5 due gives R2(7.5), and paying 40 gives 0.
double TTakePayment::ChangeFor(double paid) const {
    if (!ChangeShown()) return 0;
    const double change = R2(paid - RemainingDue());
    return change > 0 ? change : 0;
}

// With client accounts in use and a client set, a deposit always moves the account, and an order
// moves it only for the account media type.
bool TTakePayment::ChargesAccount(int mediaType) const {
    if (!settings_.UseClientAccounts || clientId_ == 0) return false;
    return isDeposit_ || mediaType == kMediaAccount;
}

// Shows the message for a refusal and returns the same result, so callers can write return
// Refuse(r). Results without a case, such as ZeroAmount, Cancelled or the card results, show
// nothing.
TTakePayment::TAddResult TTakePayment::Refuse(TAddResult result) {
    switch (result) {
        case TAddResult::NoMethod:
            prompts_.ShowMessage(LookupMessage(523, "Select payment method."));
            break;
        case TAddResult::DueIsZero:
            prompts_.ShowError(LookupMessage(
                798, "Cannot add a payment because remaining amount due is already zero."));
            break;
        case TAddResult::AboveDue:
            prompts_.ShowError(LookupMessage(
                524, "Amount paid cannot be greater than amount due for this payment method."));
            break;
        case TAddResult::AboveBalance:
            prompts_.ShowError(LookupMessage(916, "Amount paid exceeds current balance."));
            break;
        case TAddResult::NotEnoughPoints:
            prompts_.ShowError(LookupMessage(
                917, "Amount paid is greater than total loyalty points for this client."));
            break;
        case TAddResult::Overdraws:
            prompts_.ShowError(
                LookupMessage(794, "This payment overdraws client's account limit."));
            break;
        case TAddResult::NegativeCard:
            prompts_.ShowError(QStringLiteral(
                "A card payment cannot be negative: refund the card through the card processor."));
            break;
        case TAddResult::OrderClosed:
            prompts_.ShowMessage(
                LookupMessage(639, "This order has already been closed on another workstation."));
            break;
        default:
            break;
    }
    return result;
}

// With TillStartServer, the row goes to the order's worker, or to the session's worker when the
// order row is missing. Deposits always use the session's worker.
int TTakePayment::RowWorkerId() {
    if (isDeposit_ || !settings_.TillStartServer) return session_.workerId;
    TQuery q(co_, "select workerid from SOrder where orderid=:orderid");
    q.Param("orderid", orderId_).Open();
    return q.IsEmpty() ? session_.workerId : q.FieldByName("workerid").AsInteger();
}

// Any non-zero status counts as closed, and a missing order counts as open. With lock, the order
// row stays locked for the enclosing transaction, which makes a second workstation wait.
bool TTakePayment::OrderClosed(bool lock) {
    if (isDeposit_) return false;
    TQuery q(co_, QStringLiteral("select status from SOrder where orderid=:orderid") +
                      (lock ? QStringLiteral(" with lock") : QString()));
    q.Param("orderid", orderId_).Open();
    return !q.IsEmpty() && q.FieldByName("status").AsInteger() != 0;
}

// Reads the stored sum rather than netTotal_, so a check made inside the locked transaction sees
// payments other workstations have committed.
double TTakePayment::StoredNetTotal() {
    TQuery t(co_,
             "select sum(net) as NetTotal from OrderPmnt where orderid=:orderid and "
             "paidforid=:paidforid");
    t.Param("orderid", orderId_)
        .Param("paidforid", isDeposit_ ? kPaidForDeposit : kPaidForOrder)
        .Open();
    return t.FieldByName("NetTotal").AsFloat();
}

// Only non-cash payments are capped at the remaining due, because cash may exceed it and give
// change. A zero remainder refuses any payment unless IsRefund holds, and deposits pass unchecked.
TTakePayment::TAddResult TTakePayment::CheckAgainstDue(double paid, int mediaType,
                                                       double remaining) const {
    if (isDeposit_) return TAddResult::Added;
    if (remaining == 0 && !IsRefund()) return TAddResult::DueIsZero;
    if (mediaType != kMediaCash && paid > remaining) return TAddResult::AboveDue;
    return TAddResult::Added;
}

// Any media type outside the range kMediaCash to kMediaLoyaltyPoints counts as a card.
bool TTakePayment::IsCardMedia(int mediaType) const {
    return mediaType < kMediaCash || mediaType > kMediaLoyaltyPoints;
}

int TTakePayment::InsertRow(int payOptionId, int workerId, double paid, double change, double net,
                            const QString& mediaNumber, int giftCardId, const TCardColumns& card) {
    // A gift-card row keeps the key of the card it was taken from in transid: codes repeat, and
    // deleting the row must credit exactly that card.
    TQuery q(co_,
             "insert into OrderPmnt (orderid, paid, change, net, payoptionid, workerid, edate, "
             "workstationid, status, paidforid, medianumber, transid, authcode, mediainfo) values "
             "(:orderid, :paid, :change, :net, :payoptionid, :workerid, :edate, :workstationid, "
             "0, :paidforid, :medianumber, :transid, :authcode, :mediainfo) returning "
             "orderpmntid");
    // A gift card's key takes the transid column ahead of any card transaction id. Empty texts are
    // written as null through text.
    const QString transId = giftCardId != 0 ? QString::number(giftCardId) : card.TransId;
    const auto text = [](const QString& t) { return t.isEmpty() ? QVariant() : QVariant(t); };
    q.Param("orderid", orderId_)
        .Param("paid", paid)
        .Param("change", change)
        .Param("net", net)
        .Param("payoptionid", payOptionId)
        .Param("workerid", workerId)
        .Param("edate", clock_.Now())
        .Param("workstationid", session_.workstationId)
        .Param("paidforid", isDeposit_ ? kPaidForDeposit : kPaidForOrder)
        .Param("medianumber", mediaNumber.isEmpty() ? QVariant() : QVariant(mediaNumber))
        .Param("transid", text(transId))
        .Param("authcode", text(card.AuthCode))
        .Param("mediainfo", text(card.MediaInfo));
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

// Returns Added only after the row is committed and rows_ reloaded. The steps run in this order:
// method and amount checks, journal replay, a closed-order check, a first due check on fresh rows,
// the card charge, the gift card dialog, and last the locked write.
TTakePayment::TAddResult TTakePayment::AddPayment(double paid) {
    const TPayMethod* m = Method();
    if (!m) return Refuse(TAddResult::NoMethod);
    // From here on, paid is its R2 value, and that value is what is checked, charged and stored.
    paid = R2(paid);
    if (paid == 0) return TAddResult::ZeroAmount;
    // A card media type goes through the gateway only when a card interface exists and reports
    // Processing; otherwise it is stored like any other method.
    const bool viaGateway = IsCardMedia(m->MediaType) && cards_ && cards_->Processing();
    if (viaGateway && paid < 0) return Refuse(TAddResult::NegativeCard);
    // An approval the database did not take yet comes before any new payment.
    if (viaGateway) RecordPendingCharges();
    // Another workstation may have taken the payment and closed the order meanwhile.
    if (OrderClosed(false)) return Refuse(TAddResult::OrderClosed);
    // A first look at fresh figures spares the cashier the gift card questions when the order
    // is paid already; the check that counts is made again under the order's lock below.
    Refresh();
    if (const TAddResult r = CheckAgainstDue(paid, m->MediaType, RemainingDue());
        r != TAddResult::Added)
        return Refuse(r);

    QString cardNumber;
    TCardColumns cardColumns;
    std::optional<TCardCharge> charge;
    bool kept = false;  // the approval is in the journal
    // Read before any card charge, so the journal entry and the row name the same worker.
    const int workerId = RowWorkerId();
    if (viaGateway) {
        if (const TAddResult r =
                TakeCard(paid, m->PayOptionId, workerId, &cardNumber, &cardColumns, &charge, &kept);
            r != TAddResult::Added)
            return r;
    }

    std::optional<IGiftCardPayments::TCard> card;
    if (m->MediaType == kMediaGiftCard) {
        if (!giftCards_) return TAddResult::Cancelled;
        // A dismissed dialog or a blank code cancels without a message.
        const auto code = prompts_.AskText("Choose Gift Card", "Code");
        if (!code || code->trimmed().isEmpty()) return TAddResult::Cancelled;
        card = giftCards_->Find(code->trimmed());
        if (!card) {
            prompts_.ShowError("Gift card not found.");
            return TAddResult::Cancelled;
        }
        const QString info = QStringLiteral("Sold %1, amount %2, balance %3\nAmount")
                                 .arg(card->SoldDate.date().toString(Qt::ISODate))
                                 .arg(card->Amount, 0, 'f', settings_.Decimals)
                                 .arg(card->Balance, 0, 'f', settings_.Decimals);
        // The offered amount is the smaller of the payment and the card's balance, and the answer
        // must stay within both. For 30 paid and a 20 balance, 20 is offered and 25 is refused
        // with AboveBalance.
        const auto amount =
            prompts_.AskNumber("Choose Gift Card", info, std::min(paid, card->Balance));
        if (!amount || R2(*amount) <= 0) return TAddResult::Cancelled;
        const double a = R2(*amount);
        if (a > paid) return Refuse(TAddResult::AboveDue);
        if (a > R2(card->Balance)) return Refuse(TAddResult::AboveBalance);
        // The gift card amount replaces paid, so the spend, the row and the locked due check all
        // use it.
        paid = a;
    }

    const bool charges = ChargesAccount(m->MediaType);
    const bool cashChange = ChangeShown();
    double change = 0, net = 0;
    TAddResult outcome = TAddResult::Added;
    // Everything the payment changes is written together or not at all: the card's debit, the
    // points, the row and the account move. The order's row lock makes a second workstation
    // paying the same order wait here, and the payments are counted again once it is ours, so
    // an order is never paid twice.
    const auto write = [&] {
        // outcome is reset at the start of the lambda, so nothing from an earlier call of it
        // lingers.
        outcome = TAddResult::Added;
        if (OrderClosed(true)) {
            outcome = TAddResult::OrderClosed;
            return;
        }
        // The remainder comes from the stored net total under the lock, not from rows_, so a
        // payment committed meanwhile on another workstation counts.
        const double remaining = isDeposit_ ? 0 : R2(amountDue_ - StoredNetTotal());
        outcome = CheckAgainstDue(paid, m->MediaType, remaining);
        // A card the gateway charged (or whose data is kept) is recorded whatever happened on
        // another workstation meanwhile: a charge must never go unrecorded.
        if (viaGateway) outcome = TAddResult::Added;
        if (outcome != TAddResult::Added) return;
        // Change is measured against this locked remainder: 60 cash against 45 remaining gives
        // change R2(15) and net R2(45).
        change = cashChange ? std::max(0.0, R2(paid - remaining)) : 0;
        net = R2(paid - change);
        // The sign of the account move flips for deposits: a deposit of net 100 records -100, and
        // a sale on account records +100.
        const double delta = isDeposit_ ? -net : net;
        if (charges) {
            // Under the client's row lock, as spending points: two workstations charging the
            // same client one after the other each see the other's charge.
            const auto account = accounts_.ReadAccount(clientId_, true);
            if (account && account->WouldOverdraw(delta)) {
                outcome = TAddResult::Overdraws;
                return;
            }
        }
        // Points are spent for the full paid amount, and a false result stops the write with
        // NotEnoughPoints.
        if (m->MediaType == kMediaLoyaltyPoints &&
            !accounts_.SpendLoyaltyPoints(clientId_, orderId_, paid)) {
            outcome = TAddResult::NotEnoughPoints;
            return;
        }
        if (card && !giftCards_->Spend(card->Id, paid)) {
            outcome = TAddResult::AboveBalance;  // spent on another workstation meanwhile
            return;
        }
        // A gift card stores its code as the media number and its key as transid. Other payments
        // store the masked card number and the columns TakeCard filled.
        InsertRow(m->PayOptionId, workerId, paid, change, net, card ? card->Code : cardNumber,
                  card ? card->Id : 0, cardColumns);
        if (charges) {
            accounts_.RecordAccountMove(clientId_, isDeposit_ ? kMoveDeposit : kMoveSalesOrder,
                                        orderId_, 0, delta);
        }
    };
    // Without a card charge, a database error reaches the caller. With one, the error is caught so
    // the charge can be voided or reported, and the journal marks it recorded only after the
    // commit.
    if (!charge) {
        InTransaction(co_, write);
    } else {
        try {
            InTransaction(co_, write);
        } catch (const EDatabaseError& e) {
            return ChargeNotRecorded(*charge, kept, e.Message());
        }
        cards_->Journal().Recorded(charge->Reference);
    }
    // Rows and totals are reloaded even after a refused write, so the window shows what the
    // database holds.
    Refresh();
    if (outcome != TAddResult::Added) return Refuse(outcome);
    if (paymentAdded_) {
        // The callback receives this payment's paid, change and net together with the reloaded
        // totals.
        paymentAdded_({paid, change, net, paidTotal_, changeTotal_, netTotal_});
    }
    return TAddResult::Added;
}

// Only rows in the current rows_ can be deleted, and not rows with an authorization code or card
// rows with a transaction id, since those were charged. Returns true only when this call removed
// the row.
bool TTakePayment::DeletePayment(int orderPmntId) {
    const TPaymentRow* row = nullptr;
    for (const TPaymentRow& r : rows_) {
        if (r.OrderPmntId == orderPmntId) row = &r;
    }
    if (!row || !row->AuthCode.isEmpty() ||
        (IsCardMedia(row->MediaType) && !row->TransId.isEmpty()))
        return false;
    const TPaymentRow r = *row;
    enum class TDeleted { Done, Closed, Gone } deleted = TDeleted::Done;
    // Under the order's lock: a close on another workstation either waits for this delete or
    // has happened, and then the closed order keeps its payments.
    InTransaction(co_, [&] {
        deleted = TDeleted::Done;
        if (OrderClosed(true)) {
            deleted = TDeleted::Closed;
            return;
        }
        // Deleted first: when another workstation deleted it already, nothing is given back
        // twice.
        TQuery d(co_, "delete from OrderPmnt where orderpmntid=:orderpmntid");
        // A count of zero from ExecSQL means the row no longer exists.
        if (d.Param("orderpmntid", r.OrderPmntId).ExecSQL() == 0) {
            deleted = TDeleted::Gone;
            return;
        }
        // Tips rows get no account move.
        if (r.PaidForId != kPaidForTips && ChargesAccount(r.MediaType)) {
            // A move of the opposite amount keeps the client's moves adding up to his balance.
            const double delta = isDeposit_ ? r.Net : -r.Net;
            accounts_.RecordAccountMove(clientId_, isDeposit_ ? kMoveDeposit : kMoveSalesOrder,
                                        orderId_, 0, delta);
        }
        GiveBack(accounts_, giftCards_, clientId_, orderId_, r.MediaType, r.Net, r.GiftCardId);
    });
    Refresh();
    // Only a closed order is reported to the user; a row already gone simply drops out of the
    // reloaded list.
    if (deleted == TDeleted::Closed) Refuse(TAddResult::OrderClosed);
    return deleted == TDeleted::Done;
}

// With the single-payment layout (rows hidden and none taken), the typed amount is added first,
// and a zero amount is not an error. Held card rows must then be processed. An order closes only
// when RemainingDue is exactly 0, while deposits close regardless.
bool TTakePayment::Confirm(const QString& paidText) {
    if (Method() && !rowsShown_ && rows_.isEmpty()) {
        const TAddResult r = AddPayment(ParsePaidText(paidText, settings_.DecimalSeparator));
        // A refusal has been shown already.
        if (r != TAddResult::Added && r != TAddResult::ZeroAmount) return false;
    }
    if (HeldCards() > 0 && !ProcessHeldCards()) {
        prompts_.ShowError(
            QStringLiteral("Cannot close order: there is unprocessed credit card payment."));
        return false;
    }
    if (isDeposit_ || RemainingDue() == 0) return true;
    prompts_.ShowError(
        LookupMessage(525, "Cannot close order: amount paid does not match to amount due."));
    return false;
}

// Captures and processes a card. An approval is journaled before returning. When the processor
// cannot be reached, a sealed row is prepared for later processing, but only if offline acceptance
// allows it.
TTakePayment::TAddResult TTakePayment::TakeCard(double paid, int payOptionId, int workerId,
                                                QString* mediaNumber, TCardColumns* columns,
                                                std::optional<TCardCharge>* charge, bool* kept) {
    TCardTransData card;
    card.Amount = paid;
    card.RefNo = orderId_;
    // The same payment tried again (after an outcome nobody knows) carries the same reference,
    // so the processor refuses to charge it twice; the next payment gets the next one.
    int cardRows = 0;
    // The suffix counts the card rows already loaded: order 57 with one card row gives reference
    // O57-2, and a deposit gives D57-2.
    for (const TPaymentRow& r : rows_)
        if (IsCardMedia(r.MediaType)) ++cardRows;
    card.Reference = QStringLiteral("%1%2-%3")
                         .arg(isDeposit_ ? QStringLiteral("D") : QStringLiteral("O"))
                         .arg(orderId_)
                         .arg(cardRows + 1);
    // The destructor wipes the card on every return, including the early ones.
    struct TWipe {
        TCardTransData& c;
        ~TWipe() { c.WipeCard(); }
    } wipe{card};
    // A failed capture returns Cancelled with no message.
    if (!cards_->Capture(card)) return TAddResult::Cancelled;
    const TCardResult result = cards_->Process(card);
    switch (result.outcome) {
        case TCardResult::TOutcome::Approved: {
            QString account = card.AccountNumber, expiration;
            if (account.isEmpty() && card.HasTrack())
                CardFromTrack1(card.Track1, &account, &expiration);
            *mediaNumber = MaskCardNumber(account);
            WipeText(account);
            columns->AuthCode = card.AuthCode.left(10);
            columns->TransId = card.TransId.left(50);
            if (columns->AuthCode.isEmpty() && columns->TransId.isEmpty())
                columns->TransId = card.Reference;  // processed: the row must not be deletable
            // On the disk before the database is asked anything: whatever fails next, the
            // charge is recorded (or voided), never lost.
            TCardCharge c;
            // The journal entry carries everything RecordCharge needs to write the row later
            // without this window. kept tells ChargeNotRecorded whether the journal took it.
            c.Reference = card.Reference;
            c.OrderId = orderId_;
            c.IsDeposit = isDeposit_;
            c.PayOptionId = payOptionId;
            c.WorkerId = workerId;
            c.WorkstationId = session_.workstationId;
            c.Paid = paid;
            c.AuthCode = columns->AuthCode;
            c.TransId = columns->TransId;
            c.MediaNumber = *mediaNumber;
            c.When = clock_.Now();
            *kept = cards_->Journal().Approved(c);
            *charge = c;
            return TAddResult::Added;
        }
        case TCardResult::TOutcome::NotReached: {
            // Taken offline only once its data is sealed (the processing lines said so).
            if (!cards_->AcceptOffline() || result.sealed.isEmpty())
                return TAddResult::CardNotTaken;
            // Only the masked number reaches the row, and the readable number and expiration are
            // wiped. The sealed data goes to mediainfo, which makes the row Held.
            QString account = card.AccountNumber, expiration;
            if (card.HasTrack()) CardFromTrack1(card.Track1, &account, &expiration);
            *mediaNumber = MaskCardNumber(account);
            WipeText(account);
            WipeText(expiration);
            columns->MediaInfo = result.sealed;
            return TAddResult::Added;
        }
        case TCardResult::TOutcome::Unknown:
            // Nothing is added. A retry gets the same reference, because the count of card rows
            // has not changed.
            return TAddResult::CardUnknown;
        default:
            return TAddResult::CardNotTaken;
    }
}

// Tries to void the charge first. When that fails, the message depends on whether the journal
// keeps the charge for RecordPendingCharges or the cashier must record it by hand. Returns
// CardNotRecorded in every case.
TTakePayment::TAddResult TTakePayment::ChargeNotRecorded(const TCardCharge& charge, bool kept,
                                                         const QString& why) {
    TCardTransData card;
    card.Amount = charge.Paid;
    card.RefNo = charge.OrderId;
    card.Reference = charge.Reference;
    card.AuthCode = charge.AuthCode;
    card.TransId = charge.TransId;
    const TCardResult voided = cards_->Void(card);
    if (voided.outcome == TCardResult::TOutcome::Voided) {
        cards_->Journal().Voided(charge.Reference);
        prompts_.ShowError(
            QStringLiteral("The card payment could not be recorded (%1), so the charge was "
                           "voided: nothing was charged.")
                .arg(why));
    } else if (kept) {
        prompts_.ShowError(
            QStringLiteral("The card was charged (transaction %1), but the payment could not be "
                           "recorded (%2). This workstation keeps the charge and records it with "
                           "the next payment it takes: do not take the card again.")
                .arg(charge.TransId, why));
    } else {
        prompts_.ShowError(
            QStringLiteral("The card was charged (transaction %1, authorization %2), but the "
                           "payment could not be recorded (%3) nor kept on this workstation. "
                           "Write these down and record the payment by hand: do not take the "
                           "card again.")
                .arg(charge.TransId, charge.AuthCode, why));
    }
    return TAddResult::CardNotRecorded;
}

// Runs inside a transaction and writes a journaled charge at most once. It does nothing when a row
// with this transid exists, fills in the held row when OrderPmntId names one still held, and
// otherwise inserts a row with zero change and net equal to paid.
void TTakePayment::RecordCharge(const TCardCharge& c) {
    // Committed before, with the journal not told: nothing to do.
    TQuery has(co_,
               "select count(*) from OrderPmnt where orderid=:orderid and transid=:transid and "
               "paidforid=:paidforid");
    has.Param("orderid", c.OrderId)
        .Param("transid", c.TransId)
        .Param("paidforid", c.IsDeposit ? kPaidForDeposit : kPaidForOrder)
        .Open();
    if (has.Field(0).AsInteger() > 0) return;
    const auto text = [](const QString& t) { return t.isEmpty() ? QVariant() : QVariant(t); };
    if (c.OrderPmntId != 0) {
        TQuery u(co_,
                 "update OrderPmnt set authcode=:authcode, transid=:transid, mediainfo=null "
                 "where orderpmntid=:orderpmntid and mediainfo is not null");
        u.Param("authcode", text(c.AuthCode))
            .Param("transid", c.TransId)
            .Param("orderpmntid", c.OrderPmntId);
        // Exactly one updated row means the held row belonged to this charge.
        if (u.ExecSQL() == 1) return;
        // The held row is gone or was processed elsewhere: this charge gets a row of its own,
        // so that it shows.
    }
    TQuery q(co_,
             "insert into OrderPmnt (orderid, paid, change, net, payoptionid, workerid, edate, "
             "workstationid, status, paidforid, medianumber, transid, authcode) values "
             "(:orderid, :paid, 0, :paid, :payoptionid, :workerid, :edate, :workstationid, 0, "
             ":paidforid, :medianumber, :transid, :authcode)");
    q.Param("orderid", c.OrderId)
        .Param("paid", c.Paid)
        .Param("payoptionid", c.PayOptionId)
        .Param("workerid", c.WorkerId)
        .Param("edate", c.When.isValid() ? c.When : clock_.Now())
        .Param("workstationid", c.WorkstationId)
        .Param("paidforid", c.IsDeposit ? kPaidForDeposit : kPaidForOrder)
        .Param("medianumber", text(c.MediaNumber))
        .Param("transid", c.TransId)
        .Param("authcode", text(c.AuthCode));
    q.ExecSQL();
}

// Each entry is marked recorded only after its own transaction commits. The first database error
// leaves it and every later entry pending.
void TTakePayment::RecordPendingCharges() {
    if (!cards_) return;
    for (const TCardCharge& c : cards_->Journal().Pending()) {
        try {
            InTransaction(co_, [&] { RecordCharge(c); });
        } catch (const EDatabaseError&) {
            return;  // the database still refuses: the next payment tries again
        }
        cards_->Journal().Recorded(c.Reference);
    }
}

int TTakePayment::HeldCards() const {
    int held = 0;
    for (const TPaymentRow& r : rows_)
        if (r.Held) ++held;
    return held;
}

// Works through held rows one at a time and asks before each one; a No returns false. Each row is
// rechecked under lock, opened from its sealed data and charged with a reference fixed by its key.
// It is updated under lock only while still held. Returns true once no held rows remain.
bool TTakePayment::ProcessHeldCards() {
    // Without a card interface nothing can be processed, so this succeeds only when no row is
    // held.
    if (!cards_) return HeldCards() == 0;
    // A charge of an earlier try that the database did not take is recorded, not made again.
    RecordPendingCharges();
    Refresh();
    while (HeldCards() > 0) {
        if (prompts_.ShowMessageDialog(
                QStringLiteral("There is unprocessed credit card payment for this order.\nDo you "
                               "want to process it right now?"),
                TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo) != TModalResult::Yes)
            return false;
        TPaymentRow held;
        for (const TPaymentRow& r : rows_)
            if (r.Held && held.OrderPmntId == 0) held = r;
        // Still held? Another workstation may have processed it meanwhile.
        QString sealed;
        InTransaction(co_, [&] {
            TQuery q(co_,
                     "select mediainfo from OrderPmnt where orderpmntid=:orderpmntid and "
                     "mediainfo is not null with lock");
            q.Param("orderpmntid", held.OrderPmntId).Open();
            sealed = q.IsEmpty() ? QString() : q.FieldByName("mediainfo").AsString();
        });
        // Empty means another workstation already cleared the row: reload and look again.
        if (sealed.isEmpty()) {
            Refresh();
            continue;
        }
        TCardTransData card;
        struct TWipe {
            TCardTransData& c;
            ~TWipe() { c.WipeCard(); }
        } wipe{card};
        const bool opened = cards_->Open(sealed, card);
        // The sealed text is wiped as soon as it has been opened.
        WipeText(sealed);
        if (!opened) return false;
        card.Amount = held.Net;
        card.RefNo = orderId_;
        // One reference per kept payment, the same on every try.
        card.Reference = QStringLiteral("P%1").arg(held.OrderPmntId);
        const TCardResult result = cards_->Process(card);
        // A charge that is not approved returns to the question for the same row.
        if (!result.Approved()) continue;
        TCardCharge c;
        c.Reference = card.Reference;
        c.OrderId = orderId_;
        c.IsDeposit = isDeposit_;
        c.OrderPmntId = held.OrderPmntId;
        c.PayOptionId = held.PayOptionId;
        c.WorkerId = RowWorkerId();
        c.WorkstationId = session_.workstationId;
        c.Paid = held.Net;
        c.AuthCode = card.AuthCode.left(10);
        // The reference stands in for a missing transaction id, so the row and RecordCharge's
        // transid check always have a value.
        c.TransId = card.TransId.isEmpty() ? card.Reference : card.TransId.left(50);
        c.MediaNumber = held.MediaNumber;
        c.When = clock_.Now();
        const bool kept = cards_->Journal().Approved(c);
        bool elsewhere = false;
        try {
            // Written only while the row is still held, under its lock.
            InTransaction(co_, [&] {
                TQuery q(co_,
                         "select orderpmntid from OrderPmnt where orderpmntid=:orderpmntid and "
                         "mediainfo is not null with lock");
                q.Param("orderpmntid", c.OrderPmntId).Open();
                elsewhere = q.IsEmpty();
                if (elsewhere) return;
                TQuery u(co_,
                         "update OrderPmnt set authcode=:authcode, transid=:transid, "
                         "mediainfo=null where orderpmntid=:orderpmntid");
                u.Param("authcode", c.AuthCode.isEmpty() ? QVariant() : QVariant(c.AuthCode))
                    .Param("transid", c.TransId)
                    .Param("orderpmntid", c.OrderPmntId);
                u.ExecSQL();
            });
        } catch (const EDatabaseError& e) {
            ChargeNotRecorded(c, kept, e.Message());
            Refresh();
            return false;
        }
        // elsewhere means the row stopped being held between the first check and this charge.
        if (elsewhere) {
            // Processed on another workstation while this one charged: this charge is a second
            // one. Voided; if it cannot be, the journal gives it a row of its own.
            ChargeNotRecorded(c, kept,
                              QStringLiteral("the payment was processed on another workstation"));
            // Replays the journal at once, so a charge that could not be voided gets a row of its
            // own.
            RecordPendingCharges();
        } else {
            cards_->Journal().Recorded(c.Reference);
        }
        Refresh();
    }
    return true;
}
