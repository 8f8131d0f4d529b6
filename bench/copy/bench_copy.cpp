// Copies a large file with our copy and with `cp SRC DST && sync DST`, side by side in one run,
// each to a fresh destination on the same file system, and prints the best of three and the
// ratio. All end with the copy on disk, so the comparison is of like with like. Our copy runs
// twice: called directly, and as the copy dialog runs it, on a CopyJob's thread with its
// progress read every 100 ms, so the cost of the thread, the chunks and the reports shows.
//
//   bench_copy [folder] [size in MiB]     (defaults: a new folder in /tmp, 1024 MiB)

#include "platform/files/CopyJob.h"
#include "platform/files/CopySlots.h"
#include "platform/files/FileCopy.h"
#include "platform/files/FolderHandle.h"
#include "platform/files/MountTable.h"
#include "platform/files/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared for posix_spawnp below, so the spawned cp and sync get this process's environment,
// including the PATH they are looked up in.
extern char** environ;

namespace {

using sonabel::files::UniqueFd;
using Clock = std::chrono::steady_clock;

// Each round times all three copies once, and only the fastest time of each across the rounds is
// reported.
constexpr int kRounds = 3;
// 4u << 20 is 4,194,304 bytes: the unit both for writing the source and for comparing files.
constexpr std::size_t kChunk = 4u << 20;

// Fills the file with bytes from a 64-bit xorshift generator, one byte per step taken from bits 32
// to 39, so each chunk differs from the one before. Returns false when the open, any write or the
// final fsync fails; the fsync puts the source on disk before any copy is timed.
bool WriteSource(const std::string& path, std::uint64_t bytes)
{
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd)
        return false;
    std::vector<char> chunk(kChunk);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t done = 0; done < bytes;) {
        for (char& c : chunk) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<char>(x >> 32);
        }
        // The last chunk may be short: 10 MiB is written as 4, 4 and 2 MiB.
        const std::size_t want
            = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, bytes - done));
        std::size_t put = 0;
        // Loops over partial writes. A write returning 0 counts as a failure, so the loop cannot
        // spin.
        while (put < want) {
            const ssize_t n = ::write(fd.get(), chunk.data() + put, want - put);
            if (n <= 0)
                return false;
            put += static_cast<std::size_t>(n);
        }
        done += want;
    }
    return ::fsync(fd.get()) == 0;
}

// Reads up to one chunk of a, then reads b until it holds the same count, and compares the two.
// The files are equal only if every chunk matches and both end at the same point.
bool SameContent(const std::string& a, const std::string& b)
{
    const UniqueFd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fa || !fb)
        return false;
    std::vector<char> ba(kChunk), bb(kChunk);
    for (;;) {
        const ssize_t na = ::read(fa.get(), ba.data(), kChunk);
        ssize_t nb = 0;
        // A read of b may return less than asked. A break at b's end or on an error leaves nb
        // short of na, and the check below then fails.
        while (nb < na) {
            const ssize_t n = ::read(fb.get(), bb.data() + nb, static_cast<std::size_t>(na - nb));
            if (n <= 0)
                break;
            nb += n;
        }
        if (na < 0 || na != nb
            || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0)
            return false;
        // a is at its end, so b must be too. One more read returning 0 shows that b has no bytes
        // beyond a's.
        if (na == 0) {
            char extra;
            return ::read(fb.get(), &extra, 1) == 0;
        }
    }
}

// Takes args by value because argv needs non-const char* from each string's data(). Spawns args[0]
// as found on PATH and waits for it. True only when the child exited normally with status 0.
bool Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // waitpid interrupted by a signal is retried; any other failure ends with false.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Makes the unlinks of a round's copies durable before the next round begins. Errors are ignored.
void SyncFolder(const std::string& folder)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

// As the dialog does it: the job on its own thread, the waiting side looking in now and then.
sonabel::files::CopyResult CopyAsTheDialogDoes(sonabel::files::CopySlots& slots,
    const std::string& folder, const std::string& name, const std::string& destination,
    std::uint64_t& lastSeen)
{
    using namespace std::chrono_literals;
    // FailIfExists::Yes needs a missing destination, which the unlinks at the end of each round
    // provide.
    const auto job
        = sonabel::files::CopyJob::Start(slots, sonabel::files::FolderHandle::Open(folder), name,
            destination, sonabel::files::FailIfExists::Yes);
    // Records the bytes done at each 100 ms wake-up. The read after the wait ends holds the final
    // count that main checks against the file's size.
    while (!job->WaitFor(100ms))
        lastSeen = job->Progress().done;
    lastSeen = job->Progress().done;
    return job->Result();
}

} // namespace

int main(int argc, char** argv)
{
    const sonabel::files::MountTable mounts;
    sonabel::files::CopySlots slots(mounts);
    std::string folder;
    bool madeFolder = false;
    // A folder named on the command line is used as it is and kept. Otherwise mkdtemp makes a new
    // one, which is removed at the end.
    if (argc > 1) {
        folder = argv[1];
    } else {
        char pattern[] = "/tmp/bench_copy.XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
        madeFolder = true;
    }
    // An unparsable size reads as 0, since strtoull returns 0 when no digits are found.
    const std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    const std::string source = folder + "/source.wav";
    const std::string ours = folder + "/copy-ours.wav";
    const std::string theirs = folder + "/copy-cp.wav";
    const std::string viaJob = folder + "/copy-job.wav";

    std::printf(
        "bench_copy: %llu MiB in %s\n", static_cast<unsigned long long>(mib), folder.c_str());
    // mib << 20 gives bytes: the default 1024 is 1,073,741,824.
    if (!WriteSource(source, mib << 20)) {
        std::perror("writing the source");
        return 1;
    }

    // These start far above any real time, so the first round's times replace them.
    double bestOurs = 1e300;
    double bestJob = 1e300;
    double bestCp = 1e300;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        double t[3] = { 0, 0, 0 };
        // Rotate who goes first, so none always meets a file system still busy with another's
        // deleted copy.
        for (int turn = 0; turn < 3 && ok; ++turn) {
            // The first one to run moves each round. Round 0 runs 0, 1, 2 (direct, on a job, cp);
            // round 1 runs 1, 2, 0; round 2 runs 2, 0, 1.
            const int who = (turn + round) % 3;
            const auto start = Clock::now();
            if (who == 0 || who == 1) {
                std::uint64_t lastSeen = 0;
                // who also indexes t: 0 is the direct call, 1 the copy on a job, 2 is cp.
                const auto result = who == 0
                    ? sonabel::files::CopyFile(source, ours, sonabel::files::FailIfExists::Yes)
                    : CopyAsTheDialogDoes(slots, folder, "source.wav", viaJob, lastSeen);
                t[who] = Seconds(Clock::now() - start);
                if (!result) {
                    std::fprintf(stderr, "our copy failed: status %d, %s\n",
                        static_cast<int>(result.status), std::strerror(result.error));
                    ok = false;
                }
                // The job's last reported progress must equal the whole size, 1,073,741,824 bytes
                // at the default 1024 MiB.
                if (who == 1 && lastSeen != (mib << 20)) {
                    std::fprintf(stderr, "the job's progress ended at %llu bytes\n",
                        static_cast<unsigned long long>(lastSeen));
                    ok = false;
                }
            } else {
                // sync runs only when cp has succeeded. Either failing stops the rounds.
                ok = Run({ "cp", source, theirs }) && Run({ "sync", theirs });
                t[2] = Seconds(Clock::now() - start);
                if (!ok)
                    std::fprintf(stderr, "cp or sync failed\n");
            }
        }
        if (!ok)
            break;
        // Contents are checked only after the first round, while its three copies still exist,
        // before the unlinks below.
        if (round == 0
            && (!SameContent(source, ours) || !SameContent(source, viaJob)
                || !SameContent(source, theirs))) {
            std::fprintf(stderr, "a copy differs from its source\n");
            ok = false;
        }
        std::printf("round %d: ours %.3f s, ours on a job %.3f s, cp+sync %.3f s\n", round + 1,
            t[0], t[1], t[2]);
        bestOurs = std::min(bestOurs, t[0]);
        bestJob = std::min(bestJob, t[1]);
        bestCp = std::min(bestCp, t[2]);
        ::unlink(ours.c_str());
        ::unlink(viaJob.c_str());
        ::unlink(theirs.c_str());
        // Flushes the deletions so the next round does not start while the disk is still busy with
        // them.
        SyncFolder(folder);
    }

    ::unlink(ours.c_str());
    ::unlink(viaJob.c_str());
    ::unlink(theirs.c_str());
    ::unlink(source.c_str());
    // Only a folder this run made is removed. rmdir succeeds only on an empty folder, which the
    // unlinks above leave it unless it holds other files.
    if (madeFolder)
        ::rmdir(folder.c_str());
    // A failed run exits 1 after clean-up, with no summary printed.
    if (!ok)
        return 1;
    // For example, 1.10 s for ours against 1.00 s for cp+sync gives 1.10. The goal counts as met
    // when the larger of the two ratios is at most 1.2.
    const double ratio = bestOurs / bestCp;
    const double jobRatio = bestJob / bestCp;
    std::printf("best of %d: ours %.3f s, ours on a job %.3f s, cp+sync %.3f s\n", kRounds,
        bestOurs, bestJob, bestCp);
    std::printf("ratio ours/cp+sync %.2f, on a job/cp+sync %.2f (goal <= 1.20: %s)\n", ratio,
        jobRatio, std::max(ratio, jobRatio) <= 1.2 ? "met" : "not met");
    return 0;
}
