#include "platform/files/DesktopShares.h"

#include "platform/files/HexEscapes.h"
#include "platform/files/UniqueFd.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>

namespace sonabel::files {
namespace {

constexpr std::string_view kSmbShare = "smb-share:";
constexpr std::string_view kGvfsFuseType = "fuse.gvfsd-fuse";

// gvfs escapes a value's reserved bytes as %XX; a '%' not followed by two hex digits stays.
std::string Unescape(std::string_view value)
{
    return UnescapeHexBytes(value, "%");
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

std::string DesktopSharesFolder(const MountTable& mounts)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return {};
    std::string folder = std::string(runtime);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder += "/gvfs";
    const std::optional<Mount> mount = mounts.MountOf(folder);
    if (!mount || mount->mountPoint != folder || mount->fsType != kGvfsFuseType)
        return {};
    return folder;
}

std::optional<Volume> DesktopShareOf(const std::string& folder, std::string_view name)
{
    if (!name.starts_with(kSmbShare))
        return std::nullopt;
    std::map<std::string, std::string, std::less<>> fields;
    std::string_view rest = name.substr(kSmbShare.size());
    while (!rest.empty()) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        const std::string_view field = rest.substr(0, comma);
        const std::size_t equals = field.find('=');
        if (equals != std::string_view::npos)
            fields[std::string(field.substr(0, equals))] = Unescape(field.substr(equals + 1));
        rest = comma < rest.size() ? rest.substr(comma + 1) : std::string_view();
    }
    const auto server = fields.find("server");
    const auto share = fields.find("share");
    if (server == fields.end() || share == fields.end() || server->second.empty()
        || share->second.empty())
        return std::nullopt;
    // Two mounts of one server on different ports are two entries, so the port shows.
    const auto portField = fields.find("port");
    const std::string port = portField == fields.end() ? std::string() : ':' + portField->second;
    return Volume {
        .mountPoint = folder + '/' + std::string(name),
        .kind = VolumeKind::Network,
        .label = {},
        .source = "//" + server->second + port + '/' + share->second,
        .fsType = std::string(kGvfsFuseType),
    };
}

std::vector<Volume> ReadDesktopShares(const std::string& folder)
{
    std::vector<Volume> shares;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return shares;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir)
        return shares;
    static_cast<void>(fd.release()); // the DIR owns it now
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::optional<Volume> share = DesktopShareOf(folder, entry->d_name))
            shares.push_back(std::move(*share));
    }
    std::sort(shares.begin(), shares.end(),
        [](const Volume& a, const Volume& b) { return a.mountPoint < b.mountPoint; });
    return shares;
}

} // namespace sonabel::files
