/*
 * Talks to a child process in JSON lines: each command goes out with a new id, and what comes back
 * is sorted into replies by id and events in order of arrival. Lines are read only while a caller
 * waits, so answers may come in a different order than the commands.
 */
#include "support/headless.h"

#include <fmt/format.h>

namespace orbiquill::test {
namespace {

std::vector<std::string> command_line(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), built_program("orbiquill-headless"));
    return arguments;
}

}  // namespace

Headless::Headless(std::vector<std::string> arguments) : process_(command_line(std::move(arguments))) {}

Headless::~Headless() {
    if (finished_) return;
    // An exception from finish() becomes a test failure here; leaving the destructor, it would end
    // the whole test program.
    EXPECT_NO_THROW(EXPECT_EQ(finish(), 0));
}

int Headless::send(const std::string& command, const Json& args) {
    process_.write_line(json::to_compact({{"id", ++last_id_}, {"cmd", command}, {"args", args}}));
    return last_id_;
}

Reply Headless::reply_to(int id) {
    while (!replies_.contains(id)) {
        if (!read_message()) throw std::runtime_error("the host ended without answering");
    }
    return replies_.at(id);
}

std::string Headless::reply_line(int id) {
    // The host writes the id first.
    const auto start = fmt::format(R"({{"id":{},)", id);
    while (true) {
        auto line = process_.read_line();
        if (!line) throw std::runtime_error("the host ended without answering");
        // This line is returned without being stored, so reply_to() cannot find the same id
        // afterwards. The reply must also not have been read before.
        if (line->starts_with(start)) return std::move(*line);
        take(*line);
    }
}

Json Headless::await_event(std::string_view name, const std::function<bool(const Json&)>& matches) {
    for (std::size_t i = 0;; ++i) {
        // Replies add no event, so reading goes on until the list has grown past `i`.
        while (i == events_.size()) {
            if (!read_message()) throw std::runtime_error("the host ended without emitting " + std::string(name));
        }
        if (events_[i].name == name && (!matches || matches(events_[i].payload))) return events_[i].payload;
    }
}

int Headless::finish() {
    // Set first, so that the destructor does not start over if a step below throws.
    finished_ = true;
    process_.close_input();
    while (read_message()) continue;
    return process_.wait();
}

bool Headless::read_message() {
    const auto line = process_.read_line();
    if (!line) return false;
    take(*line);
    return true;
}

void Headless::take(const std::string& line) {
    const Json message = Json::parse(line);
    if (message.contains("event")) {
        events_.push_back({message.at("event"), message.at("payload")});
    } else {
        replies_.emplace(message.at("id"),
                         message.at("ok") ? resolve(message.at("value")) : reject(message.at("error")));
    }
}

}  // namespace orbiquill::test
