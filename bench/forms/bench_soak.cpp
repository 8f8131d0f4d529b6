// A soak of the real browser window on the real sound service: 10,000 plays by stepping with
// next, previous and the arrow keys, to and fro through a folder of 1,000 files of mixed
// formats, rates and channel counts. Prints the resident memory after warm-up and how far it
// moved, how often the device found its ring run dry per play, and how long the window was
// busy with a step, beside the same figures for the first 1,000 plays.
//
// Goals: resident memory flat within 2 MB after the warm-up; the ring runs dry well under once
// per play, never in storms; no step keeps the window busy for long. Run it under the sanitizer
// build as well for leaks (LeakSanitizer reports at exit).
#include "forms/tavu.h"
#include "platform/sound/SoundService.h"
#include "platform/vcl/ListItemModel.h"
#include "soundmodule/SoundServiceRequests.h"
#include "tests/forms/ProgramUnderTest.h"
#include "tests/support/ResidentMemory.h"
#include "tools/wavgen/WavGen.h"

#include <QApplication>
#include <QTest>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono;

namespace {

const char* const kFolder = "/tmp/sonabel-bench-soak";
constexpr int kFiles = 1000;
constexpr int kPlays = 10'000;
constexpr int kWarmUp = 1000;
constexpr int kSampleEvery = 250;
constexpr double kFlatBytes = 2.0 * 1024 * 1024;

const sonabel::wavgen::ToneSpec kKinds[] = {
    { 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 440, 0.12, 0.5 },
    { 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 550, 0.20, 0.5 },
    { 22050, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 660, 0.08, 0.5 },
    { 96000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 770, 0.15, 0.5 },
    { 44100, 1, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 330, 0.30, 0.5 },
    { 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 300, 0.05, 0.5 },
    { 32000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 990, 0.25, 0.5 },
    { 44100, 6, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 500, 0.10, 0.5 },
};

int CountWavs(const char* folder)
{
    DIR* dir = ::opendir(folder);
    if (!dir)
        return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        count += name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0;
    }
    ::closedir(dir);
    return count;
}

bool MakeFolder()
{
    if (CountWavs(kFolder) == kFiles)
        return true;
    ::mkdir(kFolder, 0755);
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/soak %04d.wav", kFolder, i);
        sonabel::wavgen::ToneSpec spec = kKinds[i % std::size(kKinds)];
        spec.frequency += i % 17;
        if (!sonabel::wavgen::WriteToneWav(name, spec))
            return false;
    }
    return CountWavs(kFolder) == kFiles;
}

struct Stretch {
    int plays = 0;
    std::uint64_t ranDry = 0;
    std::vector<double> stepMs;

    void report(const char* label) const
    {
        std::vector<double> sorted = stepMs;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](double q) {
            return sorted.empty() ? 0.0 : sorted[static_cast<std::size_t>(q * (sorted.size() - 1))];
        };
        std::printf("%-26s %6d plays  ring ran dry %.2f per play  step median %.2f ms  p99 %.2f "
                    "ms  max %.2f ms\n",
            label, plays, plays ? static_cast<double>(ranDry) / plays : 0.0, at(0.5), at(0.99),
            sorted.empty() ? 0.0 : sorted.back());
    }
};

} // namespace

int main()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "disk", 0);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    if (!MakeFolder()) {
        std::fprintf(stderr, "cannot make %s\n", kFolder);
        return 1;
    }
    ProgramUnderTest program(QString::fromLatin1(kFolder));
    SoundServiceRequests sound(program.Services().workers);
    Form1->SetSound(sound);
    program.ShowMainForm();
    TListView* list = Form1->ListView1;
    list->Model().Commit();
    if (list->Items()->Count() != kFiles) {
        std::fprintf(stderr, "the window lists %d names, not %d\n", list->Items()->Count(), kFiles);
        return 1;
    }
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
        list->visualRect(list->model()->index(0, 0)).center());
    auto& service = sound.Service();

    Stretch warmUp;
    Stretch soak;
    double settled = 0;
    double lowest = 0;
    double highest = 0;
    bool forward = true;
    std::uint64_t dryBefore = service.RingRanDry();
    for (int play = 0; play < kPlays; ++play) {
        const int at = list->Selected() ? list->Selected()->Index() : -1;
        if (at < 0) {
            std::fprintf(stderr, "the selection was lost after %d plays\n", play);
            return 1;
        }
        if (at == kFiles - 1)
            forward = false;
        if (at == 0)
            forward = true;
        const auto start = steady_clock::now();
        // Alternately a button and a key, each one name on.
        if (play % 2 == 0)
            QTest::mouseClick(forward ? Form1->BitBtn4 : Form1->BitBtn3, Qt::LeftButton);
        else
            QTest::keyClick(list, forward ? Qt::Key_Down : Qt::Key_Up);
        const double ms = duration<double, std::milli>(steady_clock::now() - start).count();
        const int now = list->Selected() ? list->Selected()->Index() : -1;
        if (now != at + (forward ? 1 : -1)) {
            std::fprintf(stderr, "step %d went from %d to %d\n", play, at, now);
            return 1;
        }
        Stretch& stretch = play < kWarmUp ? warmUp : soak;
        ++stretch.plays;
        stretch.stepMs.push_back(ms);
        if (play + 1 == kWarmUp) {
            warmUp.ranDry = service.RingRanDry() - dryBefore;
            dryBefore = service.RingRanDry();
            settled = lowest = highest = sonabel::testsupport::ResidentBytes();
        } else if (play >= kWarmUp && (play + 1) % kSampleEvery == 0) {
            const double rss = sonabel::testsupport::ResidentBytes();
            lowest = std::min(lowest, rss);
            highest = std::max(highest, rss);
        }
    }
    soak.ranDry = service.RingRanDry() - dryBefore;
    const double last = sonabel::testsupport::ResidentBytes();
    const double MiB = 1024.0 * 1024.0;

    std::printf("soak: %d plays through %d files of %zu kinds, stepping with next, previous, Down "
                "and Up\n",
        kPlays, kFiles, std::size(kKinds));
    warmUp.report("first 1,000 (warm-up)");
    soak.report("after the warm-up");
    std::printf("resident memory: %.1f MiB after warm-up, %.1f MiB at the end; range after "
                "warm-up %.2f MiB (%.0f%% of the 2 MiB allowed)\n",
        settled / MiB, last / MiB, (highest - lowest) / MiB,
        100.0 * (highest - lowest) / kFlatBytes);
    const bool flat = highest - lowest <= kFlatBytes;
    std::printf("verdict: memory %s\n", flat ? "flat" : "NOT flat");
    return flat ? 0 : 2;
}
