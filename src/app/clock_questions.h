#pragma once

#include <QString>
#include <functional>

class TFbConnection;
class IPrompts;
class IClock;
struct TAppSession;

// What the cash-drawer sessions provide to the shift questions. Each hook may stay unset until
// that part of the program is wired in; the question that leads to an unset hook is not asked.
struct TCashDrawerHooks {
    // True when begin cash has been entered for the current drawer period.
    std::function<bool()> beginCashEntered;
    // "Enter Begin Cash".
    std::function<void()> enterBeginCash;
    // True when the drawer holds takings not reconciled yet.
    std::function<bool()> hasUnreconciledTakings;
    // "Reconcile Cash Drawer".
    std::function<void()> reconcileCashDrawer;
};

// The questions that tie shifts to login and log off: clock in after a login (and before the
// first item of an order while still unasked), begin cash after a clock in, clock out at log
// off with the drawer reconciliation before it.
class TClockQuestions {
public:
    struct TOptions {
        bool autoClockIn = false;           // "AutoClockIn" or "AutoClockInOnLogon"
        bool autoClockOutOnLogoff = false;  // "AutoClockOutOnLogoff"
    };

    TClockQuestions(TFbConnection& connection, IPrompts& prompts, TAppSession& session,
                    IClock& clock)
        : co_(connection), prompts_(prompts), session_(session), clock_(clock) {}

    void SetOptions(const TOptions& options) { options_ = options; }
    const TOptions& Options() const { return options_; }
    void SetCashDrawerHooks(TCashDrawerHooks hooks) { hooks_ = std::move(hooks); }

    // The clock-in question for the logged-in worker: only with auto clock-in on, only while
    // the worker has no open shift and the session's clock-in flag is pending. Yes opens a
    // shift now and runs the begin-cash question; either answer clears the flag.
    void AskClockIn();
    // Begin cash after a clock in: cashiers only, when a cash payment method exists and no
    // begin cash was entered for the drawer period.
    void AskBeginCash();
    // At log off, with auto clock-out on and an open shift: Yes closes the shift now (after
    // offering to reconcile a cashier's drawer first).
    void AskClockOut();

    // The open shift of a worker (wshiftid), 0 when none.
    int OpenShiftOf(int workerId);

private:
    TFbConnection& co_;
    IPrompts& prompts_;
    TAppSession& session_;
    IClock& clock_;
    TOptions options_;
    TCashDrawerHooks hooks_;
};
