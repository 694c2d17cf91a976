#pragma once

#include <QList>
#include <QString>

// Who is logged in at this workstation, and where it sells from. One object, created by the
// composition root and passed to whoever needs it.
struct TAppSession {
    int workerId = 0;
    QString workerLogin;
    QString workerName;
    bool isAdmin = false;
    bool isCashier = false;
    bool isInvClerk = false;
    bool isPurchMan = false;
    // The password typed at the login, kept in memory only for the devices that need it (a
    // fiscal printer's operator password); never logged or shown. Empty after a badge or card
    // login: the database holds only a hash.
    QString workerPassword;
    QList<bool> permissions = QList<bool>(30, false);
    // Set by every successful login, cleared once the clock-in question has been asked.
    bool clockInPending = false;

    int workstationId = 0;
    int salesLocId = 0;
    int stockLocId = 1;

    bool LoggedIn() const { return workerId != 0; }
    bool Can(int permission) const {
        return permission >= 0 && permission < permissions.size() && permissions[permission];
    }
    void LogOff() {
        const int ws = workstationId, sl = salesLocId, st = stockLocId;
        *this = TAppSession();
        workstationId = ws;
        salesLocId = sl;
        stockLocId = st;
    }
};
