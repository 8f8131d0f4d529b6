/*
 * Builds the fuzzers' starting corpus: tones from the wave generator in each encoding it lists,
 * mono and stereo, with truncated copies, a few multichannel and non-WAVE files, raw headers with
 * extreme fields, and one whose data size overruns the file. Each tone passes through a temporary
 * file because the generator works on paths. WriteSeedsIfCorpusEmpty then writes the seeds only
 * into an empty first corpus folder.
 */
#include "fuzz/SeedCorpus.h"

#include "tools/wavgen/WavGen.h"

#include <sndfile.h>

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonabel::fuzz {
namespace {

// A folder that cannot be opened counts as not empty, so nothing is written into it.
bool IsEmptyFolder(const std::string& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

std::vector<unsigned char> Tone(const wavgen::ToneSpec& spec)
{
    char path[] = "/tmp/sonabel-seed-XXXXXX";
    // mkstemp reserves a unique name; its descriptor is closed at once because only the path is
    // passed on. Any failure yields empty bytes, which WaveSeeds later erases.
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return {};
    ::close(fd);
    std::vector<unsigned char> bytes;
    if (wavgen::WriteToneWav(path, spec))
        bytes = wavgen::ReadBytes(path);
    ::unlink(path);
    return bytes;
}

// Every byte that is not a letter or digit becomes '-', so "PCM 16" gives "PCM-16". The cast keeps
// isalnum defined for bytes above 127.
std::string Slug(const char* name)
{
    std::string out;
    for (const char* p = name; *p; ++p)
        out += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '-');
    return out;
}

} // namespace

std::vector<Seed> WaveSeeds()
{
    std::vector<Seed> seeds;
    for (const wavgen::NamedFormat& f : wavgen::WaveEncodings()) {
        for (const int channels : { 1, 2 }) {
            std::vector<unsigned char> bytes = Tone({ 8000, channels, f.format, 440.0, 0.05, 0.5 });
            if (bytes.empty())
                continue;
            const std::string base = Slug(f.name) + "-" + std::to_string(channels) + "ch";
            // Cuts not shorter than the file are skipped; for an 80-byte file the cuts are 20, 44,
            // 70 and 40 bytes.
            seeds.push_back({ base + ".wav", bytes });
            // Cut inside the header, just after it, and halfway through the data.
            for (const std::size_t cut :
                { std::size_t { 20 }, std::size_t { 44 }, std::size_t { 70 }, bytes.size() / 2 })
                if (cut < bytes.size())
                    seeds.push_back({ base + "-cut" + std::to_string(cut) + ".wav",
                        std::vector<unsigned char>(
                            bytes.begin(), bytes.begin() + static_cast<long>(cut)) });
        }
    }
    seeds.push_back({ "pcm16-6ch.wav",
        Tone({ 8000, 6, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 300.0, 0.02, 0.5 }) });
    seeds.push_back({ "pcm16-32ch.wav",
        Tone({ 8000, 32, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 300.0, 0.01, 0.5 }) });
    seeds.push_back(
        { "aiff.wav", Tone({ 8000, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 440.0, 0.02, 0.5 }) });
    seeds.push_back(
        { "flac.wav", Tone({ 8000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 440.0, 0.02, 0.5 }) });
    seeds.push_back({ "rifx.wav",
        Tone({ 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 440.0, 0.02, 0.5 }) });
    seeds.push_back({ "rifx-24bit-2ch.wav",
        Tone({ 8000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 440.0, 0.02, 0.5 }) });

    // Each entry goes to BuildRawWav as written, with no check of its fields.
    const wavgen::RawHeader odd[] = {
        { 1, 0, 44100, 16, 64 },
        { 1, 40, 44100, 16, 160 },
        { 1, 256, 44100, 16, 512 },
        { 1, 1, 0, 16, 64 },
        { 1, 1, 1, 16, 64 },
        { 1, 1, 7, 16, 64 },
        { 1, 1024, 8000, 16, 4096 },
        { 1, 1, 10'000'000, 16, 64 },
        { 1, 1, 44100, 0, 64 },
        { 1, 1, 44100, 7, 64 },
        { 1, 1, 44100, 64, 64 },
        { 3, 1, 44100, 32, 64 },
        { 3, 1, 44100, 16, 64 },
        { 0x11, 1, 44100, 4, 64 },
        { 0x02, 2, 44100, 4, 64 },
        { 0x31, 1, 8000, 0, 130 },
        { 0xFFFE, 2, 44100, 16, 64 },
        { 0x7777, 1, 44100, 16, 64 },
        // MPEG layer III: libsndfile 1.2.0's fmt parse of it is undefined behaviour, refused
        // before libsndfile by the decoder; kept so the fuzz run checks that it stays refused.
        { 0x55, 1, 8000, 0, 64 },
        { 1, 0xFFFF, 0xFFFFFFFF, 0xFFFF, 8 },
    };
    int n = 0;
    // Named by array index, from odd-header-0 upward, so the names follow the order above.
    for (const wavgen::RawHeader& h : odd)
        seeds.push_back({ "odd-header-" + std::to_string(n++) + ".wav", wavgen::BuildRawWav(h) });
    wavgen::RawHeader huge { 1, 1, 44100, 16, 0 };
    std::vector<unsigned char> claimsMore = wavgen::BuildRawWav(huge);
    // Bytes 40 to 43 hold the data chunk length in a canonical 44-byte header; all 0xFF makes it
    // 4294967295.
    claimsMore[40] = claimsMore[41] = claimsMore[42] = claimsMore[43]
        = 0xFF; // data size far beyond the file
    seeds.push_back({ "data-size-beyond-file.wav", claimsMore });
    // Drops every seed whose generation failed, including the single tones above, whose results
    // are not checked.
    std::erase_if(seeds, [](const Seed& s) { return s.bytes.empty(); });
    return seeds;
}

void WriteSeedsIfCorpusEmpty(int argc, char** argv, const std::vector<Seed>& seeds)
{
    // argv[0] is the program and options begin with '-'. Only the first other argument is
    // considered: the function returns after it, written to or not.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.empty() || arg[0] == '-')
            continue;
        if (!IsEmptyFolder(arg))
            return;
        // A failed write is ignored and the remaining seeds are still written.
        for (const Seed& seed : seeds)
            (void)wavgen::WriteBytes(arg + "/" + seed.name, seed.bytes);
        return;
    }
}

} // namespace sonabel::fuzz
