#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "clients/client_accounts.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "core/worker_session.h"
#include "data/fb_database.h"
#include "orders/order_totals.h"
#include "payments/card_payments.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"

// Taking payment for an order or for a deposit into a client account: the payment methods on
// offer, the payment rows (OrderPmnt) with their totals, and the rules that refuse a payment.
//
// TTakePayment is the headless workflow behind TfrmTakePayment. Rows are written as soon as
// they are added; the workflow does not close the order, it only tells its caller whether the
// amount due is covered (Confirm).

// Media types of payment methods (PayOption.mediatype); any other value is a card.
inline constexpr int kMediaCash = 1;
inline constexpr int kMediaCheck = 2;
inline constexpr int kMediaAccount = 3;
inline constexpr int kMediaGiftCard = 4;
inline constexpr int kMediaLoyaltyPoints = 5;

// OrderPmnt.paidforid.
inline constexpr int kPaidForOrder = 0;
inline constexpr int kPaidForTips = 1;

// Gift card balances as the payment window needs them. A card is found once by the code the
// cashier types (codes are not unique) and from then on named by its key. Spend and Refund run
// inside the payment's own transaction, on the payment's connection, so a debit stands or falls
// with its payment row. Spend must lower the balance in one statement that fails when the
// balance no longer covers the amount, so that two workstations paying with the same card
// cannot both spend it.
class IGiftCardPayments {
public:
    struct TCard {
        int Id = 0;
        QString Code;
        QDateTime SoldDate;
        double Amount = 0;
        double Balance = 0;
    };
    virtual ~IGiftCardPayments() = default;
    // A sold card that is not used up; nullopt otherwise.
    virtual std::optional<TCard> Find(const QString& code) = 0;
    // Lowers the balance by amount (setting the end date when it reaches 0). False, and nothing
    // changed, when the balance does not cover the amount.
    virtual bool Spend(int cardId, double amount) = 0;
    // Gives amount back to the card (a deleted payment).
    virtual void Refund(int cardId, double amount) = 0;
};

// The preferences the payment window reads.
struct TPaymentSettings {
    bool AutoChooseDefPmntMethod = true;
    bool AlwaysMultiPayments = false;
    bool ShowMoreButton = true;
    bool ClearAmountPaid = false;
    bool ClearAmountPaidCash = false;
    bool UseClientAccounts = true;
    bool UseLoyaltyPointsProgram = false;
    bool UseGiftCards = true;
    bool TillStartServer = false;
    bool ManualTips = false;  // CalcTips with TipsCalcMethod manual: tips rows are shown
    bool ShowOpenCashDrawer = true;
    bool OnlyAdminsOpenCashDrawer = false;
    bool WorkerIsAdmin = false;  // of the logged-in worker, set by who opens the window
    int Decimals = 2;            // of amounts
    QChar DecimalSeparator = u'.';

    TPaymentSettings() = default;
    TPaymentSettings(const TPrefs& prefs, const TTaxSettings& taxes,
                     const TCurrencySettings& currency);
};

// Who takes the payment, where: the program's one session.
using TPaymentSession = TWorkerSession;

struct TPayMethod {
    int PayOptionId = 0;
    QString Name;
    int MediaType = 0;
};

struct TPaymentRow {
    int OrderPmntId = 0;
    int PayOptionId = 0;
    QString MethodName;
    int MediaType = 0;
    int PaidForId = 0;
    double Paid = 0;
    double Change = 0;
    double Net = 0;
    QString AuthCode;
    QString TransId;
    QString MediaNumber;  // a card's masked number, a gift card's code
    bool Held = false;    // a card payment accepted offline, its card kept for processing
    int GiftCardId = 0;   // the card a gift-card payment was taken from, 0 when not known
};

// The figures published for the customer display: the last payment added and the totals.
struct TPaymentDisplay {
    double Paid = 0, Change = 0, Net = 0;
    double TotalPaid = 0, TotalChange = 0, TotalNet = 0;
};

// The amount due of an order: its total.
double OrderAmountDue(TFbConnection& connection, int orderId, int workerId,
                      const TTotalsSettings& settings);

// The statement listing the payment methods offered (Open, step 1).
QString PayMethodsSQL(bool hasClient, bool isDeposit, const TPaymentSettings& settings);

// Deleting a whole order: gives back what each of its payments (and tips payments) took, as
// "Delete" on the row does: the spent loyalty points and the gift card balances. The charges
// to client accounts are left to the order's deletion, which undoes its account moves. Runs
// in the caller's transaction; the rows themselves are deleted with the order.
void ReverseOrderPayments(TFbConnection& connection, TClientAccounts& accounts,
                          IGiftCardPayments* giftCards, int orderId);

// The paid text typed by the person: digits, one decimal separator ("." or the configured one)
// and a leading minus sign; anything unparseable counts as 0.
double ParsePaidText(const QString& text, QChar decimalSeparator);

class TTakePayment {
public:
    TTakePayment(TFbConnection& connection, const IClock& clock, IPrompts& prompts,
                 const TPaymentSettings& settings, const TPaymentSession& session,
                 IGiftCardPayments* giftCards = nullptr, ICardPayments* cards = nullptr);

    // Opens the workflow for an order (amountDue its total) or a deposit (amountDue ignored).
    void Open(int orderId, int clientId, bool isDeposit, double amountDue);

    // State.
    const TPaymentSettings& Settings() const { return settings_; }
    IPrompts& Prompts() { return prompts_; }
    int OrderId() const { return orderId_; }
    int ClientId() const { return clientId_; }
    bool IsDeposit() const { return isDeposit_; }
    bool IsRefund() const { return amountDue_ < 0; }
    double AmountDue() const { return amountDue_; }
    double RemainingDue() const;
    double PaidTotal() const { return paidTotal_; }
    double ChangeTotal() const { return changeTotal_; }
    double NetTotal() const { return netTotal_; }
    const QList<TPayMethod>& Methods() const { return methods_; }
    const QList<TPaymentRow>& Rows() const { return rows_; }
    // The selected method's index in Methods(), -1 for none ("Choose...").
    int SelectedMethod() const { return selected_; }
    const TPayMethod* Method() const;
    void SelectMethod(int index);
    // The method list can be used (not for refunds).
    bool MethodsEnabled() const { return !IsRefund(); }
    // The change field is shown: cash outside deposits.
    bool ChangeShown() const;
    bool RowsShown() const { return rowsShown_; }
    bool MoreShown() const;
    // "More...": shows the list of rows.
    void ShowMore();
    bool DuePanelShown() const { return !isDeposit_; }
    // "Open Cash Drawer": ShowOpenCashDrawer, and only for administrators with
    // OnlyAdminsOpenCashDrawer.
    bool OpenDrawerShown() const {
        return settings_.ShowOpenCashDrawer &&
               (!settings_.OnlyAdminsOpenCashDrawer || settings_.WorkerIsAdmin);
    }
    // The text the paid field gets (after opening, choosing a method, adding a payment).
    QString PaidFieldText() const;
    // The change for a typed paid text.
    double ChangeFor(double paid) const;

    enum class TAddResult {
        Added,
        NoMethod,         // 523
        ZeroAmount,       // nothing added, nothing said
        DueIsZero,        // 798
        AboveDue,         // 524
        AboveBalance,     // 916
        NotEnoughPoints,  // 917
        Overdraws,        // 794
        OrderClosed,      // 639: closed (on another workstation) since the window opened
        Cancelled,        // the gift card window was cancelled, or no card was read
        CardNotTaken,     // the card gateway declined or failed; its lines were shown
        CardUnknown,      // sent to the card gateway and no answer: never recorded
        CardNotRecorded,  // approved, and the database did not take the row: the charge was
                          // voided, or waits in the journal to be recorded
        NegativeCard      // a card sale of an amount below 0: refused, nothing sent
    };
    // "Add": adds a payment of paid with the selected method; refusals are shown through the
    // prompts and store nothing.
    TAddResult AddPayment(double paid);

    // "Delete" on a row: false (nothing done) for a processed card payment, for a row that is
    // gone, and for an order closed meanwhile on another workstation (message 639).
    bool DeletePayment(int orderPmntId);

    // Offers each card payment accepted offline for processing while the worker says Yes; true
    // when none is left. The row is re-read under its lock before the charge and again when the
    // result is written, so a card processed meanwhile elsewhere is not charged (or, charged
    // twice, the second charge is voided); an approval the database did not take is recorded
    // from the journal before anything is charged again.
    bool ProcessHeldCards();
    // Records the approvals the card journal still holds (the database failed after the
    // charge, or the program ended first); those it cannot record yet stay for the next time.
    void RecordPendingCharges();
    // The number of card payments accepted offline and not processed yet.
    int HeldCards() const;

    // "OK": true when the window closes as confirmed. paidText is the paid field's text, used
    // for the single payment of a window without rows.
    bool Confirm(const QString& paidText);

    // Called after each added payment with the figures for the customer display.
    void SetPaymentAddedHandler(std::function<void(const TPaymentDisplay&)> handler) {
        paymentAdded_ = std::move(handler);
    }
    // Reloads rows and totals.
    void Refresh();

private:
    double R2(double x) const;
    bool ChargesAccount(int mediaType) const;
    void LoadMethods();
    int RowWorkerId();
    // The order has been closed since the window opened (a key without an order row is not).
    // With lock, the order's row stays locked until the transaction ends, so that a close on
    // another workstation waits for the payment being written.
    bool OrderClosed(bool lock);
    // The net amount of the order's (or deposit's) payments as stored now.
    double StoredNetTotal();
    // 798 and 524 against remaining due; Added when the payment may be taken.
    TAddResult CheckAgainstDue(double paid, int mediaType, double remaining) const;
    struct TCardColumns {
        QString AuthCode, TransId, MediaInfo;
    };
    int InsertRow(int payOptionId, int workerId, double paid, double change, double net,
                  const QString& mediaNumber, int giftCardId, const TCardColumns& card = {});
    // A card payment of paid through the gateway: Added with *card filled for the row, or why
    // not. An approval (*charge) is in the journal before this returns (*kept false when the
    // journal could not take it).
    TAddResult TakeCard(double paid, int payOptionId, int workerId, QString* mediaNumber,
                        TCardColumns* card, std::optional<TCardCharge>* charge, bool* kept);
    // Writes a journal's approval into its payment row, once (inside a transaction).
    void RecordCharge(const TCardCharge& charge);
    // An approved charge whose row the database refused (why): voided when the gateway can,
    // else left in the journal (kept) to be recorded later; the cashier is told which.
    TAddResult ChargeNotRecorded(const TCardCharge& charge, bool kept, const QString& why);
    bool IsCardMedia(int mediaType) const;
    TAddResult Refuse(TAddResult result);

    TFbConnection& co_;
    const IClock& clock_;
    IPrompts& prompts_;
    TPaymentSettings settings_;
    const TPaymentSession& session_;
    IGiftCardPayments* giftCards_;
    ICardPayments* cards_;
    TClientAccounts accounts_;

    int orderId_ = 0;
    int clientId_ = 0;
    bool isDeposit_ = false;
    double amountDue_ = 0;
    QList<TPayMethod> methods_;
    QList<TPaymentRow> rows_;
    int selected_ = -1;
    bool rowsShown_ = false;
    double paidTotal_ = 0, changeTotal_ = 0, netTotal_ = 0;
    std::function<void(const TPaymentDisplay&)> paymentAdded_;
};
