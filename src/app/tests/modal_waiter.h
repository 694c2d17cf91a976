#pragma once

// Acting on modal windows from a test: their exec() blocks the test until they close, so the
// action runs from a timer once the window shows.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

// Runs action on the modal window of type T once its exec() has shown it; gives up after ten
// seconds, so that a window that never came cannot be acted on by a later test. Start it right
// before the call that opens the window (the first modal T on top is taken) and end it with
// StopWaiting once that call has returned.
template <class T>
QPointer<QTimer> WhenModalShows(std::function<void(T&)> action) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto tries = std::make_shared<int>(500);
    QObject::connect(timer, &QTimer::timeout, [timer, action, tries] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (w || --*tries <= 0) {
            timer->stop();
            timer->deleteLater();
        }
        if (w) action(*w);
    });
    timer->start();
    return timer;
}

inline void StopWaiting(const QPointer<QTimer>& timer) {
    if (!timer) return;
    timer->stop();
    timer->deleteLater();
}
