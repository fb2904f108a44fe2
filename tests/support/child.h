// A program that a test runs and talks to.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/unique_fd.h"
#include "util/files.h"

namespace orbiquill::test {

// The path of one of this build's executables.
fs::path built_program(std::string_view name);

// Standard input and output are pipes; standard error and the environment are the test's. Waiting too long throws.
class Child {
public:
    // The program is looked for on PATH; an empty `cwd` means the test's own.
    explicit Child(std::vector<std::string> argv, const fs::path& cwd = {});
    Child(const Child&) = delete;
    // Kills the child when it still runs.
    ~Child();

    pid_t pid() const { return pid_; }

    void write_line(const std::string& line);
    // Empty at the end of the output.
    std::optional<std::string> read_line();
    void close_input() { input_.reset(); }
    // The exit status, or 128 plus the number of the signal that ended the child.
    int wait();

private:
    pid_t pid_ = 0;
    std::optional<int> status_;
    platform::UniqueFd input_;
    platform::UniqueFd output_;
    std::string unread_;
    std::size_t searched_ = 0;  // of unread_, without a line end
};

// The lines that a program prints; throws unless it succeeds.
std::vector<std::string> output_of(std::vector<std::string> argv);

}  // namespace orbiquill::test
