#pragma once

#include <thread>

// Loads fontconfig's configuration on a thread of its own. The first text a window measures or
// draws waits for it: fontconfig parses its XML configuration files then, about 3 ms on the
// machines this is measured on, all of it on the UI thread, in the middle of building the main
// window. Started just before Qt connects to the display (which takes several times longer and
// needs no fonts), the loading is done by the time Qt asks for it, and Qt then takes the same
// configuration: fontconfig keeps one, and a second load that races the first is dropped.
// Nothing else changes: the same files, fonts and settings are read as before.
[[nodiscard]] std::jthread WarmFontConfiguration();
