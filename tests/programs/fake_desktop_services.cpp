// The desktop's notification server and file manager, on the session bus. Prints "ready", then one line per request.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// GDBus checks a call against these signatures before the handler sees it. ShowItems declares no
// out argument, so its reply must carry no values.
constexpr const char* kInterfaces = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/><arg type="s"/><arg type="as"/><arg type="a{sv}"/>
      <arg type="i"/><arg type="u" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as"/><arg type="s"/></method>
  </interface>
</node>)";

void answer(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
    const std::string name = method;
    // This query is answered without a line on stdout.
    if (name == "GetCapabilities") {
        return g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(['body', 'body-markup'],)"));
    }
    g_autofree char* arguments = g_variant_print(parameters, FALSE);
    std::printf("%s%s\n", method, arguments);
    // Each notification gets the id 1, and null is sent as an empty reply. The line is printed
    // first, so it is out before the caller goes on.
    g_dbus_method_invocation_return_value(invocation, name == "Notify" ? g_variant_new("(u)", 1u) : nullptr);
}

}  // namespace

int main() {
    // Into a pipe stdout would be fully buffered, and the reader would wait for lines already
    // printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 1;

    static const GDBusInterfaceVTable handlers{.method_call = answer};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    for (auto** interface = node->interfaces; *interface; ++interface) {
        std::string path = std::string("/") + (*interface)->name;
        g_strdelimit(path.data(), ".", '/');
        // The object is registered before its name is requested, so a client that finds the name
        // finds the object too.
        g_dbus_connection_register_object(bus, path.c_str(), *interface, &handlers, nullptr, nullptr, nullptr);
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/", "org.freedesktop.DBus", "RequestName",
                                    g_variant_new("(su)", (*interface)->name, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                    nullptr, nullptr);
    }
    std::puts("ready");
    // Calls are answered from this loop, which nothing here quits.
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
