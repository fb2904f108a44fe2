#include "sandbox/env_name.h"

#include <fmt/format.h>

#include "util/text.h"

namespace orbiquill::sandbox {
namespace {

bool is_reserved(std::string_view name) {
    return name == "env" || name == "base" || name == "orbiquill";
}

}  // namespace

Result<std::string> validate_env_name(std::string_view name) {
    name = text::trim(name);
    if (name.empty()) return fail(AppError::conda("环境名称不能为空"));
    if (name.size() > kMaxEnvNameLength) {
        return fail(AppError::conda(fmt::format("环境名称过长，请控制在 {} 个字符以内", kMaxEnvNameLength)));
    }
    if (!text::is_alphanumeric_or(name, "_")) return fail(AppError::conda("环境名称仅允许英文字母、数字和下划线"));
    if (text::is_ascii_digit(name.front())) return fail(AppError::conda("环境名称不能以数字开头"));
    return std::string(name);
}

Result<std::string> validate_import_env_name(std::string_view name) {
    OQ_TRY_ASSIGN(auto valid, validate_env_name(name));
    if (is_reserved(valid)) return fail(AppError::conda("不能使用保留环境名"));
    return valid;
}

std::string suggest_env_name(std::string_view name) {
    std::string proposal;
    for (const char c : text::to_ascii_lower(text::trim(name))) {
        if (text::is_ascii_alphanumeric(c)) proposal += c;
        if (c == '_' || c == '-' || c == ' ') proposal += '_';
        if (proposal.size() == kMaxEnvNameLength) break;
    }
    proposal.erase(0, proposal.find_first_not_of("0123456789"));
    if (is_reserved(proposal)) proposal += '1';
    return proposal.empty() ? "imported" : proposal;
}

}  // namespace orbiquill::sandbox
