/*
 * Creates a Unix stream socket and binds it to a path, returning an empty UniqueFd on any failure.
 */
#include "tests/support/SocketFile.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace sonabel::testsupport {

files::UniqueFd BindSocketFile(const std::string& path)
{
    files::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path plus its terminating NUL must fit in sun_path, so a path of sizeof sun_path bytes
    // or more is refused. The memcpy then copies that NUL too.
    if (!socket || path.size() >= sizeof address.sun_path)
        return {};
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return socket;
}

} // namespace sonabel::testsupport
