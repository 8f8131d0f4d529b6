// Reads a folder of 100,000 WAV files and 100,000 others the way the file list does, side by
// side with the bare floor and with what Qt offers, and prints times and ratios.
#include "bench/support/LargeFolder.h"
#include "core/FileMask.h"
#include "platform/files/FolderReader.h"
#include "platform/files/UniqueFd.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileSystemModel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

using namespace sonabel;

namespace {

// The one folder that MakeLargeFolder fills and that every reader reads.
const char* const kFolder = bench::kLargeFolder;

// The reference every other time is divided by, as the table's first row labels it.
std::vector<std::string> Floor()
{
    return bench::ReadAtTheFloor(kFolder);
}

// Counts the names that ReadMatchingFiles returns for the mask *.wav.
std::size_t Ours()
{
    return files::ReadMatchingFiles(kFolder, core::FileMask("*.wav")).size();
}

// What the folder list does when it opens a folder: subfolders and matching files in one pass.
std::size_t OursInOnePass()
{
    return files::ReadFolderEntries(kFolder, core::FileMask("*.wav")).files.size();
}

std::size_t WithQDir()
{
    return bench::ReadWithQDir(kFolder);
}

std::size_t WithFileSystemModel()
{
    return bench::ReadWithFileSystemModel(kFolder);
}

// Calls read runs times and returns the fastest run in milliseconds. count is left holding the
// last run's result, which main compares across readers.
double BestMs(int runs, const std::function<std::size_t()>& read, std::size_t& count)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        count = read();
        const std::chrono::duration<double, std::milli> elapsed
            = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    // When neither DISPLAY nor QT_QPA_PLATFORM is set, the offscreen platform lets QApplication
    // start without a display.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!bench::MakeLargeFolder()) {
        std::fprintf(stderr, "Cannot make the folder %s\n", kFolder);
        return 1;
    }

    std::size_t floorCount = 0;
    std::size_t ourCount = 0;
    std::size_t onePassCount = 0;
    std::size_t qdirCount = 0;
    std::size_t modelCount = 0;
    Floor(); // warm the dentry cache once for all
    // Each reader gets its own number of runs, and only its best time is kept.
    const double floorMs = BestMs(
        7, [] { return Floor().size(); }, floorCount);
    const double ourMs = BestMs(7, Ours, ourCount);
    const double onePassMs = BestMs(7, OursInOnePass, onePassCount);
    const double qdirMs = BestMs(5, WithQDir, qdirCount);
    const double modelMs = BestMs(2, WithFileSystemModel, modelCount);

    // uordblks is the heap in use. Its growth across this one read is taken as the heap held by
    // the returned names, which stay alive in names while the second reading is made.
    const std::size_t heapBefore = ::mallinfo2().uordblks;
    std::vector<std::string> names = files::ReadMatchingFiles(kFolder, core::FileMask("*.wav"));
    const std::size_t heapAfter = ::mallinfo2().uordblks;

    std::printf("Folder: %d .wav files and %d others in %s\n", bench::kWavCount, bench::kOtherCount,
        kFolder);
    std::printf("%-44s %10s %8s %14s\n", "reader", "best ms", "names", "ratio to floor");
    std::printf("%-44s %10.2f %8zu %14.2f\n", "floor (readdir, strcasecmp match and sort)", floorMs,
        floorCount, 1.0);
    std::printf("%-44s %10.2f %8zu %14.2f\n", "ReadMatchingFiles (natural order)", ourMs, ourCount,
        ourMs / floorMs);
    std::printf("%-44s %10.2f %8zu %14.2f\n", "ReadFolderEntries (with subfolders)", onePassMs,
        onePassCount, onePassMs / floorMs);
    std::printf(
        "%-44s %10.2f %8zu %14.2f\n", "QDir::entryList", qdirMs, qdirCount, qdirMs / floorMs);
    std::printf("%-44s %10.2f %8zu %14.2f\n", "QFileSystemModel until loaded", modelMs, modelCount,
        modelMs / floorMs);
    std::printf(
        "ReadMatchingFiles is %.1fx ahead of QDir::entryList and %.1fx ahead of QFileSystemModel\n",
        qdirMs / ourMs, modelMs / ourMs);
    // The max with 1 keeps the per-name figure from dividing by zero when no names were read.
    std::printf("Heap held by the %zu names: %.2f MB (%.1f bytes a name)\n", names.size(),
        static_cast<double>(heapAfter - heapBefore) / (1024.0 * 1024.0),
        static_cast<double>(heapAfter - heapBefore)
            / static_cast<double>(std::max<std::size_t>(names.size(), 1)));
    // All five readers must report exactly kWavCount names. A disagreement exits with 2, distinct
    // from the 1 for a folder that could not be made.
    const bool countsAgree = ourCount == static_cast<std::size_t>(bench::kWavCount)
        && onePassCount == ourCount && floorCount == ourCount && qdirCount == ourCount
        && modelCount == ourCount;
    if (!countsAgree)
        std::printf("WARNING: the readers disagree on the number of names\n");
    return countsAgree ? 0 : 2;
}
