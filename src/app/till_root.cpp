/*
 * Builds the till's long-lived services and connects them to each other. TTillRoot owns the data
 * module, shell, session and clock questions, and makes the inventory ledger and the per-login
 * TSelling on first use; Selling() creates the selling services and WireSelling connects the
 * store, the entry, the devices, the windows and the modules to them. LoggingOff drops them after
 * saving the order number override. TCurrentLedgerStock makes a new TLedgerStock over the root's
 * Ledger() for each stock call. Modules hear of logins, log offs, setting changes and each new
 * TSelling in the order they were added.
 */
#include "app/till_root.h"

#include "app/documents_wiring.h"
#include "core/log.h"
#include "payments/take_payment.h"

// --- the stock calls of a sale ---

bool TCurrentLedgerStock::CanRemoveQty(int itemId, double qty) {
    // Ledger() applies the options and locations again on every call, so a change between two
    // stock calls of one sale counts from the later call.
    return TLedgerStock(root_.Ledger()).CanRemoveQty(itemId, qty);
}
void TCurrentLedgerStock::PostOrderToStock(int orderId) {
    TLedgerStock(root_.Ledger()).PostOrderToStock(orderId);
}
void TCurrentLedgerStock::UnpostOrderFromStock(int orderId) {
    TLedgerStock(root_.Ledger()).UnpostOrderFromStock(orderId);
}
bool TCurrentLedgerStock::SerialInStock(int itemId, int changeType, const QString& serialN) {
    return TLedgerStock(root_.Ledger()).SerialInStock(itemId, changeType, serialN);
}
bool TCurrentLedgerStock::ExpDateInStock(int itemId, int changeType, const QDateTime& expDate) {
    return TLedgerStock(root_.Ledger()).ExpDateInStock(itemId, changeType, expDate);
}

// --- selling ---

TSelling::TSelling(TTillRoot& r)
    : root(r),
      rights(SellingRightsOf(r.Session())),
      totalsSettings(r.Program().Taxes, r.Program().Currency, r.Prefs(), r.Program().Main),
      giftCards(r.Co(), r.Clock()),
      accounts(r.Co(), r.Clock()),
      stock(r),
      store(r.Co(), r.Prompts(), r.Clock(), r.Prefs(), r.Session()),
      totals(r.Co(), totalsSettings, r.Session()),
      entry(r.Co(), store, r.Prompts(), r.Clock(), r.Prefs(), r.Program().Main, totalsSettings,
            rights.entry) {}

TSelling::~TSelling() = default;

// Without a payment window function this returns false, as a cancelled payment window would.
bool TSelling::TakePayment(int orderId, int clientId, bool isDeposit) {
    const auto& take = root.SellingWindows().takePayment;
    return take ? take(*this, orderId, clientId, isDeposit) : false;
}

// Made once, on the same store as the entry, so both work on one order store.
TOrdersList& TSelling::Orders() {
    if (!orders_)
        orders_ = std::make_unique<TOrdersList>(root.Co(), root.Prompts(), root.Clock(),
                                                root.Prefs(), root.Program().Main,
                                                root.Program().Currency, store, rights.ordersList);
    return *orders_;
}

// The settings are assigned in place, so the object that totals and entry were given at
// construction stays the same one.
void TSelling::SettingsChanged() {
    totalsSettings = TTotalsSettings(root.Program().Taxes, root.Program().Currency, root.Prefs(),
                                     root.Program().Main);
    store.SetCurrency(root.Program().Currency);
}

// --- the root ---

TTillRoot::TTillRoot(IPrompts& prompts, IClock& clock, const TTillPaths& paths)
    : prompts_(prompts),
      clock_(clock),
      dm_(prompts_),
      shell_(prompts_, dm_, paths.dataFolder, paths.languageFolder),
      clockQuestions_(dm_.co, prompts_, session_, clock_) {
    // The pointer is kept before ownership moves into modules_, so Documents() can reach the
    // module for as long as modules_ holds it.
    auto documents = std::make_unique<TDocumentsTillModule>(*this);
    documents_ = documents.get();
    AddModule(std::move(documents));
}

// The selling services go before the modules that set hooks on them; without these lines modules_,
// declared later, would be destroyed first.
TTillRoot::~TTillRoot() {
    selling_.reset();
    modules_.clear();
}

TInvOptions TTillRoot::LedgerOptions() {
    const TPrefs& p = shell_.Prefs();
    TInvOptions options;
    options.useInventoryModule = p.UseInventoryModule;
    options.method = InvMethodFromSetting(p.InvMethod);
    options.unlimitedPropagation = p.UnlimitedPropagation;
    return options;
}

// Made on the first call; the options and locations are applied on every call.
TInvChange& TTillRoot::Ledger() {
    if (!ledger_) ledger_ = std::make_unique<TInvChange>(dm_.co, clock_);
    ledger_->SetOptions(LedgerOptions());
    ledger_->SetCurrentLocations(session_.salesLocId, session_.stockLocId);
    return *ledger_;
}

void TTillRoot::SetCurrentLocations(int salesLocId, int stockLocId) {
    session_.salesLocId = salesLocId;
    session_.stockLocId = stockLocId;
    dm_.SetCurrentLocations(salesLocId, stockLocId);
    // An existing ledger takes the new locations at once; one not yet made gets them when it is
    // made.
    if (ledger_) Ledger();
    qCInfo(lcApp) << "current locations: sales" << salesLocId << "stock" << stockLocId;
}

void TTillRoot::SettingsChanged() {
    // The shift questions follow the preferences at once, not from the next login on.
    const TMainSettings& main = Program().Main;
    // The clock-in question is on when either AutoClockIn or AutoClockInOnLogon is set.
    clockQuestions_.SetOptions(
        {main.AutoClockIn || main.AutoClockInOnLogon, main.AutoClockOutOnLogoff});
    if (ledger_) Ledger();
    if (selling_) selling_->SettingsChanged();
    for (auto& m : modules_) m->SettingsChanged(*this);
    for (const auto& changed : settingsChangedHandlers_) changed();
}

// The store uses up the override on the order it numbers, so while the selling services exist the
// store holds the live value; the root's copy counts only until the first Selling() of a login.
int TTillRoot::NextOrderNoOverride() const {
    return selling_ ? selling_->store.NextOrderNoOverride() : nextOrderNoOverride_;
}

void TTillRoot::SetNextOrderNoOverride(int orderNo) {
    nextOrderNoOverride_ = orderNo;
    if (selling_) selling_->store.SetNextOrderNoOverride(orderNo);
}

// Made and wired once for each login; LoggingOff drops it.
TSelling& TTillRoot::Selling() {
    if (!selling_) {
        selling_ = std::make_unique<TSelling>(*this);
        WireSelling(*selling_);
    }
    return *selling_;
}

void TTillRoot::WireSelling(TSelling& s) {
    s.store.SetCurrency(Program().Currency);
    s.store.SetNextOrderNoOverride(nextOrderNoOverride_);
    s.store.SetTotals(&s.totals);
    s.store.SetLedger(&s.stock);

    TOrderStoreHooks hooks;
    // The clock-in question comes before the first item while the login left it pending.
    hooks.askClockIn = [this] { clockQuestions_.AskClockIn(); };
    // The lambdas hold s by reference; they live in s.store, so they cannot outlast s.
    hooks.chooseGiftCardForOrder = [this, &s](int orderId) {
        if (sellingWindows_.chooseGiftCardForOrder)
            sellingWindows_.chooseGiftCardForOrder(s, orderId, s.store.LastAddedLine());
    };
    // Unlike the gift card hook, which checks the window function when it is called, this one is
    // decided now: windows set after this wiring give this TSelling no modifier chooser.
    if (sellingWindows_.chooseModifiers)
        hooks.chooseModifiers = [this, &s](int menuItemId, int modCatId) {
            return sellingWindows_.chooseModifiers(s, menuItemId, modCatId);
        };
    // Deleting an order gives back what its payments took.
    hooks.reverseOrderPayments = [this, &s](int orderId) {
        ReverseOrderPayments(dm_.co, s.accounts, &s.giftCards, orderId);
    };
    // The hooks pass through ClientCloseHooks, with the connection, accounts and preferences,
    // before the store gets them.
    s.store.SetHooks(ClientCloseHooks(dm_.co, s.accounts, Prefs(), std::move(hooks)));

    // Without a display the store and the entry get no display call.
    if (counterDevices_.display) {
        s.store.SetDisplay(counterDevices_.display);
        s.entry.SetDisplay(counterDevices_.display);
    }
    s.entry.SetPaymentTaker(&s);
    s.entry.SetLedger(&s.stock);
    if (sellingWindows_.installDialogs) sellingWindows_.installDialogs(s);
    // Modules come last, when the store and the entry are fully wired, so their hooks are set on a
    // finished TSelling.
    for (auto& m : modules_) m->SellingMade(*this, s);
}

void TTillRoot::LoggingIn() {
    for (auto& m : modules_) m->LoggingIn(*this);
}

void TTillRoot::LoggedIn() {
    qCInfo(lcApp) << "worker" << session_.workerLogin << "logged in at workstation"
                  << session_.workstationId;
    for (auto& m : modules_) m->LoggedIn(*this);
}

void TTillRoot::LoggingOff() {
    for (auto& m : modules_) m->LoggingOff(*this);
    // An override the leaving worker's orders used up is not handed to the next worker.
    nextOrderNoOverride_ = NextOrderNoOverride();
    selling_.reset();
    // Logged only when a worker was logged in.
    if (session_.LoggedIn()) qCInfo(lcApp) << "worker" << session_.workerLogin << "logged off";
}
