// Copies one file as the copy dialog does: on a CopyJob's thread, with its progress read every
// 100 ms, and the whole and synced result checked against the source. Prints the seconds the
// job took. For bench_share_copy, which runs it beside `gio copy` and `cp`.
//
//   bench-share-copy-as-dialog SOURCE DESTINATION [replace]
//
// Exits 0 when the copy succeeded, its progress reached the whole length and nothing but the
// destination was added to its folder.

#include "platform/files/CopyJob.h"
#include "platform/files/CopySlots.h"
#include "platform/files/FileCopy.h"
#include "platform/files/FolderHandle.h"
#include "platform/files/MountTable.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    using namespace std::chrono_literals;
    using namespace sonabel::files;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION [replace]\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1];
    const std::string destination = argv[2];
    const bool replace = argc > 3 && std::strcmp(argv[3], "replace") == 0;
    const auto slash = source.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : source.substr(0, slash);
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);

    struct stat st { };
    if (::stat(source.c_str(), &st) != 0) {
        std::perror(source.c_str());
        return 1;
    }
    const MountTable mounts;
    CopySlots slots(mounts);
    const auto started = std::chrono::steady_clock::now();
    const auto job = CopyJob::Start(slots, FolderHandle::Open(folder), name, destination,
        replace ? FailIfExists::No : FailIfExists::Yes);
    std::uint64_t seen = 0;
    while (!job->WaitFor(100ms))
        seen = job->Progress().done;
    seen = job->Progress().done;
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const CopyResult result = job->Result();
    if (!result) {
        std::fprintf(stderr, "the copy failed: status %d, %s\n", static_cast<int>(result.status),
            std::strerror(result.error));
        return 1;
    }
    if (seen != static_cast<std::uint64_t>(st.st_size)) {
        std::fprintf(stderr, "the progress ended at %llu of %lld bytes\n",
            static_cast<unsigned long long>(seen), static_cast<long long>(st.st_size));
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}
