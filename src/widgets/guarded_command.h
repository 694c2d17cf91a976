#pragma once

#include <exception>

#include "core/log.h"
#include "core/prompts.h"
#include "data/fb_database.h"

// The one guard of every command, button, key, code-field entry, timer and socket handler of the
// windows: an error is logged and shown as an error box (a database error with the server's
// message), and the program goes on with what is stored. Nothing thrown leaves for the event
// loop, where it would end the program mid-sale. True when the command ran to its end.
template <class F>
bool RunGuarded(IPrompts& prompts, F&& command) {
    try {
        command();
        return true;
    } catch (const EDatabaseError& e) {
        qCWarning(lcApp).noquote() << "command failed with a database error:" << e.Message();
        prompts.ShowError(e.Message());
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote() << "command failed:" << QString::fromUtf8(e.what());
        prompts.ShowError(QString::fromUtf8(e.what()));
    }
    return false;
}
