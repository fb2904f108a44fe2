/*
 * Checks how the JSON printed by the Windows disk query becomes a sorted list of drive letters.
 * The flag of a disk is true when its interface is USB or 1394 or its device id names USBSTOR.
 * Drive letters are normalised on the way, and the last test checks that step alone.
 */
#include "platform/windows/cim_disks.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/printers.h"

namespace orbiquill::test {
namespace {

namespace windows = platform::windows;
using testing::ElementsAre;
using testing::StartsWith;
using windows::CimDisk;

constexpr auto kOther = AppError::Kind::Other;

TEST(CimDiskOutput, TakesTheFirstEntryOfEachDriveLetterAndSortsThem) {
    // Of eleven entries five remain. D: is flagged for its device id although its interface is
    // SCSI, and C: keeps its first entry, so the later USB one changes nothing. Entries without a
    // usable letter are dropped, whereas H: stays, since an interface that is not text merely
    // counts as unknown.
    const auto result = windows::parse_cim_disk_output(R"(
      [{"DriveLetter":"e:","InterfaceType":"usb","PNPDeviceID":"X"},
       {"DriveLetter":"D:\\","InterfaceType":"SCSI","PNPDeviceID":"USBSTOR\\DISK&VEN_X"},
       {"DriveLetter":"C:","InterfaceType":"SCSI","PNPDeviceID":"SCSI\\DISK&VEN_NVME"},
       {"DriveLetter":"C:","InterfaceType":"USB","PNPDeviceID":""},
       {"DriveLetter":"F:","InterfaceType":"1394","PNPDeviceID":null},
       {"DriveLetter":"CD:"}, {"DriveLetter":7}, {"InterfaceType":"USB"}, "G:", null,
       {"DriveLetter":"H:","InterfaceType":5}] )");
    ASSERT_TRUE(result) << result.error().detail();
    EXPECT_EQ(result->size(), 5u);
    EXPECT_THAT(*result, ElementsAre(CimDisk{"C:", false}, CimDisk{"D:", true}, CimDisk{"E:", true},
                                     CimDisk{"F:", true}, CimDisk{"H:", false}));
}

TEST(CimDiskOutput, TakesABareObjectAsOneDiskAndRefusesWhatIsNoList) {
    const auto one = windows::parse_cim_disk_output(R"({"DriveLetter":"C:","InterfaceType":"IDE"})");
    ASSERT_TRUE(one);
    EXPECT_THAT(*one, ElementsAre(CimDisk{"C:", false}));

    const auto none = windows::parse_cim_disk_output(" [] ");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // Blank output is an error, unlike the empty list above, which is a valid answer.
    EXPECT_THAT(windows::parse_cim_disk_output(" \r\n"), FailsWith(IsError(kOther, "未检测到物理卷")));
    EXPECT_THAT(windows::parse_cim_disk_output("[{"), FailsWith(IsError(kOther, StartsWith("解析硬盘信息失败: "))));
}

TEST(DriveLetters, NormaliseToOneUpperCaseLetterAndAColon) {
    // For example, the tab and the wide space U+3000 are trimmed from the third text, then the
    // slash and the colon go, and the single letter d becomes "D:".
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"c:", "C:"},
             {" C:\\ ", "C:"},
             {"\td:/\u3000", "D:"},
             {"z", "Z:"},
             {"E:\\\\//::", std::nullopt},  // separators go before the colons, not after
             {"x::", "X:"},
             {"CD:", std::nullopt},
             {"1:", std::nullopt},
             {"", std::nullopt},
             {"C:\\Windows", std::nullopt},
             {"é:", std::nullopt},
         }) {
        EXPECT_EQ(windows::normalize_drive_letter(text), expected) << text;
    }
}

}  // namespace
}  // namespace orbiquill::test
