#pragma once

// For the data layer's own files that speak to the Firebird client directly (the connection and
// the services): the one master interface, set up as every connection's, the status objects of
// its calls, and errors in the layer's form.

#include <firebird/Interface.h>

#include "data/fb_database.h"

Firebird::IMaster* FbMaster();
EDatabaseError FbStatusError(Firebird::IStatus* status);

// A status that throws Firebird::FbException on error; disposed when it goes out of scope.
class TThrowStatus {
public:
    TThrowStatus() : wrapper_(FbMaster()->getStatus()) {}
    ~TThrowStatus() { wrapper_.dispose(); }
    TThrowStatus(const TThrowStatus&) = delete;
    TThrowStatus& operator=(const TThrowStatus&) = delete;
    Firebird::ThrowStatusWrapper* operator&() { return &wrapper_; }

private:
    Firebird::ThrowStatusWrapper wrapper_;
};

// A status that only records errors (used while cleaning up after another error).
class TQuietStatus {
public:
    TQuietStatus() : wrapper_(FbMaster()->getStatus()) {}
    ~TQuietStatus() { wrapper_.dispose(); }
    TQuietStatus(const TQuietStatus&) = delete;
    TQuietStatus& operator=(const TQuietStatus&) = delete;
    Firebird::CheckStatusWrapper* operator&() { return &wrapper_; }
    bool Failed() const { return wrapper_.getState() & Firebird::IStatus::STATE_ERRORS; }

private:
    Firebird::CheckStatusWrapper wrapper_;
};
