#pragma once

// An incoming call and the client behind it: found by phone or mobile number, or made from
// the caller's name and number when the worker takes the call.

#include <QString>

#include "devices/caller_id.h"

class TFbConnection;

struct TCaller {
    int clientId = 0;    // 0: unknown
    QString clientName;  // "First Last", or "Unknown client"
};

TCaller FindCaller(TFbConnection& co, const TCallerIDData& call);

// The client of a taken call: the one found, else a new client named after the caller (the
// number when no name came). 0 for a withheld or empty number: such a call gives no client.
int ClientForCall(TFbConnection& co, const TCallerIDData& call);
