// sonabel-make-demo DIR: fills DIR with a few short WAV files to browse and audition, each a
// tone of its own pitch, in several encodings, rates and channel counts.
#include "tools/wavgen/WavGen.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Pairs a file name, joined to DIR as it stands, with the tone written there, so non-ASCII and
// upper-case names reach the file system unchanged.
struct DemoFile {
    const char* name;
    sonabel::wavgen::ToneSpec spec;
};

// Each spec is filled in field order (rate, channels, format, frequency, seconds, amplitude); the
// first entry is 0.8 s of 261.63 Hz mono 16-bit PCM at 44100 Hz and amplitude 0.5.
const DemoFile kDemo[] = {
    { "ピアノ C4.wav", { 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 261.63, 0.8, 0.5 } },
    { "ベル A5 ステレオ.wav", { 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 880.0, 0.6, 0.4 } },
    { "beep A4 8bit 22050.wav", { 22050, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 440.0, 0.5, 0.5 } },
    { "chime E5 float stereo 96000.wav",
        { 96000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 659.25, 0.5, 0.4 } },
    { "low G3 11025.wav", { 11025, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 196.0, 0.7, 0.6 } },
    { "ALARM C6.WAV", { 32000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1046.5, 0.3, 0.4 } },
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // An existing DIR is reused, so a rerun overwrites the same files; any other mkdir failure
    // exits with status 1.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(
            stderr, "%s: cannot make %s: %s\n", argv[0], dir.c_str(), std::strerror(errno));
        return 1;
    }
    // Stops at the first file that cannot be written and leaves any earlier files in place.
    for (const DemoFile& file : kDemo) {
        const std::string path = dir + '/' + file.name;
        if (!sonabel::wavgen::WriteToneWav(path, file.spec)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
