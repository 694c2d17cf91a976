#pragma once

// The composition root of the workstation program: it owns every long-lived service (prompts,
// data module, settings, clock, session, ledger, the selling services) and wires their hooks.
// The program's main and the window tests create it the same way; windows get what they show
// from here and construct no service of their own.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/app_session.h"
#include "app/app_shell.h"
#include "app/clock_questions.h"
#include "app/selling_rights.h"
#include "app/terminating_prompts.h"
#include "clients/client_accounts.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "data/data_module.h"
#include "inventory/inv_change.h"
#include "orders/order_adapters.h"
#include "orders/order_entry.h"
#include "orders/order_store.h"
#include "orders/order_totals.h"
#include "orders/orders_list.h"
#include "payments/gift_card_payments.h"
#include "payments/take_payment.h"

class TTillRoot;
class TSelling;
class TDocumentsTillModule;

// Where the program keeps its files. dataFolder ends with a separator.
struct TTillPaths {
    QString dataFolder;
    QString languageFolder;
};

// A part of the program that plugs in at the root (devices, printers, reports, the web server):
// it wires its headless services from the root's when the root is made, and hears of logins,
// log offs and changed settings.
class ITillModule {
public:
    virtual ~ITillModule() = default;
    // Before the login dialog shows (at start and after a log off): devices it listens to.
    virtual void LoggingIn(TTillRoot&) {}
    virtual void LoggedIn(TTillRoot&) {}
    virtual void LoggingOff(TTillRoot&) {}
    virtual void SettingsChanged(TTillRoot&) {}
    // The selling services of a login were made: the module sets its hooks on them.
    virtual void SellingMade(TTillRoot&, TSelling&) {}
};

class TSelling;

// What the counter devices offer the selling services; the devices module sets it, and without
// it a sale goes on without display or drawer.
struct TCounterDevices {
    ICustomerDisplay* display = nullptr;
    // "Open Cash Drawer" (the payment window's button, closing an order, the bill).
    std::function<void()> openCashDrawer;
    // A payment was added: the figures for the customer display, and what is still due.
    std::function<void(const TPaymentDisplay&, double amountDue)> paymentAdded;
    // The "Pole Settings" window (from the bill configuration).
    std::function<void()> showPoleSettings;
    // The "Cash Drawer Options" dialog (from the bill configuration).
    std::function<void()> showCashDrawerOptions;
    // The card reader, for reading a card in the payment window.
    ICardReaderSource* cardReader = nullptr;
};

// The steps of a sale that show a window. The window layer sets them once; without them (a
// program without windows) the step is skipped as a cancelled dialog would be.
struct TSellingWindows {
    // The payment window for an order (or a deposit). False when it was cancelled.
    std::function<bool(TSelling&, int orderId, int clientId, bool isDeposit)> takePayment;
    // The gift cards window in its "Choose for Order" mode, for the line just added.
    std::function<void(TSelling&, int orderId, int soItemId)> chooseGiftCardForOrder;
    // The modifier chooser for a line just added with an item of a modifier category.
    // False when the order was closed on another workstation meanwhile.
    std::function<bool(TSelling&, int menuItemId, int modCatId)> chooseModifiers;
    // The order window's dialogs (discounts, client, item search, commission, more actions).
    std::function<void(TSelling&)> installDialogs;
};

// The stock calls of a sale, through the root's ledger as the preferences and the session's
// locations are at the moment of the call.
class TCurrentLedgerStock : public IStockLedger {
public:
    explicit TCurrentLedgerStock(TTillRoot& root) : root_(root) {}
    bool CanRemoveQty(int itemId, double qty) override;
    void PostOrderToStock(int orderId) override;
    void UnpostOrderFromStock(int orderId) override;
    bool SerialInStock(int itemId, int changeType, const QString& serialN) override;
    bool ExpDateInStock(int itemId, int changeType, const QDateTime& expDate) override;

private:
    TTillRoot& root_;
};

// Everything a sale needs, for the worker logged in now: made by the first order command of a
// login, dropped at log off.
class TSelling : public IPaymentTaker {
public:
    explicit TSelling(TTillRoot& root);
    ~TSelling() override;

    bool TakePayment(int orderId, int clientId, bool isDeposit) override;
    // The orders list, made on first use.
    TOrdersList& Orders();
    // Preferences or tax settings changed: the next figures use them.
    void SettingsChanged();

    TTillRoot& root;
    const TSellingRights rights;
    TTotalsSettings totalsSettings;
    TStoredGiftCards giftCards;
    TClientAccounts accounts;
    TCurrentLedgerStock stock;
    TOrderStore store;
    TStoredOrderTotals totals;
    TOrderEntry entry;

private:
    std::unique_ptr<TOrdersList> orders_;
};

class TTillRoot {
public:
    // prompts: the dialogs of the whole program (real ones, or a test's script); every question
    // closes at once after a terminate request.
    TTillRoot(IPrompts& prompts, IClock& clock, const TTillPaths& paths);
    ~TTillRoot();
    TTillRoot(const TTillRoot&) = delete;
    TTillRoot& operator=(const TTillRoot&) = delete;

    IPrompts& Prompts() { return prompts_; }
    TTerminatingPrompts& TerminatingPrompts() { return prompts_; }
    IClock& Clock() { return clock_; }
    TfrmDM& DM() { return dm_; }
    TFbConnection& Co() { return dm_.co; }
    TAppShell& Shell() { return shell_; }
    SettingsStore& Settings() { return shell_.Settings(); }
    TPrefs& Prefs() { return shell_.Prefs(); }
    TProgramSettings& Program() { return shell_.Program(); }
    TAppSession& Session() { return session_; }
    const TAppSession& Session() const { return session_; }
    TClockQuestions& ClockQuestions() { return clockQuestions_; }

    // The inventory ledger with the preferences' options and the session's locations as they
    // are now.
    TInvChange& Ledger();
    // The ledger's options as the preferences set them now.
    TInvOptions LedgerOptions();

    // "Set Current" of the sales locations screen: the next sale sells and posts there.
    void SetCurrentLocations(int salesLocId, int stockLocId);
    // The preferences or the property settings were changed: everything reads them again.
    void SettingsChanged();
    // A window module's part of that: its screens show by the new settings at once.
    void AddSettingsChangedHandler(std::function<void()> changed) {
        settingsChangedHandlers_.push_back(std::move(changed));
    }

    // The selling services of the logged-in worker (made on first use).
    TSelling& Selling();
    TSelling* SellingIfMade() { return selling_.get(); }
    void SetSellingWindows(TSellingWindows windows) { sellingWindows_ = std::move(windows); }
    const TSellingWindows& SellingWindows() const { return sellingWindows_; }
    // Order hooks of the order store and the order window, all connected here.
    void WireSelling(TSelling& selling);

    // The counter devices (display, drawer) that the selling services use.
    void SetCounterDevices(TCounterDevices devices) { counterDevices_ = std::move(devices); }
    const TCounterDevices& CounterDevices() const { return counterDevices_; }
    // Opens the cash drawer when a devices module is there; a failure is shown, the sale goes on.
    void OpenCashDrawer() {
        if (counterDevices_.openCashDrawer) counterDevices_.openCashDrawer();
    }

    // The login dialog is about to show; a successful login; and a worker about to leave (the
    // selling services go with them).
    void LoggingIn();
    void LoggedIn();
    void LoggingOff();

    // "Order number change": the next order created takes this number (0: none).
    // The store uses it up on the order it numbers: while the selling services exist, theirs
    // is the current value.
    int NextOrderNoOverride() const;
    void SetNextOrderNoOverride(int orderNo);

    void AddModule(std::unique_ptr<ITillModule> module) { modules_.push_back(std::move(module)); }
    // Bill and kitchen printing (a module made with the root).
    TDocumentsTillModule& Documents() { return *documents_; }

private:
    TTerminatingPrompts prompts_;
    IClock& clock_;
    TfrmDM dm_;
    TAppShell shell_;
    TAppSession session_;
    TClockQuestions clockQuestions_;
    std::unique_ptr<TInvChange> ledger_;
    TSellingWindows sellingWindows_;
    TCounterDevices counterDevices_;
    std::unique_ptr<TSelling> selling_;
    std::vector<std::unique_ptr<ITillModule>> modules_;
    std::vector<std::function<void()>> settingsChangedHandlers_;
    TDocumentsTillModule* documents_ = nullptr;
    int nextOrderNoOverride_ = 0;
};
