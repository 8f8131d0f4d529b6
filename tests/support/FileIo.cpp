/*
 * Byte-exact file helpers for tests, built on raw POSIX calls. WriteFile opens with O_TRUNC and
 * hands the descriptor to WriteAt, which loops pwrite until every byte is placed. ReadFile loops
 * read into a string until end of file, and LStat reports an entry without following links. Each
 * call holds its descriptor in a UniqueFd.
 */
#include "tests/support/FileIo.h"

#include "platform/files/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

using sonabel::files::UniqueFd;

namespace sonabel::testsupport {

bool WriteAt(int fd, const std::string& data, off_t offset)
{
    // pwrite may write fewer bytes than asked, so the data pointer and the file offset both
    // advance by what was written: 10 of 25 bytes written leaves 15 to go at offset + 10.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(
            fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
        // A zero return would otherwise loop forever; it and an error both give false.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFile(const std::string& path, const std::string& data, mode_t mode)
{
    // The file is created with owner-only bits. The fchmod after the write sets the final mode,
    // which the umask does not trim, unlike open's mode argument.
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    return fd && WriteAt(fd.get(), data, 0) && ::fchmod(fd.get(), mode) == 0;
}

std::optional<std::string> ReadFile(const std::string& path)
{
    // O_NOFOLLOW makes open fail on a symbolic link, so a link gives nullopt.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::nullopt;
    std::string data;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return data;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

struct stat LStat(const std::string& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0)
        st.st_ino = 0;
    return st;
}

} // namespace sonabel::testsupport
