#include "features/projects/project_ids.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "util/text.h"

namespace orbiquill::gee {
namespace {

enum class Broken { Length, First, Last, Characters };

std::optional<Broken> broken_rule(std::string_view id) {
    if (id.size() < 6 || id.size() > 30) return Broken::Length;
    if (id.front() < 'a' || id.front() > 'z') return Broken::First;
    if (id.back() == '-') return Broken::Last;
    for (const char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return Broken::Characters;
    }
    return std::nullopt;
}

Result<std::string> validate_naming_rule(const std::string& id, std::string_view last_character_text) {
    const std::string trimmed(text::trim(id));
    const auto broken = broken_rule(trimmed);
    if (!broken) return trimmed;
    switch (*broken) {
        case Broken::Length: return fail(AppError::gcloud(fmt::format("无效的 projectId `{}`：长度须为 6–30", id)));
        case Broken::First: return fail(AppError::gcloud(fmt::format("无效的 projectId `{}`：须以小写字母开头", id)));
        case Broken::Last:
            return fail(AppError::gcloud(fmt::format("无效的 projectId `{}`：{}", id, last_character_text)));
        case Broken::Characters: break;
    }
    return fail(AppError::gcloud(fmt::format("无效的 projectId `{}`：仅允许 a-z / 0-9 / `-`", id)));
}

}  // namespace

Result<std::string> validate_new_project_id(const std::string& id) {
    const std::string trimmed(text::trim(id));
    if (broken_rule(trimmed)) {
        return fail(AppError::gcloud(fmt::format(
            "无效的 projectId `{}`：须为 6–30 位，小写字母开头，仅含 a-z / 0-9 / `-`，且不以 `-` 结尾", id)));
    }
    for (const char* word : std::array{"google", "null", "undefined", "ssl"}) {
        if (text::contains(trimmed, word)) {
            return fail(AppError::gcloud(
                fmt::format("无效的 projectId `{}`：包含 Google 保留词 `{}`，请更换名称后重试", id, word)));
        }
    }
    return trimmed;
}

Result<std::string> validate_project_id(const std::string& id) {
    return validate_naming_rule(id, "不能以连字符结尾");
}

Result<std::string> validate_listed_project_id(const std::string& id) {
    return validate_naming_rule(id, "不能以 `-` 结尾");
}

}  // namespace orbiquill::gee
