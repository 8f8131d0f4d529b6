#pragma once
// For tests of what an ordinary user may do: the program's file operations run as the user
// `nobody` (group `nogroup`, no other groups) through setpriv, on files the test, as root,
// gave to that user or to another one.

#include <QProcess>
#include <QStringList>

#include <grp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace sonabel::test {

struct Account {
    uid_t uid;
    gid_t gid;
};

// Empty unless this process is root (only root can hand files over and drop to another user)
// and the system has the account.
inline std::optional<Account> Nobody()
{
    if (::geteuid() != 0)
        return std::nullopt;
    const passwd* user = ::getpwnam("nobody");
    const group* grp = ::getgrnam("nogroup");
    if (user == nullptr || grp == nullptr)
        return std::nullopt;
    return Account { user->pw_uid, grp->gr_gid };
}

// Runs the helper file-op-as-user as nobody; its printed status, or -1 when it did not run.
inline int RunFileOpAsNobody(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QStringLiteral("setpriv"));
    process.setArguments(
        QStringList { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
            QStringLiteral("--clear-groups"), QStringLiteral(SONABEL_FILE_OP_HELPER) }
        + arguments);
    process.start();
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return -1;
    bool ok = false;
    const int status = process.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? status : -1;
}

} // namespace sonabel::test
