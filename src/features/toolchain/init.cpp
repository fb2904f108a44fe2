/*
 * Installs the toolchain in three dependent steps and ends with a self-check.
 * init_welcome_environment takes the sandbox lock, creates the data root and runs an Installer,
 * which returns early if the self-check already passes. Otherwise it goes through micromamba, the
 * Python sandbox and the Google Cloud SDK, skipping each one whose program file exists. That file
 * is the only record of progress between runs, so the failure paths take care to remove it.
 */
#include "features/toolchain/init.h"

#include "features/toolchain/log.h"
#include "features/toolchain/tools.h"
#include "json/codec.h"
#include "net/download.h"
#include "overrides.h"
#include "sandbox/locations.h"
#include "sandbox/sandbox_lock.h"
#include "util/tar.h"

namespace orbiquill::welcome {
namespace {

// Serves both as the name of the member to take out of the archive and as the path below the
// temporary folder where it lands.
constexpr std::string_view kMicromambaMember = "bin/micromamba";

Result<> make_directory(const fs::path& path) {
    return ensure_directory(path).map_error(AppError::from_io_error);
}

// Works on a file or a whole folder, and a path that does not exist is no error. Failures are
// ignored, so a caller that depends on the removal has to check for itself.
void discard(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

Result<fs::path> locate_micromamba_exe(const fs::path& directory) {
    auto exe = directory / kMicromambaMember;
    if (!is_file(exe)) return fail(AppError::conda("解压后未找到 micromamba 可执行文件"));
    return exe;
}

// A rename is tried first because it puts the file in place in one step, but it cannot cross file
// systems, so a copy follows. The copy overwrites `error`, and the test after it therefore judges
// whichever attempt came last.
Result<> place_micromamba(const fs::path& unpacked, const fs::path& exe) {
    std::error_code error;
    fs::rename(unpacked, exe, error);
    if (error) fs::copy_file(unpacked, exe, fs::copy_options::overwrite_existing, error);
    if (!error) return {};
    // Half a copy would pass for an installation.
    if (is_file(exe)) discard(exe);
    return fail(AppError::io("写入 micromamba 失败: " + error.message()));
}

// Stops and timeouts keep their own error kinds, so a cancelled unpacking is not reported as a
// broken archive. Kinds without a case fall through to a plain I/O error with the given reason.
AppError cloud_sdk_unpack_error(const UnpackError& error) {
    using enum UnpackError::Kind;
    switch (error.kind) {
        case Open: return AppError::gcloud("打开 Google Cloud SDK zip 失败: " + error.reason);
        case Read: return AppError::gcloud("读取 zip 条目失败: " + error.reason);
        case UnsafeEntry: return AppError::gcloud("zip 条目路径非法");
        case Stopped: return AppError::task_cancelled("Google Cloud SDK");
        case TimedOut: return AppError::task_timeout("Google Cloud SDK");
        default: return AppError::io(error.reason);
    }
}

// A piece counts as installed when its program exists, so a piece that fails half-way must not leave its program.
class Installer {
public:
    // The callback is kept by reference, so it must outlive the Installer; the root and the stop
    // token are owned.
    Installer(fs::path root, const WelcomeProgress& on_progress, std::stop_token stop)
        : root_(std::move(root)), on_progress_(on_progress), stop_(std::move(stop)) {}

    // The order matters: micromamba creates the sandbox, and the final check needs both the
    // sandbox's Python and gcloud. OQ_TRY leaves at the first failure, so later steps never run on
    // a missing piece.
    Result<WelcomeEnvInitResult> run() {
        report_welcome_progress(0.0, "正在检测本地研究环境…");
        // The reason for a failed check is not looked at, since each step below finds out for
        // itself what is missing. If all three programs exist, the steps skip and the check at the
        // end returns its error.
        if (verify_gcloud_cli(root_, stop_)) {
            report_welcome_progress(1.0, "本地研究环境已就绪", true);
            return ready(true, "本地研究环境已存在，跳过安装");
        }
        OQ_TRY(ensure_micromamba());
        OQ_TRY(ensure_sandbox());
        OQ_TRY(ensure_cloud_sdk());

        report_welcome_progress(0.85, "正在启动环境自检…");
        OQ_TRY(verify_gcloud_cli(root_, stop_));
        report_welcome_progress(1.0, "环境自检通过，一切就绪", true);
        return ready(false, "本地研究环境安装并自检成功");
    }

private:
    // The fraction runs from 0 to 1 and is logged as a percentage, so 0.35 appears as 35%.
    // `is_env_exists` is true only in the two reports at 1.0, which come after a passed
    // self-check.
    void report_welcome_progress(double fraction, std::string_view message, bool is_env_exists = false) const {
        logs::info(kLogTarget, "{:.0f}% — {} (exists={})", fraction * 100, message, is_env_exists);
        if (on_progress_) on_progress_(fraction, message, is_env_exists);
    }

    // Both successful outcomes share these values and differ only in the flag and the message. The
    // paths are computed from the root and not tested again.
    WelcomeEnvInitResult ready(bool already_installed, std::string message) const {
        return {.is_env_exists = true,
                .already_installed = already_installed,
                .progress = 1.0,
                .message = std::move(message),
                .data_dir = display(root_),
                .gcloud_path = display(sandbox::resolve_gcloud_cmd(root_)),
                .python_path = display(sandbox::resolve_sandbox_python(root_))};
    }

    // The address is resolved at each call, and if that fails no download starts.
    Result<> download(const overrides::Address& address, const fs::path& destination) const {
        OQ_TRY_ASSIGN(const auto url, address.resolve());
        return net::download_with_curl(url, destination, stop_);
    }

    Result<> ensure_micromamba() const {
        const auto exe = sandbox::resolve_micromamba_exe(root_);
        if (is_file(exe)) {
            report_welcome_progress(0.35, "Micromamba 已存在，跳过安装");
            return {};
        }
        const auto tmp = sandbox::resolve_tmp_dir(root_);
        const auto archive = tmp / "micromamba.tar.bz2";
        OQ_TRY(make_directory(tmp));
        OQ_TRY(make_directory(exe.parent_path()));

        report_welcome_progress(0.05, "正在下载 Micromamba…");
        OQ_TRY(download(overrides::kMicromambaArchive, archive));

        report_welcome_progress(0.15, "正在解压 Micromamba…");
        // Only the one member is unpacked. After a failure whatever was written at its path is
        // removed, so that no partial program is left in the temporary folder.
        if (const auto unpacked = unpack_tar(archive, tmp, stop_, kMicromambaMember); !unpacked) {
            logs::warn(kLogTarget, "解压 Micromamba 失败: {}", unpacked.error().reason);
            discard(tmp / kMicromambaMember);
            return fail(AppError::conda("解压 Micromamba 归档失败"));
        }

        report_welcome_progress(0.35, "正在安装 Micromamba…");
        OQ_TRY_ASSIGN(const auto unpacked_exe, locate_micromamba_exe(tmp));
        OQ_TRY(place_micromamba(unpacked_exe, exe));
        discard(archive);
        // Removes the unpacked `bin` folder, which is empty if the rename worked and still holds
        // the program if it was copied.
        discard(unpacked_exe.parent_path());
        if (!is_file(exe)) return fail(AppError::conda("Micromamba 安装后未找到可执行文件"));
        return {};
    }

    Result<> ensure_sandbox() const {
        const auto python = sandbox::resolve_sandbox_python(root_);
        if (is_file(python)) {
            report_welcome_progress(0.45, "Python 沙箱已存在，跳过创建");
            return {};
        }
        const auto env = sandbox::resolve_sandbox_env(root_);
        // A folder without its Python is what an interrupted creation leaves behind. It has to go
        // completely, and a failed removal ends the step, because micromamba would then meet an
        // existing folder.
        if (std::error_code ignored; fs::exists(env, ignored)) {
            logs::warn(kLogTarget, "发现不完整的 Python 沙箱 {}，正在清理后重建", display(env));
            if (const auto removed = remove_directory_tree(env); !removed) {
                return fail(
                    AppError::conda(fmt::format("清理不完整环境失败 {}: {}", display(env), removed.error().message())));
            }
        }

        report_welcome_progress(0.40, "正在创建 Python 沙箱环境（可能需要几分钟）…");
        OQ_TRY(sandbox::clean_stale_mamba_lock(root_));
        OQ_TRY(make_directory(sandbox::resolve_mamba_root(root_)));
        // `env` is left to micromamba: some releases refuse a folder that exists, even an empty one.
        OQ_TRY(create_sandbox(env).or_else([&python](const AppError&) { discard(python); }));
        // A successful exit code alone is not enough, because later runs and the self-check look
        // for this very file.
        if (!is_file(python)) return fail(AppError::conda("环境创建完成但未找到 Python: " + display(python)));
        report_welcome_progress(0.45, "Python 沙箱创建完成");
        return {};
    }

    // Returns success only for a successful exit. The error for a failed run carries the exit code
    // but none of the child's output.
    Result<> create_sandbox(const fs::path& env) const {
        const platform::ProcessCommand command{
            .program = sandbox::resolve_micromamba_exe(root_),
            .args = {"create", "-y", "-p", env.string(), "python=3.11", "-c", "conda-forge", "--override-channels"},
            .env = {sandbox::mamba_root_variable(root_)},
            .inherit_output = true};
        logs::info(kLogTarget, "执行: micromamba {}", fmt::join(command.args, " "));

        // An empty result means there is no exit status to judge: the limit of 30 minutes passed,
        // a stop was requested or the process could not be run. run_failure tells these apart.
        const auto ran = platform::run_process(command, stop_, kSandboxCreationLimit);
        if (!ran) {
            return fail(run_failure(ran.error(), "micromamba create",
                                    AppError::conda("启动 micromamba create 失败: " + ran.error().message())));
        }
        if (ran->status.success()) return {};
        return fail(AppError::conda("micromamba create 失败，退出码: " + debug_exit_code(ran->status)));
    }

    Result<> ensure_cloud_sdk() const {
        const auto gcloud = sandbox::resolve_gcloud_cmd(root_);
        if (is_file(gcloud)) {
            report_welcome_progress(0.55, "Google Cloud SDK 已存在，跳过安装");
            return {};
        }
        report_welcome_progress(0.48, "正在下载 Google Cloud SDK…");
        const auto archive = sandbox::resolve_tmp_dir(root_) / "google-cloud-cli.tar.gz";
        OQ_TRY(download(overrides::kCloudSdkArchive, archive));

        report_welcome_progress(0.52, "正在解压 Google Cloud SDK…");
        // The archive is unpacked straight into the data root. After a failure removing the gcloud
        // program is enough to make the next run repeat this step, since its existence is the test
        // above.
        if (const auto unpacked = unpack_tar(archive, root_, stop_); !unpacked) {
            discard(gcloud);
            return fail(cloud_sdk_unpack_error(unpacked.error()));
        }
        discard(archive);
        // Catches an archive that unpacks without error but does not hold the program at the
        // expected place.
        if (!is_file(gcloud)) return fail(AppError::gcloud("安装后未找到 gcloud: " + display(gcloud)));
        OQ_TRY(make_directory(sandbox::resolve_gcloud_config_dir(root_)));
        report_welcome_progress(0.55, "Google Cloud SDK 安装完成");
        return {};
    }

    fs::path root_;
    const WelcomeProgress& on_progress_;
    std::stop_token stop_;
};

}  // namespace

void describe(json::RecordSchema<WelcomeEnvInitResult>& schema) {
    using T = WelcomeEnvInitResult;
    schema.named("WelcomeEnvInitResult", "orbiquill_lib::services::welcome::init", "初始化结果。");
    schema.field("isEnvExists", &T::is_env_exists);
    schema.field("alreadyInstalled", &T::already_installed);
    schema.field("progress", &T::progress);
    schema.field("message", &T::message);
    schema.field("dataDir", &T::data_dir);
    schema.field("gcloudPath", &T::gcloud_path);
    schema.field("pythonPath", &T::python_path);
}

// Waiting for the lock can be ended through the stop token, and that is reported as a
// cancellation. The guard lives until the Installer has returned, so two installations that take
// this lock cannot write to the same root at once.
Result<WelcomeEnvInitResult> init_welcome_environment(const WelcomeProgress& on_progress, std::stop_token stop) {
    const auto guard = sandbox::SANDBOX_WRITE_LOCK.lock(stop);
    if (!guard) return fail(AppError::task_cancelled("环境安装"));

    const auto root = sandbox::resolve_data_root();
    // The root must exist before the Installer starts, as the tools and their folders are placed
    // below it.
    if (const auto made = ensure_directory(root); !made) {
        return fail(
            AppError::config(fmt::format("无法创建 Orbiquill 数据目录 {}: {}", display(root), made.error().message())));
    }
    return Installer(root, on_progress, std::move(stop)).run();
}

}  // namespace orbiquill::welcome
