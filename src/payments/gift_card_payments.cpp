/*
 * Hands IGiftCardPayments calls to the GiftCard table functions, using the payment's connection
 * and the injected clock's time.
 */
#include "payments/gift_card_payments.h"

#include "core/clock.h"
#include "data/fb_database.h"
#include "payments/gift_cards.h"

std::optional<IGiftCardPayments::TCard> TStoredGiftCards::Find(const QString& code) {
    const auto card = FindGiftCardByCode(connection_, code);
    if (!card) return std::nullopt;
    return TCard{card->giftCardId, card->code, card->sdate, card->amount, card->balance};
}

bool TStoredGiftCards::Spend(int cardId, double amount) {
    // A zero id fails before any statement runs; otherwise the guarded update decides, and a short
    // balance gives false.
    return cardId != 0 && SpendGiftCard(connection_, cardId, amount, clock_.Now());
}

void TStoredGiftCards::Refund(int cardId, double amount) {
    if (cardId != 0) RefundGiftCard(connection_, cardId, amount);
}
