/*
 * Implements a fixed-size circular float buffer shared by one producer and one consumer, and the
 * FrameSource that reads it. FillPrefetch loops: wait for room for one block, decode up to
 * kFillFrames into a scratch block, append it, and mark the buffer finished at the end or on
 * cancellation. PrefetchSource::readFrames drains the buffer and reports starvation when nothing
 * came but more may still arrive. Its destructor cancels the buffer, which wakes a producer
 * blocked in WaitForRoom and ends the fill.
 */
#include "platform/sound/PrefetchSource.h"

#include <algorithm>

namespace sonabel::sound {
namespace {

constexpr std::size_t kFillFrames = 16384;

} // namespace

// Channels below 1 count as 1, and capacity is raised so one fill block always fits: 2 channels
// and 1000 frames give 16384 * 2 = 32768 samples.
PrefetchBuffer::PrefetchBuffer(int channels, std::size_t capacityFrames)
    : channels_(static_cast<std::size_t>(std::max(channels, 1)))
    , capacitySamples_(std::max(capacityFrames, kFillFrames) * channels_)
    , ring_(new float[capacitySamples_])
{ }

bool PrefetchBuffer::WaitForRoom(std::size_t frames)
{
    // Clamped to the capacity, so a request larger than the whole ring still wakes once the ring
    // is empty.
    const std::size_t samples = std::min(frames * channels_, capacitySamples_);
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return cancelled_ || capacitySamples_ - size_ >= samples; });
    return !cancelled_;
}

void PrefetchBuffer::Append(const float* frames, std::size_t count)
{
    std::lock_guard lock(mutex_);
    // Anything beyond the free space is dropped, so Append relies on a preceding WaitForRoom for
    // the same count.
    const std::size_t samples = std::min(count * channels_, capacitySamples_ - size_);
    std::size_t tail = (head_ + size_) % capacitySamples_;
    for (std::size_t done = 0; done < samples;) {
        // At most two runs: up to the end of the array, then from index 0. With capacity 10, tail
        // 8 and 5 samples, 2 are copied, then 3.
        const std::size_t run = std::min(samples - done, capacitySamples_ - tail);
        std::copy_n(frames + done, run, ring_.get() + tail);
        done += run;
        tail = (tail + run) % capacitySamples_;
    }
    size_ += samples;
}

void PrefetchBuffer::Finish()
{
    std::lock_guard lock(mutex_);
    finished_ = true;
}

std::size_t PrefetchBuffer::Read(float* out, std::size_t frames)
{
    std::size_t samples = 0;
    {
        std::lock_guard lock(mutex_);
        samples = std::min(frames * channels_, size_);
        // Rounded down to whole frames, so a partial frame is never handed out.
        samples -= samples % channels_;
        for (std::size_t done = 0; done < samples;) {
            const std::size_t run = std::min(samples - done, capacitySamples_ - head_);
            std::copy_n(ring_.get() + head_, run, out + done);
            done += run;
            head_ = (head_ + run) % capacitySamples_;
        }
        size_ -= samples;
    }
    // Only the single producer can be waiting for room.
    if (samples > 0)
        room_.notify_one();
    return samples / channels_;
}

bool PrefetchBuffer::Drained() const
{
    std::lock_guard lock(mutex_);
    return (finished_ || cancelled_) && size_ == 0;
}

void PrefetchBuffer::Cancel()
{
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    room_.notify_all();
}

bool PrefetchBuffer::Cancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

std::size_t PrefetchBuffer::BufferedFrames() const
{
    std::lock_guard lock(mutex_);
    return size_ / channels_;
}

PrefetchSource::PrefetchSource(std::shared_ptr<PrefetchBuffer> buffer, int channels, int sampleRate)
    : buffer_(std::move(buffer))
    , channels_(channels)
    , rate_(sampleRate)
{ }

PrefetchSource::~PrefetchSource()
{
    buffer_->Cancel();
}

std::size_t PrefetchSource::readFrames(float* out, std::size_t frames)
{
    const std::size_t got = buffer_->Read(out, frames);
    // An empty read counts as starved only while more may still arrive; zero with Drained true
    // means the sound is over.
    starved_ = got == 0 && !buffer_->Drained();
    return got;
}

void FillPrefetch(FrameSource& decoder, PrefetchBuffer& buffer)
{
    std::vector<float> block(kFillFrames * static_cast<std::size_t>(decoder.channels()));
    while (buffer.WaitForRoom(kFillFrames)) {
        const std::size_t got = decoder.readFrames(block.data(), kFillFrames);
        // A short but non-empty read is still appended and the loop goes on; only zero ends it.
        if (got == 0)
            break;
        buffer.Append(block.data(), got);
    }
    buffer.Finish();
}

} // namespace sonabel::sound
