/*
 * Builds a fixed benchmark folder of empty files once and gives three ways to list its WAV names,
 * so their costs can be compared on the same input. MakeLargeFolder has to run before any reader.
 * It writes a ".complete" marker only after every file exists, so a run that stops partway is
 * simply redone on the next call. ReadAtTheFloor returns the sorted names themselves, while the
 * two Qt readers return only how many names they found.
 */
#include "bench/support/LargeFolder.h"

#include "platform/files/UniqueFd.h"

#include <QDir>
#include <QEventLoop>
#include <QFileSystemModel>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

namespace sonabel::bench {
namespace {

const char* const kPrefixes[]
    = { "Kick", "snare", "HiHat", "tom", "Crash", "ride", "Clap", "perc" };
const char* const kWavExtensions[] = { ".wav", ".WAV", ".Wav" };
const char* const kOtherExtensions[] = { ".txt", ".aif", ".wav.bak", ".WAVE", ".mp3" };

// The prefix and i / 8 together fix i, so every name is distinct. For example, i = 10 gives "HiHat
// 1 take10.WAV": prefix 10 % 8 = 2, group 10 / 8 = 1, take 10 % 13 = 10, extension 10 % 3 = 1.
std::string WavName(int i)
{
    return std::string(kPrefixes[i % 8]) + ' ' + std::to_string(i / 8) + " take"
        + std::to_string(i % 13) + kWavExtensions[i % 3];
}

// The whole index is in the name, so names are unique. Suffixes such as ".wav.bak" and ".WAVE"
// contain "wav" but do not end in it. For example, i = 7 gives "perc 7.wav.bak".
std::string OtherName(int i)
{
    return std::string(kPrefixes[i % 8]) + ' ' + std::to_string(i) + kOtherExtensions[i % 5];
}

} // namespace

bool MakeLargeFolder()
{
    const std::string marker = std::string(kLargeFolder) + "/.complete";
    struct stat st { };
    // A marker that already exists means an earlier run created every file, so nothing is rebuilt.
    if (::stat(marker.c_str(), &st) == 0)
        return true;
    std::printf("Making %d + %d files in %s ...\n", kWavCount, kOtherCount, kLargeFolder);
    ::mkdir(kLargeFolder, 0755);
    const files::UniqueFd dirFd(::open(kLargeFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd)
        return false;
    for (int i = 0; i < kWavCount + kOtherCount; ++i) {
        const std::string name = i < kWavCount ? WavName(i) : OtherName(i - kWavCount);
        const files::UniqueFd fd(
            ::openat(dirFd.get(), name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!fd)
            return false;
    }
    // The marker is created last, and only its successful creation reports success.
    return files::UniqueFd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)).valid();
}

std::vector<std::string> ReadAtTheFloor(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        // Only entries that readdir reports as regular files count, which also rules out entries
        // whose type is unknown. Hidden names, the ".complete" marker among them, are skipped.
        if (entry->d_type != DT_REG || entry->d_name[0] == '.')
            continue;
        const std::size_t length = std::strlen(entry->d_name);
        // The case-blind four-byte suffix test accepts ".wav", ".WAV" and ".Wav" but rejects
        // ".wav.bak" and ".WAVE".
        if (length >= 4 && ::strcasecmp(entry->d_name + length - 4, ".wav") == 0)
            names.emplace_back(entry->d_name, length);
    }
    ::closedir(dir);
    // Letters are compared case-blind and digits byte by byte, so "Kick 10" sorts before "Kick 2".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    return names;
}

std::size_t ReadWithQDir(const std::string& folder)
{
    return static_cast<std::size_t>(
        QDir(QString::fromStdString(folder))
            .entryList({ QStringLiteral("*.wav") }, QDir::Files, QDir::Name | QDir::IgnoreCase)
            .size());
}

std::size_t ReadWithFileSystemModel(const std::string& folder)
{
    QFileSystemModel model;
    model.setFilter(QDir::Files);
    model.setNameFilters({ QStringLiteral("*.wav") });
    // Non-matching files are hidden rather than shown disabled, so rowCount counts only "*.wav"
    // matches.
    model.setNameFilterDisables(false);
    QEventLoop loop;
    const QString path = QString::fromStdString(folder);
    // The model loads in the background and can report other directories, so the loop quits only
    // on the requested path.
    QObject::connect(&model, &QFileSystemModel::directoryLoaded, &loop, [&](const QString& loaded) {
        if (loaded == path)
            loop.quit();
    });
    const QModelIndex root = model.setRootPath(path);
    loop.exec();
    // Fetches until the model has nothing more to insert, so the count below covers the whole
    // folder.
    while (model.canFetchMore(root))
        model.fetchMore(root);
    return static_cast<std::size_t>(model.rowCount(root));
}

} // namespace sonabel::bench
