// e2e-make-wav PATH HZ RATE CHANNELS SECONDS [pcm16|pcm24|u8|float]
// Writes one sine tone for the end-to-end tests, which cannot link the fixture library
// themselves because they drive the program from a script.
#include "tools/wavgen/WavGen.h"

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<int> EncodingByName(const char* name)
{
    if (std::strcmp(name, "pcm16") == 0)
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (std::strcmp(name, "pcm24") == 0)
        return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    if (std::strcmp(name, "u8") == 0)
        return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    if (std::strcmp(name, "float") == 0)
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    return std::nullopt;
}

// Whole-string numbers only: a typo in a test table must fail loudly, not write 0 Hz.
std::optional<double> ParseNumber(const char* text)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0')
        return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        std::fprintf(
            stderr, "usage: %s PATH HZ RATE CHANNELS SECONDS [pcm16|pcm24|u8|float]\n", argv[0]);
        return 2;
    }
    const auto hz = ParseNumber(argv[2]);
    const auto rate = ParseNumber(argv[3]);
    const auto channels = ParseNumber(argv[4]);
    const auto seconds = ParseNumber(argv[5]);
    const auto encoding = EncodingByName(argc == 7 ? argv[6] : "pcm16");
    if (!hz || !rate || !channels || !seconds || !encoding) {
        std::fprintf(stderr, "%s: bad argument\n", argv[0]);
        return 2;
    }
    sonabel::wavgen::ToneSpec spec;
    spec.frequency = *hz;
    spec.sampleRate = static_cast<int>(*rate);
    spec.channels = static_cast<int>(*channels);
    spec.seconds = *seconds;
    spec.format = *encoding;
    if (!sonabel::wavgen::WriteToneWav(argv[1], spec)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
