#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sonabel::core {

// The header summary reads the canonical 44-byte PCM header at fixed offsets and validates
// nothing: any bytes give three numbers.
inline constexpr std::size_t kWaveHeaderSize = 44;

struct WaveHeaderFields {
    std::int32_t channels; // bytes 22-23, signed 16-bit, sign-extended
    std::int32_t sampleRate; // bytes 24-27, signed 32-bit
    std::int32_t bitsPerSample; // bytes 34-35, signed 16-bit, sign-extended
};

[[nodiscard]] WaveHeaderFields DecodeWaveHeader(
    std::span<const unsigned char, kWaveHeaderSize> block);
// For a file shorter than the header: the bytes that are missing read as zero, so a short file
// always gives the same defined numbers instead of whatever memory held.
[[nodiscard]] WaveHeaderFields DecodeWaveHeaderPrefix(std::span<const unsigned char> bytes);

[[nodiscard]] std::string SampleRateText(std::int32_t rate); // "サンプル周波数:44100Hz"
[[nodiscard]] std::string BitCountText(std::int32_t bits); // "ビット数:16bit"
[[nodiscard]] std::string ChannelText(std::int32_t channels); // "モノラル" when 1, else "ステレオ"

inline constexpr std::string_view kFileOpenErrorText = "File open ERR";

} // namespace sonabel::core
