#pragma once

#include "core/DisplayName.h"

#include <functional>
#include <string>
#include <string_view>

namespace sonabel::app {

// The display a launch's window goes to, found before Qt looks, so that a launch without one
// says so in one line instead of Qt aborting, and so that the one window per display is found
// by the display itself rather than by its spelling.
struct ChosenDisplay {
    bool found = false;
    core::PlatformChoice platform;
    // The one window's key (see core::InstanceBusName): the X server, the Wayland socket with
    // its symbolic links resolved, or the platform's name where there is no display.
    std::string key;
    // When not found: the line to print.
    std::string failureLine;
};

// Whether Qt has a platform plugin of that name to load.
using PluginCheck = std::function<bool(std::string_view platform)>;

[[nodiscard]] core::DisplayEnvironment ReadDisplayEnvironment();
// Looks in QT_QPA_PLATFORM_PLUGIN_PATH, QT_PLUGIN_PATH and Qt's own plugin folder.
[[nodiscard]] bool PlatformPluginInstalled(std::string_view platform);

// Walks Qt's order of platforms and connects to each display as its plugin would (a socket
// connect, no X or Wayland library): the first that answers is the one. A TCP display that
// has not answered within a few seconds counts as not answering.
[[nodiscard]] ChosenDisplay ChooseDisplay(
    const core::DisplayEnvironment& env, const PluginCheck& pluginInstalled);

// The key for the platform Qt did start, which is the chosen one unless its plugin failed for a
// reason a socket cannot tell (then Qt went on to the next).
[[nodiscard]] std::string KeyOfStartedPlatform(
    const ChosenDisplay& chosen, const core::DisplayEnvironment& env, std::string_view platform);

} // namespace sonabel::app
