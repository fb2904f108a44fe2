#include "executor/step_monitor.h"

#include <algorithm>

#include "executor/log.h"
#include "util/text.h"

namespace orbiquill::executor {
namespace {

using platform::Stream;

constexpr std::size_t kReadSize = 4096;
constexpr std::size_t kChannelCapacity = 256;
constexpr std::chrono::milliseconds kTickInterval{50};
constexpr std::array kStreams{Stream::Stdout, Stream::Stderr};

// The lines that `block` completes. CR and LF both end a line, and empty lines are dropped.
std::vector<std::string> complete_lines(std::string_view block, std::string& unfinished) {
    std::vector<std::string> lines;
    for (const char byte : block) {
        if (byte != '\n' && byte != '\r') {
            unfinished += byte;
        } else if (!unfinished.empty()) {
            lines.push_back(text::to_utf8_lossy(unfinished));
            unfinished.clear();
        }
    }
    return lines;
}

}  // namespace

StepMonitor::StepMonitor(platform::ChildProcess& child, std::stop_token cancellation, Deadline deadline)
    : child_(child),
      cancellation_(std::move(cancellation)),
      deadline_(deadline),
      threads_{std::jthread([this](std::stop_token stop) { read_pipe_lines(Stream::Stdout, stop); }),
               std::jthread([this](std::stop_token stop) { read_pipe_lines(Stream::Stderr, stop); }),
               std::jthread([this](std::stop_token stop) { await_exit(stop); })} {}

StepMonitor::Event StepMonitor::next() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (cancellation_.stop_requested()) return Cancelled{};
        if (deadline_.passed()) return TimedOut{};
        for (const auto stream : kStreams) {
            if (auto line = take_line(stream)) return std::move(*line);
        }
        if (const auto now = std::chrono::steady_clock::now(); now >= next_tick_) {
            next_tick_ = now + kTickInterval;
            return Tick{};
        }
        if (exit_) return *exit_;
        news_.wait_until(lock, cancellation_, next_tick_, [this] { return has_news(); });
    }
}

std::optional<OutputLine> StepMonitor::drain(Stream stream) {
    std::unique_lock lock(mutex_);
    news_.wait(lock, [&] { return !channel(stream).lines.empty() || channel(stream).closed; });
    return take_line(stream);
}

void StepMonitor::kill_child_process() {
    child_.kill();
    // The pipes close when the last process of the group has gone, so none is still writing files after this.
    for (const auto stream : kStreams) {
        while (drain(stream)) continue;
    }
}

bool StepMonitor::has_news() const {
    return exit_ || std::ranges::any_of(channels_, [](const Channel& each) { return !each.lines.empty(); });
}

std::optional<OutputLine> StepMonitor::take_line(Stream stream) {
    auto& lines = channel(stream).lines;
    if (lines.empty()) return std::nullopt;
    OutputLine line{stream, std::move(lines.front())};
    lines.pop_front();
    // Waking a held reader for every single line would cost two thread switches each.
    if (lines.size() == kChannelCapacity / 2) room_.notify_all();
    return line;
}

void StepMonitor::read_pipe_lines(Stream stream, std::stop_token stop) {
    std::array<char, kReadSize> block;
    std::string unfinished;
    IoResult<std::size_t> size;
    while ((size = child_.read(stream, block, stop)) && *size > 0) {
        send(stream, complete_lines({block.data(), *size}, unfinished), stop);
    }
    if (size) {
        send(stream, complete_lines("\n", unfinished), stop);
    } else {
        logs::debug(kLogTarget, "读流结束: {}", size.error().message());
    }

    const std::lock_guard lock(mutex_);
    channel(stream).closed = true;
    news_.notify_all();
}

void StepMonitor::send(Stream stream, std::vector<std::string> lines, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    auto& queued = channel(stream).lines;
    for (auto& line : lines) {
        if (!room_.wait(lock, stop, [&queued] { return queued.size() < kChannelCapacity; })) return;
        queued.push_back(std::move(line));
        if (queued.size() == 1) news_.notify_all();
    }
}

void StepMonitor::await_exit(std::stop_token stop) {
    Exited exited{child_.wait(std::move(stop))};
    const std::lock_guard lock(mutex_);
    exit_ = std::move(exited);
    news_.notify_all();
}

}  // namespace orbiquill::executor
