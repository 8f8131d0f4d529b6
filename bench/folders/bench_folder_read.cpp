// Reads a folder of 100,000 WAV files and 100,000 others the way the file list does, side by
// side with the bare floor and with what Qt offers, and prints times and ratios.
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

constexpr int kWavCount = 100'000;
constexpr int kOtherCount = 100'000;
const char* const kFolder = "/tmp/sonabel-bench-folder-read";

const char* const kPrefixes[]
    = { "Kick", "snare", "HiHat", "tom", "Crash", "ride", "Clap", "perc" };
const char* const kWavExtensions[] = { ".wav", ".WAV", ".Wav" };
const char* const kOtherExtensions[] = { ".txt", ".aif", ".wav.bak", ".WAVE", ".mp3" };

std::string WavName(int i)
{
    return std::string(kPrefixes[i % 8]) + ' ' + std::to_string(i / 8) + " take"
        + std::to_string(i % 13) + kWavExtensions[i % 3];
}

std::string OtherName(int i)
{
    return std::string(kPrefixes[i % 8]) + ' ' + std::to_string(i) + kOtherExtensions[i % 5];
}

bool MakeFolder()
{
    const std::string marker = std::string(kFolder) + "/.complete";
    struct stat st { };
    if (::stat(marker.c_str(), &st) == 0)
        return true;
    std::printf("Making %d + %d files in %s ...\n", kWavCount, kOtherCount, kFolder);
    ::mkdir(kFolder, 0755);
    const files::UniqueFd dirFd(::open(kFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd)
        return false;
    for (int i = 0; i < kWavCount + kOtherCount; ++i) {
        const std::string name = i < kWavCount ? WavName(i) : OtherName(i - kWavCount);
        const files::UniqueFd fd(
            ::openat(dirFd.get(), name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!fd)
            return false;
    }
    return files::UniqueFd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)).valid();
}

// The least any reader must do: one pass of readdir with d_type, a case-blind suffix test and a
// case-blind sort, with the names kept as std::string like ours.
std::vector<std::string> Floor()
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(kFolder);
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type != DT_REG || entry->d_name[0] == '.')
            continue;
        const std::size_t length = std::strlen(entry->d_name);
        if (length >= 4 && ::strcasecmp(entry->d_name + length - 4, ".wav") == 0)
            names.emplace_back(entry->d_name, length);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    return names;
}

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
    return static_cast<std::size_t>(
        QDir(QString::fromUtf8(kFolder))
            .entryList({ QStringLiteral("*.wav") }, QDir::Files, QDir::Name | QDir::IgnoreCase)
            .size());
}

std::size_t WithFileSystemModel()
{
    QFileSystemModel model;
    model.setFilter(QDir::Files);
    model.setNameFilters({ QStringLiteral("*.wav") });
    model.setNameFilterDisables(false);
    QEventLoop loop;
    const QString path = QString::fromUtf8(kFolder);
    QObject::connect(&model, &QFileSystemModel::directoryLoaded, &loop, [&](const QString& loaded) {
        if (loaded == path)
            loop.quit();
    });
    const QModelIndex root = model.setRootPath(path);
    loop.exec();
    while (model.canFetchMore(root))
        model.fetchMore(root);
    return static_cast<std::size_t>(model.rowCount(root));
}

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
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!MakeFolder()) {
        std::fprintf(stderr, "Cannot make the folder %s\n", kFolder);
        return 1;
    }

    std::size_t floorCount = 0;
    std::size_t ourCount = 0;
    std::size_t onePassCount = 0;
    std::size_t qdirCount = 0;
    std::size_t modelCount = 0;
    Floor(); // warm the dentry cache once for all
    const double floorMs = BestMs(
        7, [] { return Floor().size(); }, floorCount);
    const double ourMs = BestMs(7, Ours, ourCount);
    const double onePassMs = BestMs(7, OursInOnePass, onePassCount);
    const double qdirMs = BestMs(5, WithQDir, qdirCount);
    const double modelMs = BestMs(2, WithFileSystemModel, modelCount);

    const std::size_t heapBefore = ::mallinfo2().uordblks;
    std::vector<std::string> names = files::ReadMatchingFiles(kFolder, core::FileMask("*.wav"));
    const std::size_t heapAfter = ::mallinfo2().uordblks;

    std::printf("Folder: %d .wav files and %d others in %s\n", kWavCount, kOtherCount, kFolder);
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
    std::printf("Heap held by the %zu names: %.2f MB (%.1f bytes a name)\n", names.size(),
        static_cast<double>(heapAfter - heapBefore) / (1024.0 * 1024.0),
        static_cast<double>(heapAfter - heapBefore)
            / static_cast<double>(std::max<std::size_t>(names.size(), 1)));
    const bool countsAgree = ourCount == static_cast<std::size_t>(kWavCount)
        && onePassCount == ourCount && floorCount == ourCount && qdirCount == ourCount && modelCount == ourCount;
    if (!countsAgree)
        std::printf("WARNING: the readers disagree on the number of names\n");
    return countsAgree ? 0 : 2;
}
