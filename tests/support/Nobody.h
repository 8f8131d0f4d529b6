#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// For tests of what an ordinary user may do. Root reads, writes and enters anything, so what
// the program does for an ordinary user is run as `nobody`, with no groups beyond its own, on
// files the test, as root, gave to that user or to another one.
namespace sonabel::testsupport {

struct Account {
    uid_t uid;
    gid_t gid;
};

// The user `nobody` with the group `nogroup`. Empty unless this process is root (only root can
// hand files over and drop to another user) and the system has the account.
[[nodiscard]] std::optional<Account> Nobody();

// `command` run through setpriv as nobody and nogroup, with no other groups.
[[nodiscard]] std::vector<std::string> AsNobody(const std::vector<std::string>& command);

// Runs `body` in a forked child and gives the status it exits with: `body`'s result, or
// `cannotDrop` when the child, run by root, could not become nobody (uid and gid 65534, no
// other groups). A child of an ordinary user stays that user. Nullopt when the child could not
// be started or waited for, or ended by a signal.
[[nodiscard]] std::optional<int> ExitStatusAsNobody(
    const std::function<int()>& body, int cannotDrop);

} // namespace sonabel::testsupport
