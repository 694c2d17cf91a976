#pragma once

// Card payments as the payment window takes them: reading the card, processing it through the
// gateway chosen by CCGateway, and keeping the card of a payment accepted offline.
//
// The windows plug in two steps (reading the card, and the "Processing Card" dialog around the
// gateway); without them no card is read and the gateway's lines are shown as a message.

#include <functional>
#include <memory>
#include <optional>

#include "core/prompts.h"
#include "payments/card_gateway.h"
#include "payments/card_journal.h"
#include "payments/card_vault.h"

struct TCardSettings {
    bool ProcessCreditCards = false;
    int Gateway = 0;  // CCGateway
    bool ReadCardsByMSR = true;
    bool AllowManualEntry = true;
    bool AcceptOffline = false;
};

class ICardPayments {
public:
    virtual ~ICardPayments() = default;
    // Card payments go through a gateway (ProcessCreditCards).
    virtual bool Processing() const = 0;
    virtual bool AcceptOffline() const = 0;
    // The card of a payment; false when nothing was read. A gateway that reads the card itself
    // needs nothing here.
    virtual bool Capture(TCardTransData& card) = 0;
    // Runs the gateway. A card that did not reach it is sealed for later processing when
    // payments are accepted offline (the result's sealed); the cashier is told it was saved only
    // once it is.
    virtual TCardResult Process(TCardTransData& card) = 0;
    // Voids an approved charge that could not be recorded.
    virtual TCardResult Void(const TCardTransData& card) = 0;
    // The card of a kept form; false after showing why not.
    virtual bool Open(const QString& sealed, TCardTransData& card) = 0;
    // Where approvals wait until their payment rows are committed.
    virtual ICardJournal& Journal() = 0;
};

class TCardPayments : public ICardPayments {
public:
    // Reads the card: with the reader when readByReader, typed when manual; false for nothing.
    using TCapture = std::function<bool(TCardTransData&, bool byReader, bool manual)>;
    // Runs the work (the gateway) while showing its progress; returns its result.
    using TShowProcessing = std::function<TCardResult(const std::function<TCardResult()>& work)>;

    TCardPayments(TCardSettings settings, ICardGateway* gateway, TCardVault& vault,
                  ICardJournal& journal, IPrompts& prompts)
        : settings_(settings),
          gateway_(gateway),
          vault_(vault),
          journal_(journal),
          prompts_(prompts) {}

    void SetCapture(TCapture capture) { capture_ = std::move(capture); }
    void SetShowProcessing(TShowProcessing show) { showProcessing_ = std::move(show); }

    bool Processing() const override { return settings_.ProcessCreditCards; }
    bool AcceptOffline() const override { return settings_.AcceptOffline; }
    bool Capture(TCardTransData& card) override;
    TCardResult Process(TCardTransData& card) override;
    TCardResult Void(const TCardTransData& card) override;
    bool Open(const QString& sealed, TCardTransData& card) override;
    ICardJournal& Journal() override { return journal_; }

private:
    TCardSettings settings_;
    ICardGateway* gateway_;
    TCardVault& vault_;
    ICardJournal& journal_;
    IPrompts& prompts_;
    TCapture capture_;
    TShowProcessing showProcessing_;
};

// The card reader as the "Reading Card" dialog uses it: a window takes the swipes while it is
// open and gives them back when it closes.
class ICardReaderSource {
public:
    struct TSwipe {
        QString Track1, AccountNumber, ExpirationDate;  // expiration as "MM/YY"
    };
    virtual ~ICardReaderSource() = default;
    // A card reader is set up (MSRLDN).
    virtual bool Configured() const = 0;
    virtual void Push(std::function<void(const TSwipe&)> swipe,
                      std::function<void(int code, int extended)> error) = 0;
    virtual void Pop() = 0;
};
