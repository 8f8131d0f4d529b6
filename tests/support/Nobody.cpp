/*
 * Looks up the nobody account and builds setpriv command lines that run a command as it.
 * ExitStatusAsNobody runs a function in a forked child that drops to uid and gid 65534 before
 * calling it, and reports the child's exit status.
 */
#include "tests/support/Nobody.h"

#include "tests/support/ChildProcess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonabel::testsupport {

std::optional<Account> Nobody()
{
    if (::geteuid() != 0)
        return std::nullopt;
    const passwd* user = ::getpwnam("nobody");
    const group* grp = ::getgrnam("nogroup");
    if (user == nullptr || grp == nullptr)
        return std::nullopt;
    return Account { user->pw_uid, grp->gr_gid };
}

std::vector<std::string> AsNobody(const std::vector<std::string>& command)
{
    std::vector<std::string> argv { "setpriv", "--reuid=nobody", "--regid=nogroup",
        "--clear-groups" };
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

std::optional<int> ExitStatusAsNobody(const std::function<int()>& body, int cannotDrop)
{
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        // The order is groups, then gid, then uid: once the uid is no longer root, the process
        // could not change its groups or gid. A non-root process skips the drop and runs body as
        // itself.
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
                || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(cannotDrop);
        ::_exit(body());
    }
    const std::optional<int> status = Wait(child);
    // A child killed by a signal has no exit code, so it also gives nullopt.
    if (!status || !WIFEXITED(*status))
        return std::nullopt;
    return WEXITSTATUS(*status);
}

} // namespace sonabel::testsupport
