#pragma once

#include "payments/take_payment.h"

class IClock;
class TFbConnection;

// Gift-card payments on the store's GiftCard table: the balance is lowered by one guarded
// statement (never below zero, whatever another workstation does at the same moment), on the
// payment's own connection so that it joins the payment's transaction.
class TStoredGiftCards : public IGiftCardPayments {
public:
    TStoredGiftCards(TFbConnection& connection, const IClock& clock)
        : connection_(connection), clock_(clock) {}

    std::optional<TCard> Find(const QString& code) override;
    bool Spend(int cardId, double amount) override;
    void Refund(int cardId, double amount) override;

private:
    TFbConnection& connection_;
    const IClock& clock_;
};
