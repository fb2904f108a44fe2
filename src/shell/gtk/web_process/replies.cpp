// Loaded by WebKit into the web process of every window: hands a large reply to its page as a value read here, from
// the text in the file that came with one message, instead of a text that the page fetches in small pieces and parses
// again.
#include <glib/gstdio.h>
#include <webkit2/webkit-web-extension.h>

#include <dlfcn.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/web_process/protocol.h"

namespace {

using namespace orbiquill::shell::web_process;

// On the page, from the moment its main frame has a window: that window's script context, and the same context as
// the collector knows it.
constexpr const char* kPageContext = "orbiquill-page-context";
constexpr const char* kPageGlobal = "orbiquill-page-global";
// Set on the page once its window has been handed a large reply.
constexpr const char* kPageHanded = "orbiquill-page-handed";
// The page's function that puts the deferred arrays in their places (kDefer).
constexpr const char* kPageDefer = "orbiquill-page-defer";

// Makes each deferred array's member an accessor that reads it (`read(n)`, the n-th of `paths`) when it is first got,
// and then becomes the plain value on the object that it was got from; a copy of the object made with its accessors
// shares what was read. Set, the member is the value set.
constexpr const char* kDefer = R"js((function (root, paths, read) {
  paths.forEach((path, n) => {
    let owner = root;
    for (const step of path.slice(0, -1)) owner = owner[step];
    const name = path[path.length - 1];
    const settle = (target, value) => {
      try {
        Object.defineProperty(target, name, { value, writable: true, enumerable: true, configurable: true });
      } catch {}
      return value;
    };
    let value;
    let known = false;
    Object.defineProperty(owner, name, {
      get() {
        if (!known) [value, known] = [read(n), true];
        return settle(this, value);
      },
      set(set) {
        settle(this, set);
      },
      enumerable: true,
      configurable: true,
    });
  });
  return root;
}))js";

// What the accessors of one reply read from: the file, mapped as long as any of them may still read.
struct Deferred {
    GMappedFile* file;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
};

JSCValue* read_deferred(guint n, gpointer data) {
    const auto* deferred = static_cast<Deferred*>(data);
    JSCContext* context = jsc_context_get_current();
    JSCValue* value = nullptr;
    if (n < deferred->spans.size()) {
        const auto [begin, end] = deferred->spans[n];
        const std::string text(g_mapped_file_get_contents(deferred->file) + begin, end - begin);
        value = jsc_value_new_from_json(context, text.c_str());
    }
    // Getting the member then throws, as reading the whole reply would have failed.
    if (!value && !jsc_context_get_exception(context)) jsc_context_throw(context, "unreadable reply");
    return value;
}

void forget_deferred(gpointer data) {
    auto* deferred = static_cast<Deferred*>(data);
    g_mapped_file_unref(deferred->file);
    delete deferred;
}

// Where the window found the reply's deferred arrays (protocol.h), if it found any that lie in it.
struct Places {
    std::size_t rest_begins = 0;
    const char* paths = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
};

std::optional<Places> places_in(GVariant* parameters, const char* contents, std::size_t size) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kDeferredArrays))) return std::nullopt;
    guint64 rest_begins = 0;
    const char* paths = nullptr;
    g_autoptr(GVariant) spans = nullptr;
    g_variant_get(parameters, "(t&s@at)", &rest_begins, &paths, &spans);
    gsize count = 0;
    const auto* bounds = static_cast<const guint64*>(g_variant_get_fixed_array(spans, &count, sizeof(guint64)));
    // The reply ends where the text without its arrays begins.
    if (rest_begins == 0 || rest_begins >= size || contents[rest_begins - 1] != '\0') return std::nullopt;
    if (count == 0 || count % 2 != 0) return std::nullopt;
    Places places{static_cast<std::size_t>(rest_begins), paths, {}};
    for (gsize n = 0; n < count; n += 2) {
        if (bounds[n] >= bounds[n + 1] || bounds[n + 1] >= rest_begins) return std::nullopt;
        places.spans.emplace_back(bounds[n], bounds[n + 1]);
    }
    return places;
}

// The reply's value. Its deferred arrays (deferred_arrays.h) are read when the page first gets them: the rows of a
// scan's answer show at once, and the package records of an environment are read when it is chosen.
JSCValue* read_reply(JSCContext* context, JSCValue* defer, GMappedFile* file, GVariant* parameters) {
    const char* contents = g_mapped_file_get_contents(file);
    const std::size_t size = g_mapped_file_get_length(file);
    jsc_context_clear_exception(context);
    auto places = defer && jsc_value_is_function(defer) ? places_in(parameters, contents, size) : std::nullopt;
    if (!places) return jsc_value_new_from_json(context, contents);
    g_autoptr(JSCValue) rest = jsc_value_new_from_json(context, contents + places->rest_begins);
    if (!rest) return nullptr;
    g_autoptr(JSCValue) steps = jsc_value_new_from_json(context, places->paths);
    if (!steps) return nullptr;
    auto* deferred = new Deferred{g_mapped_file_ref(file), std::move(places->spans)};
    g_autoptr(JSCValue) read = jsc_value_new_function(context, nullptr, G_CALLBACK(read_deferred), deferred,
                                                      forget_deferred, JSC_TYPE_VALUE, 1, G_TYPE_UINT);
    JSCValue* value =
        jsc_value_function_call(defer, JSC_TYPE_VALUE, rest, JSC_TYPE_VALUE, steps, JSC_TYPE_VALUE, read, G_TYPE_NONE);
    // Placed, or failed as a reply that cannot be read.
    if (value && !jsc_context_get_exception(context)) return value;
    if (value) g_object_unref(value);
    return nullptr;
}

// Collects the window's garbage before returning, where JavaScriptCore offers it (a C function that it exports but
// does not declare); otherwise only hints that a collection would be worth it.
void collect_now(JSGlobalContextRef global) {
    using Collect = void (*)(JSContextRef);
    static const auto collect =
        reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    if (collect) {
        collect(global);
    } else {
        JSGarbageCollect(global);
    }
}

gboolean receive(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    if (!g_str_has_prefix(name, kReplyPrefix)) return FALSE;
    auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kPageContext));
    if (!context) return TRUE;
    g_autoptr(JSCValue) receiver = jsc_context_get_value(context, kReceiver);
    if (!jsc_value_is_function(receiver)) return TRUE;

    // The text, with its terminating zero, is in the file that came with the message.
    GUnixFDList* files = webkit_user_message_get_fd_list(message);
    const int file = files && g_unix_fd_list_get_length(files) == 1 ? g_unix_fd_list_get(files, 0, nullptr) : -1;
    g_autoptr(GMappedFile) mapped = file >= 0 ? g_mapped_file_new_from_fd(file, FALSE, nullptr) : nullptr;
    if (file >= 0) g_close(file, nullptr);
    const gsize size = mapped ? g_mapped_file_get_length(mapped) : 0;
    const char* json = mapped ? g_mapped_file_get_contents(mapped) : nullptr;
    const bool whole = size > 0 && json[size - 1] == '\0';
    const char* id = name + std::strlen(kReplyPrefix);
    auto* global = static_cast<JSGlobalContextRef>(g_object_get_data(G_OBJECT(page), kPageGlobal));
    // Large replies usually take the places of earlier ones, which the page lets go. Those have outlived many young
    // collections, and the collector would leave them until its heap had grown by half or more: after some rescans,
    // hundreds of megabytes. Collected before this one is read, their memory is where it goes.
    if (global && g_object_get_data(G_OBJECT(page), kPageHanded)) collect_now(global);
    g_object_set_data(G_OBJECT(page), kPageHanded, GINT_TO_POINTER(1));
    g_autoptr(JSCValue) called = nullptr;
    auto* defer = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(page), kPageDefer));
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (g_autoptr(JSCValue) value = whole ? read_reply(context, defer, mapped, parameters) : nullptr) {
        called = jsc_value_function_call(receiver, G_TYPE_STRING, id, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    } else {
        // The call fails, as the page's own parser would have made it fail, rather than wait for ever.
        JSCException* exception = jsc_context_get_exception(context);
        const char* why = exception ? jsc_exception_get_message(exception) : "unreadable reply";
        g_autoptr(JSCValue) nothing = jsc_value_new_undefined(context);
        called = jsc_value_function_call(receiver, G_TYPE_STRING, id, JSC_TYPE_VALUE, nothing, G_TYPE_STRING, why,
                                         G_TYPE_NONE);
        jsc_context_clear_exception(context);
    }
    // The page is about to let go of the one that this replaces: a hint that a collection will soon be worth it.
    if (global) JSGarbageCollect(global);
    return TRUE;
}

void announce(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(receive), nullptr);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kDirectReplies, nullptr), nullptr, nullptr,
                                         nullptr);
}

void keep_context(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    g_object_set_data_full(G_OBJECT(page), kPageContext, webkit_frame_get_js_context(frame), g_object_unref);
    // Only this older form of the context can ask for a collection; it lives as long as the frame's window.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_object_set_data(G_OBJECT(page), kPageGlobal, webkit_frame_get_javascript_global_context(frame));
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_set_data(G_OBJECT(page), kPageHanded, nullptr);
    g_autoptr(JSCContext) context = webkit_frame_get_js_context(frame);
    g_object_set_data_full(G_OBJECT(page), kPageDefer, jsc_context_evaluate(context, kDefer, -1), g_object_unref);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(announce), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(keep_context), nullptr);
}
