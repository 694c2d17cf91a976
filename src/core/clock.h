#pragma once

#include <QDateTime>

// The time source of the program, injected so that price schedules, shifts, the business day
// and greetings can be tested with a fixed clock (tests/support/fake_clock.h).
class IClock {
public:
    virtual ~IClock() = default;
    virtual QDateTime Now() const = 0;
};

class TSystemClock : public IClock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};
