#pragma once

#include "platform/files/FolderHandle.h"
#include "platform/files/Pending.h"
#include "platform/files/RequestTicket.h"
#include "platform/files/StorageWorkers.h"
#include "platform/sound/DeviceFormat.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sonabel::sound {

class DeviceKeeper;
class PlaysStarting;
class PrefetchBuffer;
class FrameSource;
class ReadAhead;
struct PreparedSound;

// The default sound: what a play request gives when its file cannot be found, opened or decoded.
inline constexpr double kDefaultToneHz = 880.0;
inline constexpr int kDefaultToneMs = 150;

// Plays WAV files on the system's sound device, one at a time, asynchronously.
//
// Threading: every public member may be called from any thread and never waits on the sound
// server; calls are serialised by an internal mutex. The device, the decoder thread feeding it
// and SDL's audio thread belong to a DeviceKeeper, which opens the device on a thread of its own
// and opens it again when it is lost. Files are opened
// and read on the storage worker of their volume (the files::StorageWorkers it was made with,
// which must outlive it and every job it gave them), never on the caller's thread nor on the
// decoder thread, so a stalled volume never holds up either; a job that returns after the
// service is gone finds it gone and touches nothing of it.
class SoundService {
public:
    // What the latest play request ended up playing.
    enum class Played { Nothing, File, DefaultTone };
    // What a play request ended up doing, with the file's first bytes when it read them.
    struct Outcome {
        Played played = Played::Nothing;
        std::optional<std::vector<unsigned char>> head; // at most the header's 44 bytes
    };

    // Why no sound can be heard, when it cannot, goes to `complaints` once per outage.
    explicit SoundService(files::StorageWorkers& workers, std::FILE* complaints = stderr);
    ~SoundService();

    // Plays a WAV file once, asynchronously. `name` may be relative (resolved against the
    // current directory at the moment of the call). Cuts off the sound that is playing. Returns
    // once playback has begun (the first buffer is ready for the device), never after reading
    // the whole file. A name that cannot be found, opened or decoded plays the default sound;
    // an empty name counts as not found. Without a sound device nothing plays. For tests and
    // benchmarks: it waits for the sound server, however long it takes.
    void Play(const std::string& name);
    // The same for a name in a held folder (nullptr: the current directory), without waiting:
    // the Pending tells what was played once the sound is under way. A later Play or Stop
    // supersedes a request still waiting on its volume: that one never plays.
    files::PendingRef<Outcome> PlayIn(files::FolderRef folder, std::string name);
    // Reads ahead the names of `folder` likely to be asked for next, nearest first, so that a
    // play of one starts from memory; forgets what was read ahead for any other name.
    void Prepare(files::FolderRef folder, std::vector<std::string> names);
    // Forgets everything read ahead.
    void DropPrepared();
    // Ends whatever sound is playing; does nothing when none plays.
    void Stop();

    // Test hooks. The format of the opened device (empty before the first Play, or when there is
    // no device); what the latest Play played; when the audio callback first handed the device a
    // non-silent sample of the latest Play's sound; and how many devices were opened so far.
    [[nodiscard]] std::optional<DeviceFormat> OpenedDeviceFormat();
    [[nodiscard]] Played LastPlayed();
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> FirstAudibleTime();
    [[nodiscard]] std::uint64_t DeviceOpens();
    // Benchmark hook: see AudioDevice::ringRanDry (0 without a device).
    [[nodiscard]] std::uint64_t RingRanDry();
    // Gaps heard in the middle of sounds since the device opened (see AudioDevice::underruns).
    [[nodiscard]] std::uint64_t Underruns();
    // The memory held now by sounds read ahead (see ReadAhead for its bound).
    [[nodiscard]] std::size_t PreparedBytes();

    SoundService(const SoundService&) = delete;
    SoundService& operator=(const SoundService&) = delete;

private:
    struct Liveness {
        std::mutex mutex; // serialises the service; guards alive
        bool alive = true;
    };

    void start(const std::shared_ptr<Liveness>& liveness,
        const std::shared_ptr<ReadAhead>& readAhead, const files::FolderRef& folder,
        const std::string& name, const files::RequestTicket& ticket,
        const files::PendingRef<Outcome>& pending, bool desktop, std::shared_ptr<void>& starting);
    enum class Handed { Stale, Playing, WaitingForDevice };
    // Plays `sound` unless the request went stale or the service is gone; with no device that
    // plays, `resumed` is set if it starts on the device being opened.
    Handed handOver(const std::shared_ptr<Liveness>& liveness, const files::RequestTicket& ticket,
        const PreparedSound& sound, const std::shared_ptr<std::atomic<bool>>& resumed);

    files::StorageWorkers& workers_;
    std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
    std::mutex& mutex_ = liveness_->mutex;
    files::RequestClock requests_;
    std::shared_ptr<PrefetchBuffer> prefetch_; // the playing file's, cancelled when superseded
    const std::shared_ptr<PlaysStarting> starting_; // before readAhead_, which waits on it
    const std::shared_ptr<ReadAhead> readAhead_;
    Played lastPlayed_ = Played::Nothing;
    // Shared with the storage jobs that wait a moment for a device being opened.
    std::shared_ptr<DeviceKeeper> keeper_;
};

} // namespace sonabel::sound
