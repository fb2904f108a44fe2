// The Environments view in the real window, on the synthetic volume of make_envs.py (100 environments of 300 records
// each): from starting the process to the first row on the screen, with the scan cache filled and with it empty; the
// refresh button, from the click to the changed list; and what the application and its web process hold then, beside
// a volume of five small environments. Measured in the same run: the floor program's cold start and the scan through
// orbiquill-headless, the terms of the ratios printed at the end. ORBIQUILL_PROGRAM names the orbiquill of another
// test build, such as an optimised one (the volume comes from a fixture mount table, which only test builds read);
// its orbiquill-headless beside it is used too.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "platform/system.h"
#include "support/database.h"
#include "support/volume_fixture.h"
#include "window/desktop_app.h"

namespace orbiquill::test {
namespace {

// The window stands centred on the 1920 × 1080 screen, 1800 × 900 at (60, 90). Where the list shows there:
// the name and paths of the first row, while the list is at its top;
constexpr Geometry kFirstRow{380, 225, 610, 65};
// the size badge of a row, at the right and from the middle of the action row down, once one more row has come.
Geometry badge_beside(int action_row) {
    return {1690, action_row, 100, 36};
}
// Clicking there leaves the pointer over nothing that changes.
constexpr const char* kRestingPlace = "130 790";

std::string application() {
    return platform::environment_variable("ORBIQUILL_PROGRAM").value_or(built_program("orbiquill"));
}

std::string headless_host() {
    return (fs::path(application()).parent_path() / "orbiquill-headless").string();
}

// A home whose data root holds the environments of make_envs.py, on a volume of its own, past the welcome flow.
struct VolumeHome {
    VolumeHome(int environments, int records) {
        volume.block_device(254, 0, "devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
        volume.mount({.major = 254, .minor = 0, .mount_path = home.path(), .fs_type = "ext4", .source = "/dev/vda"});
        store_setting(home, "welcome_completed", true);
        const auto script = fs::path(ORBIQUILL_SOURCE_DIR) / "../shared/bench/make_envs.py";
        const auto command = fmt::format("python3 '{}' '{}' {} {} >/dev/null", script.string(),
                                         (home.path() / ".local/share").string(), environments, records);
        if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot run " + command);
    }

    fs::path envs() const { return home.data_root() / "envs"; }
    void clear_cache() const {
        run_sql(home.database_file(), "DELETE FROM conda_env_cache; DELETE FROM conda_scan_volumes;");
    }

    TempHome home;
    VolumeFixture volume;
};

// Made once: it takes some seconds. Its variables hold wherever no other home is made for the moment.
const VolumeHome& hundred_environments() {
    static const VolumeHome home(100, 300);
    return home;
}

// Its output is dropped, so that nothing waits on a pipe that no one reads.
class Running {
public:
    explicit Running(const std::string& program) : child_({"sh", "-c", "exec \"$0\" >/dev/null 2>&1", program}) {}
    ~Running() {
        kill(child_.pid(), SIGTERM);
        child_.wait();
    }

    pid_t pid() const { return child_.pid(); }

private:
    Child child_;
};

std::int64_t status_kib(pid_t pid, std::string_view field) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line[field.size()] == ':') return std::stoll(line.substr(field.size() + 1));
    }
    return 0;
}

// The process and the WebKit web processes that it started.
std::vector<pid_t> with_web_processes(pid_t application) {
    std::vector<pid_t> processes{application};
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto command_end = line.rfind(')');
        if (command_end == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
        std::istringstream rest(line.substr(command_end + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == application) processes.push_back(std::stoi(name));
    }
    return processes;
}

// Resident and peak resident megabytes of them together, and the application's own share of the resident ones.
struct Memory {
    double resident = 0;
    double peak = 0;
    double application = 0;
};

Memory memory_of(pid_t application) {
    Memory memory;
    for (const pid_t pid : with_web_processes(application)) {
        const auto resident = static_cast<double>(status_kib(pid, "VmRSS")) / 1024;
        memory.resident += resident;
        memory.peak += static_cast<double>(status_kib(pid, "VmHWM")) / 1024;
        if (pid == application) memory.application = resident;
    }
    return memory;
}

// The screen's picture of an area no longer changes.
bool settles(const Screen& screen, const Geometry& area) {
    auto last = screen.colours(area);
    return eventually([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return std::exchange(last, screen.colours(area)) == last;
    });
}

// The volume's scan, which also fills its cache; timed from the request to the answer, once the host is up.
class HeadlessHost {
public:
    HeadlessHost() : child_({"sh", "-c", "exec \"$0\" 2>/dev/null", headless_host()}) {
        child_.write_line(R"({"id":0,"cmd":"get_app_version","args":{}})");
        child_.read_line();
    }
    ~HeadlessHost() {
        child_.close_input();
        child_.wait();
    }

    // The answer's size in bytes.
    std::size_t scan(const VolumeHome& volume) {
        child_.write_line(fmt::format(R"({{"id":1,"cmd":"scan_conda_environments_cmd","args":{{"args":{}}}}})",
                                      Json{{"volumeName", volume.home.path().string()}}.dump()));
        const auto reply = child_.read_line();
        if (!reply || !reply->starts_with(R"({"id":1,"ok":true)")) throw std::runtime_error("the scan failed");
        return reply->size();
    }

private:
    Child child_;
};

void headless_scan(benchmark::State& state) {
    const auto& volume = hundred_environments();
    HeadlessHost host;
    for (auto _ : state) state.counters["answer_mb"] = static_cast<double>(host.scan(volume)) / 1e6;
}

void first_row(benchmark::State& state, bool cached) {
    const auto& volume = hundred_environments();
    if (cached) {
        HeadlessHost().scan(volume);
    } else {
        volume.clear_cache();
    }
    const Screen screen;
    std::optional<Running> app;
    for (auto _ : state) {
        app.emplace(application());
        if (!eventually([&] { return screen.shows_content(kFirstRow); })) state.SkipWithError("no row was shown");
    }
}

void first_row_cached(benchmark::State& state) {
    first_row(state, true);
}
void first_row_empty_cache(benchmark::State& state) {
    first_row(state, false);
}

void cold_start_floor(benchmark::State& state) {
    const TempHome home;
    const Screen screen;
    std::optional<Running> floor;
    for (auto _ : state) {
        floor.emplace(built_program("orbiquill-cold-start-floor"));
        if (!eventually([&] { return screen.shows_content(); })) state.SkipWithError("nothing was painted");
    }
}

// Each press finds one environment more, or one fewer, than the last, so that the list changes where it is seen: at the
// end of the list, which the action row follows.
// `action_row` is the height of the action row's middle once the list has been scrolled to its end.
void refresh_of(benchmark::State& state, const VolumeHome& volume, int action_row) {
    const Screen screen;
    const Running app(application());
    if (!eventually([&] { return screen.shows_content(kFirstRow); })) return state.SkipWithError("no row was shown");
    // To the end of the list, where the action row is.
    xdotool("mousemove 1000 600 click --repeat 150 --delay 4 5");
    const Geometry window{60, 90, 1800, 900};
    if (!settles(screen, window)) return state.SkipWithError("the list did not come to rest");
    const auto listed = memory_of(app.pid());

    const auto added = volume.envs() / "env-added";
    bool more = false;
    bool pressed = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (more) {
            fs::remove_all(added);
        } else {
            fs::copy(volume.envs() / "env000", added, fs::copy_options::recursive);
        }
        more = !more;
        state.ResumeTiming();
        // Once pressed, the button keeps the focus wherever the changed list moves it.
        xdotool(pressed ? "key Return"
                        : fmt::format("mousemove 1155 {} click 1 mousemove {}", action_row, kRestingPlace));
        pressed = true;
        if (!eventually([&] { return screen.shows_content(badge_beside(action_row)) == more; })) {
            state.SkipWithError("the list did not change");
            break;
        }
    }
    fs::remove_all(added);
    const auto refreshed = memory_of(app.pid());
    state.counters["listed_mb"] = listed.resident;
    state.counters["refreshed_mb"] = refreshed.resident;
    state.counters["peak_mb"] = std::max(listed.peak, refreshed.peak);
    // Which process holds it, and what is left once the window has come to rest as it had before `listed`.
    state.counters["listed_app_mb"] = listed.application;
    state.counters["refreshed_app_mb"] = refreshed.application;
    if (settles(screen, window)) state.counters["refreshed_at_rest_mb"] = memory_of(app.pid()).resident;
}

void refresh_hundred(benchmark::State& state) {
    refresh_of(state, hundred_environments(), 945);
}
void refresh_five(benchmark::State& state) {
    const VolumeHome five(5, 30);
    refresh_of(state, five, 745);
}

BENCHMARK(headless_scan)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(first_row_cached)->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(first_row_empty_cache)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cold_start_floor)->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(refresh_hundred)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(refresh_five)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps each benchmark's median (or its one run) and counters as they are reported.
class ListReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const auto& name = run.run_name.function_name;
            if (run.aggregate_name == "median" ||
                (run.aggregate_name.empty() && !run.error_occurred && run.repetitions <= 1)) {
                times_[name] = run.GetAdjustedRealTime();
                for (const auto& [counter, value] : run.counters) counters_[name + "." + counter] = value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        const auto time = [this](const std::string& name) { return times_.contains(name) ? times_.at(name) : 0.0; };
        const auto counter = [this](const std::string& name) {
            return counters_.contains(name) ? counters_.at(name) : 0.0;
        };
        const double floor = time("cold_start_floor");
        const double scan = time("headless_scan");
        if (floor <= 0) return;
        std::cout << fmt::format("first row, cache filled: {:.0f} ms, floor {:.0f} ms, ratio {:.2f} (at most 1.6)\n",
                                 time("first_row_cached"), floor, time("first_row_cached") / floor);
        std::cout << fmt::format(
            "first row, cache empty: {:.0f} ms, 1.6 x floor + headless scan {:.0f} ms, ratio {:.2f} (at most 1)\n",
            time("first_row_empty_cache"), 1.6 * floor + scan, time("first_row_empty_cache") / (1.6 * floor + scan));
        std::cout << fmt::format("refresh: {:.0f} ms with 100 environments (at most 1000), {:.0f} ms with five\n",
                                 time("refresh_hundred"), time("refresh_five"));
        for (const auto& [key, label] : {std::pair{"listed_mb", "listed"}, {"refreshed_mb", "after ten refreshes"}}) {
            const double hundred = counter(std::string("refresh_hundred.") + key);
            const double five = counter(std::string("refresh_five.") + key);
            std::cout << fmt::format(
                "application and web process, {}: {:.0f} MB with 100 environments, {:.0f} MB with five, {:.0f} MB "
                "more (at most 300)\n",
                label, hundred, five, hundred - five);
        }
        std::cout << fmt::format("peaks: {:.0f} MB with 100 environments, {:.0f} MB with five\n",
                                 counter("refresh_hundred.peak_mb"), counter("refresh_five.peak_mb"));
        std::cout << fmt::format(
            "the application's own share, listed and after ten refreshes: {:.0f} and {:.0f} MB with 100 environments, "
            "{:.0f} and {:.0f} MB with five\n",
            counter("refresh_hundred.listed_app_mb"), counter("refresh_hundred.refreshed_app_mb"),
            counter("refresh_five.listed_app_mb"), counter("refresh_five.refreshed_app_mb"));
        std::cout << fmt::format(
            "after ten refreshes, once at rest: {:.0f} MB with 100 environments, {:.0f} MB with five\n",
            counter("refresh_hundred.refreshed_at_rest_mb"), counter("refresh_five.refreshed_at_rest_mb"));
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> counters_;
};

}  // namespace
}  // namespace orbiquill::test

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orbiquill::test::ListReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
