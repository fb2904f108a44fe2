// Drives a real orbiquill-headless process. Create a TempHome first.
#pragma once

#include <map>

#include "commands/call.h"
#include "support/child.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/temp_home.h"

namespace orbiquill::test {

class Headless {
public:
    explicit Headless(std::vector<std::string> arguments = {});
    // Ends the process in order, and expects status 0, unless the test has called finish().
    ~Headless();

    Reply call(const std::string& command, const Json& args = Json::object()) { return reply_to(send(command, args)); }

    // Starts a call and returns its id.
    int send(const std::string& command, const Json& args = Json::object());
    Reply reply_to(int id);
    // The reply's line as the host wrote it, unparsed: for answers too large to parse within a measurement.
    std::string reply_line(int id);

    // The events that have been read so far.
    const std::vector<Event>& events() const { return events_; }
    // The first event of that name, already read or still to come, whose payload `matches`.
    Json await_event(std::string_view name, const std::function<bool(const Json&)>& matches = {});

    // Ends the input, reads what is left and returns the exit status.
    int finish();

    Child& process() { return process_; }

private:
    bool read_message();
    void take(const std::string& line);

    Child process_;
    int last_id_ = 0;
    bool finished_ = false;
    std::map<int, Reply> replies_;
    std::vector<Event> events_;
};

}  // namespace orbiquill::test
