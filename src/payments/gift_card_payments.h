#pragma once

#include "payments/take_payment.h"

class IClock;
class TFbConnection;

// Gift-card payments on the store's GiftCard table: the balance is lowered by one guarded
// statement (never below zero, whatever another workstation does at the same moment).
class TStoredGiftCards : public IGiftCardPayments {
public:
    TStoredGiftCards(TFbConnection& connection, const IClock& clock)
        : connection_(connection), clock_(clock) {}

    std::optional<TCard> Find(const QString& code) override;
    bool Spend(const QString& code, double amount) override;
    void Refund(const QString& code, double amount) override;

private:
    // The key of the card with this code (any state), 0 when there is none.
    int KeyOf(const QString& code);

    TFbConnection& connection_;
    const IClock& clock_;
};
