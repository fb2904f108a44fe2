// The shell for a browser: the embedded files over loopback HTTP, calls and events over one WebSocket per page.
#pragma once

#include <libsoup/soup.h>

#include <list>

#include "programs/browser_bridge/recording_desktop.h"
#include "shell/host.h"

namespace orbiquill::test {

class BrowserHost final : public shell::Host {
public:
    // Listens on a free port; throws when it cannot.
    BrowserHost(App& app, const shell::Context& context, shell::EventLoop& loop, RecordingDesktop& desktop);
    ~BrowserHost() override;

    // The address, token included, at which a browser shows the page of a window.
    std::string url_of(const std::string& label, const std::string& path = "/") const;

    std::optional<shell::Monitor> primary_monitor() override { return RecordingDesktop::monitor(); }

private:
    class BrowserWindow;

    struct Connection {
        BrowserHost& host;
        std::shared_ptr<SoupWebsocketConnection> socket;
        shell::Caller caller;
    };

    std::unique_ptr<shell::Window> make_window(const shell::WindowConfig& config) override;

    void serve_file(SoupServerMessage* message);
    void check_handshake(SoupServerMessage* message);
    void accept(SoupServerMessage* message, SoupWebsocketConnection* socket);
    void receive(Connection& connection, std::string_view message);
    void forget(Connection& connection);

    RecordingDesktop& desktop_;
    SoupServer* server_ = soup_server_new(nullptr, nullptr);
    std::string origin_;
    std::string token_;
    std::list<Connection> connections_;
    Connection* calling_ = nullptr;  // whose call is being dispatched
};

}  // namespace orbiquill::test
