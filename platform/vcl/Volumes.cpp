#include "platform/vcl/Volumes.h"

#include "platform/files/DesktopShares.h"
#include "platform/vcl/StorageWait.h"

#include <algorithm>
#include <map>
#include <optional>

namespace {

// Read and written on the UI thread only, as the controls are.
struct VolumeSources {
    const sonabel::files::MountTable* table = nullptr;
    std::function<std::vector<sonabel::files::Volume>()> fixture;
    std::optional<std::vector<sonabel::files::Volume>> kernel;
    std::vector<sonabel::files::Volume> all; // the kernel's, then the desktop's shares
};

// Who follows the shares, and the one watch they share while there is anyone.
struct ShareFollowers {
    std::unique_ptr<sonabel::files::DesktopSharesWatch> watch;
    std::map<int, std::function<void()>> changed;
    int next = 0;
};

ShareFollowers& Followers()
{
    static ShareFollowers followers;
    return followers;
}

void TakeShares(std::vector<sonabel::files::Volume> shares)
{
    if (!Followers().watch)
        return; // the last follower went while the shares were on their way
    SetDesktopShares(std::move(shares));
    // A follower may go, or another come, while the others are told.
    const std::map<int, std::function<void()>> followers = Followers().changed;
    for (const auto& [id, changed] : followers) {
        if (Followers().changed.count(id) != 0)
            changed();
    }
}

VolumeSources& Sources()
{
    static VolumeSources sources;
    return sources;
}

} // namespace

const std::vector<sonabel::files::Volume>& KernelVolumes()
{
    VolumeSources& sources = Sources();
    if (!sources.kernel) {
        if (sources.fixture)
            sources.kernel = sources.fixture();
        else if (sources.table)
            sources.kernel = sonabel::files::ReadVolumes(*sources.table);
        else
            sources.kernel.emplace();
        sources.all = *sources.kernel;
    }
    return *sources.kernel;
}

const std::vector<sonabel::files::Volume>& MountedVolumes()
{
    static_cast<void>(KernelVolumes());
    return Sources().all;
}

void SetDesktopShares(std::vector<sonabel::files::Volume> shares)
{
    const std::vector<sonabel::files::Volume>& kernel = KernelVolumes();
    std::vector<sonabel::files::Volume>& all = Sources().all;
    all = kernel;
    for (sonabel::files::Volume& share : shares) {
        // A share the kernel's table already lists is not offered twice.
        const bool listed = std::any_of(all.begin(), all.end(),
            [&share](const sonabel::files::Volume& v) { return v.mountPoint == share.mountPoint; });
        if (!listed)
            all.push_back(std::move(share));
    }
}

void SetVolumeTable(const sonabel::files::MountTable& table)
{
    Sources().table = &table;
    Sources().kernel.reset();
}

void SetVolumeSourceForTests(std::function<std::vector<sonabel::files::Volume>()> source)
{
    Sources().fixture = std::move(source);
    Sources().kernel.reset();
}

std::shared_ptr<void> FollowDesktopShares(
    const sonabel::files::MountTable& table, std::function<void()> changed)
{
    ShareFollowers& followers = Followers();
    const std::shared_ptr<UiMailbox> mailbox = ApplicationMailbox();
    if (!mailbox)
        return {};
    if (!followers.watch) {
        followers.watch = std::make_unique<sonabel::files::DesktopSharesWatch>(table,
            sonabel::files::SessionSharesFolder(),
            [mailbox](const std::vector<sonabel::files::Volume>& shares) {
                mailbox->Post([shares] { TakeShares(shares); });
            });
    }
    const int id = followers.next++;
    followers.changed.emplace(id, std::move(changed));
    return std::shared_ptr<void>(nullptr, [id](void*) {
        ShareFollowers& left = Followers();
        left.changed.erase(id);
        if (left.changed.empty())
            left.watch.reset();
    });
}
