#include "platform/sound/PlaybackWorker.h"

#include <algorithm>
#include <chrono>

namespace sonabel::sound {
namespace {

constexpr std::size_t kReadFrames = 4096;
// A read of very many channels is cut to this many samples.
constexpr std::size_t kReadSamples = kReadFrames * 8;
// Silence fed after the end, in source frames: SDL's resampler otherwise keeps back its last
// 512 source frames (~23 ms at 22050 Hz, over a minute at 7 Hz) even after a flush.
constexpr std::size_t kTailSilenceFrames = 512;
constexpr double kAheadSeconds = 0.2;
constexpr auto kRefillInterval = std::chrono::milliseconds(10);

} // namespace

PlaybackWorker::PlaybackWorker(DeviceSide device)
    : writer_(std::move(device.writer))
    , deviceRate_(device.sampleRate)
    , periodFrames_(static_cast<std::size_t>(std::max(device.periodFrames, 1)))
    , targetFrames_(
          std::max(static_cast<std::size_t>(kAheadSeconds * device.sampleRate), 2 * periodFrames_))
    , onCut_(std::move(device.onCut))
    , thread_([this] { run(); })
{ }

PlaybackWorker::~PlaybackWorker()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t PlaybackWorker::submit(std::unique_ptr<FrameSource> source)
{
    std::unique_lock lock(mutex_);
    const std::uint64_t id = ++lastSubmitted_;
    // A request the worker has not taken yet is simply replaced: its sound would be cut off
    // before anyone heard it.
    pending_ = std::make_unique<Request>(Request { id, std::move(source) });
    requestWaiting_.store(true, std::memory_order_relaxed);
    wake_.notify_one();
    done_.wait(lock, [&] { return lastStarted_ >= id || quit_; });
    return id;
}

void PlaybackWorker::play(std::unique_ptr<FrameSource> source)
{
    if (source)
        submit(std::move(source));
}

void PlaybackWorker::stop()
{
    submit(nullptr);
}

void PlaybackWorker::run()
{
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (pending_) {
            std::unique_ptr<Request> request = std::move(pending_);
            requestWaiting_.store(false, std::memory_order_relaxed);
            lock.unlock();
            const std::uint64_t id = request->id;
            start(std::move(*request));
            request.reset();
            lock.lock();
            lastStarted_ = id;
            done_.notify_all();
            continue;
        }
        if (source_) {
            lock.unlock();
            const bool more = fill(targetFrames_, true);
            if (!more) {
                writer_.soundEnds();
                source_.reset();
                converter_.reset();
            }
            lock.lock();
            if (!more || pending_ || quit_)
                continue;
            wake_.wait_for(lock, kRefillInterval, [&] { return pending_ != nullptr || quit_; });
            continue;
        }
        wake_.wait(lock, [&] { return pending_ != nullptr || quit_; });
    }
}

void PlaybackWorker::start(Request request)
{
    writer_.cut();
    source_.reset();
    converter_.reset();
    sourceEnded_ = false;
    tailLeft_ = 0;
    if (!request.source)
        return;
    // The converter makes deviceRate / rate frames of each source frame, so a slow source is
    // read a little at a time: a 1 Hz file would otherwise make 4096 * 48000 frames at once.
    const auto rate = static_cast<std::size_t>(request.source->sampleRate());
    const auto channels = static_cast<std::size_t>(request.source->channels());
    readFrames_ = std::clamp(kReadFrames * rate / static_cast<std::size_t>(deviceRate_),
        std::size_t { 1 }, std::max(kReadSamples / channels, std::size_t { 1 }));
    readFrames_ = std::min(readFrames_, kReadFrames);
    converter_ = SampleConverter::Create(
        request.source->channels(), request.source->sampleRate(), writer_.channels(), deviceRate_);
    if (!converter_)
        return;
    source_ = std::move(request.source);
    if (onCut_)
        onCut_();
    // The first period goes into the ring before the caller is released, so a play request
    // returns with the sound under way. The whole file is never read here.
    if (!fill(writer_.pendingFrames() + periodFrames_, false)) {
        writer_.soundEnds();
        source_.reset();
        converter_.reset();
        return;
    }
    writer_.soundContinues();
}

bool PlaybackWorker::fill(std::size_t targetFrames, bool stopForRequests)
{
    while (writer_.pendingFrames() < targetFrames) {
        if (stopForRequests && requestWaiting_.load(std::memory_order_relaxed))
            return true;
        if (writer_.freeFrames() == 0)
            return true;
        switch (pump()) {
        case Pumped::Some:
            break;
        case Pumped::Starved:
            return true;
        case Pumped::End:
            return false;
        }
    }
    return true;
}

// One step: hand converted frames to the ring, or feed the converter. End once everything,
// tail silence included, has gone to the ring; Starved while the source's data is still on its
// way from the volume.
PlaybackWorker::Pumped PlaybackWorker::pump()
{
    if (drainConverter() > 0)
        return Pumped::Some;
    if (sourceEnded_ && tailLeft_ == 0)
        return Pumped::End;
    const auto channels = static_cast<std::size_t>(source_->channels());
    input_.resize(readFrames_ * channels);
    if (!sourceEnded_) {
        const std::size_t got = source_->readFrames(input_.data(), readFrames_);
        if (got == 0 && source_->starved())
            return Pumped::Starved;
        if (got > 0 && converter_->put(input_.data(), got))
            return Pumped::Some;
        sourceEnded_ = true;
        tailLeft_ = kTailSilenceFrames;
        std::fill(input_.begin(), input_.end(), 0.0f);
    }
    // The tail goes in reads' worth too, for the same reason as the reads.
    const std::size_t silent = std::min(tailLeft_, readFrames_);
    if (!converter_->put(input_.data(), silent))
        return Pumped::End;
    tailLeft_ -= silent;
    return tailLeft_ > 0 || converter_->flush() ? Pumped::Some : Pumped::End;
}

std::size_t PlaybackWorker::drainConverter()
{
    const std::size_t room = std::min(writer_.freeFrames(), converter_->availableFrames());
    if (room == 0)
        return 0;
    const auto channels = static_cast<std::size_t>(writer_.channels());
    output_.resize(std::max(output_.size(), std::min(room, kReadFrames) * channels));
    const std::size_t got
        = converter_->get(output_.data(), std::min(room, output_.size() / channels));
    return writer_.write(output_.data(), got);
}

} // namespace sonabel::sound
