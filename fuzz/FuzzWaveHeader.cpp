// Checks the header summary against its definition for arbitrary bytes: the three fields are
// the little-endian values at their fixed offsets, sign-extended, and each text is its prefix,
// the decimal number and its unit. Any difference or crash is a finding.
#include "core/WaveHeader.h"
#include "fuzz/SeedCorpus.h"

#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    sonabel::fuzz::WriteSeedsIfCorpusEmpty(*argc, *argv, sonabel::fuzz::WaveSeeds());
    return 0;
}

namespace {

std::int32_t Le16(const std::uint8_t* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

std::int32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0])
        | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16)
        | (static_cast<std::uint32_t>(p[3]) << 24));
}

void CheckTexts(const sonabel::core::WaveHeaderFields& f)
{
    using namespace sonabel::core;
    if (SampleRateText(f.sampleRate) != "サンプル周波数:" + std::to_string(f.sampleRate) + "Hz")
        __builtin_trap();
    if (BitCountText(f.bitsPerSample) != "ビット数:" + std::to_string(f.bitsPerSample) + "bit")
        __builtin_trap();
    if (ChannelText(f.channels) != (f.channels == 1 ? "モノラル" : "ステレオ"))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sonabel::core;
    std::uint8_t block[kWaveHeaderSize] = {};
    for (std::size_t i = 0; i < kWaveHeaderSize && i < size; ++i)
        block[i] = data[i];
    const WaveHeaderFields prefix
        = DecodeWaveHeaderPrefix(std::span<const unsigned char>(data, size));
    const WaveHeaderFields whole
        = DecodeWaveHeader(std::span<const unsigned char, kWaveHeaderSize>(block, kWaveHeaderSize));
    if (whole.channels != Le16(block + 22) || whole.sampleRate != Le32(block + 24)
        || whole.bitsPerSample != Le16(block + 34))
        __builtin_trap();
    // Missing bytes read as zero, so the prefix of a short file decodes like the zero-filled block.
    if (prefix.channels != whole.channels || prefix.sampleRate != whole.sampleRate
        || prefix.bitsPerSample != whole.bitsPerSample)
        __builtin_trap();
    CheckTexts(whole);
    return 0;
}
