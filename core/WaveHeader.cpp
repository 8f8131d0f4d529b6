/*
 * Pulls the channel count, sample rate and bit depth out of a WAV header's fixed little-endian
 * fields and words them for the summary labels. Both decode paths end in DecodeWaveHeader, and the
 * prefix version first zero-pads a shorter read into a full block. The text helpers only format
 * the numbers and neither check nor limit them.
 */
#include "core/WaveHeader.h"

#include <algorithm>
#include <array>

namespace sonabel::core {
namespace {

// These are byte offsets into the canonical header, and only these three fields are ever read.
constexpr std::size_t kChannelsOffset = 22;
constexpr std::size_t kSampleRateOffset = 24;
constexpr std::size_t kBitsPerSampleOffset = 34;

constexpr std::string_view kSampleRatePrefix = "サンプル周波数:";
constexpr std::string_view kSampleRateUnit = "Hz";
constexpr std::string_view kBitCountPrefix = "ビット数:";
constexpr std::string_view kBitCountUnit = "bit";
constexpr std::string_view kMonoText = "モノラル";
constexpr std::string_view kStereoText = "ステレオ";

std::int32_t ReadInt16(std::span<const unsigned char, kWaveHeaderSize> block, std::size_t offset)
{
    // The low byte comes first, so 0x02,0x00 gives 2. The int16 cast sign-extends, so 0xFF,0xFF
    // gives -1.
    const auto raw = static_cast<std::uint16_t>(block[offset] | (block[offset + 1] << 8));
    return static_cast<std::int16_t>(raw);
}

std::int32_t ReadInt32(std::span<const unsigned char, kWaveHeaderSize> block, std::size_t offset)
{
    // Each byte is widened to 32 bits before it is shifted, so the top byte's shift by 24 stays
    // unsigned. For example, 0x44,0xAC,0x00,0x00 gives 44100.
    const std::uint32_t raw = static_cast<std::uint32_t>(block[offset])
        | (static_cast<std::uint32_t>(block[offset + 1]) << 8)
        | (static_cast<std::uint32_t>(block[offset + 2]) << 16)
        | (static_cast<std::uint32_t>(block[offset + 3]) << 24);
    // A pattern with the top bit set comes out negative, so 0xFF,0xFF,0xFF,0xFF gives -1.
    return static_cast<std::int32_t>(raw);
}

std::string Join(std::string_view prefix, std::int32_t value, std::string_view unit)
{
    std::string text(prefix);
    text += std::to_string(value);
    text += unit;
    return text;
}

} // namespace

WaveHeaderFields DecodeWaveHeader(std::span<const unsigned char, kWaveHeaderSize> block)
{
    return WaveHeaderFields {
        .channels = ReadInt16(block, kChannelsOffset),
        .sampleRate = ReadInt32(block, kSampleRateOffset),
        .bitsPerSample = ReadInt16(block, kBitsPerSampleOffset),
    };
}

WaveHeaderFields DecodeWaveHeaderPrefix(std::span<const unsigned char> bytes)
{
    std::array<unsigned char, kWaveHeaderSize> block {};
    // At most 44 bytes are copied and any extra ones are ignored. An empty span leaves every field
    // zero.
    std::copy_n(bytes.begin(), std::min(bytes.size(), kWaveHeaderSize), block.begin());
    return DecodeWaveHeader(block);
}

std::string SampleRateText(std::int32_t rate)
{
    return Join(kSampleRatePrefix, rate, kSampleRateUnit);
}

std::string BitCountText(std::int32_t bits)
{
    return Join(kBitCountPrefix, bits, kBitCountUnit);
}

std::string ChannelText(std::int32_t channels)
{
    // Any count other than 1, including 0 or a negative one, shows the stereo text.
    return std::string(channels == 1 ? kMonoText : kStereoText);
}

} // namespace sonabel::core
