// A thread-safe list of listeners.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orbiquill {

// Ends a subscription when it is released, after waiting for calls of the listener that are under way. It must not
// outlive its broadcaster, nor be released from inside its own listener.
using Subscription = std::shared_ptr<void>;

// Listeners run on the notifying thread with no lock held, so several may run at once.
template <class... Args>
class Broadcaster {
public:
    using Listener = std::function<void(Args...)>;

    [[nodiscard]] Subscription subscribe(Listener listener) {
        auto entry = std::make_shared<Entry>(std::move(listener));
        const std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        return {entry.get(), [this, entry](void*) { unsubscribe(entry); }};
    }

    void notify(Args... args) {
        std::vector<std::shared_ptr<Entry>> pinned;
        {
            const std::lock_guard lock(mutex_);
            pinned.reserve(entries_.size());
            for (const auto& entry : entries_) {
                ++entry->calls;
                pinned.emplace_back(entry.get(), [entry](Entry*) {
                    if (--entry->calls == 0) entry->calls.notify_all();
                });
            }
        }
        for (const auto& entry : pinned) entry->listener(args...);
    }

private:
    struct Entry {
        explicit Entry(Listener function) : listener(std::move(function)) {}
        Listener listener;
        std::atomic<int> calls = 0;
    };

    void unsubscribe(const std::shared_ptr<Entry>& entry) {
        {
            const std::lock_guard lock(mutex_);
            std::erase(entries_, entry);
        }
        while (const int calls = entry->calls) entry->calls.wait(calls);
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace orbiquill
