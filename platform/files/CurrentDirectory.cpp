#include "platform/files/CurrentDirectory.h"

#include "platform/files/IoCode.h"

#include <cerrno>
#include <unistd.h>

namespace sonabel::files {

int SetCurrentDirectory(const std::string& path)
{
    if (::chdir(path.c_str()) == 0)
        return 0;
    return IoCodeFromErrno(errno);
}

std::string CurrentDirectory()
{
    std::string buffer(256, '\0');
    while (true) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(buffer.find('\0'));
            // Linux reports a folder outside this process's root as "(unreachable)/...", which
            // is no path at all.
            if (buffer.empty() || buffer.front() != '/')
                return {};
            return buffer;
        }
        if (errno != ERANGE)
            return {};
        buffer.assign(buffer.size() * 2, '\0');
    }
}

} // namespace sonabel::files
