/*
 * Finds the mount point that holds a path by scanning mountinfo text line by line. Each line's
 * mount point field is cut out and its octal escapes undone. The longest one that holds the path
 * at a component boundary wins. MountPointOf only supplies the text, read whole from this
 * process's mountinfo; a file that cannot be opened gives empty text and so an empty answer.
 */
#include "platform/files/MountPoint.h"

#include "platform/files/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sonabel::files {

namespace {

// mountinfo writes a blank, tab, newline and backslash in a path as \040, \011, \012, \134.
std::string Unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs the backslash plus three more characters. A first digit of at most 3 keeps the
        // value within a byte: \134 gives 1*64+3*8+4 = 92.
        if (field[i] == '\\' && field.size() - i >= 4) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The fifth blank-separated field of a mountinfo line.
std::string_view MountPointField(std::string_view line)
{
    // Drops four fields, each with the blank after it. A line with fewer blanks gives an empty
    // field, which the caller skips.
    for (int skip = 0; skip < 4; ++skip) {
        const auto blank = line.find(' ');
        if (blank == std::string_view::npos)
            return {};
        line.remove_prefix(blank + 1);
    }
    return line.substr(0, line.find(' '));
}

bool Holds(std::string_view mountPoint, std::string_view path)
{
    if (mountPoint == "/")
        return true;
    if (path.substr(0, mountPoint.size()) != mountPoint)
        return false;
    // Matches only at a component boundary: /mnt/a holds /mnt/a and /mnt/a/x, but for /mnt/ab the
    // next character is 'b'.
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

} // namespace

std::string MountPointIn(std::string_view mountinfo, std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return {};
    std::string best;
    bool found = false;
    while (!mountinfo.empty()) {
        const auto end = mountinfo.find('\n');
        const std::string_view line = mountinfo.substr(0, end);
        mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
        const std::string point = Unescape(MountPointField(line));
        if (point.empty() || point.front() != '/' || !Holds(point, path))
            continue;
        if (!found || point.size() > best.size()) {
            best = point;
            found = true;
        }
    }
    return best;
}

std::string MountPointOf(std::string_view path)
{
    const UniqueFd fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    std::string text;
    if (fd) {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return MountPointIn(text, path);
}

} // namespace sonabel::files
