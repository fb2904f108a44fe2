/*
 * Checks the path from a requested PyTorch variant to a proven installation. Text is parsed to Cpu
 * or Cuda, add_pytorch turns it and the state of the environment into pip steps, and a Python
 * probe ends the plan by showing through its exit code that the right build was installed. Records
 * of conda packages are read separately, since they can settle the variant and must be gone after
 * a removal. The plan tests work on files laid out in temporary folders, one test runs the probe
 * in a real interpreter, and the last fixture sends the whole create command through the
 * application.
 */
#include <fmt/format.h>

#include "features/environments/add_pytorch.h"
#include "features/environments/lifecycle_fixture.h"
#include "features/environments/remove_pytorch.h"
#include "features/environments/torch_probe.h"
#include "json/codec.h"
#include "platform/process.h"
#include "support/conda_prefix.h"
#include "support/odd_files.h"
#include "util/text.h"

namespace orbiquill::test {
namespace {

using cuda::PackageEditStepKind;
using cuda::PyTorchVariant;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Key;
using testing::Not;
using testing::Pair;
using Kind = AppError::Kind;

TEST(PyTorchVariantText, AcceptsCpuAndTheCudaFormsOnly) {
    // Case and surrounding blanks do not matter, and a version may stand alone or follow "cuda",
    // with or without a dash. All of them give the same Cuda value, so the version asked for is
    // not kept: "11.8" and "12.8" both lead to the one cu124 index checked below.
    for (const char* text : {" CUDA ", "cuda", "11.8", "12.1", "12.4", "12.6", "12.8", "cuda118", "Cuda121", "cuda124",
                             "cuda126", "cuda128", "cuda-11.8", "cuda-12.1", "cuda-12.4", "cuda-12.6", "cuda-12.8"}) {
        EXPECT_THAT(cuda::parse_pytorch_variant(text), SucceedsWith(PyTorchVariant::Cuda)) << text;
    }
    EXPECT_THAT(cuda::parse_pytorch_variant("Cpu"), SucceedsWith(PyTorchVariant::Cpu));
    // No text and blank text share one message, while "Auto" has its own. An unknown variant is
    // quoted after trimming and lower-casing, so " CU124 " is reported as 'cu124'; the wheel tag
    // is no accepted spelling, although the index address uses it.
    const std::pair<std::optional<std::string>, std::string> refused[] = {
        {std::nullopt, "请明确选择 PyTorch 变体（CPU 或 CUDA 版本）"},
        {" \t", "请明确选择 PyTorch 变体（CPU 或 CUDA 版本）"},
        {"Auto", "已取消自动检测，请明确选择 CPU 或 CUDA"},
        {" CU124 ", "不支持的 PyTorch 变体 'cu124'，请选择 CPU 或 CUDA"},
        {"rocm", "不支持的 PyTorch 变体 'rocm'，请选择 CPU 或 CUDA"},
    };
    for (const auto& [text, message] : refused) {
        EXPECT_THAT(cuda::parse_pytorch_variant(text), FailsWith(IsError(Kind::Conda, message)));
    }
    EXPECT_THAT(cuda::pip_install_torch_args(PyTorchVariant::Cuda, "https://host"),
                ElementsAre("-m", "pip", "install", "--no-input", "--no-user", "--disable-pip-version-check",
                            "--index-url", "https://host/whl/cu124", "torch"));
    // Position 7 holds the index address, straight after "--index-url". The plan test reads the
    // same position, so an option added in front of it shifts both.
    EXPECT_EQ(cuda::pip_install_torch_args(PyTorchVariant::Cpu, "https://host").at(7), "https://host/whl/cpu");
    // Python then leaves out the user's own site-packages and any PYTHONPATH folders, so "import
    // torch" cannot pick up a torch from outside the environment.
    EXPECT_THAT(cuda::torch_probe_env(), ElementsAre(Pair("PYTHONNOUSERSITE", "1"), Pair("PYTHONPATH", "")));
}

// The probes, line for line as they must stand.
TEST(TorchProbe, TheScriptsAreExactlyTheseLines) {
    // Exit code 2 means the wrong kind of build. The matrix product makes torch compute something,
    // which a mere import would not prove.
    EXPECT_EQ(cuda::verify_torch_build(PyTorchVariant::Cpu), (std::vector<std::string>{"-c", R"(import sys
import torch
cuda = torch.version.cuda
print("torch", torch.__version__, "cuda", cuda)
if cuda:
    sys.stderr.write("期望 CPU 构建，但 torch.version.cuda 不为 None\n")
    sys.exit(2)
x = torch.randn(64, 64)
y = x @ x
print("cpu_ok", tuple(y.shape)))"}));
    // The build is tested before the runtime, so a CPU build ends with 2 and never reaches the
    // driver message of code 3. Asking for the device name last makes the probe touch the first
    // GPU.
    EXPECT_EQ(cuda::verify_torch_build(PyTorchVariant::Cuda), (std::vector<std::string>{"-c", R"(import sys
import torch
cuda = torch.version.cuda
print("torch", torch.__version__, "cuda", cuda)
if not cuda:
    sys.stderr.write("PyTorch 仍是 CPU 构建（torch.version.cuda is None）\n")
    sys.exit(2)
if not torch.cuda.is_available():
    sys.stderr.write("已安装 CUDA 构建，但运行时不可用。请检查 NVIDIA 驱动。\n")
    sys.exit(3)
print("cuda_ok", torch.cuda.get_device_name(0)))"}));
}

// Debian's own Python, in a venv without pip, with a torch that only pretends.
TEST(TorchProbe, RealPythonAnswersWithTheAgreedExitCodes) {
    const TempDir dir;
    const auto venv = dir.path() / "venv";
    const auto made = platform::run_process({"python3", {"-m", "venv", "--without-pip", venv.string()}}, {}, {});
    if (!made || !made->status.success()) GTEST_SKIP() << "python3 -m venv is not available";
    // The site-packages path contains the Python version, so the interpreter is asked for it.
    // print ends the path with a newline, which must be trimmed before a file name is added.
    const auto site = platform::run_process(
        {venv / "bin/python", {"-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"}}, {}, {});
    ASSERT_TRUE(site && site->status.success());
    const fs::path torch = fs::path(std::string(text::trim(site->out))) / "torch/__init__.py";

    // cuda_version is pasted in as Python source: None stays the constant, whereas a version has
    // to bring its own quotes to become a string. The fake tensor has just what the CPU script
    // uses, namely randn, the @ operator and a shape.
    const auto fake_torch = [&](const char* cuda_version, bool available) {
        put_file(torch, fmt::format(R"(__version__ = "2.5.1"
class version:
    cuda = {}
class cuda:
    @staticmethod
    def is_available():
        return {}
    @staticmethod
    def get_device_name(index):
        return "Fake GPU"
class _Tensor:
    shape = (64, 64)
    def __matmul__(self, other):
        return _Tensor()
def randn(*size):
    return _Tensor()
)",
                                    cuda_version, available ? "True" : "False"));
    };
    // Gives -1 when the process could not be run or left no exit code, a value none of the
    // expectations below can match.
    const auto probe = [&](PyTorchVariant variant) {
        const auto ran = platform::run_process(
            {venv / "bin/python", cuda::verify_torch_build(variant), cuda::torch_probe_env()}, {}, {});
        return ran ? ran->status.code.value_or(-1) : -1;
    };
    fake_torch("None", false);
    EXPECT_EQ(probe(PyTorchVariant::Cpu), 0);
    EXPECT_EQ(probe(PyTorchVariant::Cuda), 2);
    // Each rewrite also changes the length of the module: the two inserted texts take 9, then 11,
    // then 10 characters. Python compares source size as well as time in whole seconds before
    // using cached bytecode, so a quick rewrite is still noticed.
    fake_torch("\"12.4\"", false);
    EXPECT_EQ(probe(PyTorchVariant::Cpu), 2);
    EXPECT_EQ(probe(PyTorchVariant::Cuda), 3);
    fake_torch("\"12.4\"", true);
    EXPECT_EQ(probe(PyTorchVariant::Cuda), 0);
}

// Holds one environment and one list of package specs. add_pytorch edits that list in place, so a
// second plan() within a test starts from what the first one left.
class PyTorchPlanTest : public testing::Test {
protected:
    Result<cuda::PyTorchPipPlan> plan(const std::optional<std::string>& variant, bool wanted = true) {
        return cuda::add_pytorch(specs, env.path(), variant, wanted, "https://host");
    }

    static std::vector<PackageEditStepKind> kinds(const cuda::PyTorchPipPlan& plan) {
        std::vector<PackageEditStepKind> kinds;
        for (const auto& step : plan.steps) kinds.push_back(step.kind);
        return kinds;
    }

    // Must stay above env, whose path is built from it: members are initialised in the order of
    // their declaration and destroyed in reverse.
    TempDir dir;
    CondaPrefix env{dir.path() / "envs/lab1"};
    // Two exact spellings and one in mixed case: after planning, both "pytorch" entries are gone,
    // while "PyTorch" is still in the list.
    std::vector<std::string> specs{"numpy", "pytorch", "pytorch", "PyTorch"};
    LogCapture log;
};

TEST_F(PyTorchPlanTest, ReplacesAnotherBuildAndLeavesTheWantedOneAlone) {
    env.dist_info("torch", "2.5.1+cpu");
    auto planned = plan("cuda");
    ASSERT_TRUE(planned) << planned.error().detail();
    EXPECT_THAT(specs, ElementsAre("numpy", "PyTorch"));
    // The old build has to go first, and the probe comes last because it judges what pip has
    // installed.
    EXPECT_THAT(kinds(*planned), ElementsAre(PackageEditStepKind::PipUninstall, PackageEditStepKind::PipInstall,
                                             PackageEditStepKind::VerifyTorch));
    EXPECT_EQ(planned->steps[1].args.at(7), "https://host/whl/cu124");
    EXPECT_EQ(planned->steps[2].args, cuda::verify_torch_build(PyTorchVariant::Cuda));
    // The probe step carries the isolating variables; the uninstall step adds none.
    EXPECT_EQ(planned->steps[2].env, cuda::torch_probe_env());
    EXPECT_EQ(planned->steps[0].program, env.path() / "bin/python");
    EXPECT_THAT(planned->steps[0].env, IsEmpty());

    // Clears the +cpu metadata, so that the next case finds a single torch in the environment.
    fs::remove_all(env.path() / "lib");
    env.dist_info("torch", "2.5.1");  // no tag: a CPU build
    planned = plan("cpu");
    ASSERT_TRUE(planned);
    EXPECT_THAT(planned->steps, IsEmpty());
    EXPECT_EQ(log.count("present=true changed=false install=false variant=Cpu"), 1u);

    fs::remove_all(env.path() / "lib");
    env.dist_info("torch", "2.4.0+cu121");
    // A blank variant is refused by the parser, but here the installed build answers in its place.
    // 2.4.0+cu121 counts as Cuda, and nothing is reinstalled although the index offers cu124.
    planned = plan(" ");
    ASSERT_TRUE(planned);
    EXPECT_THAT(planned->steps, IsEmpty());
    EXPECT_EQ(cuda::detect_installed_torch_build(env.path()), PyTorchVariant::Cuda);
}

TEST_F(PyTorchPlanTest, WithoutAVariantFallsBackOnTheCondaRecords) {
    // Nothing installed gives a hint yet, so the request fails just as a missing variant does in
    // the parser.
    EXPECT_THAT(plan(std::nullopt), FailsWith(IsError(Kind::Conda, "请明确选择 PyTorch 变体（CPU 或 CUDA 版本）")));
    // The record's text has no name, so "pytorch-cuda" comes from the file name. It settles the
    // variant as Cuda, and without a pip torch in place there is no uninstall step.
    env.meta_file("pytorch-cuda-12.1-h1234_0.json", "{}");
    const auto planned = plan(std::nullopt);
    ASSERT_TRUE(planned);
    EXPECT_THAT(kinds(*planned), ElementsAre(PackageEditStepKind::PipInstall, PackageEditStepKind::VerifyTorch));
    EXPECT_THAT(planned->conda_leftover, ElementsAre("pytorch-cuda"));

    const CondaPrefix other(dir.path() / "envs/lab2");
    other.meta_file("cpuonly-2.0-0.json", R"({"name": "cpuonly"})");
    other.meta_file("pytorch-2.5.1-py3.12_0.json", R"({"name": "pytorch"})");
    // The build string py3.12_0 says nothing about the variant, as the last line of this test
    // shows; the cpuonly record beside it points to Cpu.
    EXPECT_EQ(cuda::detect_installed_torch_build(other.path()), PyTorchVariant::Cpu);
    EXPECT_EQ(cuda::classify_torch_build("py3.12_cuda12.4_cudnn9_0"), PyTorchVariant::Cuda);
    EXPECT_EQ(cuda::classify_torch_build("2.5.1+cu124"), PyTorchVariant::Cuda);
    EXPECT_EQ(cuda::classify_torch_build("py3.12_CPU_0"), PyTorchVariant::Cpu);
    EXPECT_EQ(cuda::classify_torch_build("py3.12_0"), std::nullopt);
}

TEST_F(PyTorchPlanTest, NotWantedUninstallsAPipTorchOnly) {
    env.package("cpuonly", "2.0");
    // No variant is needed when PyTorch is not wanted. The conda record is reported as a leftover
    // but causes no pip step, and only the pip metadata added below brings in the uninstall.
    auto planned = plan(std::nullopt, false);
    ASSERT_TRUE(planned);
    EXPECT_THAT(planned->steps, IsEmpty());
    EXPECT_THAT(planned->conda_leftover, ElementsAre("cpuonly"));
    env.dist_info("torch", "2.5.1+cpu");
    planned = plan(std::nullopt, false);
    ASSERT_TRUE(planned);
    EXPECT_THAT(kinds(*planned), ElementsAre(PackageEditStepKind::PipUninstall));
    EXPECT_EQ(planned->steps[0].args, cuda::pip_uninstall_torch_args());
}

TEST(CondaRecords, ReadsNamesFromTheTextOrTheFileName) {
    // A name may contain dashes itself, so the stem is split from the right: the build is last,
    // the version before it, and the rest is the name.
    EXPECT_EQ(cuda::split_conda_record_stem("pytorch-cuda-12.1-h1234_0"),
              (cuda::CondaRecordStem{"pytorch-cuda", "12.1", "h1234_0"}));
    // In turn: too few parts, a version without a leading digit, an empty name, an empty build and
    // an empty version.
    for (const char* stem : {"pytorch-cuda", "pytorch-x-1", "-1.0-0", "a-1.0-", "a--0"}) {
        EXPECT_EQ(cuda::split_conda_record_stem(stem), std::nullopt) << stem;
    }
    const TempDir dir;
    const CondaPrefix env(dir.path() / "env");
    const std::pair<std::string, std::string> records[] = {
        {"pytorch-2.5.1-py3.12_cuda12.4_cudnn9_0.json", R"({"build": "x", "name" :
 "pytorch"})"},
        {"cpuonly-2.0-0.json", ""},  // the file name tells
        {"pytorch-mutex-1.0-cpu.json", R"({"name": "PyTorch-Mutex"})"},
        {"pytorch-cuda.json", "{}"},                               // no version or build
        {"pytorch-x-1.json", "{}"},                                // a version must begin with a digit
        {"README.JSON", R"({"name": "pytorch-gpu"})"},             // not a record
        {"odd-1.0-0.json", R"({"name": "", "name": "gdal\"x"})"},  // an empty value is passed over
    };
    for (const auto& [file, content] : records) env.meta_file(file, content);
    // The value is cut out of the text without decoding, so the backslash stays in the result. The
    // escaped quote does not end the value either.
    EXPECT_EQ(cuda::read_conda_record_name(env.meta() / "odd-1.0-0.json"), "gdal\\\"x");
    EXPECT_EQ(cuda::read_conda_record_name(env.meta() / "cpuonly-2.0-0.json"), "cpuonly");
    // What is no regular file is never waited on or read: the file name tells.
    for (const auto& odd : odd_files()) {
        const auto record = dir.path() / odd.stem() / "pytorch-gpu-1.0-0.json";
        odd.plant(record);
        EXPECT_EQ(cuda::read_conda_record_name(record), "pytorch-gpu") << odd;
    }
    // The order is neither alphabetical nor that of the files, and names come out in lower case.
    // The two records with "{}" and an unusable file name yield no name at all.
    EXPECT_THAT(cuda::find_pytorch_conda_records(env.path()), ElementsAre("pytorch", "pytorch-mutex", "cpuonly"));
    EXPECT_TRUE(cuda::has_conda_record(env.meta(), " PyTorch "));
    // README.JSON does not count, and the odd files with this name lie outside env's metadata
    // folder.
    EXPECT_FALSE(cuda::has_conda_record(env.meta(), "pytorch-gpu"));

    std::vector<std::string> removals{"PYTORCH", "gdal"};
    cuda::add_pytorch_conda_removals(removals, env.path(), false);
    // "PYTORCH" already covers the pytorch record whatever its case, so just the two missing names
    // are appended.
    EXPECT_THAT(removals, ElementsAre("PYTORCH", "gdal", "pytorch-mutex", "cpuonly"));
    EXPECT_THAT(cuda::ensure_no_pytorch_conda_records(env.path()),
                FailsWith(IsError(Kind::Conda, "卸载 PyTorch 后仍残留: pytorch, pytorch-mutex, cpuonly")));
    // An environment that does not exist has no records left, which is a success.
    EXPECT_THAT(cuda::ensure_no_pytorch_conda_records(dir.path() / "none"), Succeeds());
}

class CreateWithPyTorchTest : public LifecycleTest {
protected:
    // Starts the creation and waits for its final event. The task id ends in the envName of the
    // payload, so the two must change together.
    Json create(const std::string& variant) {
        const Json payload{{"volumeName", "/"},
                           {"envName", "lab1"},
                           {"pythonVersion", "3.11"},
                           {"initialPackages", {"pytorch"}},
                           {"pytorchVariant", variant}};
        const auto started = invoke("create_conda_environment_cmd", {{"payload", payload}});
        // An ASSERT cannot be used in a function that returns a value, so a refused command ends
        // the test by throwing.
        if (!started) throw std::runtime_error(started.error().dump());
        return await_event("conda-create-finished", "create-conda-env-lab1");
    }
};

TEST_F(CreateWithPyTorchTest, InstallsTheCpuWheelAndProvesIt) {
    const auto end = create("cpu");
    EXPECT_EQ(end.at("status"), "finished") << end;
    EXPECT_TRUE(fs::exists(envs / "lab1/lib/python3.11/site-packages/torch-2.5.1+cpu.dist-info/METADATA"));
    const auto calls = tools.calls("python");
    // Stops here on a wrong count, since the lines below index both calls.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, cuda::pip_install_torch_args(PyTorchVariant::Cpu, index.url("")));
    EXPECT_EQ(calls[1].args, cuda::verify_torch_build(PyTorchVariant::Cpu));
    // The recorded environment holds more than the probe's own variables, hence Contains. PIP_USER
    // and MAMBA_ROOT_PREFIX must not reach the probe.
    EXPECT_THAT(calls[1].env, AllOf(Contains(Pair("PYTHONNOUSERSITE", "1")), Contains(Pair("PYTHONPATH", "")),
                                    Not(Contains(Key("MAMBA_ROOT_PREFIX"))), Not(Contains(Key("PIP_USER")))));
    EXPECT_THAT(stream_text("create-conda-env-lab1"), HasSubstr("cpu_ok (64, 64)"));
}

TEST_F(CreateWithPyTorchTest, ACudaBuildWithoutARuntimeFailsAtTheProbe) {
    const auto end = create("cuda");
    EXPECT_EQ(end.at("status"), "failed");
    // Code 3 is the probe's own exit code for a CUDA build without a usable runtime, carried
    // through to the final message.
    EXPECT_EQ(end.at("message"), AppError::cli_execution(3, "命令返回非零退出状态 (code=3)").fmt_display());
    EXPECT_EQ(end.at("result").at("pythonPath"), (envs / "lab1/bin/python").string());
    EXPECT_THAT(stream_text("create-conda-env-lab1"),
                HasSubstr("已安装 CUDA 构建，但运行时不可用。请检查 NVIDIA 驱动。"));
    // A failed probe does not undo the installation: the wheel stays and the result still names
    // the interpreter.
    EXPECT_TRUE(fs::exists(envs / "lab1/lib/python3.11/site-packages/torch-2.5.1+cu124.dist-info"));
}

}  // namespace
}  // namespace orbiquill::test
