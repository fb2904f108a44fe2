#include "platform/desktop.h"

#include <gio/gio.h>

#include "identity.h"
#include "util/files.h"

namespace orbiquill::platform {
namespace {

constexpr int kBusTimeoutMs = 5000;

using Variant = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

// A session-bus service whose interface has the service's own name.
struct BusService {
    const char* name;
    const char* object_path;

    // Consumes floating `parameters`.
    Outcome<Variant> call(const char* method, GVariant* parameters, const GVariantType* reply_type) const {
        g_autoptr(GVariant) owned = parameters ? g_variant_ref_sink(parameters) : nullptr;
        g_autoptr(GError) error = nullptr;
        g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) return tl::unexpected<std::string>(error->message);
        g_dbus_connection_set_exit_on_close(bus, FALSE);

        GVariant* reply = g_dbus_connection_call_sync(bus, name, object_path, name, method, owned, reply_type,
                                                      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
        if (!reply) return tl::unexpected<std::string>(error->message);
        return Variant(reply, g_variant_unref);
    }
};

constexpr BusService kNotifications{"org.freedesktop.Notifications", "/org/freedesktop/Notifications"};
constexpr BusService kFileManager{"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1"};

class BusNotifier final : public Notifier {
public:
    Outcome<> show(const std::string& title, const std::string& body) override {
        const auto capabilities = kNotifications.call("GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"));
        if (!capabilities) return tl::unexpected(capabilities.error());
        g_autofree const char** names = nullptr;
        g_variant_get(capabilities->get(), "(^a&s)", &names);

        // The body is plain text, but most servers would read it as markup.
        g_autofree char* escaped = g_markup_escape_text(body.c_str(), -1);
        const char* shown_body = g_strv_contains(names, "body-markup") ? escaped : body.c_str();

        const std::string product(kProductName);
        const std::string icon(kAppIdentifier);
        GVariant* parameters = g_variant_new("(susssasa{sv}i)", product.c_str(), 0u, icon.c_str(), title.c_str(),
                                             shown_body, nullptr, nullptr, -1);
        return kNotifications.call("Notify", parameters, G_VARIANT_TYPE("(u)")).map([](const Variant&) {});
    }
};

Outcome<std::string> uri_of_existing(const fs::path& path) {
    std::error_code error;
    const auto resolved = fs::canonical(path, error);
    if (error) return tl::unexpected(error.message());
    g_autofree char* uri = g_filename_to_uri(resolved.c_str(), nullptr, nullptr);
    return std::string(uri);
}

class GioOpener final : public Opener {
public:
    Outcome<> open_url(const std::string& url) override {
        g_autoptr(GError) error = nullptr;
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
        return tl::unexpected<std::string>(error->message);
    }

    Outcome<> open_path(const fs::path& path) override {
        return uri_of_existing(path).and_then([this](const std::string& uri) { return open_url(uri); });
    }

    Outcome<> reveal(const fs::path& path) override {
        const auto uri = uri_of_existing(path);
        if (!uri) return tl::unexpected(uri.error());
        const char* items[] = {uri->c_str(), nullptr};
        if (kFileManager.call("ShowItems", g_variant_new("(^ass)", items, ""), nullptr)) return {};
        // Not every file manager can select an item.
        return open_path(path.has_parent_path() ? path.parent_path() : ".");
    }
};

}  // namespace

std::shared_ptr<Notifier> system_notifier() {
    return std::make_shared<BusNotifier>();
}

std::shared_ptr<Opener> system_opener() {
    return std::make_shared<GioOpener>();
}

}  // namespace orbiquill::platform
