#pragma once

#include "core/clock.h"

// A clock that stands still until the test moves it.
class TFakeClock : public IClock {
public:
    explicit TFakeClock(QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(12, 0))) : now_(now) {}
    QDateTime Now() const override { return now_; }
    void Set(const QDateTime& now) { now_ = now; }
    void Advance(qint64 seconds) { now_ = now_.addSecs(seconds); }

private:
    QDateTime now_;
};
