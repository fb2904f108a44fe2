// GObject references and signals with C++ lifetimes.
#pragma once

#include <glib-object.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orbiquill::shell {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using Owned = std::unique_ptr<T, Unref>;

// Signal handlers that are disconnected when this goes away.
class Signals {
public:
    Signals() = default;
    Signals(const Signals&) = delete;
    ~Signals() { disconnect(); }

    // The handler takes every argument of the signal but the instance and the user data, and returns exactly its type.
    template <class Handler>
    void connect(gpointer instance, const char* signal, Handler handler) {
        const gulong id = connect_function(instance, signal, std::function(std::move(handler)));
        handlers_.emplace_back(g_object_ref(G_OBJECT(instance)), id);
    }

    void disconnect() {
        for (const auto& [instance, id] : std::exchange(handlers_, {})) g_signal_handler_disconnect(instance.get(), id);
    }

private:
    template <class R, class... Args>
    static gulong connect_function(gpointer instance, const char* signal, std::function<R(Args...)> handler) {
        using Function = std::function<R(Args...)>;
        const auto call = +[](gpointer, Args... args, Function* function) -> R { return (*function)(args...); };
        const auto release = [](gpointer function, GClosure*) { delete static_cast<Function*>(function); };
        return g_signal_connect_data(instance, signal, G_CALLBACK(call), new Function(std::move(handler)), release,
                                     GConnectFlags{});
    }

    std::vector<std::pair<Owned<GObject>, gulong>> handlers_;
};

}  // namespace orbiquill::shell
