#pragma once

// For the data layer's own files that speak to the Firebird client directly (the connection and
// the services): the one master interface, set up as every connection's, the status objects of
// its calls, and errors in the layer's form.

#include <firebird/Interface.h>

#include "data/fb_database.h"

Firebird::IMaster* FbMaster();
EDatabaseError FbStatusError(Firebird::IStatus* status);

// Raises EDatabaseError when db is a local file that this process may not open: the machine's
// lock folder for local stores is not open to its user (fb_database.cpp).
void RequireLocalEngine(const TDbParams& db);

// Keeps the engine's libraries loaded until the process ends, once the engine runs in this
// process (after the first local attachment or service): its own threads may still be on their
// way out in them when the engine is shut down and would crash the program at its end if they
// were unloaded under them. Nothing for a server's db.
void PinEngineLibraries(const TDbParams& db);

// True once the client library has been set up in this process.
bool FbEngineLoaded();

// Waits (a while) for the work that lets go of lost attachments on threads of their own.
void FbWaitForLostWork();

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
