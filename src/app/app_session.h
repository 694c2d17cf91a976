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
    QList<bool> permissions = QList<bool>(30, false);

    int workstationId = 0;
    int salesLocId = 0;
    int stockLocId = 1;

    bool LoggedIn() const { return workerId != 0; }
    void LogOff() {
        const int ws = workstationId, sl = salesLocId, st = stockLocId;
        *this = TAppSession();
        workstationId = ws;
        salesLocId = sl;
        stockLocId = st;
    }
};
