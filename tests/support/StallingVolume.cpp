/*
 * Runs the sonabel-stallfs helper as a child that mounts the source folder at a fresh temporary
 * mount point. It is steered through small files in a control folder beside the mount: gate,
 * delay_ms, rename_over and fail_rename are written by this side, and stalled is written by the
 * helper and read back. The constructor waits for the helper to report the mount, then confirms it
 * in mountinfo. helper_ stays positive only while mounted. Unmount and the destructor release held
 * calls before unmounting, then wait for the helper or kill it.
 */
#include "tests/support/StallingVolume.h"

#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sonabel::testsupport {

namespace {

constexpr int kMountFailed = 3; // sonabel-stallfs's status when the machine cannot mount
constexpr auto kMountTimeout = std::chrono::seconds(20);
constexpr auto kExitGrace = std::chrono::seconds(5);

bool IsMountPoint(const std::string& path)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        // Field 5 is the mount point (spaces in it are escaped, ours has none).
        std::size_t at = 0;
        // The mount point follows the fourth space. In "36 35 98:0 / /tmp/x rw" the loop stops at
        // the space before /tmp/x, and the compare takes the text up to the next space.
        for (int field = 0; field < 4 && at != std::string::npos; ++field)
            at = line.find(' ', at + 1);
        if (at == std::string::npos)
            continue;
        const std::size_t end = line.find(' ', at + 1);
        if (line.compare(at + 1, end - at - 1, path) == 0)
            return true;
    }
    return false;
}

} // namespace

StallingVolume::StallingVolume(const std::string& source)
{
    // Without /dev/fuse the volume is only marked unavailable. helper_ stays -1 and root_ and
    // control_ stay empty, which Unmount, Resume and the destructor check.
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        unavailable_ = std::string("cannot use /dev/fuse here (") + std::strerror(errno)
            + "): the tests on a stalling volume need FUSE";
        return;
    }
    char pattern[] = "/tmp/sonabel-stallfs-XXXXXX";
    // mkdtemp replaces the X's in place with a unique suffix.
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("StallingVolume: cannot make a temporary folder");
    root_ = pattern;
    mountPoint_ = root_ + "/mount";
    control_ = root_ + "/control";
    ::mkdir(mountPoint_.c_str(), 0755);
    ::mkdir(control_.c_str(), 0755);

    // Its messages go to a file: a pipe nobody reads any more would end it at its next word.
    const std::string log = root_ + "/stallfs.log";
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int out[2];
    if (err < 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("StallingVolume: cannot make a pipe");
    // Spawn is given the null stream, the pipe's write end and the log. The parent then closes its
    // own copies of the write end and the log, so a read on out[0] sees end of file once the
    // helper exits.
    helper_
        = Spawn({ SONABEL_STALLFS_PROGRAM, "--source", source, "--control", control_, mountPoint_ },
            { kNullStream, out[1], err });
    ::close(out[1]);
    ::close(err);
    if (helper_ <= 0) {
        ::close(out[0]);
        throw std::runtime_error("StallingVolume: cannot start " SONABEL_STALLFS_PROGRAM);
    }

    std::string said;
    pollfd wait { out[0], POLLIN, 0 };
    const auto deadline = std::chrono::steady_clock::now() + kMountTimeout;
    // Polls the pipe in 100 ms steps until one of three things happens: the helper has written
    // "mounted\n", the 20 s deadline passes, or the pipe closes. The text may arrive split across
    // reads, so it is gathered in said.
    while (said.find("mounted\n") == std::string::npos
        && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&wait, 1, 100) > 0) {
            char buf[64];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            said.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(out[0]);
    // The line alone is not enough; the mount must also appear in mountinfo.
    if (said.find("mounted\n") != std::string::npos && IsMountPoint(mountPoint_))
        return;
    ::kill(helper_, SIGTERM);
    // A negative result is read as the helper not having exited within 5 s, so it is sent SIGKILL
    // and waited for again.
    int status = WaitFor(helper_, kExitGrace);
    if (status < 0) {
        ::kill(helper_, SIGKILL);
        status = WaitFor(helper_, kExitGrace);
    }
    helper_ = -1;
    std::ifstream logFile(log);
    const std::string why(
        (std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    // Only exit status kMountFailed marks a machine that cannot mount, which lets the tests skip.
    // Any other failure throws with the log's text.
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == kMountFailed) {
        unavailable_ = "FUSE cannot mount here: " + why;
        return;
    }
    throw std::runtime_error("StallingVolume: sonabel-stallfs did not mount: " + why);
}

StallingVolume::~StallingVolume()
{
    // Unmount runs first: the mount point and the folders can be removed only after the helper has
    // let go.
    Unmount();
    if (!root_.empty()) {
        for (const char* name : { "gate", "delay_ms", "stalled", ".stalled.tmp" })
            ::unlink((control_ + "/" + name).c_str());
        ::rmdir(control_.c_str());
        ::unlink((root_ + "/stallfs.log").c_str());
        ::rmdir(mountPoint_.c_str());
        ::rmdir(root_.c_str());
    }
}

void StallingVolume::WriteControl(const std::string& name, const std::string& text) const
{
    // Written aside and renamed in, so the helper never reads half a file.
    const std::string path = control_ + "/" + name;
    // The temporary name is in the same folder, so the rename replaces the control file in one
    // step.
    const std::string temp = path + ".new";
    {
        // The inner scope closes the stream before the rename.
        std::ofstream f(temp, std::ios::trunc);
        f << text;
        if (!f.flush())
            throw std::runtime_error("StallingVolume: cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        throw std::runtime_error("StallingVolume: cannot rename " + temp);
}

void StallingVolume::Stall(const std::vector<std::string>& paths)
{
    std::string text;
    for (const std::string& p : paths)
        text += p + "\n";
    // An empty list writes an empty gate, which holds every call on the volume.
    WriteControl("gate", text);
}

void StallingVolume::Resume()
{
    // control_ is empty when the constructor found no /dev/fuse.
    if (!control_.empty())
        ::unlink((control_ + "/gate").c_str());
}

void StallingVolume::SetDelay(int ms)
{
    WriteControl("delay_ms", std::to_string(ms));
}

void StallingVolume::SetRenameOver(RenameOver way)
{
    switch (way) {
    case RenameOver::Atomic:
        ::unlink((control_ + "/rename_over").c_str());
        break;
    case RenameOver::UnlinkFirst:
        WriteControl("rename_over", "");
        break;
    case RenameOver::UnlinkThenFail:
        WriteControl("rename_over", "fail");
        break;
    }
}

void StallingVolume::FailRename(const std::string& path, int skip)
{
    // One line, "skip path". For example, "1 /a/b.wav" lets the first rename naming /a/b.wav
    // through and fails the second.
    WriteControl("fail_rename", std::to_string(skip) + " " + path + "\n");
}

std::vector<std::string> StallingVolume::StalledCalls() const
{
    std::vector<std::string> calls;
    // A missing stalled file reads as no held calls.
    std::ifstream f(control_ + "/stalled");
    std::string line;
    while (std::getline(f, line))
        if (!line.empty())
            calls.push_back(line);
    return calls;
}

bool StallingVolume::WaitForStalledCall(
    const std::string& path, std::chrono::milliseconds timeout) const
{
    // Adds a leading slash when there is none, so "slow" and "/slow" both become "/slow", the form
    // the held paths take.
    const std::string wanted = path.empty() || path[0] != '/' ? "/" + path : path;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const std::string& call : StalledCalls()) {
            // The path follows the first space. With no space, find gives npos, and npos + 1 wraps
            // to 0, so the whole line is taken.
            const std::string held = call.substr(call.find(' ') + 1);
            // Matches the path itself or anything beneath it, with a slash at the boundary: /slow
            // matches /slow/a.wav but not /slowish. "/" matches any held call.
            if (wanted == "/" || held == wanted || held.rfind(wanted + "/", 0) == 0)
                return true;
        }
        // The deadline is checked after each scan, so even a zero timeout looks once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void StallingVolume::Unmount()
{
    // helper_ is -1 when the volume was never mounted or is already unmounted, so a second call
    // does nothing.
    if (helper_ <= 0)
        return;
    // Opening the gate and dropping the delay lets held and slowed calls finish before the
    // unmount.
    Resume();
    ::unlink((control_ + "/delay_ms").c_str());
    // Lazy: a process that still has the folder open or current must not keep it mounted.
    const pid_t umount = Spawn({ "fusermount3", "-u", "-z", mountPoint_ }, { kNullStream });
    if (umount > 0)
        WaitFor(umount, kExitGrace);
    // The helper should exit once unmounted. SIGTERM, and then SIGKILL, follow only if it has not
    // exited within 5 s of each step.
    if (WaitFor(helper_, kExitGrace) < 0) {
        ::kill(helper_, SIGTERM);
        if (WaitFor(helper_, kExitGrace) < 0) {
            ::kill(helper_, SIGKILL);
            WaitFor(helper_, kExitGrace);
        }
    }
    // From here Mounted() reports false.
    helper_ = -1;
}

} // namespace sonabel::testsupport
