// From a click on next or previous to the first audible sample at the device, in the real
// browser window on the real sound service, stepping to and fro through short files of mixed
// rates: on a volume that adds 100 ms to every file-system call (the tests' FUSE volume) and on
// the local disk with the files dropped from the page cache before every step. Each WITH the
// window's read-ahead of neighbours (the program's own requests) and WITHOUT it (the same
// requests with Prepare left out), side by side in one run, as ratios.
//
// Goal with read-ahead: the 90th percentile within one device period + 1 ms of the click.
//
// The clicks come at a person's pace (one a second by default, --pace-ms), the next never
// before the sound before has ended. Every case runs in a child process of its own, so each
// starts with a fresh window and sound service; this process makes the files, mounts the slow
// volume (root and /dev/fuse needed: without them the slow cases are left out and said so)
// and prints the table.
//
//   bench_step_latency [--files N] [--passes N] [--pace-ms MS] [--delay-ms MS]
//
// SONABEL_BENCH_EACH_STEP=1 in the environment prints every step's time (which steps were slow).
#include "forms/tavu.h"
#include "platform/files/UniqueFd.h"
#include "platform/sound/SoundService.h"
#include "platform/vcl/ListItemModel.h"
#include "soundmodule/SoundServiceRequests.h"
#include "tests/forms/ProgramUnderTest.h"
#include "tests/support/StallingVolume.h"
#include "tools/wavgen/WavGen.h"

#include <QApplication>
#include <QTest>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using sonabel::sound::SoundService;

namespace {

struct Options {
    int files = 12;
    int passes = 2;
    int paceMs = 1000;
    int delayMs = 100;
};

const sonabel::wavgen::ToneSpec kKinds[] = {
    { 22050, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 400, 0.25, 0.5 },
    { 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 520, 0.25, 0.5 },
    { 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 640, 0.25, 0.5 },
    { 96000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 760, 0.25, 0.5 },
};
constexpr double kSoundSeconds = 0.25;

// The program's requests with the read-ahead left out: what stepping costs without it.
class WithoutReadAhead final : public sonabel::forms::SoundRequests {
public:
    explicit WithoutReadAhead(SoundRequests& real)
        : real_(real)
    { }
    sonabel::files::PendingRef<sonabel::forms::PlayStart> Play(
        const sonabel::files::FolderRef& folder, const std::string& name) override
    {
        return real_.Play(folder, name);
    }
    void Prepare(
        const sonabel::files::FolderRef& /*folder*/, std::vector<std::string> /*names*/) override
    { }
    void DropPrepared() override { real_.DropPrepared(); }
    void Stop() override { real_.Stop(); }

private:
    SoundRequests& real_;
};

std::vector<std::string> MakeFiles(const std::string& folder, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "step %02d.wav", i);
        sonabel::wavgen::ToneSpec spec = kKinds[i % std::size(kKinds)];
        spec.frequency += 10 * i;
        paths.push_back(folder + "/" + name);
        if (!sonabel::wavgen::WriteToneWav(paths.back(), spec))
            return {};
        // Written back now: pages still dirty would not leave the cache when dropped.
        const sonabel::files::UniqueFd fd(::open(paths.back().c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd || ::fsync(fd.get()) != 0)
            return {};
    }
    return paths;
}

void DropFromPageCache(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        const sonabel::files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd)
            (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    }
}

double Ms(steady_clock::duration d)
{
    return duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Lets the window run until `done` holds; false after `limit`.
template <typename Done> bool RunUntil(Done done, milliseconds limit)
{
    const auto until = steady_clock::now() + limit;
    while (!done()) {
        if (steady_clock::now() > until)
            return false;
        QTest::qWait(1);
    }
    return true;
}

// The first audible sample of the play a click at `clicked` started.
std::optional<steady_clock::time_point> HeardAfter(
    SoundService& service, steady_clock::time_point clicked)
{
    std::optional<steady_clock::time_point> heard;
    const bool ok = RunUntil(
        [&] {
            heard = service.FirstAudibleTime();
            return heard && *heard >= clicked;
        },
        seconds(10));
    return ok ? heard : std::nullopt;
}

// One case, in a child process: the window in `folder`, a click on the first name, then steps
// to the end and back `passes` times. Prints one line for the parent.
int RunCase(const std::string& folder, bool readAhead, bool cold, const Options& options,
    const std::vector<std::string>& localPaths)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "disk", 0);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    ProgramUnderTest program(QString::fromStdString(folder));
    SoundServiceRequests real(program.Services().workers);
    SoundService& service = real.Service();
    WithoutReadAhead without(real);
    if (readAhead)
        Form1->SetSound(real);
    else
        Form1->SetSound(without);
    program.ShowMainForm();
    TListView* list = Form1->ListView1;
    if (!RunUntil(
            [&] {
                list->Model().Commit();
                return list->Items()->Count() == options.files;
            },
            seconds(60))) {
        std::fprintf(
            stderr, "the window lists %d names, not %d\n", list->Items()->Count(), options.files);
        return 1;
    }

    if (cold)
        DropFromPageCache(localPaths);
    auto clicked = steady_clock::now();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
        list->visualRect(list->model()->index(0, 0)).center());
    auto heard = HeardAfter(service, clicked);
    if (!heard) {
        std::fprintf(stderr, "the first click was never heard\n");
        return 1;
    }
    const double firstClickMs = Ms(*heard - clicked);

    const std::uint64_t underrunsBefore = service.Underruns();
    std::vector<double> steps;
    const auto pace = milliseconds(options.paceMs);
    const auto length = duration_cast<steady_clock::duration>(duration<double>(kSoundSeconds));
    for (int pass = 0; pass < options.passes; ++pass) {
        for (const bool forward : { true, false }) {
            for (int i = 1; i < options.files; ++i) {
                const auto next = std::max(clicked + pace, *heard + length + milliseconds(50));
                RunUntil([&] { return steady_clock::now() >= next; }, pace + seconds(10));
                const int at = list->Selected() ? list->Selected()->Index() : -1;
                if (cold)
                    DropFromPageCache(localPaths);
                clicked = steady_clock::now();
                QTest::mouseClick(forward ? Form1->BitBtn4 : Form1->BitBtn3, Qt::LeftButton);
                heard = HeardAfter(service, clicked);
                const int now = list->Selected() ? list->Selected()->Index() : -1;
                if (!heard || now != at + (forward ? 1 : -1)) {
                    std::fprintf(stderr, "step from %d went to %d%s\n", at, now,
                        heard ? "" : " and was never heard");
                    return 1;
                }
                steps.push_back(Ms(*heard - clicked));
                if (std::getenv("SONABEL_BENCH_EACH_STEP"))
                    std::fprintf(stderr, "step %d -> %d: %.2f ms\n", at, now, steps.back());
            }
        }
    }
    // The last sound's end, so a gap in it is counted too.
    RunUntil(
        [&] { return steady_clock::now() >= *heard + length + milliseconds(50); }, seconds(10));
    const auto device = service.OpenedDeviceFormat();
    std::printf("RESULT %zu %.3f %.3f %.3f %.3f %llu %d %d\n", steps.size(), Percentile(steps, 0.5),
        Percentile(steps, 0.9), Percentile(steps, 1.0), firstClickMs,
        static_cast<unsigned long long>(service.Underruns() - underrunsBefore),
        device ? device->periodFrames : 0, device ? device->sampleRate : 0);
    return 0;
}

struct Figures {
    std::size_t steps = 0;
    double median = 0;
    double p90 = 0;
    double max = 0;
    double firstClick = 0;
    unsigned long long underruns = 0;
    int periodFrames = 0;
    int rate = 0;
};

// Runs one case in a child process of this program and reads its line.
std::optional<Figures> Child(const char* self, const std::string& folder, bool readAhead, bool cold,
    const Options& options, const std::string& local)
{
    const std::string command = std::string("'") + self + "' --case '" + folder + "' "
        + (readAhead ? "with" : "without") + " " + (cold ? "cold" : "warm") + " '" + local
        + "' --files " + std::to_string(options.files) + " --passes "
        + std::to_string(options.passes) + " --pace-ms " + std::to_string(options.paceMs);
    std::FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return std::nullopt;
    std::optional<Figures> figures;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        Figures f;
        if (std::sscanf(line, "RESULT %zu %lf %lf %lf %lf %llu %d %d", &f.steps, &f.median, &f.p90,
                &f.max, &f.firstClick, &f.underruns, &f.periodFrames, &f.rate)
            == 8)
            figures = f;
    }
    const int status = ::pclose(out);
    if (status != 0)
        return std::nullopt;
    return figures;
}

bool ParseOptions(int argc, char** argv, int from, Options& options)
{
    for (int i = from; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--files") == 0 && value >= 2)
            options.files = value;
        else if (std::strcmp(argv[i], "--passes") == 0 && value >= 1)
            options.passes = value;
        else if (std::strcmp(argv[i], "--pace-ms") == 0 && value >= 0)
            options.paceMs = value;
        else if (std::strcmp(argv[i], "--delay-ms") == 0 && value >= 0)
            options.delayMs = value;
        else
            return false;
    }
    return (argc - from) % 2 == 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (argc >= 6 && std::strcmp(argv[1], "--case") == 0) {
        if (!ParseOptions(argc, argv, 6, options))
            return 2;
        std::vector<std::string> localPaths;
        for (const auto& entry : std::filesystem::directory_iterator(argv[5]))
            localPaths.push_back(entry.path().string());
        return RunCase(argv[2], std::strcmp(argv[3], "with") == 0,
            std::strcmp(argv[4], "cold") == 0, options, localPaths);
    }
    if (!ParseOptions(argc, argv, 1, options)) {
        std::fprintf(
            stderr, "usage: %s [--files N] [--passes N] [--pace-ms MS] [--delay-ms MS]\n", argv[0]);
        return 2;
    }

    char root[] = "/var/tmp/sonabel-bench-step-XXXXXX";
    if (!::mkdtemp(root))
        return 1;
    const std::string local = std::string(root) + "/files";
    std::filesystem::create_directory(local);
    if (MakeFiles(local, options.files).empty()) {
        std::fprintf(stderr, "cannot make the files in %s\n", local.c_str());
        return 1;
    }
    std::optional<sonabel::testsupport::StallingVolume> volume;
    volume.emplace(local);
    if (volume->Mounted())
        volume->SetDelay(options.delayMs);

    struct Case {
        std::string volume;
        bool slow;
        bool readAhead;
        std::optional<Figures> figures;
        bool leftOut = false;
    };
    char slowName[64];
    std::snprintf(slowName, sizeof slowName, "slow, %d ms a call", options.delayMs);
    std::vector<Case> cases = {
        { slowName, true, true, {} },
        { slowName, true, false, {} },
        { "local, cache dropped", false, true, {} },
        { "local, cache dropped", false, false, {} },
    };
    std::printf("stepping through %d files of 0.25 s (22.05 to 96 kHz), %d passes to the end and "
                "back, a click every %d ms at most\n",
        options.files, options.passes, options.paceMs);
    int periodFrames = 0;
    int rate = 0;
    for (Case& c : cases) {
        if (c.slow && !volume->Mounted()) {
            std::printf(
                "%-22s left out: %s\n", c.volume.c_str(), volume->UnavailableReason().c_str());
            c.leftOut = true;
            continue;
        }
        c.figures = Child(
            argv[0], c.slow ? volume->MountPoint() : local, c.readAhead, !c.slow, options, local);
        if (c.figures && c.figures->periodFrames) {
            periodFrames = c.figures->periodFrames;
            rate = c.figures->rate;
        }
    }
    volume.reset();
    std::filesystem::remove_all(root);

    const double periodMs = rate ? 1000.0 * periodFrames / rate : 0;
    const double budgetMs = periodMs + 1.0;
    std::printf("device: %d Hz, period %d frames (%.2f ms); goal with read-ahead: 90th "
                "percentile < %.2f ms\n",
        rate, periodFrames, periodMs, budgetMs);
    std::printf("%-22s %-11s %6s %28s %12s %9s\n", "volume", "read-ahead", "steps",
        "click to sound median/p90/max", "first click", "underruns");
    bool met = true;
    bool ran = false;
    for (const Case& c : cases) {
        if (c.leftOut)
            continue;
        if (!c.figures) {
            std::printf("%-22s %-11s failed (see above)\n", c.volume.c_str(),
                c.readAhead ? "with" : "without");
            met = met && !c.readAhead;
            continue;
        }
        ran = true;
        const Figures& f = *c.figures;
        std::printf("%-22s %-11s %6zu %8.2f/%8.2f/%8.2f ms %9.2f ms %9llu\n", c.volume.c_str(),
            c.readAhead ? "with" : "without", f.steps, f.median, f.p90, f.max, f.firstClick,
            f.underruns);
        if (c.readAhead)
            met = met && f.p90 < budgetMs;
    }
    for (std::size_t i = 0; i + 1 < cases.size(); i += 2) {
        const auto& with = cases[i].figures;
        const auto& without = cases[i + 1].figures;
        if (with && without && with->median > 0 && with->p90 > 0)
            std::printf("%-22s without / with read-ahead: median %.1fx, p90 %.1fx\n",
                cases[i].volume.c_str(), without->median / with->median, without->p90 / with->p90);
    }
    std::printf("goal (90th percentile with read-ahead < one period + 1 ms): %s\n",
        !ran      ? "NOT MEASURED"
            : met ? "met"
                  : "MISSED");
    return ran && met ? 0 : 1;
}
