#include "headless/json_lines_host.h"

#include "platform/system.h"
#include "updater/updater.h"
#include "util/text.h"

namespace orbiquill {
namespace {

// Once a message larger than this has been answered, what it took from the heap is handed back to the system.
constexpr std::size_t kLargeMessageBytes = 1 << 20;

struct Request {
    Json id;
    std::string cmd;
    Json args = Json::object();
};

void describe(json::RecordSchema<Request>& schema) {
    schema.named("Request", "orbiquill_lib::headless");
    schema.field("id", &Request::id).defaulted();
    schema.field("cmd", &Request::cmd);
    schema.field("args", &Request::args).defaulted();
}

// The id of a request that was refused, when a lenient reading finds one; so that its sender is not left waiting.
Json salvage_id(const std::string& line) {
    const auto top_level_only = [](int depth, Json::parse_event_t, Json&) { return depth <= 1; };
    const Json request = Json::parse(line, top_level_only, /*allow_exceptions=*/false);
    return request.is_object() ? request.value("id", Json()) : Json();
}

}  // namespace

JsonLinesHost::JsonLinesHost(App& app, const CommandRegistry& commands, std::FILE* output)
    : app_(app),
      commands_(commands),
      output_(output),
      events_(app.listen([this](std::string_view event, const Json& payload) {
          send({{"event", event}, {"payload", payload}});
      })) {}

void JsonLinesHost::serve(std::istream& input) {
    for (std::string line; std::getline(input, line);) {
        if (!text::is_blank(line)) handle_request(line);
        if (line.capacity() > kLargeMessageBytes) std::string().swap(line);
    }
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return unanswered_ == 0; });
}

void JsonLinesHost::handle_request(const std::string& line) {
    auto request = json::decode_text<Request>(line);
    if (!request) return send_reply(salvage_id(line), reject("invalid request: " + request.error()));

    {
        const std::lock_guard lock(mutex_);
        ++unanswered_;
    }
    Responder respond = [this, id = std::move(request->id), large = line.size() > kLargeMessageBytes](Reply reply) {
        send_reply(id, std::move(reply));
        if (large) platform::release_free_memory();
        const std::lock_guard lock(mutex_);
        --unanswered_;
        answered_.notify_one();
    };
    const Call call{std::move(request->cmd), std::move(request->args), std::move(respond)};
    if (!updater::serve_updater_call(app_, call)) commands_.dispatch(app_, call);
}

void JsonLinesHost::send_reply(const Json& id, Reply reply) {
    Json message{{"id", id}};
    // Moved member by member: the value can be a large prewritten answer.
    auto wrapped = wrap_reply(std::move(reply));
    for (auto item = wrapped.begin(); item != wrapped.end(); ++item) message[item.key()] = std::move(item.value());
    send(std::move(message));
}

void JsonLinesHost::send(Json message) {
    auto line = json::to_compact(std::move(message));
    line += '\n';
    const std::lock_guard lock(mutex_);
    std::fputs(line.c_str(), output_);
    std::fflush(output_);
}

}  // namespace orbiquill
