// A plain HTTP/1.0 GET, enough for the loopback servers of the tests.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "standin.h"

namespace standin {

// Gives the body for status 200 and nothing for another status; trouble with the address or the
// connection ends the program.
std::optional<std::string> http_get(const Call& call, const std::string& url) {
    constexpr std::string_view kScheme = "http://";
    if (!url.starts_with(kScheme)) die(call, "only http:// is served here: " + url);
    const auto host_end = url.find('/', kScheme.size());
    const auto authority = url.substr(kScheme.size(), host_end - kScheme.size());
    const auto path = host_end == std::string::npos ? "/" : url.substr(host_end);
    const auto colon = authority.rfind(':');
    const auto host = authority.substr(0, colon);
    const auto port = colon == std::string::npos ? "80" : authority.substr(colon + 1);

    addrinfo hints{.ai_family = AF_INET, .ai_socktype = SOCK_STREAM};
    addrinfo* address = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &address) != 0) die(call, "cannot resolve " + host);
    const int fd = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    const bool connected = fd >= 0 && connect(fd, address->ai_addr, address->ai_addrlen) == 0;
    // Freed before the check, so the failing path releases the list too; it must outlive connect.
    freeaddrinfo(address);
    if (!connected) die(call, "cannot connect to " + authority);

    const auto request = "GET " + path + " HTTP/1.0\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) < 0) die(call, "cannot send to " + authority);
    std::string response;
    char buffer[4096];
    // Reads until the server closes the connection, which marks the end of the answer; no length
    // header is looked at.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, static_cast<std::size_t>(n));
    close(fd);

    const auto status_at = response.find(' ');
    const auto body_at = response.find("\r\n\r\n");
    if (status_at == std::string::npos || body_at == std::string::npos) die(call, "no HTTP answer from " + authority);
    // The code follows the first space, as in "HTTP/1.0 200 OK".
    if (response.compare(status_at + 1, 3, "200") != 0) return std::nullopt;
    return response.substr(body_at + 4);
}

}  // namespace standin
