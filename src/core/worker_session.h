#pragma once

// Who works at this workstation now and where it sells from. The program keeps exactly one of
// these for the logged-in worker (the login fills it, a log off clears the worker); every part
// that needs it holds a reference, so a change of location is seen by the next sale at once.
struct TWorkerSession {
    int workerId = 0;
    int workstationId = 0;
    int salesLocId = 0;
    int stockLocId = 1;
};
