#include "platform/windows/cim_disks.h"

#include <fmt/format.h>

#include <map>

#include "json/codec.h"
#include "platform/volumes.h"
#include "util/text.h"

namespace orbiquill::platform::windows {

Result<std::vector<CimDisk>> parse_cim_disk_output(std::string_view output) {
    const auto trimmed = text::trim(output);
    if (trimmed.empty()) return fail(AppError::other("未检测到物理卷"));
    const auto document = json::parse(trimmed);
    if (!document) return fail(AppError::other(fmt::format("解析硬盘信息失败: {}", document.error())));
    const Json elements = document->is_array() ? *document : Json::array({*document});

    std::map<std::string, bool> external_by_letter;
    const auto text_of = [](const Json& element, const char* key) {
        const auto found = element.find(key);
        return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    for (const auto& element : elements) {
        if (!element.is_object()) continue;
        const auto letter_value = element.find("DriveLetter");
        if (letter_value == element.end() || !letter_value->is_string()) continue;
        const auto letter = normalize_drive_letter(letter_value->get<std::string>());
        if (!letter || external_by_letter.contains(*letter)) continue;
        external_by_letter.emplace(
            *letter, is_external_drive(text_of(element, "InterfaceType"), text_of(element, "PNPDeviceID")));
    }
    std::vector<CimDisk> disks;
    disks.reserve(external_by_letter.size());
    for (const auto& [letter, external] : external_by_letter) {
        disks.push_back({.drive_letter = letter, .external = external});
    }
    return disks;
}

std::optional<std::string> normalize_drive_letter(std::string_view text) {
    auto rest = text::trim(text);
    while (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) rest.remove_suffix(1);
    while (!rest.empty() && rest.back() == ':') rest.remove_suffix(1);
    if (rest.size() != 1) return std::nullopt;
    const char letter = rest.front();
    if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return std::nullopt;
    return text::to_ascii_upper(rest) + ":";
}

}  // namespace orbiquill::platform::windows
