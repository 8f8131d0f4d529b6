#pragma once

namespace sonabel::sound {

// What the opened output device takes: interleaved 32-bit float samples in native byte order.
struct DeviceFormat {
    int sampleRate = 0;
    int channels = 0;
    int periodFrames = 0; // frames the device asks for per callback
};

} // namespace sonabel::sound
