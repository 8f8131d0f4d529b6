// How long a play request takes to return, and how long until the device gets the first
// audible sample, for a 1 MB, a 100 MB and a 2 GB WAV file, side by side with what several
// peer programs do before they play: decode the whole file first. Prints times and ratios.
//
// Goals: a play request returns within 2 ms whatever the file's size; the first audible sample
// reaches the device within one device period plus 1 ms of the request.
#include "platform/files/MountTable.h"
#include "platform/files/StorageWorkers.h"
#include "platform/files/UniqueFd.h"
#include "platform/sound/SoundService.h"
#include "tools/wavgen/WavGen.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using sonabel::sound::SoundService;

namespace {

constexpr int kRepeats = 25;

struct Size {
    const char* label;
    std::uint64_t bytes;
};

// A 16-bit mono 44.1 kHz file: one second of a 440 Hz tone, then silence up to the size, left
// sparse so even 2 GB costs nothing to make.
bool MakeFile(const std::string& path, std::uint64_t bytes)
{
    std::vector<unsigned char> head = sonabel::wavgen::BuildRawWav({ 1, 1, 44100, 16, 88200 });
    const std::uint64_t data = bytes - 44;
    auto put32 = [&](std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 4; ++i)
            head[at + static_cast<std::size_t>(i)]
                = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    };
    put32(4, data + 36);
    put32(40, data);
    const sonabel::files::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return fd && ::write(fd.get(), head.data(), head.size()) == static_cast<ssize_t>(head.size())
        && ::ftruncate(fd.get(), static_cast<off_t>(bytes)) == 0;
}

double Ms(steady_clock::duration d)
{
    return duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// What a program that decodes before it plays spends before its first sample: the whole file
// through sf_readf_float. A reused 1 MB buffer keeps the memory of the 2 GB case bounded, which
// only flatters the alternative.
double DecodeWholeFileMs(const std::string& path)
{
    const auto t0 = steady_clock::now();
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1;
    std::vector<float> buffer(256 * 1024 * static_cast<std::size_t>(info.channels));
    while (sf_readf_float(file, buffer.data(), 256 * 1024) > 0) { }
    sf_close(file);
    return Ms(steady_clock::now() - t0);
}

} // namespace

int main()
{
    // Headless by default: the disk driver paces like a real device and writes nowhere.
    ::setenv("SDL_AUDIODRIVER", "disk", 0);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);

    char folder[] = "/tmp/sonabel-bench-play-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const Size sizes[]
        = { { "1 MB", 1ull << 20 }, { "100 MB", 100ull << 20 }, { "2 GB", (2ull << 30) - 1 } };
    std::vector<std::string> paths;
    for (const Size& s : sizes) {
        paths.push_back(std::string(folder) + "/" + s.label + ".wav");
        if (!MakeFile(paths.back(), s.bytes)) {
            std::fprintf(stderr, "cannot make %s\n", paths.back().c_str());
            return 1;
        }
    }

    sonabel::files::MountTable mounts;
    sonabel::files::StorageWorkers workers(mounts);
    SoundService service(workers);
    service.Play(paths[0]); // opens the device, which a program does once
    const auto device = service.OpenedDeviceFormat();
    if (!device) {
        std::fprintf(stderr, "no audio device\n");
        return 1;
    }
    const double periodMs = 1000.0 * device->periodFrames / device->sampleRate;
    const double audibleBudgetMs = periodMs + 1.0;
    std::printf("device: %d Hz, %d channels, period %d frames (%.2f ms); driver %s\n",
        device->sampleRate, device->channels, device->periodFrames, periodMs,
        std::getenv("SDL_AUDIODRIVER"));
    std::printf("%-7s %24s %14s %9s %24s\n", "file", "Play median/p90/max", "decode whole", "ratio",
        "audible median/p90/max");

    bool met = true;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::vector<double> returns;
        std::vector<double> audible;
        for (int r = 0; r < kRepeats; ++r) {
            service.Stop();
            std::this_thread::sleep_for(
                milliseconds(30 + 7 * r % 11)); // requests land anywhere in a period
            const auto t0 = steady_clock::now();
            service.Play(paths[i]);
            returns.push_back(Ms(steady_clock::now() - t0));
            std::optional<steady_clock::time_point> heard;
            for (int wait = 0; wait < 500 && !(heard = service.FirstAudibleTime()); ++wait)
                std::this_thread::sleep_for(milliseconds(1));
            audible.push_back(heard ? Ms(*heard - t0) : 1e9);
        }
        service.Stop();
        const int decodeRuns = sizes[i].bytes > (1ull << 30) ? 1 : 5;
        std::vector<double> decode;
        for (int r = 0; r < decodeRuns; ++r)
            decode.push_back(DecodeWholeFileMs(paths[i]));
        const double playMedian = Percentile(returns, 0.5);
        const double decodeMedian = Percentile(decode, 0.5);
        std::printf("%-7s %6.3f/%6.3f/%6.3f ms %11.1f ms %8.0fx %6.2f/%6.2f/%6.2f ms\n",
            sizes[i].label, playMedian, Percentile(returns, 0.9), Percentile(returns, 1.0),
            decodeMedian, decodeMedian / playMedian, Percentile(audible, 0.5),
            Percentile(audible, 0.9), Percentile(audible, 1.0));
        // The goals are judged on the 90th percentile: on a shared machine a single request can
        // always lose the processor for a while, which the maximum above shows.
        met = met && Percentile(returns, 0.9) < 2.0 && Percentile(audible, 0.9) < audibleBudgetMs;
    }
    std::printf("goals (90th percentile): Play returns < 2 ms; first audible sample < %.2f ms (one "
                "period + 1 ms): %s\n",
        audibleBudgetMs, met ? "met" : "MISSED");
    for (const std::string& p : paths)
        ::unlink(p.c_str());
    ::rmdir(folder);
    return met ? 0 : 1;
}
