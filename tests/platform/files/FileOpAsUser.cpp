// One file operation of the program, run in a process of its own so that a test can start it
// as another user (setpriv): prints the operation's status as a number.
//   file-op-as-user delete FOLDER NAME
//   file-op-as-user replace SOURCE DESTINATION
#include "platform/files/FileCopy.h"
#include "platform/files/FileDelete.h"

#include <cstdio>
#include <cstring>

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
    std::fprintf(stderr, "usage: %s delete FOLDER NAME | replace SOURCE DESTINATION\n", argv[0]);
    return 2;
}
