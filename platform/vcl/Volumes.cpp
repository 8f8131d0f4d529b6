#include "platform/vcl/Volumes.h"

#include <algorithm>
#include <optional>

namespace {

// Read and written on the UI thread only, as the controls are.
struct VolumeSources {
    const sonabel::files::MountTable* table = nullptr;
    std::function<std::vector<sonabel::files::Volume>()> fixture;
    std::optional<std::vector<sonabel::files::Volume>> kernel;
    std::vector<sonabel::files::Volume> all; // the kernel's, then the desktop's shares
};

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
