/*
 * Hands a trimmed title and body to the application's notifier and turns its textual failure into
 * an application error.
 */
#include "notification.h"

#include "util/text.h"

namespace orbiquill {

Result<> show_system_notification(App& app, const std::string& title, const std::string& body) {
    if (text::is_blank(title)) return {};
    const auto shown = app.notifier().show(std::string(text::trim(title)), std::string(text::trim(body)));
    if (!shown) return fail(AppError::other("系统通知失败: " + shown.error()));
    return {};
}

}  // namespace orbiquill
