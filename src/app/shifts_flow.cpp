/*
 * Backs the shifts window with reads and writes on the Worker and WShift tables, limited by the
 * logged-in session. WorkersListVisible decides, from the only-admin flag and the session's admin
 * right, whether the window may act for any worker. Allowed turns every requested worker into the
 * logged-in one when it may not, so ShiftsOf and ClockIn cannot be aimed at someone else, and
 * ClockOut refuses a shift whose worker Allowed would replace. A shift is open while its end date
 * is null; ClockIn opens one and ClockOut closes one, both with the clock's current time.
 */
#include "app/shifts_flow.h"

#include "app/app_session.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/prompts.h"
#include "data/fb_database.h"

bool TShiftsFlow::WorkersListVisible() const {
    return !onlyAdmin_ || session_.isAdmin;
}

// Under the flag, a non-admin worker 3 asking for worker 7 gets 3; otherwise the request passes
// unchanged.
int TShiftsFlow::Allowed(int workerId) const {
    return WorkersListVisible() ? workerId : session_.workerId;
}

QList<TShiftsFlow::TWorker> TShiftsFlow::Workers() const {
    // The placeholder is empty for the full list, or a filter on the logged-in worker whose value
    // is bound just below.
    TQuery q(co_, QStringLiteral("select workerid, fname, lname, login from Worker %1 "
                                 "order by workerid")
                      .arg(WorkersListVisible() ? QString()
                                                : QStringLiteral("where workerid=:workerid")));
    if (!WorkersListVisible()) q.SetParam(QStringLiteral("workerid"), session_.workerId);
    q.Open();
    QList<TWorker> out;
    for (; !q.Eof(); q.Next()) {
        TWorker w;
        w.workerId = q.FieldByName(QStringLiteral("workerid")).AsInteger();
        // The code column shows the worker id as text.
        w.code = QString::number(w.workerId);
        w.fname = q.FieldByName(QStringLiteral("fname")).AsString();
        w.lname = q.FieldByName(QStringLiteral("lname")).AsString();
        w.login = q.FieldByName(QStringLiteral("login")).AsString();
        out.append(w);
    }
    return out;
}

int TShiftsFlow::InitialWorker() const {
    return session_.workerId;
}

QList<TShiftsFlow::TShift> TShiftsFlow::ShiftsOf(int workerId) const {
    TQuery q(co_, QStringLiteral("select * from WShift where workerid = :workerid "
                                 "order by wshiftid desc"));
    q.SetParam(QStringLiteral("workerid"), Allowed(workerId));
    q.Open();
    QList<TShift> out;
    for (; !q.Eof(); q.Next()) {
        TShift s;
        s.wshiftId = q.FieldByName(QStringLiteral("wshiftid")).AsInteger();
        // Null dates leave the fields invalid, which is how an open shift shows no finish.
        if (!q.FieldByName(QStringLiteral("sdate")).IsNull())
            s.start = q.FieldByName(QStringLiteral("sdate")).AsDateTime();
        if (!q.FieldByName(QStringLiteral("edate")).IsNull())
            s.finish = q.FieldByName(QStringLiteral("edate")).AsDateTime();
        s.note = q.FieldByName(QStringLiteral("notes")).AsString();
        out.append(s);
    }
    return out;
}

TShiftsFlow::TClockInResult TShiftsFlow::ClockIn(int workerId) {
    workerId = Allowed(workerId);
    TClockInResult r;
    // With no worker (0), nothing is added, no message is shown and wshiftId stays 0.
    if (workerId == 0) return r;
    TQuery q(co_, QStringLiteral("select wshiftid from WShift where workerid = :workerid and "
                                 "edate is Null"));
    q.SetParam(QStringLiteral("workerid"), workerId);
    q.Open();
    // An open shift blocks a second one; its id is handed back so the window can point at it.
    if (!q.Eof()) {
        r.wshiftId = q.FieldByName(QStringLiteral("wshiftid")).AsInteger();
        prompts_.ShowError(LookupMessage(
            682,
            QStringLiteral("Cannot Clock In because the worker already has started a shift.")));
        return r;
    }
    TQuery ins(co_, QStringLiteral("insert into WShift (workerid, sdate) values (:workerid, "
                                   ":sdate) returning wshiftid"));
    ins.SetParam(QStringLiteral("workerid"), workerId);
    ins.SetParam(QStringLiteral("sdate"), clock_.Now());
    ins.ExecSQL();
    r.added = true;
    // The new id comes from the insert's returning clause.
    r.wshiftId = ins.FieldByName(QStringLiteral("wshiftid")).AsInteger();
    return r;
}

bool TShiftsFlow::ClockOut(int wshiftId) {
    // The shift must be one the window may show.
    TQuery q(co_, QStringLiteral("select workerid, sdate, edate from WShift where "
                                 "wshiftid = :wshiftid"));
    q.SetParam(QStringLiteral("wshiftid"), wshiftId);
    q.Open();
    if (q.Eof()) return false;
    const int workerId = q.FieldByName(QStringLiteral("workerid")).AsInteger();
    // Allowed maps a foreign worker to the logged-in one, so a mismatch means the shift belongs to
    // a worker the window may not act for.
    if (Allowed(workerId) != workerId) return false;
    // Only a started, unfinished shift is closed; a second Clock Out returns false and keeps the
    // first end time.
    if (q.FieldByName(QStringLiteral("sdate")).IsNull() ||
        !q.FieldByName(QStringLiteral("edate")).IsNull())
        return false;
    co_.Execute(QStringLiteral("update WShift set edate=:edate where wshiftid=:wshiftid"),
                {{QStringLiteral("edate"), clock_.Now()}, {QStringLiteral("wshiftid"), wshiftId}});
    return true;
}
