#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Programs a test starts: the equipment it drives (mkfs, mount, the FUSE helper) and the
// program's own helpers run as another user. Every child is found on PATH and gets the test's
// environment.
namespace sonabel::testsupport {

// What a child's standard stream is: the test's own, /dev/null, or a descriptor of the test's.
inline constexpr int kInheritStream = -1;
inline constexpr int kNullStream = -2;

struct ChildStreams {
    int input = kInheritStream;
    int output = kInheritStream;
    int error = kInheritStream;
};

// Starts `argv[0]` with `argv`; the child's pid, or -1 when it could not be started.
[[nodiscard]] pid_t Spawn(const std::vector<std::string>& argv, const ChildStreams& streams = {});

// Waits for `pid` to end, through interruptions; its wait status, or nullopt when it cannot be
// waited for.
[[nodiscard]] std::optional<int> Wait(pid_t pid);

// Waits for `pid` to end within `timeout`; its wait status, -1 when it did not end in time, or 0
// when it cannot be waited for (already reaped: nothing is left to wait for).
int WaitFor(pid_t pid, std::chrono::milliseconds timeout);

// Runs a command to its end; whether it ran and exited with status 0.
[[nodiscard]] bool RunSucceeds(const std::vector<std::string>& argv);

struct Finished {
    int status = 0; // as waitpid reports it
    std::string output;
};

// Runs a command with its standard output captured and its standard error thrown away. Killed
// when it has not ended within `timeout`; nullopt then, and when it could not be started.
[[nodiscard]] std::optional<Finished> RunCapturingOutput(
    const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

} // namespace sonabel::testsupport
