/*
 * Reads up to count bytes from the start of a file opened through OpenForReadingAt, which refuses
 * anything but a regular file.
 */
#include "platform/files/ReadFileStart.h"

#include "platform/files/OpenForReading.h"

#include <cerrno>
#include <unistd.h>

namespace sonabel::files {

std::optional<std::vector<unsigned char>> ReadFileStart(
    int folderFd, const std::string& name, std::size_t count)
{
    const UniqueFd file = OpenForReadingAt(folderFd, name);
    if (!file)
        return std::nullopt;
    std::vector<unsigned char> bytes(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or a read error ends the loop early, and the resize keeps only the bytes
        // read.
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

} // namespace sonabel::files
