/*
 * Gathers published events per page as growing JSON text and hands each page one batch on the main
 * thread. The first event for a page with nothing waiting dispatches a delayed flush; later ones
 * only add to the text until a flush takes it. One mutex guards the pages, and one counter numbers
 * both pages and subscriptions.
 */
#include "shell/event_router.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

namespace orbiquill::shell {
namespace {

// Half a frame: too short to be seen, long enough for a tool's output to pile up.
constexpr std::chrono::milliseconds kBatchDelay{8};

}  // namespace

PageId EventRouter::open_page(Delivery deliver) {
    const std::lock_guard lock(mutex_);
    return pages_.emplace(PageId{++last_id_}, Page{.deliver = std::move(deliver)}).first->first;
}

void EventRouter::close_page(PageId page) {
    const std::lock_guard lock(mutex_);
    pages_.erase(page);
}

std::uint64_t EventRouter::listen(PageId page, std::string event) {
    const std::lock_guard lock(mutex_);
    pages_.at(page).subscriptions.emplace(++last_id_, std::move(event));
    return last_id_;
}

void EventRouter::unlisten(PageId page, std::uint64_t subscription) {
    const std::lock_guard lock(mutex_);
    pages_.at(page).subscriptions.erase(subscription);
}

void EventRouter::publish(std::string_view event, const Json& payload) {
    const auto is_for_event = [event](const auto& subscription) { return subscription.second == event; };
    std::string entry;
    const std::lock_guard lock(mutex_);
    for (auto& [id, page] : pages_) {
        if (std::ranges::none_of(page.subscriptions, is_for_event)) continue;
        // Written at most once however many pages listen, and not at all when none does.
        if (entry.empty()) entry = fmt::format("[{},{}]", json::to_compact(event), json::to_compact(payload));
        // Waiting text already has its flush on the way. The flush gets the page's id, not a
        // reference, since the page may be closed by then.
        if (page.waiting.empty()) loop_.dispatch_to_main([this, id] { flush(id); }, kBatchDelay);
        page.waiting += page.waiting.empty() ? '[' : ',';
        page.waiting += entry;
    }
}

void EventRouter::flush(PageId page) {
    std::unique_lock lock(mutex_);
    const auto found = pages_.find(page);
    if (found == pages_.end() || found->second.waiting.empty()) return;
    const auto batch = std::exchange(found->second.waiting, {}) + ']';
    const auto deliver = found->second.deliver;
    // The delivery runs on a copy and without the lock, so it may publish or close the page
    // itself; the mutex is not recursive.
    lock.unlock();
    deliver(batch);
}

}  // namespace orbiquill::shell
