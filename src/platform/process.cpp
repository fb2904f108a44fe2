/*
 * Runs a command to its end while one thread per stream drains its pipe; otherwise a child that
 * prints much could block on a full pipe and never exit.
 */
#include "platform/process.h"

#include <array>
#include <thread>

namespace orbiquill::platform {
namespace {

std::jthread collect(ChildProcess& child, Stream stream, std::string& collected) {
    return std::jthread([&child, stream, &collected](std::stop_token stop) {
        std::array<char, 16 * 1024> block;
        while (const auto size = child.read(stream, block, stop).value_or(0)) collected.append(block.data(), size);
    });
}

}  // namespace

IoResult<ProcessOutput> run_process(const ProcessCommand& command, std::stop_token stop,
                                    std::optional<std::chrono::seconds> limit) {
    if (stop.stop_requested()) return tl::unexpected(std::make_error_code(std::errc::operation_canceled));
    const Deadline deadline(limit);
    const auto child = ChildProcess::spawn(command);
    if (!child) return tl::unexpected(child.error());

    ProcessOutput output;
    std::array readers{collect(**child, Stream::Stdout, output.out), collect(**child, Stream::Stderr, output.err)};
    const auto status = (*child)->wait(stop, deadline);
    // Killing comes before the joins, as the readers wait for output to end. The joins precede the
    // return because both threads write into `output`.
    if (!status) (*child)->kill();
    for (auto& reader : readers) reader.join();

    if (!status) return tl::unexpected(status.error());
    output.status = *status;
    return output;
}

}  // namespace orbiquill::platform
