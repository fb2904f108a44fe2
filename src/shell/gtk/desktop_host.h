// The shell on the user's desktop. GTK must have been initialised.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/desktop_theme.h"
#include "shell/gtk/native_window.h"
#include "shell/host.h"

namespace orbiquill::shell {

class DesktopHost final : public Host {
public:
    DesktopHost(App& app, const Context& context, EventLoop& loop);
    ~DesktopHost() override;

    std::optional<Monitor> primary_monitor() override;

    // At once, without another turn of the loop.
    void hide_windows();

private:
    std::unique_ptr<Window> make_window(const WindowConfig& config) override;

    DesktopTheme theme_;
    Owned<WebKitWebContext> web_context_;
    std::unique_ptr<lifecycle::MainWindow> main_window_;
    NativeWindow* main_native_ = nullptr;
};

}  // namespace orbiquill::shell
