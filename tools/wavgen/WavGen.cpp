/*
 * Makes WAV fixtures in two ways: WriteToneWav renders a sine through libsndfile in any format it
 * accepts, while BuildRawWav assembles a 44-byte RIFF header by hand, so it can also produce
 * headers libsndfile would refuse. WriteBytes and ReadBytes move such buffers to and from disk,
 * and WaveEncodings exposes a fixed table of format codes for tables of cases.
 */
#include "tools/wavgen/WavGen.h"

#include <sndfile.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>

namespace sonabel::wavgen {
namespace {

// Lets unique_ptr close the handle on every early return in WriteToneWav, so a failed write does
// not leave the file open.
struct SndfileCloser {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// Appends the low `bytes` bytes of value, least significant first: 0x1234 with 2 bytes gives 0x34
// then 0x12, and any higher bits are dropped.
void PutLe(std::vector<unsigned char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}

constexpr std::array<NamedFormat, 14> kEncodings { {
    { "PCM unsigned 8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8 },
    { "PCM 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
    { "PCM 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
    { "PCM 32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32 },
    { "float 32-bit", SF_FORMAT_WAV | SF_FORMAT_FLOAT },
    { "float 64-bit", SF_FORMAT_WAV | SF_FORMAT_DOUBLE },
    { "mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW },
    { "A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW },
    { "IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM },
    { "MS ADPCM", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM },
    { "GSM 6.10", SF_FORMAT_WAV | SF_FORMAT_GSM610 },
    { "extensible PCM 16-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16 },
    { "extensible float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT },
    { "RF64 PCM 16-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_16 },
} };

} // namespace

bool WriteToneWav(const std::string& path, const ToneSpec& spec)
{
    if (spec.channels < 1 || spec.sampleRate < 1 || spec.seconds < 0)
        return false;
    SF_INFO info {};
    info.samplerate = spec.sampleRate;
    info.channels = spec.channels;
    info.format = spec.format != 0 ? spec.format : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    if (!sf_format_check(&info))
        return false;
    SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file)
        return false;
    // Frames are rounded rather than truncated: 0.25 s at 44100 Hz gives exactly 11025 frames, and
    // zero seconds gives none.
    const auto frames = static_cast<std::size_t>(std::llround(spec.seconds * spec.sampleRate));
    const auto channels = static_cast<std::size_t>(spec.channels);
    constexpr std::size_t kBlock = 4096;
    std::vector<float> block(kBlock * channels);
    // Phase step per frame in radians; each sample uses the absolute frame index, so the sine
    // stays continuous across 4096-frame blocks.
    const double step = 2.0 * std::numbers::pi * spec.frequency / spec.sampleRate;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(kBlock, frames - done);
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = static_cast<float>(
                spec.amplitude * std::sin(step * static_cast<double>(done + i)));
            for (std::size_t c = 0; c < channels; ++c)
                block[i * channels + c] = v;
        }
        if (sf_writef_float(file.get(), block.data(), static_cast<sf_count_t>(n))
            != static_cast<sf_count_t>(n))
            return false;
        done += n;
    }
    // sf_close writes the final chunk sizes; a failure there is a broken fixture.
    return sf_close(file.release()) == 0;
}

std::vector<unsigned char> BuildRawWav(const RawHeader& h)
{
    std::vector<unsigned char> out;
    out.reserve(44 + h.dataBytes);
    // Bytes per frame, with bits rounded up to whole bytes: 12-bit stereo gives 2 * 2 = 4.
    const std::uint32_t blockAlign
        = static_cast<std::uint32_t>(h.channels) * ((h.bitsPerSample + 7u) / 8u);
    out.insert(out.end(), { 'R', 'I', 'F', 'F' });
    // Counts everything after this field: 36 header bytes from "WAVE" through the data size, plus
    // the data.
    PutLe(out, 36u + h.dataBytes, 4);
    out.insert(out.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    PutLe(out, 16, 4);
    PutLe(out, h.formatTag, 2);
    PutLe(out, h.channels, 2);
    PutLe(out, h.sampleRate, 4);
    PutLe(out, h.sampleRate * blockAlign, 4);
    PutLe(out, blockAlign, 2);
    PutLe(out, h.bitsPerSample, 2);
    out.insert(out.end(), { 'd', 'a', 't', 'a' });
    PutLe(out, h.dataBytes, 4);
    // Writes whole 16-bit samples whatever the header fields say; an odd byte count gets one
    // trailing zero, so exactly dataBytes bytes follow.
    for (std::uint32_t i = 0; i < h.dataBytes / 2; ++i) {
        const auto v = static_cast<std::int16_t>(
            16000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0));
        PutLe(out, static_cast<std::uint16_t>(v), 2);
    }
    if (h.dataBytes % 2 != 0)
        out.push_back(0);
    return out;
}

bool WriteBytes(const std::string& path, std::span<const unsigned char> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(
        reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty vector rather than an error.
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::span<const NamedFormat> WaveEncodings()
{
    return kEncodings;
}

} // namespace sonabel::wavgen
