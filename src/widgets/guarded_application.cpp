/*
 * Wraps every event delivery in a try block: a database or standard exception is logged, shown
 * through the prompts when they are set, and the event reported as unhandled.
 */
#include "widgets/guarded_application.h"

#include "core/log.h"
#include "core/prompts.h"
#include "data/fb_database.h"

bool TGuardedApplication::notify(QObject* receiver, QEvent* event) {
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const EDatabaseError& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    qCWarning(lcApp).noquote() << "an event handler failed:" << message;
    if (prompts_) prompts_->ShowError(message);
    return false;
}
