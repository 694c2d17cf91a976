#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class IClock;
class TFbConnection;
class TTableEditor;

// A prepaid card. Unsold while sdate is null (soitemid set: chosen for an order not closed yet),
// sold and usable while edate is null, used up once edate is set (its balance reached 0).
struct TGiftCard {
    int giftCardId = 0;
    QString code;
    QString barcode;
    double amount = 0;   // face value
    double balance = 0;  // what is left to spend
    QDateTime cdate, sdate, edate;
    QString note;
    int soItemId = 0;  // MenuItem.menuitemid of the line that sells it; 0 while not chosen

    bool Sold() const { return sdate.isValid(); }
    bool UsedUp() const { return edate.isValid(); }
};

// The card with that key, whatever its state.
std::optional<TGiftCard> GiftCardById(TFbConnection& connection, int giftCardId);

// A card that can pay: exactly that code, sold and not used up. nullopt otherwise.
std::optional<TGiftCard> FindGiftCardByCode(TFbConnection& connection, const QString& code);

// Takes amount off the card's balance in one statement that only succeeds while the balance
// covers it, so two workstations paying with the same card can never spend more than it holds.
// The card gets its edate (now) when the balance reaches exactly 0. False when the balance is
// short, the card is unknown, or it is used up already; nothing is changed then.
bool SpendGiftCard(TFbConnection& connection, int giftCardId, double amount,
                   const QDateTime& now = QDateTime::currentDateTime());

// Paying with a card in the payment window. An amount above the amount to pay is refused first,
// then one above the balance (also when another workstation spent the card meanwhile); nothing is
// changed then. Paid: the balance is lowered (used up at 0) and amount becomes the payment.
enum class TGiftCardPayment { Paid, AboveAmountDue, AboveBalance };
TGiftCardPayment PayWithGiftCard(TFbConnection& connection, const TGiftCard& card, double amount,
                                 double amountToPay,
                                 const QDateTime& now = QDateTime::currentDateTime());
// The error to show for a refusal (messages 524 and 916); empty for Paid.
QString GiftCardPaymentMessage(TGiftCardPayment outcome);

// Puts amount back on the card's balance; a used-up card becomes usable again.
void RefundGiftCard(TFbConnection& connection, int giftCardId, double amount);

// The order line that sold a card, or was to sell it, is removed: the card is unsold again (no
// sale date, no line).
void ReleaseGiftCard(TFbConnection& connection, int menuItemId);

// "Choose for Order": links an unsold card to the order line, whose price becomes the card's
// face value. The card is not sold yet: it gets its sale date, and can pay, only when that
// order is closed paid; deleting the order or removing the line lets it go again. False when
// the card is sold or chosen for another order already (perhaps on another workstation), or
// unknown.
bool ChooseGiftCardForOrder(TFbConnection& connection, int giftCardId, int menuItemId);

// The rules for storing a card row (lower-case column names): while the card is unsold its
// balance is its amount; a sold card keeps the amount it was sold with (stored: the card as
// the database holds it, nullopt for a new card) and, unless another balance was typed, the
// balance the database holds now (a payment taken meanwhile on another workstation stays
// taken); an empty balance becomes the amount. row may hold kShownBalance, the balance the
// window showed when the edit began.
inline constexpr const char* kShownBalance = "shownbalance";
void PrepareGiftCardRow(QVariantMap& row, const std::optional<TGiftCard>& stored);

// The rows of the gift cards window: every card, or with a search text only the card whose code
// is exactly that text, ignoring case. Newest-created last.
std::unique_ptr<TTableEditor> MakeGiftCardsEditor(TFbConnection& connection, const IClock& clock);
void SetGiftCardsSearch(TTableEditor& editor, const QString& text);
// Edits the current card, remembering the balance shown (see PrepareGiftCardRow).
void EditGiftCard(TTableEditor& editor);
// For a window whose Edit button already put the row into editing.
void RememberShownBalance(TTableEditor& editor);
