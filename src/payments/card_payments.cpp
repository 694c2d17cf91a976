/*
 * Takes card payments for the payment window: Capture chooses the reader or typed entry from
 * settings and hands the work to the plugged capture step, and Process runs the gateway inside the
 * plugged processing step. When the gateway is not reached and offline payments are accepted,
 * Process seals the card in the vault and stores the sealed text in the result. Void and Open are
 * thin wrappers over the gateway and the vault, and Open reports the vault's error.
 */
#include "payments/card_payments.h"

bool TCardPayments::Capture(TCardTransData& card) {
    // A gateway that reads the card itself needs nothing captured, so the card is left untouched
    // and true is returned.
    if (gateway_ && gateway_->ReadsCardItself()) return true;
    const bool byReader = settings_.ReadCardsByMSR;
    const bool manual = settings_.AllowManualEntry;
    // With both ways of input switched off, or no capture step plugged in, no card can be read.
    if ((!byReader && !manual) || !capture_) return false;
    // A capture step that reports success still counts as failure unless the card now holds card
    // data.
    return capture_(card, byReader, manual) && card.HasCard();
}

TCardResult TCardPayments::Process(TCardTransData& card) {
    const auto work = [&]() -> TCardResult {
        if (!gateway_) {
            TCardResult none;
            none.outcome = TCardResult::TOutcome::Unavailable;
            none.lines << CardErrorLine(QStringLiteral("no card gateway is set up."));
            return none;
        }
        TCardResult r = gateway_->Process(card);
        // Only a gateway that was never reached leads to sealing; every other outcome is returned
        // as the gateway gave it.
        if (r.outcome == TCardResult::TOutcome::NotReached && settings_.AcceptOffline) {
            if (const auto sealed = vault_.Seal(card)) {
                r.sealed = *sealed;
                r.lines << QStringLiteral(
                    "Credit card information was saved for later processing.");
            } else {
                r.lines << CardErrorLine(vault_.Error())
                        << QStringLiteral("The card was not taken.");
            }
        }
        return r;
    };
    // With a processing step plugged in, its result is returned as it is and no error is shown
    // here; the message below is shown only without one.
    if (showProcessing_) return showProcessing_(work);
    TCardResult r = work();
    if (!r.Approved()) prompts_.ShowError(r.lines.join(u'\n'));
    return r;
}

TCardResult TCardPayments::Void(const TCardTransData& card) {
    if (!gateway_) {
        TCardResult r;
        r.outcome = TCardResult::TOutcome::Unavailable;
        return r;
    }
    return gateway_->Void(card);
}

bool TCardPayments::Open(const QString& sealed, TCardTransData& card) {
    if (vault_.Open(sealed, card)) return true;
    prompts_.ShowError(vault_.Error());
    return false;
}
