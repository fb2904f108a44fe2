// The functions of libcurl that the backend calls, for a libcurl opened when the first of them is called rather than
// with the program: with its TLS, directory and streaming libraries it adds a dozen libraries to the process, and to
// every start of the window the time to load them, while the first transfer comes after the window shows. Where the
// library cannot be opened, each function fails as it would for a handle that libcurl could not make.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/shared_library.h"

// Defined here for this program only, never for a library that it loads.
#define OWN_DEFINITION extern "C" __attribute__((visibility("hidden")))

namespace {

constexpr const char* kLibrary = "libcurl.so.4";
constexpr const char* kUnavailable = "libcurl could not be loaded";

struct Library {
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_free) free = nullptr;
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_strerror) url_strerror = nullptr;
};

template <typename Function>
bool find(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(orbiquill::platform::library_symbol(handle, name));
    return function != nullptr;
}

Library open_curl() {
    void* handle = orbiquill::platform::open_library(kLibrary);
    if (!handle) return {};
    Library found;
    const bool complete =
        find(handle, "curl_easy_cleanup", found.easy_cleanup) &&
        find(handle, "curl_easy_getinfo", found.easy_getinfo) && find(handle, "curl_easy_init", found.easy_init) &&
        find(handle, "curl_easy_perform", found.easy_perform) && find(handle, "curl_easy_setopt", found.easy_setopt) &&
        find(handle, "curl_easy_strerror", found.easy_strerror) && find(handle, "curl_free", found.free) &&
        find(handle, "curl_global_init", found.global_init) && find(handle, "curl_slist_append", found.slist_append) &&
        find(handle, "curl_slist_free_all", found.slist_free_all) && find(handle, "curl_url", found.url) &&
        find(handle, "curl_url_cleanup", found.url_cleanup) && find(handle, "curl_url_get", found.url_get) &&
        find(handle, "curl_url_set", found.url_set) && find(handle, "curl_url_strerror", found.url_strerror);
    // Kept open for the rest of the process, as a linked library would be.
    return complete ? found : Library{};
}

// Null members when it could not be opened whole.
const Library& curl() {
    static const Library library = open_curl();
    return library;
}

}  // namespace

OWN_DEFINITION CURLcode curl_global_init(long flags) {
    return curl().global_init ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

OWN_DEFINITION CURL* curl_easy_init() {
    return curl().easy_init ? curl().easy_init() : nullptr;
}

OWN_DEFINITION void curl_easy_cleanup(CURL* handle) {
    if (curl().easy_cleanup) curl().easy_cleanup(handle);
}

// Each option says the type of its value by its range.
OWN_DEFINITION CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl().easy_setopt) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = curl().easy_setopt(handle, option, va_arg(values, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        code = curl().easy_setopt(handle, option, va_arg(values, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        code = curl().easy_setopt(handle, option, va_arg(values, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        code = curl().easy_setopt(handle, option, va_arg(values, curl_off_t));
    } else {
        code = curl().easy_setopt(handle, option, va_arg(values, void*));
    }
    va_end(values);
    return code;
}

// Every kind of information is written through a pointer.
OWN_DEFINITION CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl().easy_getinfo) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, info);
    const CURLcode code = curl().easy_getinfo(handle, info, va_arg(values, void*));
    va_end(values);
    return code;
}

OWN_DEFINITION CURLcode curl_easy_perform(CURL* handle) {
    return curl().easy_perform ? curl().easy_perform(handle) : CURLE_FAILED_INIT;
}

OWN_DEFINITION const char* curl_easy_strerror(CURLcode code) {
    return curl().easy_strerror ? curl().easy_strerror(code) : kUnavailable;
}

OWN_DEFINITION void curl_free(void* text) {
    if (curl().free) curl().free(text);
}

OWN_DEFINITION curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().slist_append ? curl().slist_append(list, text) : nullptr;
}

OWN_DEFINITION void curl_slist_free_all(curl_slist* list) {
    if (curl().slist_free_all) curl().slist_free_all(list);
}

OWN_DEFINITION CURLU* curl_url() {
    return curl().url ? curl().url() : nullptr;
}

OWN_DEFINITION void curl_url_cleanup(CURLU* address) {
    if (curl().url_cleanup) curl().url_cleanup(address);
}

OWN_DEFINITION CURLUcode curl_url_get(CURLU* address, CURLUPart what, char** part, unsigned int flags) {
    return curl().url_get ? curl().url_get(address, what, part, flags) : CURLUE_BAD_HANDLE;
}

OWN_DEFINITION CURLUcode curl_url_set(CURLU* address, CURLUPart what, const char* part, unsigned int flags) {
    return curl().url_set ? curl().url_set(address, what, part, flags) : CURLUE_BAD_HANDLE;
}

OWN_DEFINITION const char* curl_url_strerror(CURLUcode code) {
    return curl().url_strerror ? curl().url_strerror(code) : kUnavailable;
}
