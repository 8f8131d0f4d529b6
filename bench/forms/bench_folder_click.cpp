// A folder click in the real browser window, from the click to the rebuilt WAV list painted, on
// a folder of 100,000 WAV files and 100,000 others, side by side with the bare floor and with
// what Qt offers for reading a folder; then the memory the window holds with the names listed.
#include "bench/support/LargeFolder.h"
#include "forms/tavu.h"
#include "platform/files/UniqueFd.h"
#include "tests/forms/ProgramUnderTest.h"
#include "tests/support/ResidentMemory.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileSystemModel>
#include <QTest>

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
#include <unistd.h>
#include <vector>

using namespace sonabel;

namespace {

// The folder the folder-reading bench makes, so one run of either serves both, and an empty one
// beside it.
const char* const kParent = "/tmp";
const char* const kFolder = bench::kLargeFolder;
const char* const kEmpty = "/tmp/sonabel-bench-folder-click-empty";

bool MakeFolders()
{
    ::mkdir(kEmpty, 0755);
    return bench::MakeLargeFolder();
}

std::vector<std::string> Floor()
{
    return bench::ReadAtTheFloor(kFolder);
}

std::size_t WithQDir()
{
    return bench::ReadWithQDir(kFolder);
}

std::size_t WithFileSystemModel()
{
    return bench::ReadWithFileSystemModel(kFolder);
}

int EntryOf(const std::string& path)
{
    for (int i = 0; i < Form1->DirectoryListBox1->count(); ++i) {
        if (Form1->DirectoryListBox1->GetItemPath(i) == path)
            return i;
    }
    return -1;
}

// A user's click on a folder list entry, then whatever the window does until the WAV list has
// been painted with the folder's names.
std::size_t ClickAndPaint(const std::string& path)
{
    TDirectoryListBox* folders = Form1->DirectoryListBox1;
    const int entry = EntryOf(path);
    if (entry < 0)
        return 0;
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {},
        folders->visualItemRect(folders->item(entry)).center());
    QCoreApplication::processEvents();
    const QImage painted = Form1->ListView1->viewport()->grab().toImage();
    if (painted.isNull())
        return 0;
    return static_cast<std::size_t>(Form1->ListView1->model()->rowCount());
}

double BestMs(int runs, const std::function<std::size_t()>& work, std::size_t& count,
    const std::function<void()>& between = {})
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        if (between)
            between();
        const auto start = std::chrono::steady_clock::now();
        count = work();
        const std::chrono::duration<double, std::milli> elapsed
            = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

double HeapMb()
{
    return static_cast<double>(::mallinfo2().uordblks) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!MakeFolders()) {
        std::fprintf(stderr, "Cannot make the folders %s and %s\n", kFolder, kEmpty);
        return 1;
    }

    std::size_t floorCount = 0;
    std::size_t clickCount = 0;
    std::size_t qdirCount = 0;
    std::size_t modelCount = 0;
    // "--click-only" times the click alone, for a profiler.
    const bool clickOnly = argc > 1 && std::strcmp(argv[1], "--click-only") == 0;
    Floor(); // warm the dentry cache once for all

    // The floor, the click and QDir take turns round by round, so that load from elsewhere on
    // the machine falls on all three alike; each keeps its best round.
    double floorMs = 1e300, clickMs = 1e300, qdirMs = clickOnly ? 0.0 : 1e300;
    double heapEmpty = 0, heapFull = 0, rssEmpty = 0, rssFull = 0;
    {
        ProgramUnderTest program(QString::fromUtf8(kParent));
        program.ShowMainForm();
        const std::string big = kFolder;
        const std::string parent = kParent;
        for (int round = 0; round < 7; ++round) {
            floorMs = std::min(floorMs,
                BestMs(
                    1, [] { return Floor().size(); }, floorCount));
            // Each click starts from the parent folder, its list emptied beforehand.
            clickMs = std::min(clickMs,
                BestMs(
                    1, [&] { return ClickAndPaint(big); }, clickCount,
                    [&] {
                        ClickAndPaint(parent);
                        ClickAndPaint(kEmpty);
                        ClickAndPaint(parent);
                        ::malloc_trim(0);
                    }));
            if (!clickOnly)
                qdirMs = std::min(qdirMs, BestMs(1, WithQDir, qdirCount));
        }
        ClickAndPaint(parent);
        ClickAndPaint(kEmpty);
        ::malloc_trim(0);
        heapEmpty = HeapMb();
        rssEmpty = sonabel::testsupport::ResidentMiB();
        ClickAndPaint(parent);
        ClickAndPaint(big);
        ::malloc_trim(0);
        heapFull = HeapMb();
        rssFull = sonabel::testsupport::ResidentMiB();
    }
    const double modelMs = clickOnly ? 0.0 : BestMs(2, WithFileSystemModel, modelCount);

    std::printf("Folder: %d .wav files and %d others in %s\n", bench::kWavCount, bench::kOtherCount,
        kFolder);
    std::printf("%-52s %10s %8s %14s\n", "what", "best ms", "names", "ratio to floor");
    std::printf("%-52s %10.2f %8zu %14.2f\n", "floor (readdir, strcasecmp match and sort)", floorMs,
        floorCount, 1.0);
    std::printf("%-52s %10.2f %8zu %14.2f\n", "folder click in the browser window, list painted",
        clickMs, clickCount, clickMs / floorMs);
    std::printf(
        "%-52s %10.2f %8zu %14.2f\n", "QDir::entryList", qdirMs, qdirCount, qdirMs / floorMs);
    std::printf("%-52s %10.2f %8zu %14.2f\n", "QFileSystemModel until loaded", modelMs, modelCount,
        modelMs / floorMs);
    std::printf("The folder click is %.2fx the floor, %.1fx ahead of QDir::entryList and %.1fx "
                "ahead of QFileSystemModel\n",
        clickMs / floorMs, qdirMs / clickMs, modelMs / clickMs);
    std::printf("Memory with %zu names listed, against an empty folder: heap %+.2f MB (%.2f -> "
                "%.2f), resident %+.2f MB (%.2f -> %.2f)\n",
        clickCount, heapFull - heapEmpty, heapEmpty, heapFull, rssFull - rssEmpty, rssEmpty,
        rssFull);
    const bool countsAgree = clickCount == static_cast<std::size_t>(bench::kWavCount)
        && floorCount == clickCount && qdirCount == clickCount && modelCount == clickCount;
    if (!countsAgree)
        std::printf("WARNING: the readers disagree on the number of names\n");
    return countsAgree ? 0 : 2;
}
