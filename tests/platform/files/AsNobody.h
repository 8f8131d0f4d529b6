#pragma once
// For tests of what an ordinary user may do: the program's file operations run as the user
// `nobody` (tests/support/Nobody.h) in the helper file-op-as-user, on files the test, as root,
// gave to that user or to another one.

#include "tests/support/ChildProcess.h"
#include "tests/support/Nobody.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace sonabel::test {

// Runs the helper file-op-as-user as nobody; its printed status, or -1 when it did not run.
inline int RunFileOpAsNobody(const QStringList& arguments)
{
    std::vector<std::string> command { SONABEL_FILE_OP_HELPER };
    for (const QString& argument : arguments)
        command.push_back(QFile::encodeName(argument).toStdString());
    const std::optional<testsupport::Finished> finished = testsupport::RunCapturingOutput(
        testsupport::AsNobody(command), std::chrono::milliseconds(60'000));
    if (!finished || !WIFEXITED(finished->status) || WEXITSTATUS(finished->status) != 0)
        return -1;
    bool ok = false;
    const int status = QByteArray::fromStdString(finished->output).trimmed().toInt(&ok);
    return ok ? status : -1;
}

} // namespace sonabel::test
