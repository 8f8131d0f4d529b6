#include "platform/vcl/Volumes.h"

#include <optional>

namespace {

std::function<std::vector<sonabel::files::Volume>()>& Source()
{
    static std::function<std::vector<sonabel::files::Volume>()> source
        = [] { return sonabel::files::ReadVolumes(); };
    return source;
}

std::optional<std::vector<sonabel::files::Volume>>& Cache()
{
    static std::optional<std::vector<sonabel::files::Volume>> cache;
    return cache;
}

} // namespace

const std::vector<sonabel::files::Volume>& MountedVolumes()
{
    if (!Cache())
        Cache() = Source()();
    return *Cache();
}

void SetVolumeSourceForTests(std::function<std::vector<sonabel::files::Volume>()> source)
{
    Source() = std::move(source);
    Cache().reset();
}
