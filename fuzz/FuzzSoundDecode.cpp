// Feeds arbitrary bytes, as a file, through the sound service's open-and-decode path and
// decodes to the end. Crashes, hangs and sanitizer reports are the findings.
#include "fuzz/SeedCorpus.h"
#include "platform/files/UniqueFd.h"
#include "platform/sound/WaveDecoder.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    sonabel::fuzz::WriteSeedsIfCorpusEmpty(*argc, *argv, sonabel::fuzz::WaveSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sonabel::files::UniqueFd fd(::memfd_create("fuzz.wav", MFD_CLOEXEC));
    if (!fd)
        return 0;
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(fd.get(), data + done, size - done);
        if (wrote <= 0)
            return 0;
        done += static_cast<std::size_t>(wrote);
    }
    if (::lseek(fd.get(), 0, SEEK_SET) != 0)
        return 0;
    using sonabel::sound::WaveDecoder;
    WaveDecoder::OpenResult opened = WaveDecoder::Open(fd.get());
    if (!opened.decoder)
        return 0;
    WaveDecoder& decoder = *opened.decoder;
    if (decoder.channels() < WaveDecoder::kMinChannels
        || decoder.channels() > WaveDecoder::kMaxChannels
        || decoder.sampleRate() < WaveDecoder::kMinSampleRate
        || decoder.sampleRate() > WaveDecoder::kMaxSampleRate)
        __builtin_trap(); // a value that escaped validation would reach SDL
    constexpr std::size_t kFrames = 1024;
    std::vector<float> block(kFrames * static_cast<std::size_t>(decoder.channels()));
    while (const std::size_t got = decoder.readFrames(block.data(), kFrames)) {
        if (got > kFrames)
            __builtin_trap();
        for (std::size_t i = 0; i < got * static_cast<std::size_t>(decoder.channels()); ++i)
            if (!(block[i] >= -1.0f && block[i] <= 1.0f))
                __builtin_trap(); // NaN or out of range would reach the device
    }
    return 0;
}
