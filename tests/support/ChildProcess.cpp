/*
 * Starts child programs with posix_spawnp, points their standard streams where asked, and reaps
 * them. Spawn turns ChildStreams into spawn file actions. Wait blocks to reap a child, and WaitFor
 * polls for it. RunSucceeds and RunCapturingOutput build on these. RunCapturingOutput spends one
 * deadline across both reading the output pipe and waiting. A child still running at that deadline
 * is killed and reaped.
 */
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The test's own environment block, which is handed unchanged to every child.
extern char** environ;

namespace sonabel::testsupport {

namespace {

void Redirect(posix_spawn_file_actions_t& actions, int stream, int to)
{
    // Stream 0 opens /dev/null read-only and the output streams open it write-only. kInheritStream
    // adds no action, so the child keeps the test's descriptor.
    if (to == kNullStream)
        posix_spawn_file_actions_addopen(
            &actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    else if (to >= 0)
        posix_spawn_file_actions_adddup2(&actions, to, stream);
}

} // namespace

pid_t Spawn(const std::vector<std::string>& argv, const ChildStreams& streams)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    Redirect(actions, 0, streams.input);
    Redirect(actions, 1, streams.output);
    Redirect(actions, 2, streams.error);
    // The const_cast only adapts to posix_spawnp's char* array; argv's strings outlive the call.
    // argv[0] serves as both the name searched on PATH and the child's argv[0].
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp reports failure through its return value rather than errno. pid is meaningful
    // only when it returns 0.
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

std::optional<int> Wait(pid_t pid)
{
    int status = 0;
    // A wait interrupted by a signal is retried; any other error gives nullopt.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return std::nullopt;
    return status;
}

int WaitFor(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // With WNOHANG, r is 0 while the child still runs. Any error other than EINTR returns 0
        // immediately.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return r == pid ? status : 0;
        // The deadline is checked after a poll, so even a zero timeout checks the child once.
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool RunSucceeds(const std::vector<std::string>& argv)
{
    const pid_t pid = Spawn(argv);
    if (pid < 0)
        return false;
    const std::optional<int> status = Wait(pid);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::optional<Finished> RunCapturingOutput(
    const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int out[2];
    // With O_CLOEXEC the child does not inherit the read end. The dup2 onto stdout gives the child
    // a write end without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = Spawn(argv, { kInheritStream, out[1], kNullStream });
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    Finished finished;
    pollfd readable { out[0], POLLIN, 0 };
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Reading stops at the deadline, at end-of-file or on an error, so output written after
        // the deadline is lost.
        if (left.count() <= 0)
            break;
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        finished.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The reap gets only what time remains, clamped at zero, so the whole call stays within
    // `timeout`.
    const int status = WaitFor(pid, std::max(left, std::chrono::milliseconds(0)));
    if (status == -1) {
        ::kill(pid, SIGKILL);
        (void)Wait(pid);
        return std::nullopt;
    }
    finished.status = status;
    return finished;
}

} // namespace sonabel::testsupport
