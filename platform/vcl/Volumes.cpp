#include "platform/vcl/Volumes.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace {

// Read and written on the UI thread only, as the controls are.
struct VolumeSources {
    const sonabel::files::MountTable* table = nullptr;
    std::function<std::vector<sonabel::files::Volume>()> fixture;
    std::optional<std::vector<sonabel::files::Volume>> cache;
    std::size_t kernelVolumes = 0; // the cache's first ones; the desktop's shares follow
};

VolumeSources& Sources()
{
    static VolumeSources sources;
    return sources;
}

} // namespace

const std::vector<sonabel::files::Volume>& MountedVolumes()
{
    VolumeSources& sources = Sources();
    if (!sources.cache) {
        if (sources.fixture)
            sources.cache = sources.fixture();
        else if (sources.table)
            sources.cache = sonabel::files::ReadVolumes(*sources.table);
        else
            sources.cache.emplace();
        sources.kernelVolumes = sources.cache->size();
    }
    return *sources.cache;
}

void SetDesktopShares(std::vector<sonabel::files::Volume> shares)
{
    static_cast<void>(MountedVolumes());
    VolumeSources& sources = Sources();
    sources.cache->erase(
        sources.cache->begin() + static_cast<std::ptrdiff_t>(sources.kernelVolumes),
        sources.cache->end());
    for (sonabel::files::Volume& share : shares) {
        // A share the kernel's table already lists is not offered twice.
        const bool listed = std::any_of(sources.cache->begin(), sources.cache->end(),
            [&share](const sonabel::files::Volume& v) { return v.mountPoint == share.mountPoint; });
        if (!listed)
            sources.cache->push_back(std::move(share));
    }
}

void SetVolumeTable(const sonabel::files::MountTable& table)
{
    Sources().table = &table;
    Sources().cache.reset();
}

void SetVolumeSourceForTests(std::function<std::vector<sonabel::files::Volume>()> source)
{
    Sources().fixture = std::move(source);
    Sources().cache.reset();
}
