#pragma once

// For tests whose server (a fake peer, a stand-in) runs on the test's thread and event loop
// while the blocking client (libcurl, a raw socket) runs on a thread of its own.

#include <QEventLoop>
#include <optional>
#include <thread>

// Runs f on another thread while this thread's event loop spins; returns f's result.
template <class F>
auto RunWhileServing(F f) -> decltype(f()) {
    QEventLoop loop;
    std::optional<decltype(f())> result;
    std::thread worker([&] {
        result.emplace(f());
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return std::move(*result);
}
