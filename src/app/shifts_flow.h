#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class TFbConnection;
class IPrompts;
class IClock;
struct TAppSession;

// The rules of the shifts window: the workers above the shifts of the selected one (newest
// first), "Clock In" (refused with 682 while the worker has an open shift) and "Clock Out".
// With "OnlyAdminCanSeeAllShifts" a worker who is not an administrator sees only the own
// shifts: the workers list is hidden and every command acts on the logged-in worker.
class TShiftsFlow {
public:
    struct TWorker {
        int workerId = 0;
        QString code, fname, lname, login;
    };
    struct TShift {
        int wshiftId = 0;
        QDateTime start, finish;  // finish invalid while the shift is open
        QString note;
    };

    TShiftsFlow(TFbConnection& connection, IPrompts& prompts, const TAppSession& session,
                IClock& clock, bool onlyAdminCanSeeAllShifts)
        : co_(connection),
          prompts_(prompts),
          session_(session),
          clock_(clock),
          onlyAdmin_(onlyAdminCanSeeAllShifts) {}

    // The prompts the window shows its errors through.
    IPrompts& Prompts() { return prompts_; }

    bool WorkersListVisible() const;
    // The workers the window lists (all of them, or only the logged-in one).
    QList<TWorker> Workers() const;
    // The worker the window opens on: the logged-in one.
    int InitialWorker() const;
    QList<TShift> ShiftsOf(int workerId) const;

    struct TClockInResult {
        bool added = false;
        int wshiftId = 0;  // the new shift, or the open one that refused the clock in
    };
    TClockInResult ClockIn(int workerId);
    // Finishes the shift now when it has a start and no finish; otherwise nothing happens.
    bool ClockOut(int wshiftId);

private:
    int Allowed(int workerId) const;

    TFbConnection& co_;
    IPrompts& prompts_;
    const TAppSession& session_;
    IClock& clock_;
    bool onlyAdmin_;
};
