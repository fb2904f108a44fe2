// Carries events to the pages that listen to them, gathering a burst into one delivery.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "json/json.h"
#include "shell/event_loop.h"

namespace orbiquill::shell {

// One loaded document: a window that reloads shows a new page, without the old one's subscriptions.
enum class PageId : std::uint64_t {};

// `publish` may be called from any thread, everything else from the main thread only.
class EventRouter {
public:
    // Receives the JSON text [[name, payload], …] on the main thread.
    using Delivery = std::function<void(const std::string& batch)>;

    explicit EventRouter(EventLoop& loop) : loop_(loop) {}

    PageId open_page(Delivery deliver);
    void close_page(PageId page);

    // Returns the subscription's id. However many subscriptions a page has to an event, it receives the event once.
    std::uint64_t listen(PageId page, std::string event);
    void unlisten(PageId page, std::uint64_t subscription);

    void publish(std::string_view event, const Json& payload);
    // Delivers now what is waiting for the page.
    void flush(PageId page);

private:
    struct Page {
        Delivery deliver;
        std::map<std::uint64_t, std::string> subscriptions;
        std::string waiting;  // a batch without its closing bracket, or empty
    };

    EventLoop& loop_;
    std::mutex mutex_;
    std::map<PageId, Page> pages_;
    std::uint64_t last_id_ = 0;
};

}  // namespace orbiquill::shell
