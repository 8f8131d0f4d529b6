#include "platform/vcl/Volumes.h"

#include <optional>

namespace {

// Read and written on the UI thread only, as the controls are.
struct VolumeSources {
    const sonabel::files::MountTable* table = nullptr;
    std::function<std::vector<sonabel::files::Volume>()> fixture;
    std::optional<std::vector<sonabel::files::Volume>> cache;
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
    }
    return *sources.cache;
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
