// Letting go of what a lost attachment left, on a thread of its own.

#include "data/fb_database.h"
#include "data/fb_internal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace Firebird;
using namespace FbInternal;

namespace {

// Work that lets go of what a lost attachment left, on a thread of its own: the server of a
// killed attachment may never answer, and the caller must not wait with it. The jobs run one
// after the other in the order they came (a cursor's before its attachment's detach, as on the
// caller's thread). At exit the process waits for them a while (LostWork's own end comes before
// the client library's): a job still at work while the library is torn down would crash.
class TLostWork {
public:
    void Run(std::function<void()> job) {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
        if (state_->working) return;
        state_->working = true;
        // The state is the thread's too: a job that outlives the wait at exit still finds it.
        std::thread([state = state_] { Work(*state); }).detach();
    }
    ~TLostWork() { Wait(); }
    void Wait() {
        std::unique_lock lock(state_->mutex);
        state_->done.wait_for(lock, std::chrono::seconds(2), [&] { return !state_->working; });
    }

private:
    struct TState {
        std::mutex mutex;
        std::condition_variable done;
        std::deque<std::function<void()>> jobs;
        bool working = false;
    };
    static void Work(TState& state) {
        std::unique_lock lock(state.mutex);
        while (!state.jobs.empty()) {
            std::function<void()> job = std::move(state.jobs.front());
            state.jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        state.working = false;
        state.done.notify_all();
    }
    std::shared_ptr<TState> state_ = std::make_shared<TState>();
};

TLostWork& LostWork() {
    static TLostWork work;
    return work;
}

}  // namespace

void FbInternal::RunLostWork(std::function<void()> job) {
    LostWork().Run(std::move(job));
}

void FbWaitForLostWork() {
    LostWork().Wait();
}
