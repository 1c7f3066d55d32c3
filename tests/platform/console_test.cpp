// The window system without a screen: whether the window could reach a display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/console.h"

namespace {

// Builds an environment from each row of a table and checks what isDisplayAvailable() answers in
// it. put() turns the row's three texts into environment variables just before the call, so
// nothing the test program was started with decides the result.
struct DisplayCase {
    const char* name;
    const char* platform;  // QT_QPA_PLATFORM; null: not set
    const char* display;   // DISPLAY
    const char* wayland;   // WAYLAND_DISPLAY
    bool available;
};
void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class DisplayAvailability : public ::testing::TestWithParam<DisplayCase> {
  protected:
    // Each test runs in a process of its own, so the environment is this test's.
    static void put(const char* name, const char* value) {
        // Null removes the variable while "" sets it to nothing, which is why Nothing and
        // EmptyValues are two cases though both expect false.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
};

TEST_P(DisplayAvailability, FollowsThePlatformQtWouldLoad) {
    const DisplayCase& c = GetParam();
    put("QT_QPA_PLATFORM", c.platform);
    put("DISPLAY", c.display);
    put("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(isDisplayAvailable(), c.available);
}

// A named platform counts more than the displays at hand: "xcb" with only WAYLAND_DISPLAY expects
// false. In a list one usable entry is enough: "wayland;xcb" with DISPLAY ":0" expects true.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayAvailability,
    ::testing::Values(DisplayCase{"Nothing", nullptr, nullptr, nullptr, false},
                      DisplayCase{"EmptyValues", "", "", "", false},
                      DisplayCase{"X", nullptr, ":0", nullptr, true},
                      DisplayCase{"Wayland", nullptr, nullptr, "wayland-0", true},
                      DisplayCase{"XcbWithoutDisplay", "xcb", nullptr, "wayland-0", false},
                      DisplayCase{"XcbWithOptions", "xcb:nograb", ":1", nullptr, true},
                      DisplayCase{"WaylandWithoutItsDisplay", "wayland", ":0", nullptr, false},
                      DisplayCase{"ListFallsBackToX", "wayland;xcb", ":0", nullptr, true},
                      DisplayCase{"Offscreen", "offscreen", nullptr, nullptr, true},
                      DisplayCase{"Vnc", "vnc:size=800x600", nullptr, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
