#include "payments/gift_card_payments.h"

#include "core/clock.h"
#include "data/fb_database.h"
#include "payments/gift_cards.h"

std::optional<IGiftCardPayments::TCard> TStoredGiftCards::Find(const QString& code) {
    const auto card = FindGiftCardByCode(connection_, code);
    if (!card) return std::nullopt;
    return TCard{card->code, card->sdate, card->amount, card->balance};
}

int TStoredGiftCards::KeyOf(const QString& code) {
    TQuery q(connection_, QStringLiteral("select giftcardid from GiftCard where code = :code"));
    q.SetParam(QStringLiteral("code"), code);
    q.Open();
    return q.Eof() ? 0 : q.Field(0).AsInteger();
}

bool TStoredGiftCards::Spend(const QString& code, double amount) {
    const int id = KeyOf(code);
    return id != 0 && SpendGiftCard(connection_, id, amount, clock_.Now());
}

void TStoredGiftCards::Refund(const QString& code, double amount) {
    if (const int id = KeyOf(code)) RefundGiftCard(connection_, id, amount);
}
