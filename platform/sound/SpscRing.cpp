/*
 * Backs the writer and reader handles with one shared block: a power-of-two buffer of interleaved
 * floats and three frame counters that only grow. A write copies into the free span and then
 * publishes the write index. A read first jumps past any cut, then copies what has been published,
 * then publishes its own index, and that index is what frees space for the writer. Positions map
 * into the buffer by masking, and a copy that crosses the buffer's end is split in two. The
 * soundEnd marker is separate bookkeeping that only soundUnderWay consults.
 */
#include "platform/sound/SpscRing.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sonabel::sound {

struct SpscRing::Shared {
    Shared(int channelCount, std::size_t capacity)
        : channels(channelCount)
        , capacityFrames(capacity)
        , mask(capacity - 1)
        , data(std::make_unique<float[]>(capacity * static_cast<std::size_t>(channelCount)))
    { }

    const int channels;
    const std::size_t capacityFrames;
    // The capacity is a power of two, so index & mask equals index % capacity; with 8 frames,
    // index 11 lands at slot 3.
    const std::size_t mask;
    const std::unique_ptr<float[]> data;
    // Each index on its own cache line, so the two threads do not invalidate each other's.
    alignas(64) std::atomic<std::uint64_t> writeIndex { 0 };
    alignas(64) std::atomic<std::uint64_t> readIndex { 0 };
    alignas(64) std::atomic<std::uint64_t> cutIndex { 0 };
    // Where the sound being written ends; kStillComing while its writer has more to come.
    std::atomic<std::uint64_t> soundEnd { 0 };
};

namespace {
constexpr std::uint64_t kStillComing = ~std::uint64_t { 0 };
} // namespace

std::pair<SpscRing::Writer, SpscRing::Reader> SpscRing::Create(
    int channels, std::size_t minCapacityFrames)
{
    // Takes at least two frames and rounds up: a request for 5 gives 8, and a request for 0 gives
    // 2. A channel count below one becomes one.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(minCapacityFrames, 2));
    auto shared = std::make_shared<Shared>(std::max(channels, 1), capacity);
    return { Writer(shared), Reader(shared) };
}

int SpscRing::Writer::channels() const noexcept
{
    return shared_->channels;
}
std::size_t SpscRing::Writer::capacityFrames() const noexcept
{
    return shared_->capacityFrames;
}

std::size_t SpscRing::Writer::pendingFrames() const noexcept
{
    const std::uint64_t w = shared_->writeIndex.load(std::memory_order_relaxed);
    const std::uint64_t r = shared_->readIndex.load(std::memory_order_acquire);
    // Both indices only grow and the reader never passes the writer, so the difference is the fill
    // level and never exceeds the capacity.
    return static_cast<std::size_t>(w - r);
}

std::size_t SpscRing::Writer::freeFrames() const noexcept
{
    return shared_->capacityFrames - pendingFrames();
}

std::size_t SpscRing::Writer::write(const float* interleaved, std::size_t frames) noexcept
{
    Shared& s = *shared_;
    const std::uint64_t w = s.writeIndex.load(std::memory_order_relaxed);
    const std::size_t n = std::min(frames, freeFrames());
    if (n == 0)
        return 0;
    const auto ch = static_cast<std::size_t>(s.channels);
    const std::size_t start = static_cast<std::size_t>(w) & s.mask;
    // Counts the frames before the wrap: with capacity 8, start 6 and n 5, first is 2 and the
    // remaining 3 go to the buffer's start.
    const std::size_t first = std::min(n, s.capacityFrames - start);
    std::memcpy(s.data.get() + start * ch, interleaved, first * ch * sizeof(float));
    if (n > first)
        std::memcpy(s.data.get(), interleaved + first * ch, (n - first) * ch * sizeof(float));
    // Released only after both copies, so a reader whose acquire load sees w + n also sees those
    // samples.
    s.writeIndex.store(w + n, std::memory_order_release);
    return n;
}

void SpscRing::Writer::cut() noexcept
{
    const std::uint64_t w = shared_->writeIndex.load(std::memory_order_relaxed);
    shared_->soundEnd.store(w, std::memory_order_release);
    // soundEnd is stored before the cut, so a reader that acquires the new cut also sees that the
    // sound ended there.
    shared_->cutIndex.store(w, std::memory_order_release);
}

void SpscRing::Writer::soundContinues() noexcept
{
    shared_->soundEnd.store(kStillComing, std::memory_order_release);
}

void SpscRing::Writer::soundEnds() noexcept
{
    shared_->soundEnd.store(
        shared_->writeIndex.load(std::memory_order_relaxed), std::memory_order_release);
}

bool SpscRing::Reader::soundUnderWay() const noexcept
{
    // kStillComing is the largest 64-bit value, so while it is set this always holds.
    return shared_->soundEnd.load(std::memory_order_acquire)
        > shared_->readIndex.load(std::memory_order_relaxed);
}

int SpscRing::Reader::channels() const noexcept
{
    return shared_->channels;
}

std::size_t SpscRing::Reader::read(float* out, std::size_t frames) noexcept
{
    Shared& s = *shared_;
    std::uint64_t r = s.readIndex.load(std::memory_order_relaxed);
    // The cut is loaded before the write index: a cut position is always one the writer had
    // already published, so it never lies beyond the write index loaded after it.
    const std::uint64_t c = s.cutIndex.load(std::memory_order_acquire);
    // A cut only moves the read position forward; a cut that is already behind r changes nothing.
    r = std::max(r, c);
    const std::uint64_t w = s.writeIndex.load(std::memory_order_acquire);
    const std::size_t n = std::min(frames, static_cast<std::size_t>(w - r));
    if (n == 0) {
        // The index is stored even when nothing is copied, so the frames skipped by a cut are
        // freed for the writer.
        s.readIndex.store(r, std::memory_order_release);
        return 0;
    }
    const auto ch = static_cast<std::size_t>(s.channels);
    const std::size_t start = static_cast<std::size_t>(r) & s.mask;
    const std::size_t first = std::min(n, s.capacityFrames - start);
    std::memcpy(out, s.data.get() + start * ch, first * ch * sizeof(float));
    if (n > first)
        std::memcpy(out + first * ch, s.data.get(), (n - first) * ch * sizeof(float));
    s.readIndex.store(r + n, std::memory_order_release);
    return n;
}

} // namespace sonabel::sound
