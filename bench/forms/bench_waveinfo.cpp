// The header summary of the browser window, called as a click calls it, on a 1 KB file and on a
// 2 GB (sparse) file side by side, both warm in the page cache. The summary reads 44 bytes
// whatever the length, so both must cost the same, and each call well under 20 µs.
#include "forms/tavu.h"
#include "platform/vcl/TApplication.h"
#include "tools/wavgen/WavGen.h"

#include <QApplication>
#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRounds = 41;
constexpr int kCallsPerRound = 2000;
constexpr double kGoalMicroseconds = 20.0;

bool MakeFile(const std::string& path, off_t length)
{
    sonabel::wavgen::RawHeader header;
    header.channels = 2;
    header.dataBytes = 0;
    if (!sonabel::wavgen::WriteBytes(path, sonabel::wavgen::BuildRawWav(header)))
        return false;
    return ::truncate(path.c_str(), length) == 0;
}

double MicrosecondsPerCall(const std::string& name)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCallsPerRound; ++i)
        Form1->ShowWaveInfo(name);
    const std::chrono::duration<double, std::micro> spent
        = std::chrono::steady_clock::now() - start;
    return spent.count() / kCallsPerRound;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    char folderTemplate[] = "/tmp/sonabel-bench-waveinfo-XXXXXX";
    if (!::mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;
    if (::chdir(folder.c_str()) != 0 || !MakeFile("small.wav", 1024)
        || !MakeFile("large.wav", off_t { 2 } * 1024 * 1024 * 1024)) {
        std::fprintf(stderr, "cannot make the files in %s\n", folder.c_str());
        return 1;
    }

    TApplication application;
    application.Initialize(argc, argv);
    application.CreateForm(Form1);

    Form1->ShowWaveInfo("large.wav");
    if (Form1->Label2->Caption() != QStringLiteral("サンプル周波数:44100Hz")) {
        std::fprintf(
            stderr, "unexpected summary: %s\n", Form1->Label2->Caption().toUtf8().constData());
        return 1;
    }

    // Warm both files, then alternate short rounds so that drift in the machine's load hits
    // both alike; the median round stands for each.
    (void)MicrosecondsPerCall("small.wav");
    (void)MicrosecondsPerCall("large.wav");
    std::vector<double> small;
    std::vector<double> large;
    for (int round = 0; round < kRounds; ++round) {
        small.push_back(MicrosecondsPerCall("small.wav"));
        large.push_back(MicrosecondsPerCall("large.wav"));
        QCoreApplication::processEvents();
    }
    const double smallUs = Median(small);
    const double largeUs = Median(large);

    std::printf(
        "ShowWaveInfo, warm cache, median of %d rounds of %d calls\n", kRounds, kCallsPerRound);
    std::printf("  1 KB file : %7.2f us per call\n", smallUs);
    std::printf("  2 GB file : %7.2f us per call\n", largeUs);
    std::printf("  ratio 2 GB / 1 KB: %.2f\n", largeUs / smallUs);
    std::printf("  goal %.0f us per call: %s\n", kGoalMicroseconds,
        std::max(smallUs, largeUs) <= kGoalMicroseconds ? "met" : "NOT met");

    ::unlink("small.wav");
    ::unlink("large.wav");
    (void)::chdir("/");
    ::rmdir(folder.c_str());
    return 0;
}
