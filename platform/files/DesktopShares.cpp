#include "platform/files/DesktopShares.h"

#include "platform/files/HexEscapes.h"
#include "platform/files/UniqueFd.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace sonabel::files {
namespace {

constexpr std::string_view kSmbShare = "smb-share:";

// gvfs escapes a value's reserved bytes as %XX; a '%' not followed by two hex digits stays.
std::string Unescape(std::string_view value)
{
    return UnescapeHexBytes(value, "%");
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

std::string SessionSharesFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return {};
    std::string folder = std::string(runtime);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/gvfs";
}

bool HoldsDesktopShares(const MountTable& mounts, const std::string& folder)
{
    if (folder.empty())
        return false;
    const std::optional<Mount> mount = mounts.MountOf(folder);
    return mount && mount->mountPoint == folder && mount->fsType == kDesktopSharesType;
}

std::string DesktopSharesFolder(const MountTable& mounts)
{
    std::string folder = SessionSharesFolder();
    return HoldsDesktopShares(mounts, folder) ? folder : std::string();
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
        .fsType = std::string(kDesktopSharesType),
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

// What the thread shares with the watch. The mutex is held while the mount table is asked and
// while `changed` runs, never across the read of the folder: the destructor takes it to stop
// the thread, so once it has it neither the table nor `changed` is used again.
struct DesktopSharesWatch::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    const MountTable* mounts;
    std::string folder;
    Changed changed;
    std::chrono::milliseconds interval;
};

void DesktopSharesWatch::Follow(const std::shared_ptr<State>& state)
{
    std::vector<Volume> given;
    bool first = true;
    while (true) {
        bool mounted = false;
        {
            std::lock_guard lock(state->mutex);
            if (state->stopped)
                return;
            mounted = HoldsDesktopShares(*state->mounts, state->folder);
        }
        std::vector<Volume> shares
            = mounted ? ReadDesktopShares(state->folder) : std::vector<Volume>();
        std::unique_lock lock(state->mutex);
        if (state->stopped)
            return;
        if (first || shares != given) {
            first = false;
            given = std::move(shares);
            state->changed(given);
        }
        state->wake.wait_for(lock, state->interval, [&state] { return state->stopped; });
    }
}

DesktopSharesWatch::DesktopSharesWatch(const MountTable& mounts, std::string folder,
    Changed changed, std::chrono::milliseconds interval)
    : state_(std::make_shared<State>())
{
    state_->mounts = &mounts;
    state_->folder = std::move(folder);
    state_->changed = std::move(changed);
    state_->interval = interval;
    try {
        // Detached: a read held by gvfsd-fuse must not hold up whoever ends the watch.
        std::thread([state = state_] { Follow(state); }).detach();
    } catch (const std::system_error&) {
        state_.reset();
    }
}

DesktopSharesWatch::~DesktopSharesWatch()
{
    if (!state_)
        return;
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    state_->changed = nullptr;
    state_->wake.notify_all();
}

} // namespace sonabel::files
