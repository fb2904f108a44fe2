// Services of the user's desktop session.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <tl/expected.hpp>

namespace orbiquill::platform {

// A value, or the platform's own description of the failure.
template <class T = void>
using Outcome = tl::expected<T, std::string>;

class Notifier {
public:
    virtual ~Notifier() = default;

    [[nodiscard]] virtual Outcome<> show(const std::string& title, const std::string& body) = 0;
};

// Hands things to the programs that the user has chosen for them.
class Opener {
public:
    virtual ~Opener() = default;

    [[nodiscard]] virtual Outcome<> open_url(const std::string& url) = 0;
    [[nodiscard]] virtual Outcome<> open_path(const std::filesystem::path& path) = 0;
    // Shows the file selected in the file manager.
    [[nodiscard]] virtual Outcome<> reveal(const std::filesystem::path& path) = 0;
};

std::shared_ptr<Notifier> system_notifier();
std::shared_ptr<Opener> system_opener();

}  // namespace orbiquill::platform
