#pragma once

#include "platform/sound/FrameSource.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace sonabel::sound {

// Frames decoded ahead of the device, held in memory, so that the decoder thread feeding the
// device never waits on a volume: a slow or stalled read holds up only the storage worker that
// fills the buffer, and the device hears silence instead of the program freezing.
//
// Threading: one producer (a storage worker: WaitForRoom, Append, Finish) and one consumer
// (the playback worker, through PrefetchSource); every member locks mutex_ briefly and none
// blocks except WaitForRoom, which Cancel() wakes.
class PrefetchBuffer {
public:
    PrefetchBuffer(int channels, std::size_t capacityFrames);

    // Producer: waits until `frames` fit; false once the consumer has gone or cancelled.
    [[nodiscard]] bool WaitForRoom(std::size_t frames);
    void Append(const float* frames, std::size_t count);
    void Finish();

    // Consumer.
    std::size_t Read(float* out, std::size_t frames);
    [[nodiscard]] bool Drained() const; // finished and nothing left
    void Cancel();
    [[nodiscard]] bool Cancelled() const;
    [[nodiscard]] std::size_t BufferedFrames() const;

private:
    const std::size_t channels_;
    const std::size_t capacitySamples_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    // Left uninitialised: zeroing megabytes up front would delay every play request, and the
    // pages are touched only as far as the sound fills them.
    std::unique_ptr<float[]> ring_;
    std::size_t head_ = 0; // next sample to read
    std::size_t size_ = 0; // samples held
    bool finished_ = false;
    bool cancelled_ = false;
};

class PrefetchSource final : public FrameSource {
public:
    PrefetchSource(std::shared_ptr<PrefetchBuffer> buffer, int channels, int sampleRate);
    ~PrefetchSource() override; // cancels the producer: nobody will hear the rest

    [[nodiscard]] int channels() const noexcept override { return channels_; }
    [[nodiscard]] int sampleRate() const noexcept override { return rate_; }
    std::size_t readFrames(float* out, std::size_t frames) override;
    [[nodiscard]] bool starved() const noexcept override { return starved_; }

private:
    std::shared_ptr<PrefetchBuffer> buffer_;
    int channels_;
    int rate_;
    bool starved_ = false;
};

// Decodes `decoder` into `buffer` until the end, or until the buffer is cancelled. Runs on a
// storage worker, for as long as the sound lasts ahead of the device.
void FillPrefetch(FrameSource& decoder, PrefetchBuffer& buffer);

} // namespace sonabel::sound
