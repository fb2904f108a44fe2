// An application with two volumes (the system volume "/", whose sandbox is the data root, and a stick), the
// micromamba stand-in in the data root and a loopback package index, for the tests of environment tasks.
#pragma once

#include <regex>

#include "executor/manager.h"
#include "sandbox/sandbox_lock.h"
#include "support/app_fixture.h"
#include "support/package_index.h"
#include "support/standins.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {

class LifecycleTest : public AppTest {
protected:
    LifecycleTest() {
        volumes.block_device(254, 0, "devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
        volumes.block_device(8, 17, "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1");
        volumes.mount({.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"});
        volumes.mount({.major = 8, .minor = 17, .mount_path = stick, .fs_type = "vfat", .source = "/dev/sdb1"});
        start();
        tools.place(micromamba);
    }

    executor::CliTaskRegistry& registry() { return app.state<executor::CliTaskRegistry>(); }

    // The payloads of the event for the task, once there is one; throws when none comes.
    Json await_event(std::string_view event, const std::string& task_id) {
        Json found;
        const bool seen = eventually([&] {
            for (const auto& payload : events.payloads(event)) {
                if (payload.at("taskId") == task_id) {
                    found = payload;
                    return true;
                }
            }
            return false;
        });
        if (!seen) throw std::runtime_error("no " + std::string(event) + " for " + task_id);
        return found;
    }

    // Waits until the task has reported the stage.
    void await_stage(const std::string& task_id, std::string_view stage) {
        ASSERT_TRUE(eventually([&] {
            for (const auto& payload : events.payloads("cli-task-progress")) {
                if (payload.at("taskId") == task_id && payload.at("message") == stage) return true;
            }
            return false;
        })) << "no stage "
            << stage << " of " << task_id;
    }

    // What the task reported, in order: its stage keys, "lifecycle:<status>", and "<event>:<status>" for the
    // finish events; the engine's own texts are left out, as are the output lines.
    std::vector<std::string> story(const std::string& task_id) const {
        static const std::regex stage_key("[a-z][A-Za-z]*(\\|.*)?");
        std::vector<std::string> lines;
        for (const auto& event : events.all()) {
            const auto& payload = event.payload;
            const auto id = payload.contains("taskId") ? payload.at("taskId") : payload.value("task_id", Json());
            if (id != task_id) continue;
            if (event.name == "cli-task-progress") {
                const std::string message = payload.at("message");
                if (std::regex_match(message, stage_key)) lines.push_back(message);
            } else if (event.name == "cli-task-lifecycle") {
                lines.push_back("lifecycle:" + payload.at("status").get<std::string>());
            } else if (event.name != "cli-stream-log") {
                lines.push_back(event.name + ":" + payload.at("status").get<std::string>());
            }
        }
        return lines;
    }

    // The descriptors of a tool that holds the data root's sandbox lock, and only that.
    std::vector<std::string> holding_the_lock() const { return {fs::canonical(lock_file).string()}; }

    std::string stream_text(const std::string& task_id) const {
        std::string text;
        for (const auto& payload : events.payloads("cli-stream-log")) {
            if (payload.at("task_id") == task_id) text += payload.at("text").get<std::string>() + '\n';
        }
        return text;
    }

    VolumeFixture volumes;
    const fs::path stick = volumes.folder("media/u/USB");
    StandIns tools;
    PackageIndexServer index;
    const fs::path root = home.data_root();
    const fs::path envs = root / "envs";
    const fs::path micromamba = root / "mamba/bin/micromamba";
    const fs::path lock_file = root / sandbox::kSandboxLockFile;
};

}  // namespace orbiquill::test
