#include "features/discovery/detect_gpu.h"

#include <future>

#include "json/codec.h"
#include "platform/gpus.h"
#include "support/app_fixture.h"
#include "support/fake_clock.h"
#include "support/standins.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {
namespace {

using cuda::GpuInfo;
using cuda::GpuVendor;
using testing::ElementsAre;

// Typed as 64 bits because the products below outgrow 32: 16 * kGiB is 17179869184.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

TEST(GpuClassification, NamesTheMakerAndTellsDiscreteCards) {
    // ram is the memory in bytes. Several rows use 0, where a telling model name such as RTX or RX
    // has to be enough.
    struct Case {
        std::string name;
        std::uint64_t ram;
        GpuVendor vendor;
        bool discrete;
    };
    // Rows come in pairs around a limit where memory decides: a Tesla T4 is discrete with 1 GiB
    // but not with 512 MiB, and an Intel Data Center GPU with exactly 1 GiB but not with one byte
    // less. Some names overrule memory: a virtual GPU or the basic display adapter stays
    // non-discrete with 8 GiB, as do UHD and Arc with 4. "Radeon with NVIDIA inside" shows that
    // NVIDIA wins when a name mentions both makers.
    for (const auto& [name, ram, vendor, discrete] : std::vector<Case>{
             {"NVIDIA GeForce RTX 3060", 0, GpuVendor::Nvidia, true},
             {"NVIDIA Tesla T4", 512 * kMiB, GpuVendor::Nvidia, false},
             {"NVIDIA Tesla T4", kGiB, GpuVendor::Nvidia, true},
             {"NVIDIA Virtual GPU", 8 * kGiB, GpuVendor::Nvidia, false},
             {"AMD Radeon RX 6800", 0, GpuVendor::Amd, true},
             {"AMD Radeon Graphics", 512 * kMiB, GpuVendor::Amd, false},
             {"AMD Radeon Graphics", 2 * kGiB, GpuVendor::Amd, true},
             {"AMD Radeon Pro W6800", 0, GpuVendor::Amd, true},
             {"Radeon with NVIDIA inside", 0, GpuVendor::Nvidia, true},
             {"Intel(R) UHD Graphics 630", 4 * kGiB, GpuVendor::Intel, false},
             {"Intel(R) Arc(TM) A770 Graphics", 4 * kGiB, GpuVendor::Intel, false},
             {"Intel Data Center GPU", kGiB, GpuVendor::Intel, true},
             {"Intel Data Center GPU", kGiB - 1, GpuVendor::Intel, false},
             {"Matrox G200eW3", 3 * kGiB, GpuVendor::Unknown, true},
             {"Matrox G200eW3", 2 * kGiB - 1, GpuVendor::Unknown, false},
             {"Microsoft Basic Display Adapter", 8 * kGiB, GpuVendor::Unknown, false},
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(cuda::classify_gpu_vendor(name), vendor);
        EXPECT_EQ(cuda::is_discrete_gpu(name, vendor, ram), discrete);
    }
}

TEST(GpuClassification, TheMakersPciIdWinsOverTheName) {
    EXPECT_EQ(cuda::gpu_vendor_of(0x10de, "Vendor 10de Device 2504"), GpuVendor::Nvidia);
    EXPECT_EQ(cuda::gpu_vendor_of(0x1002, "Vendor 1002 Device 73bf"), GpuVendor::Amd);
    // Here the id and the name disagree, and the id decides.
    EXPECT_EQ(cuda::gpu_vendor_of(0x8086, "NVIDIA-like name"), GpuVendor::Intel);
    // An id that belongs to none of the three makers falls back to the name, and so does 0 below,
    // where the name gives nothing either.
    EXPECT_EQ(cuda::gpu_vendor_of(0x1234, "NVIDIA GeForce RTX 3060"), GpuVendor::Nvidia);
    EXPECT_EQ(cuda::gpu_vendor_of(0, "Vendor 1af4 Device 1050"), GpuVendor::Unknown);
}

TEST(GpuClassification, HidesSoftwareRemoteAndVirtualAdapters) {
    // Words match in any case, as VIRTUAL shows, and an adapter whose name is blank or empty is
    // hidden too.
    for (const auto* name : {"Microsoft Basic Render Driver", "Microsoft Remote Desktop", "VMware VIRTUAL SVGA",
                             "Parsec Virtual Display", "Indirect Display Driver", " ", ""}) {
        EXPECT_FALSE(cuda::is_listed_adapter(name)) << name;
    }
    EXPECT_TRUE(cuda::is_listed_adapter("NVIDIA Corporation GA106 [GeForce RTX 3060 Lite Hash Rate]"));
}

TEST(NvidiaSmiOutput, KeepsTheRowsWithANameAndAVersion) {
    // Each line is split at its first comma and both halves are trimmed, so " Tesla T4 , 535.1,
    // extra " gives the version "535.1, extra". The carriage return goes with the trimming. Lines
    // that are empty, have no comma, or lack a name or a version are dropped.
    EXPECT_THAT(cuda::parse_nvidia_smi_output("NVIDIA GeForce RTX 3060, 551.23\r\n\n  no comma\n, 1.0\nName ,\n"
                                              " Tesla T4 , 535.1, extra \n"),
                ElementsAre(cuda::NvidiaDriverRow{"NVIDIA GeForce RTX 3060", "551.23"},
                            cuda::NvidiaDriverRow{"Tesla T4", "535.1, extra"}));
}

TEST(GpuScan, GivesNvidiaAdaptersTheirDriverAndSortsBestFirst) {
    // Five adapters go in and four come out: the blank one is dropped and the padded AMD name is
    // trimmed.
    const std::vector<cuda::AdapterRecord> adapters{{"Intel(R) UHD Graphics 630", kGiB},
                                                    {" AMD Radeon RX 6800 ", 0},
                                                    {"NVIDIA GeForce GTX 1080", 0},
                                                    {"NVIDIA GeForce RTX 3060", 0},
                                                    {"   ", 0}};
    // The RTX 3060 finds its row although the case differs and the maker is not mentioned. No row
    // fits the GTX 1080, so it takes the version of the first row, 470.1. Both are then
    // CUDA-capable and sort first, by name, followed by the other discrete card and last the
    // integrated one.
    const auto with_drivers =
        cuda::build_gpu_scan(adapters, {{"Quadro P400", "470.1"}, {"geforce rtx 3060", "551.23"}});
    EXPECT_THAT(with_drivers.gpus,
                ElementsAre(GpuInfo{"NVIDIA GeForce GTX 1080", GpuVendor::Nvidia, true, true, "470.1", true},
                            GpuInfo{"NVIDIA GeForce RTX 3060", GpuVendor::Nvidia, true, true, "551.23", true},
                            GpuInfo{"AMD Radeon RX 6800", GpuVendor::Amd, true, false, std::nullopt, false},
                            GpuInfo{"Intel(R) UHD Graphics 630", GpuVendor::Intel, false, false, std::nullopt, false}));

    // Without driver rows the NVIDIA cards lose both their version and their CUDA flag, so they
    // tie with the AMD card and the name decides.
    const auto without = cuda::build_gpu_scan(adapters, {});
    EXPECT_EQ(without.gpus[0].name, "AMD Radeon RX 6800");  // by name once no card is CUDA-capable
    EXPECT_EQ(without.gpus[1].driver_version, std::nullopt);
    EXPECT_FALSE(without.gpus[1].cuda_capable);
    // No adapters at all is still a supported machine, with an empty list.
    EXPECT_TRUE(cuda::build_gpu_scan({}, {}).supported);
}

TEST(GpuScan, WritesItsRecordsWithTheInterfacesKeys) {
    // supported is left at its default, which the JSON must show as true. The empty driver version
    // is written as null and its key is kept.
    const cuda::GpuScanResult result{.gpus = {{"NVIDIA X", GpuVendor::Nvidia, true, false, std::nullopt, false}}};
    EXPECT_THAT(json::encode(result), IsJson(R"({"supported":true,"gpus":[{"name":"NVIDIA X","vendor":"nvidia",)"
                                             R"("discrete":true,"driverReady":false,"driverVersion":null,)"
                                             R"("cudaCapable":false}]})"));
}

TEST(PciIds, FindsTheVendorAndTheDeviceOfThatVendorOnly) {
    // The layout carries the meaning: a vendor starts its line, a device has one tab, a subsystem
    // two. The class section at the end uses the same indentation, so its lines must not be taken
    // for vendors or devices.
    const std::string ids =
        "# comment\n"
        "10de  NVIDIA Corporation\n"
        "\t2504  GA106 [GeForce RTX 3060 Lite Hash Rate]\n"
        "\t\t1043 2504  Subsystem\n"
        "8086  Intel Corporation\n"
        "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
        "C 03  Display controller\n"
        "\t00  VGA compatible controller\n";
    const auto nvidia = platform::look_up_pci_names(ids, 0x10de, 0x2504);
    EXPECT_EQ(nvidia.vendor, "NVIDIA Corporation");
    EXPECT_EQ(nvidia.device, "GA106 [GeForce RTX 3060 Lite Hash Rate]");
    // 3e92 is in the list, but under 8086: the search for a device must stop where the next vendor
    // begins.
    const auto wrong_vendor = platform::look_up_pci_names(ids, 0x10de, 0x3e92);
    EXPECT_EQ(wrong_vendor.device, std::nullopt);
    EXPECT_EQ(platform::look_up_pci_names(ids, 0x1234, 0x1111).vendor, std::nullopt);
}

// An NVIDIA card and an Intel adapter on a made-up PCI bus, with other devices beside them.
class GpuDetection : public AppTest {
protected:
    // The devices whose class starts with 03 are expected in the results; the one at 1f.3 has
    // class 0403 and must be left out. The cards are added in bus order, which differs from the
    // order the tests expect after sorting.
    GpuDetection() {
        fixture.pci_device("0000:00:02.0", 0x030000, 0x8086, 0x3e92);
        fixture.pci_device("0000:00:1f.3", 0x040300, 0x8086, 0xa348);
        fixture.pci_device("0000:01:00.0", 0x030000, 0x10de, 0x2504);
        fixture.pci_device("0000:03:00.0", 0x030200, 0x1002, 0x73bf, 16 * kGiB);
        standins.place(tools.path() / "nvidia-smi");
    }

    VolumeFixture fixture;
    StandIns standins;
    TempDir tools;
    // Replaces the whole PATH, so an nvidia-smi installed on the machine cannot answer. It needs
    // tools to be built before it.
    ScopedEnv path{"PATH", tools.path().string()};
};

TEST_F(GpuDetection, NamesTheAdaptersFromPciIdsAndReadsTheDriver) {
    ScopedEnv output("ORBIQUILL_STANDIN_NVIDIA_SMI_OUTPUT", "NVIDIA GeForce RTX 3060, 551.23\n");
    start();
    const auto reply = invoke("scan_gpus_cmd");
    ASSERT_TRUE(reply) << reply.error();
    // The NVIDIA card comes first for its CUDA flag, the AMD card next as discrete, the Intel
    // adapter last. The driver tool reports a single row, so the card gets 551.23 whether its
    // longer name matches that row or the first row is used for want of a match.
    EXPECT_EQ(*reply, Json::parse(R"({"supported":true,"gpus":[
        {"name":"NVIDIA Corporation GA106 [GeForce RTX 3060 Lite Hash Rate]","vendor":"nvidia","discrete":true,
         "driverReady":true,"driverVersion":"551.23","cudaCapable":true},
        {"name":"Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]","vendor":"amd",
         "discrete":true,"driverReady":false,"driverVersion":null,"cudaCapable":false},
        {"name":"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]","vendor":"intel","discrete":false,
         "driverReady":false,"driverVersion":null,"cudaCapable":false}]})"));
    // One call serves all adapters. The arguments ask for rows without a header or units, since a
    // header line has a comma too and would be parsed as a card.
    ASSERT_EQ(standins.calls("nvidia-smi").size(), 1u);
    EXPECT_THAT(standins.calls("nvidia-smi")[0].args,
                ElementsAre("--query-gpu=name,driver_version", "--format=csv,noheader,nounits"));
}

TEST_F(GpuDetection, WithoutPciIdsTheVendorsComeFromTheirIdsAndTheNvidiaCardKeepsCuda) {
    ScopedEnv output("ORBIQUILL_STANDIN_NVIDIA_SMI_OUTPUT", "NVIDIA GeForce RTX 3060, 551.23\n");
    // Points to a file that does not exist, so names are made from the hexadecimal ids. Such a
    // name cannot match the row of nvidia-smi; the card gets its version from the first row
    // instead, and its maker from the id.
    ScopedEnv no_database("ORBIQUILL_PCI_IDS_FILE", (tools.path() / "no-pci.ids").string());
    const auto result = cuda::detect_gpus({});
    ASSERT_TRUE(result);
    EXPECT_THAT(result->gpus,
                ElementsAre(GpuInfo{"Vendor 10de Device 2504", GpuVendor::Nvidia, true, true, "551.23", true},
                            GpuInfo{"Vendor 1002 Device 73bf", GpuVendor::Amd, true, false, std::nullopt, false},
                            GpuInfo{"Vendor 8086 Device 3e92", GpuVendor::Intel, false, false, std::nullopt, false}));
}

TEST_F(GpuDetection, WithoutAWorkingNvidiaSmiNoCardHasADriver) {
    struct Case {
        std::string label;
        std::optional<std::string> exit;
        bool present;
    };
    // The failing tool still has its output set, so a non-zero exit must cause even well-formed
    // rows to be ignored.
    for (const auto& [label, exit, present] : std::vector<Case>{{"failing", "9", true}, {"absent", {}, false}}) {
        SCOPED_TRACE(label);
        ScopedEnv output("ORBIQUILL_STANDIN_NVIDIA_SMI_OUTPUT", "NVIDIA GeForce RTX 3060, 551.23\n");
        ScopedEnv status("ORBIQUILL_STANDIN_NVIDIA_SMI_EXIT", exit);
        if (!present) fs::remove(tools.path() / "nvidia-smi");
        const auto result = cuda::detect_gpus({});
        ASSERT_TRUE(result);
        ASSERT_EQ(result->gpus.size(), 3u);
        const auto& nvidia = result->gpus[1];  // after the AMD card now: equal flags go by name
        EXPECT_EQ(nvidia.vendor, GpuVendor::Nvidia);
        EXPECT_EQ(nvidia.driver_version, std::nullopt);
        EXPECT_FALSE(nvidia.cuda_capable);
    }
}

TEST_F(GpuDetection, GivesUpOnAnNvidiaSmiThatHangsAfterTenSeconds) {
    using namespace std::chrono_literals;
    ScopedEnv hang("ORBIQUILL_STANDIN_NVIDIA_SMI", "hang");
    // Has to exist before the detection starts, so that the ten seconds are measured on this clock
    // and the test need not really wait.
    FakeClock clock;
    std::chrono::milliseconds elapsed{0};
    // Runs on its own thread because the call blocks until the time limit, while this thread has
    // to move the clock.
    auto detection = std::async(std::launch::async, [] { return cuda::detect_gpus({}); });
    const auto ended = [&] { return detection.wait_for(0s) == std::future_status::ready; };
    // Whether the wait ends once the clock stands that long after the start: it has ended, or it has looked at the
    // clock several times since and goes on.
    const auto ends_at = [&](std::chrono::milliseconds since_start) {
        // The argument counts from the start, but the clock moves by differences: std::exchange
        // stores the new total and returns the old one. The first call advances by 9999 ms, the
        // second by 10000 - 9999 = 1 ms.
        clock.advance(since_start - std::exchange(elapsed, since_start));
        const auto readings = clock.steady_readings();
        EXPECT_TRUE(eventually([&] { return ended() || clock.steady_readings() >= readings + 5; }));
        return ended();
    };
    // The stand-in hangs once it has logged its call, and the limit counts from before it started.
    ASSERT_TRUE(eventually([&] { return standins.calls("nvidia-smi").size() == 1; }));
    // The two calls enclose the limit: one millisecond short of ten seconds the wait goes on, at
    // exactly ten it ends.
    EXPECT_FALSE(ends_at(9999ms));
    EXPECT_TRUE(ends_at(10s));

    // If the check above failed, the detection is still waiting on the fake clock and get() would
    // block for good; an extra hour lets the test finish and report.
    if (!ended()) clock.advance(1h);
    const auto result = detection.get();
    ASSERT_TRUE(result);
    // A timeout is treated like an absent tool: the scan succeeds, and without a driver the NVIDIA
    // card sorts second, after the AMD one.
    EXPECT_EQ(result->gpus[1].driver_version, std::nullopt);
}

// Uses no fixture, so the adapters and the driver tool are whatever the machine has. That is why
// only success and the supported flag are checked, not a list of cards.
TEST(RealGpus, TheScanOfThisMachineSucceeds) {
    const auto result = cuda::detect_gpus({});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->supported);
}

}  // namespace
}  // namespace orbiquill::test
