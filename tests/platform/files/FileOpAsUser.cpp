// One file operation of the program, run in a process of its own so that a test can start it
// as another user (setpriv): prints the operation's status as a number.
//   file-op-as-user delete FOLDER NAME
//   file-op-as-user replace SOURCE DESTINATION
// It is also the process a test kills in the middle of a replace: with
//   file-op-as-user replace-killed-at STEP SOURCE DESTINATION
// it raises SIGKILL at that step (ReplaceStep, as a number) of the copy's replace, and prints
// the status only when the copy never got there.
#include "platform/files/FileCopy.h"
#include "platform/files/FileDelete.h"
#include "platform/files/ReplaceLeftovers.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int killAt = -1;

void KillAtStep(sonabel::files::ReplaceStep step)
{
    if (static_cast<int>(step) == killAt)
        ::raise(SIGKILL);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace sonabel::files;
    if (argc == 4 && std::strcmp(argv[1], "delete") == 0) {
        std::printf("%d\n", static_cast<int>(DeleteFileIn(argv[2], argv[3])));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "replace") == 0) {
        std::printf("%d\n", static_cast<int>(CopyFile(argv[2], argv[3], FailIfExists::No).status));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "replace-killed-at") == 0) {
        killAt = std::atoi(argv[2]);
        SetReplaceStepHook(KillAtStep);
        std::printf("%d\n", static_cast<int>(CopyFile(argv[3], argv[4], FailIfExists::No).status));
        return 0;
    }
    std::fprintf(stderr,
        "usage: %s delete FOLDER NAME | replace SOURCE DESTINATION"
        " | replace-killed-at STEP SOURCE DESTINATION\n",
        argv[0]);
    return 2;
}
