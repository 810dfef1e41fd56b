// The layer's choice of window system from the environment: forced by
// VELMORAN_WINDOW_SYSTEM, else Wayland where a Wayland display is named,
// else X11; a build with one window system only uses that one.
#include <gtest/gtest.h>

#include "platform/layer_window_system_choice.h"

namespace {

using System = LayerWindowSystem;

// The rows of the table below fill this by position, so a member added or moved here shifts the
// values in each row.
struct Case {
  const char* name;
  // Null and "" are separate inputs here: the rows with an empty display, socket or forced name
  // expect the same choice as an unset one.
  LayerWindowSystemEnvironment environment;
  bool ok;
  // Compared only when ok is true; the failing rows still have to put some value here.
  System system;
  const char* errorPart;  // a part of the one line when !ok
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Case; without
// it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class WindowSystemChoiceTest : public ::testing::TestWithParam<Case> {};

// Runs once for each row. For UnknownSystem, forced to "X11" in capitals, the choice must fail and
// its error must contain "VELMORAN_WINDOW_SYSTEM=X11 names no window system".
TEST_P(WindowSystemChoiceTest, ChoosesOrSaysWhyNot) {
  const Case& c = GetParam();
  const LayerWindowSystemChoice choice = LayerChooseWindowSystem(c.environment);
  // An assertion that ends the test here, since the branches below rely on choice.ok being equal
  // to c.ok. An unexpected refusal prints its reason.
  ASSERT_EQ(choice.ok, c.ok) << choice.error;
  if (c.ok) {
    EXPECT_EQ(choice.system, c.system);
  } else {
    // Only a part is matched, so the wording around it can change without breaking the row.
    EXPECT_NE(choice.error.find(c.errorPart), std::string::npos) << choice.error;
    // No newline at all is accepted, not even one at the end.
    EXPECT_EQ(choice.error.find('\n'), std::string::npos);
  }
}

// {forced, WAYLAND_DISPLAY, WAYLAND_SOCKET, default socket exists, x11 built, wayland built}
INSTANTIATE_TEST_SUITE_P(
    Environments, WindowSystemChoiceTest,
    ::testing::Values(
        Case{"NothingNamedIsX11", {nullptr, nullptr, nullptr, false, true, true}, true, System::kX11, ""},
        Case{"EmptyWaylandDisplayIsX11", {nullptr, "", nullptr, false, true, true}, true, System::kX11, ""},
        Case{"WaylandDisplayIsWayland", {nullptr, "wayland-1", nullptr, false, true, true}, true,
             System::kWayland, ""},
        Case{"WaylandSocketIsWayland", {nullptr, nullptr, "5", false, true, true}, true,
             System::kWayland, ""},
        Case{"EmptyWaylandSocketIsX11", {nullptr, nullptr, "", false, true, true}, true, System::kX11,
             ""},
        Case{"ForcedX11OverWaylandSocket", {"x11", nullptr, "5", false, true, true}, true, System::kX11,
             ""},
        Case{"DefaultSocketIsWayland", {nullptr, nullptr, nullptr, true, true, true}, true,
             System::kWayland, ""},
        Case{"ForcedX11OverWaylandDisplay", {"x11", "wayland-1", nullptr, true, true, true}, true,
             System::kX11, ""},
        Case{"ForcedWaylandWithoutDisplay", {"wayland", nullptr, nullptr, false, true, true}, true,
             System::kWayland, ""},
        Case{"EmptyForcedIsNotForced", {"", "wayland-1", nullptr, false, true, true}, true, System::kWayland,
             ""},
        Case{"X11OnlyBuildIgnoresWaylandDisplay", {nullptr, "wayland-1", nullptr, true, true, false}, true,
             System::kX11, ""},
        Case{"WaylandOnlyBuildWithoutDisplay", {nullptr, nullptr, nullptr, false, false, true}, true,
             System::kWayland, ""},
        Case{"ForcedSystemNotBuilt", {"wayland", "wayland-1", nullptr, true, true, false}, false,
             System::kX11, "VELMORAN_WINDOW_SYSTEM=wayland"},
        Case{"UnknownSystem", {"X11", nullptr, nullptr, false, true, true}, false, System::kX11,
             "VELMORAN_WINDOW_SYSTEM=X11 names no window system"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
