#pragma once

#include "core/prompts.h"
#include "data/fb_database.h"

// Runs a command of a window. A database error (the connection lost, a row held by another
// workstation) is shown as an error box and the window stays as it was.
template <class F>
void RunGuarded(IPrompts& prompts, F&& command) {
    try {
        command();
    } catch (const EDatabaseError& e) {
        prompts.ShowError(e.Message());
    }
}
