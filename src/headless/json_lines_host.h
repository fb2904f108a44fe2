// Serves commands and events as JSON lines.
//
//     in:   {"id":1,"cmd":"get_app_version","args":{}}
//     out:  {"id":1,"ok":true,"value":"…"}  or  {"id":1,"ok":false,"error":…}
//     out:  {"event":"cli-task-progress","payload":{…}}
#pragma once

#include <condition_variable>
#include <cstdio>
#include <istream>
#include <mutex>

#include "app.h"
#include "commands/registry.h"

namespace orbiquill {

class JsonLinesHost {
public:
    // Events are written to `output` from here on.
    JsonLinesHost(App& app, const CommandRegistry& commands, std::FILE* output);

    // Returns when the input has ended and every call has been answered. The calling thread acts as the main thread.
    void serve(std::istream& input);

private:
    void handle_request(const std::string& line);
    void send_reply(const Json& id, Reply reply);
    void send(Json message);

    App& app_;
    const CommandRegistry& commands_;
    std::FILE* output_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::size_t unanswered_ = 0;
    Subscription events_;
};

}  // namespace orbiquill
