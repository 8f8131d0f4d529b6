#pragma once

#include "core/FileMask.h"
#include "platform/files/FolderHandle.h"
#include "platform/files/FolderReader.h"
#include "platform/files/RequestTicket.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sonabel::files {

// What the folder chain learns of a folder in one visit: the folder held open, its path as the
// system reports it, and its entries. Made on a storage worker; the window only takes it.
struct OpenedFolder {
    int code = 0; // the I/O code (IoCode.h) when the folder cannot be opened; 0 when it was
    FolderRef folder;
    std::string path;
    std::vector<std::string> subfolders;
    std::vector<std::string> files; // the names matching the mask
};

enum class ReadParts { Files, SubfoldersAndFiles };

// Hands the matching files of a read under way on in batches, for a list that shows names as
// they come rather than after the last of a large folder on a slow share. A read that ends
// within `first` hands on nothing: its caller takes the whole list at once, as from a local
// disk. After that, what has been found goes on at most every `every`, sorted within the batch
// (core::SortNames), and once some have gone, the last of them go as the read ends; the read's
// own result is the whole sorted list as ever.
//
// Threading: made and handed to one read; Found() runs on the reading thread, and so does
// `hand`, which must not block.
class FileArrivals {
public:
    static constexpr std::chrono::milliseconds kFirst { 100 };
    static constexpr std::chrono::milliseconds kEvery { 150 };
    using Hand = std::function<void(
        const FolderRef& folder, const std::string& path, std::vector<std::string> names)>;

    explicit FileArrivals(Hand hand, std::chrono::milliseconds first = kFirst,
        std::chrono::milliseconds every = kEvery);
    // The folder opened, as the read's result will give it; the clock starts.
    void Begin(FolderRef folder, std::string path);
    void Found(std::string_view name);
    // The read has ended.
    void End();

private:
    void HandOn();

    Hand hand_;
    std::chrono::milliseconds every_;
    std::chrono::milliseconds first_;
    std::chrono::steady_clock::time_point next_;
    FolderRef folder_;
    std::string path_;
    std::vector<std::string> found_;
    bool handed_ = false;
};

// Opens the folder at path and reads it. While `ticket` is still current the folder also
// becomes the process's current directory, so a request the user has moved on from never
// moves it. A folder that opens but cannot be read gives no entries and code 0. `types` says
// where the entries' kinds come from (TypeSourceFor the folder's volume).
// `arrivals`, where given, is told of the files as they are found.
[[nodiscard]] OpenedFolder OpenAndReadFolder(const std::string& path, const core::FileMask& mask,
    ReadParts parts, const RequestTicket& ticket, TypeSource types = TypeSource::Folder,
    FileArrivals* arrivals = nullptr);
// The same for a folder reached from a held one: `relative` is opened relative to `from`
// (a subfolder's name, or "." for the held folder itself), and `path` is what it is called.
// No path length limits it, so folders deeper than PATH_MAX open too.
[[nodiscard]] OpenedFolder OpenAndReadFolderAt(const FolderRef& from, const std::string& relative,
    const std::string& path, const core::FileMask& mask, ReadParts parts,
    const RequestTicket& ticket, TypeSource types = TypeSource::Folder,
    FileArrivals* arrivals = nullptr);

} // namespace sonabel::files
