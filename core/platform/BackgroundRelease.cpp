#include "core/platform/BackgroundRelease.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace quillary {
namespace {

class Releaser {
public:
    ~Releaser() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        waiting_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

    // False when the thread cannot be started; the caller then keeps the object.
    bool take(std::shared_ptr<void>& object) {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        queue_.push_back(std::move(object));
        waiting_.notify_one();
        return true;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            waiting_.wait(lock, [this] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return; // ending, with nothing left to release
            std::shared_ptr<void> next = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            next.reset();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable waiting_;
    std::deque<std::shared_ptr<void>> queue_;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace

void releaseInBackground(std::shared_ptr<void> object) noexcept {
    if (!object)
        return;
    try {
        static Releaser releaser;
        if (releaser.take(object))
            return;
    } catch (...) {
        // No memory for the queue: release it here, as without this function.
    }
    object.reset();
}

} // namespace quillary
