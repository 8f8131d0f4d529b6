#include "platform/sound/DeviceKeeper.h"

#include "platform/sound/AudioDevice.h"
#include "platform/sound/AudioDrivers.h"
#include "platform/sound/PlaybackWorker.h"
#include "platform/sound/SdlAudioSubsystem.h"

#include <SDL_error.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace sonabel::sound {
namespace {

using namespace std::chrono_literals;

constexpr double kRingSeconds = 1.0;
// A device plays a period every few milliseconds, silence included. A sound is handed only to
// a device whose callback ran this recently, so that it is not lost in a stream the server has
// stopped serving, or has not linked to a sink yet (a stack that is still starting)...
constexpr auto kLive = 100ms;
// ...and this long without a callback, when a sound waits to be handed over, is a server that
// stopped answering, not a slow one...
constexpr auto kStalled = 400ms;
// ...while a sound that is under way is cut only by a longer silence: a server that moves the
// stream (a session manager starting, a sink switched) may hold it that long on a busy machine.
constexpr auto kStalledMidSound = 1500ms;
// How often a device that has not proven itself live is looked at while a sound waits for it.
constexpr auto kLookAgain = 10ms;
// How often a device playing a sound is looked at; nothing is looked at while none plays.
constexpr auto kWatchEvery = 100ms;
// How long a sound waits for a device being opened before it is dropped: a sound that comes
// later than this is no longer the answer to the click that asked for it. The first open of a
// run takes a tenth of that on a busy machine.
constexpr auto kWaitForDevice = 1s;
// After an open fails, the server's sockets are looked at with these growing pauses for a while
// (the server is restarting, or starts late in the session), and the device is opened as soon
// as one listens, so that the first play after the server is back finds it open; later, only a
// play asks again.
constexpr auto kFirstRetry = 250ms;
constexpr auto kLongestRetry = 1s;
constexpr auto kRetryFor = 30s;
// How long the destructor waits for the thread to close the device.
constexpr auto kExitWait = 1s;

// Whether SDL settled on a driver below the desktop's server only because the server was not
// there when it chose. A driver the user named stays theirs.
bool OnFallback(const std::string& driver)
{
    return !DriverChosenByUser() && !IsServerDriver(driver);
}

struct Parked {
    std::unique_ptr<FrameSource> source;
    DeviceKeeper::Resume resume;
    DeviceKeeper::Clock::time_point deadline;
};

} // namespace

struct DeviceKeeper::Output {
    enum class State { Live, NotYet, Lost };

    Output(std::unique_ptr<AudioDevice> opened, std::string driverName)
        : device(std::move(opened))
        , driver(std::move(driverName))
        , openedAt(Clock::now())
    {
        AudioDevice* probe = device.get();
        worker = std::make_unique<PlaybackWorker>(
            PlaybackWorker::DeviceSide { device->takeWriter(), device->format().sampleRate,
                device->format().periodFrames, [probe] { probe->armFirstAudibleProbe(); } });
    }
    ~Output() { worker.reset(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Whether the device plays what it is given now, may still, or never will.
    [[nodiscard]] State state(Clock::duration stalled = kStalled) const
    {
        if (device->removed())
            return State::Lost;
        if (!CanLoseDevices(driver))
            return State::Live;
        const std::optional<Clock::duration> since = device->sinceLastCallback();
        if (since && *since < kLive)
            return State::Live;
        const Clock::duration quiet = since ? *since : Clock::now() - openedAt;
        return quiet > stalled ? State::Lost : State::NotYet;
    }

    std::unique_ptr<AudioDevice> device;
    const std::string driver;
    const Clock::time_point openedAt;
    std::unique_ptr<PlaybackWorker> worker; // after the device, so it goes first
};

struct DeviceKeeper::Shared {
    explicit Shared(std::FILE* out)
        : complaints(out)
    { }

    std::FILE* const complaints;
    std::mutex mutex; // never held across a call into SDL that can wait on the server
    std::condition_variable wake; // the keeper's thread
    std::condition_variable settled; // WaitUntilSettled and the destructor
    std::atomic<bool> removed { false }; // set from SDL's thread
    bool quit = false;
    bool finished = false;
    bool wanted = false; // a play came since the thread last looked
    bool lost = false; // the open device plays no more: replace it
    bool opening = false;
    bool handing = false; // a sound that waited is being handed to the device
    bool failed = false; // the latest open failed
    bool complained = false; // for the failures since the last device that opened
    std::uint64_t opens = 0;
    std::shared_ptr<Output> output;
    std::optional<Parked> parked;
    std::optional<Clock::time_point> retryAt;
    Clock::duration retryAfter = kFirstRetry;
    Clock::time_point failingSince;
};

namespace {

void Complain(DeviceKeeper::Shared& s, const std::string& why)
{
    if (s.complained || !s.complaints)
        return;
    s.complained = true;
    const std::string line = "sonabel: no sound: the sound device cannot be opened (" + why
        + "); the next play tries again\n";
    std::fwrite(line.data(), 1, line.size(), s.complaints);
    std::fflush(s.complaints);
}

// The next look at the server's sockets after a failed open, while it is worth one.
void ScheduleRetry(DeviceKeeper::Shared& s)
{
    const auto now = DeviceKeeper::Clock::now();
    if (now - s.failingSince >= kRetryFor) {
        s.retryAt.reset();
        return;
    }
    s.retryAt = now + s.retryAfter;
    s.retryAfter = std::min<DeviceKeeper::Clock::duration>(2 * s.retryAfter, kLongestRetry);
}

// Opens a device in place of the one there is (lost, or on the bare hardware while the
// server is there), on the keeper's thread; `lock` is released meanwhile.
void Reopen(const std::shared_ptr<DeviceKeeper::Shared>& shared, std::unique_lock<std::mutex>& lock,
    std::optional<SdlAudioSubsystem>& sdl)
{
    DeviceKeeper::Shared& s = *shared;
    s.opening = true;
    const bool wasLost = s.lost;
    const bool failedBefore = s.failed;
    s.lost = false;
    std::shared_ptr<DeviceKeeper::Output> old = std::move(s.output);
    const bool neverPlayed = old && !old->device->sinceLastCallback();
    // A device that never played, with no sound waiting: the server is not ready for it yet.
    // It is tried again with the pauses of a failed open rather than at once, so that a
    // server that never links a stream is not asked again and again.
    const bool later = neverPlayed && !s.parked;
    lock.unlock();

    // Closing a device whose server hangs waits until the server answers again.
    const bool onHardware = old && OnFallback(old->driver);
    old.reset();
    if (later) {
        lock.lock();
        s.opening = false;
        if (!failedBefore)
            s.failingSince = DeviceKeeper::Clock::now();
        s.failed = true;
        ScheduleRetry(s);
        s.settled.notify_all();
        return;
    }
    // SDL picks its driver when its audio starts, and keeps it: a restart while the server is
    // away would settle on the bare hardware for good, so it is restarted only when the server
    // is there to be found.
    const bool restart
        = !sdl || !sdl->ok() || ((wasLost || failedBefore || onHardware) && SoundServerListening());
    if (restart) {
        sdl.reset();
        sdl.emplace(true, &DeviceKeeper::OnRemoved, shared.get());
        // SDL's PipeWire driver waits for ever to open a stream that nothing will link: on a
        // PipeWire that has no output (one serving video only, beside a PulseAudio server), so
        // PulseAudio's driver is asked first then.
        if (sdl->driver() == "pipewire" && !sdl->hasOutputs()) {
            sdl.reset();
            sdl.emplace(false, &DeviceKeeper::OnRemoved, shared.get());
        }
    }
    s.removed.store(false, std::memory_order_release);
    std::shared_ptr<DeviceKeeper::Output> fresh;
    std::string why;
    if (sdl->ok()) {
        AudioDevice::OpenResult opened = AudioDevice::Open(kRingSeconds);
        if (opened.device)
            fresh = std::make_shared<DeviceKeeper::Output>(std::move(opened.device), sdl->driver());
        else
            why = SDL_GetError();
        sdl->forgetEvents();
    } else {
        why = SDL_GetError();
    }
    if (why.empty() && !fresh)
        why = "no audio driver";

    lock.lock();
    s.opening = false;
    if (fresh) {
        // A sound waiting for the device stays parked until the device has shown it plays.
        s.output = fresh;
        s.failed = false;
        s.complained = false;
        s.retryAt.reset();
        s.retryAfter = kFirstRetry;
        ++s.opens;
    } else {
        s.parked.reset();
        s.failed = true;
        Complain(s, why);
        if (!failedBefore)
            s.failingSince = DeviceKeeper::Clock::now();
        ScheduleRetry(s);
    }
    s.settled.notify_all();
}

} // namespace

void DeviceKeeper::OnRemoved(void* context)
{
    auto* shared = static_cast<Shared*>(context);
    shared->removed.store(true, std::memory_order_release);
    {
        // Taken and released so that the keeper cannot miss the wake between its look and its
        // wait; it is never held across a call into SDL, so SDL's thread cannot wait on it long.
        std::lock_guard lock(shared->mutex);
    }
    shared->wake.notify_all();
}

void DeviceKeeper::Run(const std::shared_ptr<Shared>& shared)
{
    Shared& s = *shared;
    std::optional<SdlAudioSubsystem> sdl;
    std::unique_lock lock(s.mutex);
    while (!s.quit) {
        const Clock::time_point now = Clock::now();
        const bool removed = s.removed.exchange(false, std::memory_order_acq_rel);
        const Output::State state = !s.output ? Output::State::Lost
            : s.parked                        ? s.output->state()
                                              : s.output->state(kStalledMidSound);
        if (s.output && !s.lost && (removed || state == Output::State::Lost))
            s.lost = true;
        if (s.output && !s.lost && s.parked && state == Output::State::Live) {
            std::shared_ptr<Output> output = s.output;
            Parked parked = std::move(*s.parked);
            s.parked.reset();
            s.handing = true;
            lock.unlock();
            if (Clock::now() < parked.deadline)
                parked.resume([&] { output->worker->play(std::move(parked.source)); });
            lock.lock();
            s.handing = false;
            continue;
        }
        const bool toServer = s.wanted && s.output && !s.lost && OnFallback(s.output->driver)
            && SoundServerListening();
        const bool retryDue = s.retryAt && now >= *s.retryAt;
        const bool wantsDevice = (s.wanted || s.parked) && !s.output;
        const bool proving = s.parked && s.output && !s.lost;
        s.wanted = false;
        if (retryDue && !s.output && !wantsDevice && !SoundServerListening()) {
            // Only the sockets are asked: SDL is not started again while nobody listens.
            ScheduleRetry(s);
            continue;
        }
        if (s.lost || toServer || wantsDevice || (retryDue && !s.output)) {
            Reopen(shared, lock, sdl);
            continue;
        }
        // A play that found the device as it should be is settled too.
        s.settled.notify_all();
        if (proving) {
            s.wake.wait_for(lock, kLookAgain, [&] { return s.quit || s.removed.load(); });
            continue;
        }
        const auto woken = [&] { return s.quit || s.wanted || s.parked || s.removed.load(); };
        if (s.output && state == Output::State::NotYet)
            // Until the device plays, or is found never to.
            s.wake.wait_for(lock, kLookAgain, woken);
        else if (s.output && s.output->device->soundUnderWay())
            s.wake.wait_for(lock, kWatchEvery, woken);
        else if (s.retryAt)
            s.wake.wait_until(lock, *s.retryAt, woken);
        else
            s.wake.wait(lock, woken);
    }
    std::shared_ptr<Output> output = std::move(s.output);
    s.parked.reset();
    lock.unlock();
    output.reset();
    sdl.reset();
    lock.lock();
    s.finished = true;
    s.settled.notify_all();
}

DeviceKeeper::DeviceKeeper(std::FILE* complaints)
    : shared_(std::make_shared<Shared>(complaints))
{
    std::thread([shared = shared_] { Run(shared); }).detach();
}

DeviceKeeper::~DeviceKeeper()
{
    std::unique_lock lock(shared_->mutex);
    shared_->quit = true;
    shared_->parked.reset();
    shared_->wake.notify_all();
    // A thread held by a hung server is left behind with the state it shares; the process
    // ends around it.
    shared_->settled.wait_for(lock, kExitWait, [this] { return shared_->finished; });
}

void DeviceKeeper::Want()
{
    std::lock_guard lock(shared_->mutex);
    shared_->wanted = true;
    shared_->wake.notify_all();
}

DeviceKeeper::Handed DeviceKeeper::Play(std::unique_ptr<FrameSource> source, Resume resume)
{
    std::unique_lock lock(shared_->mutex);
    Shared& s = *shared_;
    const Output::State state = s.output ? s.output->state() : Output::State::Lost;
    if (s.output && !s.lost && !s.removed.load(std::memory_order_acquire)
        && state == Output::State::Live) {
        std::shared_ptr<Output> output = s.output;
        lock.unlock();
        output->worker->play(std::move(source));
        return Handed::Playing;
    }
    if (s.output && state == Output::State::Lost)
        s.lost = true;
    s.parked = Parked { std::move(source), std::move(resume), Clock::now() + kWaitForDevice };
    s.wanted = true;
    s.wake.notify_all();
    return Handed::WaitingForDevice;
}

void DeviceKeeper::Stop()
{
    std::unique_lock lock(shared_->mutex);
    shared_->parked.reset();
    std::shared_ptr<Output> output = shared_->output;
    lock.unlock();
    if (output)
        output->worker->stop();
}

bool DeviceKeeper::WaitUntilSettled(Clock::duration limit)
{
    std::unique_lock lock(shared_->mutex);
    return shared_->settled.wait_for(lock, limit, [this] {
        const Shared& s = *shared_;
        return !s.opening && !s.parked && !s.handing && !s.wanted && !s.lost;
    });
}

bool DeviceKeeper::KnownMissing()
{
    std::lock_guard lock(shared_->mutex);
    return shared_->failed && !shared_->output;
}

std::optional<DeviceFormat> DeviceKeeper::Format()
{
    std::lock_guard lock(shared_->mutex);
    if (!shared_->output)
        return std::nullopt;
    return shared_->output->device->format();
}

std::optional<DeviceKeeper::Clock::time_point> DeviceKeeper::FirstAudibleTime()
{
    std::lock_guard lock(shared_->mutex);
    if (!shared_->output)
        return std::nullopt;
    return shared_->output->device->firstAudibleTime();
}

std::uint64_t DeviceKeeper::RingRanDry()
{
    std::lock_guard lock(shared_->mutex);
    return shared_->output ? shared_->output->device->ringRanDry() : 0;
}

std::uint64_t DeviceKeeper::Underruns()
{
    std::lock_guard lock(shared_->mutex);
    return shared_->output ? shared_->output->device->underruns() : 0;
}

std::uint64_t DeviceKeeper::Opens()
{
    std::lock_guard lock(shared_->mutex);
    return shared_->opens;
}

} // namespace sonabel::sound
