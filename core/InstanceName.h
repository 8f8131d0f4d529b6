#pragma once

#include <string>
#include <string_view>

namespace sonabel::core {

// The object and interface the running window answers on the session bus.
inline constexpr std::string_view kInstanceObjectPath = "/org/sonabel/Sonabel";
inline constexpr std::string_view kInstanceInterface = "org.sonabel.Sonabel";

// The well-known bus name of the one window on a display. A user's session bus can be shared
// by several logins (systemd's user bus), so the name carries the display the window is on, as
// its key (DisplayName.h: one key however the display is spelt): a launch hands its path only
// to a window on its own display. Bytes that a bus name cannot hold are written as '_' and two
// hex digits; a key too long for a bus name is replaced by its hash. Without a key the plain
// interface name is used.
[[nodiscard]] std::string InstanceBusName(std::string_view display);

} // namespace sonabel::core
