#pragma once

#include <QList>
#include <QString>

#include "core/prompts.h"
#include "data/fb_database.h"
#include "payments/take_payment.h"

// The payment methods (PayOption rows) as the payment methods window edits them.
class TPaymentMethods {
public:
    explicit TPaymentMethods(TFbConnection& connection) : co_(connection) {}

    // Every method, by name.
    QList<TPayMethod> List();
    // Returns the new method's key.
    int Add(const QString& name, int mediaType);
    void Update(int payOptionId, const QString& name, int mediaType);

    enum class TDeleteResult { Deleted, Declined, InUse };
    // Asks "Delete payment method "<name>"?" (Warning, Yes/No). A method that payments were
    // taken with is kept, so that those payments keep their media type.
    TDeleteResult Delete(int payOptionId, IPrompts& prompts);

    // The media types offered for a method, with their names: Cash .. Loyalty Points, then Card.
    static QList<int> MediaTypes() { return {1, 2, 3, 4, 5, 0}; }

private:
    TFbConnection& co_;
};
