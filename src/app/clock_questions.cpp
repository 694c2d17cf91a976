/*
 * Asks the logged-in worker the shift questions and records their answers in the WShift table. A
 * clock in inserts a shift row with the current time and goes on to the begin-cash question; a
 * clock out sets the end time of the worker's open shift, after optionally running the drawer
 * reconciliation. The session's clockInPending flag and the cash-drawer hooks are shared state: a
 * question whose hook is unset is skipped.
 */
#include "app/clock_questions.h"

#include "app/app_session.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/prompts.h"
#include "data/fb_database.h"

// A shift is open while its edate is null; with several open ones, the highest wshiftid is
// returned.
int TClockQuestions::OpenShiftOf(int workerId) {
    TQuery q(co_, QStringLiteral("select * from WShift where workerid=:workerid and edate is Null "
                                 "order by wshiftid desc"));
    q.SetParam(QStringLiteral("workerid"), workerId);
    q.Open();
    return q.Eof() ? 0 : q.FieldByName(QStringLiteral("wshiftid")).AsInteger();
}

void TClockQuestions::AskClockIn() {
    if (!options_.autoClockIn || !session_.LoggedIn()) return;
    // The worker is asked only once per pending flag, and not at all while a shift is already
    // open.
    if (!session_.clockInPending || OpenShiftOf(session_.workerId) != 0) return;
    const bool yes = prompts_.AskYesNo(
        session_.workerLogin + QStringLiteral(", ") +
        LookupMessage(694,
                      QStringLiteral("You did not yet clock in, would you like to clock in?")));
    // Cleared before acting on the answer, so a No is not asked again until the flag is set anew.
    session_.clockInPending = false;
    if (!yes) return;
    co_.Execute(
        QStringLiteral("insert into WShift (workerid,sdate) values (:workerid,:sdate)"),
        {{QStringLiteral("workerid"), session_.workerId}, {QStringLiteral("sdate"), clock_.Now()}});
    AskBeginCash();
}

void TClockQuestions::AskBeginCash() {
    if (!session_.isCashier || !hooks_.enterBeginCash) return;
    // With no PayOption row of mediatype 1 there is nothing to ask about, and the question is
    // skipped.
    TQuery q(co_, QStringLiteral("select payoptionid from PayOption where mediatype=1 "
                                 "order by payoptionid"));
    q.Open();
    if (q.Eof()) return;
    // An unset beginCashEntered hook counts as not entered, so the question is still asked.
    if (hooks_.beginCashEntered && hooks_.beginCashEntered()) return;
    if (prompts_.AskYesNo(
            session_.workerLogin + QStringLiteral(", ") +
            LookupMessage(693, QStringLiteral("Would you like to enter begin cash drawer?"))))
        hooks_.enterBeginCash();
}

void TClockQuestions::AskClockOut() {
    if (!options_.autoClockOutOnLogoff || !session_.LoggedIn()) return;
    const int shiftId = OpenShiftOf(session_.workerId);
    if (shiftId == 0) return;
    if (!prompts_.AskYesNo(session_.workerLogin + QStringLiteral(", ") +
                           LookupMessage(692, QStringLiteral("Would you like to clock out?"))))
        return;
    // Reconciliation is offered only when both hooks are set and there are unreconciled takings;
    // either answer goes on to close the shift.
    if (session_.isCashier && hooks_.reconcileCashDrawer && hooks_.hasUnreconciledTakings &&
        hooks_.hasUnreconciledTakings() &&
        prompts_.AskYesNo(session_.workerLogin +
                          QStringLiteral(", Would you like to reconcile cash drawer before clock "
                                         "out?")))
        hooks_.reconcileCashDrawer();
    // Closes the shift found before the questions, stamped with the clock's time after any
    // reconciliation.
    co_.Execute(QStringLiteral("update WShift set edate=:edate where wshiftid=:wshiftid"),
                {{QStringLiteral("edate"), clock_.Now()}, {QStringLiteral("wshiftid"), shiftId}});
}
