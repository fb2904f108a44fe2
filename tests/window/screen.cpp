/*
 * Runs a private Xvfb server with the openbox window manager for as long as a Screen lives, and
 * examines what is on it through Xlib and xdotool. The server must name its display before DISPLAY
 * can be set, and DISPLAY must be set before the window manager and Xlib connect. The static
 * functions pass windows around as the ids that xdotool prints, and find the display through the
 * environment rather than through a Screen.
 */
#include "window/screen.h"

#include <fmt/format.h>
#include <signal.h>

#include <iterator>
#include <sstream>

#include "support/recorders.h"

// Last: Xlib's macros take everyday names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orbiquill::test {

std::ostream& operator<<(std::ostream& out, const Geometry& geometry) {
    return out << fmt::format("{}x{} at ({}, {})", geometry.width, geometry.height, geometry.x, geometry.y);
}

// The server picks a free display number and prints it on its standard output, so reading that
// line also waits for it. Members are initialised in the order in which the class declares them,
// which has to keep the server before DISPLAY and DISPLAY before openbox.
Screen::Screen(const std::string& size)
    : server_({"Xvfb", "-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"}),
      display_name_("DISPLAY", ":" + server_.read_line().value()),
      window_manager_({"openbox", "--sm-disable", "--startup", "echo ready"}),
      display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("cannot connect to Xvfb");
    while (window_manager_.read_line().value() != "ready") continue;
}

Screen::~Screen() {
    XCloseDisplay(display_);
    // Asked rather than killed, the server removes its socket.
    for (Child* child : {&window_manager_, &server_}) {
        // The window manager is ended and waited for first, while its server is still there.
        kill(child->pid(), SIGTERM);
        child->wait();
    }
}

// Takes every fourth pixel of every sixteenth row: 480 by 68 samples on a screen of 1920x1080. The
// mask keeps the 24 bits of colour.
std::map<std::uint32_t, int> Screen::colours() const {
    constexpr int kRowDistance = 16;
    const int width = DisplayWidth(display_, 0);
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < DisplayHeight(display_, 0); y += kRowDistance) {
        XImage* row = XGetImage(display_, DefaultRootWindow(display_), 0, y, width, 1, AllPlanes, ZPixmap);
        for (int x = 0; x < width; x += 4) ++counts[XGetPixel(row, x, 0) & 0xFFFFFF];
        XDestroyImage(row);
    }
    return counts;
}

// The area has to lie within the screen, as Xlib requires.
std::map<std::uint32_t, int> Screen::colours(const Geometry& area) const {
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("cannot read the screen");
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) ++counts[XGetPixel(image, x, y) & 0xFFFFFF];
    }
    XDestroyImage(image);
    return counts;
}

std::vector<std::string> Screen::windows(const std::string& title) {
    // The title is part of a regular expression. The anchors keep longer titles out, but special
    // characters in it keep their meaning.
    Child search({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    std::vector<std::string> ids;
    while (auto id = search.read_line()) ids.push_back(std::move(*id));
    return ids;
}

std::string Screen::window(const std::string& title) {
    std::vector<std::string> ids;
    // The condition stores what it found, so the ids come from the attempt that succeeded.
    if (!eventually([&] { return !(ids = windows(title)).empty(); })) throw std::runtime_error("no window " + title);
    return ids.front();
}

Geometry Screen::geometry_of(const std::string& window) {
    const auto lines = xdotool("getwindowgeometry --shell " + window);  // WINDOW=…, X=…, Y=…, WIDTH=…, HEIGHT=…
    const auto value = [&lines](int line) { return std::stoi(lines.at(line).substr(lines.at(line).find('=') + 1)); };
    return {value(1), value(2), value(3), value(4)};
}

std::vector<std::string> xdotool(const std::string& command) {
    std::istringstream words("xdotool " + command);
    // The words are split at white space without any quoting, so an argument cannot contain a
    // space.
    return output_of({std::istream_iterator<std::string>(words), {}});
}

}  // namespace orbiquill::test
