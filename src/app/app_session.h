#pragma once

#include <QList>
#include <QString>

#include "app/permissions.h"
#include "core/worker_session.h"

// Who is logged in at this workstation, and where it sells from. One object, owned by the
// composition root; the order store, the totals, the payment window and the ledger read its
// worker and locations through a reference, so it exists once per program.
struct TAppSession : TWorkerSession {
    QString workerLogin;
    QString workerName;
    bool isAdmin = false;
    bool isCashier = false;
    bool isInvClerk = false;
    bool isPurchMan = false;
    QList<bool> permissions = QList<bool>(kPermissionCount, false);
    // Set by every successful login, cleared once the clock-in question has been asked.
    bool clockInPending = false;

    bool LoggedIn() const { return workerId != 0; }
    bool Can(TPermission permission) const {
        return permission >= 0 && permission < permissions.size() && permissions[permission];
    }
    // The worker leaves; the workstation and its locations stay.
    void LogOff() {
        const TWorkerSession where = *this;
        *this = TAppSession();
        workstationId = where.workstationId;
        salesLocId = where.salesLocId;
        stockLocId = where.stockLocId;
    }
};
