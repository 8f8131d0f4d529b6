// e2e-list-folder WAY FOLDER
// Lists FOLDER as the program's folder list and WAV list do (mask *.wav) and prints the time it
// took and both lists, for the tests and the benchmark of listing on a share. WAY is
//   folder   the folder's own entries, a stat of each name whose type the entry leaves unknown
//   desktop  the kinds from the desktop's file layer (GIO), as for a folder on gvfs's FUSE volume
//   names    every name first, then a stat of each to settle its kind: the names a list could
//            show at once, and how long before it can be sure none is a folder, FIFO or broken link
// Output: "ms T" (the whole listing), "names_ms T" (names only; way names), "through gio" or
// "through folder" (way desktop: whether GIO read it), then "folder HEX" and "file HEX" for
// each name in the lists' order, its bytes in hex so nothing is lost on the way.
#include "core/FileMask.h"
#include "core/NameOrder.h"
#include "platform/files/DesktopFolderReader.h"
#include "platform/files/FolderReader.h"
#include "platform/files/UniqueFd.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace sonabel;

namespace {

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void PrintNames(const char* kind, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        std::printf("%s ", kind);
        for (unsigned char c : name)
            std::printf("%02x", c);
        std::printf("\n");
    }
}

// Names first, kinds behind them, with the lists' own rules: hidden is a leading '.', links
// are followed, and what no stat can settle is neither file nor folder.
files::FolderEntries NamesThenKinds(const std::string& folder, const core::FileMask& mask,
    double& namesMs, std::chrono::steady_clock::time_point start)
{
    files::FolderEntries entries;
    const files::UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd)
        return entries;
    DIR* dir = ::fdopendir(::fcntl(dirFd.get(), F_DUPFD_CLOEXEC, 0));
    if (dir == nullptr)
        return entries;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    namesMs = MsSince(start);
    for (const std::string& name : names) {
        struct stat st { };
        if (::fstatat(dirFd.get(), name.c_str(), &st, 0) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            entries.subfolders.push_back(name);
        else if (S_ISREG(st.st_mode) && mask.Matches(name))
            entries.files.push_back(name);
    }
    core::SortNames(entries.subfolders);
    core::SortNames(entries.files);
    return entries;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e-list-folder folder|desktop|names FOLDER\n");
        return 2;
    }
    const std::string way = argv[1];
    const std::string folder = argv[2];
    const core::FileMask mask("*.wav");
    const auto start = std::chrono::steady_clock::now();
    files::FolderEntries entries;
    double namesMs = -1;
    if (way == "folder") {
        entries = files::ReadFolderEntries(folder, mask, files::TypeSource::Folder);
    } else if (way == "desktop") {
        entries = files::ReadFolderEntries(folder, mask, files::TypeSource::Desktop);
    } else if (way == "names") {
        entries = NamesThenKinds(folder, mask, namesMs, start);
    } else {
        std::fprintf(stderr, "e2e-list-folder: no way %s\n", way.c_str());
        return 2;
    }
    std::printf("ms %.2f\n", MsSince(start));
    if (namesMs >= 0)
        std::printf("names_ms %.2f\n", namesMs);
    if (way == "desktop")
        std::printf("through %s\n",
            files::ReadThroughDesktop(folder, [](std::string_view, files::EntryKind) {})
                    == files::DesktopRead::Read
                ? "gio"
                : "folder");
    PrintNames("folder", entries.subfolders);
    PrintNames("file", entries.files);
    return 0;
}
