#pragma once

#include "platform/sound/FrameSource.h"
#include "platform/sound/SampleConverter.h"
#include "platform/sound/SpscRing.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sonabel::sound {

// The decoder thread: reads the current source, converts it to the device's format and keeps
// the ring filled a little ahead of the device.
//
// Threading: play() and stop() may be called from any thread; each hands a request to the
// worker thread under mutex_ and waits until the worker has acted on it. The worker thread is
// the only one that touches the ring's Writer, the source and the converter. The destructor
// ends and joins the thread.
class PlaybackWorker {
public:
    struct DeviceSide {
        SpscRing::Writer writer;
        int sampleRate = 0;
        int periodFrames = 0;
        std::function<void()> onCut; // called on the worker thread right after each play's cut
    };

    explicit PlaybackWorker(DeviceSide device);
    ~PlaybackWorker();
    PlaybackWorker(const PlaybackWorker&) = delete;
    PlaybackWorker& operator=(const PlaybackWorker&) = delete;

    // Cuts off the current sound and starts `source`; returns once the ring holds its first
    // period (or all of it, when it is shorter).
    void play(std::unique_ptr<FrameSource> source);
    // Cuts off the current sound; returns once the cut is published.
    void stop();

private:
    struct Request {
        std::uint64_t id = 0;
        std::unique_ptr<FrameSource> source; // empty for stop
    };

    std::uint64_t submit(std::unique_ptr<FrameSource> source);
    void run();
    void start(Request request);
    // Moves data towards the ring until it holds `targetFrames` or the sound is over; returns
    // false when the sound is over. Gives up early when a request is waiting.
    bool fill(std::size_t targetFrames, bool stopForRequests);
    enum class Pumped { Some, Starved, End };
    Pumped pump();
    std::size_t drainConverter();

    SpscRing::Writer writer_;
    const int deviceRate_;
    const std::size_t periodFrames_;
    const std::size_t targetFrames_;
    std::function<void()> onCut_;

    std::unique_ptr<FrameSource> source_;
    std::unique_ptr<SampleConverter> converter_;
    bool sourceEnded_ = false;
    std::size_t readFrames_ = 0; // source frames per read, for this source's rate and width
    std::size_t tailLeft_ = 0; // silent source frames still to feed after the end
    std::vector<float> input_;
    std::vector<float> output_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::unique_ptr<Request> pending_;
    std::uint64_t lastSubmitted_ = 0;
    std::uint64_t lastStarted_ = 0;
    bool quit_ = false;
    std::atomic<bool> requestWaiting_ { false };
    std::thread thread_; // last, so it starts after everything it uses exists
};

} // namespace sonabel::sound
