#include "platform/sound/SoundService.h"

#include "platform/files/OpenForReading.h"
#include "platform/files/StorageWorkers.h"
#include "platform/sound/AudioDevice.h"
#include "platform/sound/PlaybackWorker.h"
#include "platform/sound/PrefetchSource.h"
#include "platform/sound/ToneSource.h"
#include "platform/sound/WaveDecoder.h"

#include <fcntl.h>

namespace sonabel::sound {
namespace {

constexpr double kRingSeconds = 1.0;
// Decoded data held ahead of the device per sound: about 10 s of 48 kHz stereo.
constexpr std::size_t kPrefetchBytes = 4u << 20;
// Decoded before the sound is handed to the device, so it starts without waiting on the volume.
constexpr std::size_t kPrimeFrames = 8192;
constexpr auto kPlayWait = std::chrono::hours(1);

} // namespace

SoundService& SoundService::Instance()
{
    static SoundService service;
    return service;
}

SoundService::SoundService() = default;

SoundService::~SoundService()
{
    std::lock_guard lock(mutex_);
    liveness_->alive = false;
    if (prefetch_)
        prefetch_->Cancel();
    worker_.reset();
    device_.reset();
}

// The device is opened on the first play request and then kept. When there is none, it is not
// asked for again: a missing driver fails the same way every time.
bool SoundService::ensureDevice()
{
    if (!deviceTried_) {
        deviceTried_ = true;
        AudioDevice::OpenResult opened = AudioDevice::Open(kRingSeconds);
        if (opened.error == AudioDevice::OpenError::None) {
            device_ = std::move(opened.device);
            AudioDevice* device = device_.get();
            worker_ = std::make_unique<PlaybackWorker>(
                PlaybackWorker::DeviceSide { device->takeWriter(), device->format().sampleRate,
                    device->format().periodFrames, [device] { device->armFirstAudibleProbe(); } });
        }
    }
    return worker_ != nullptr;
}

void SoundService::Play(const std::string& name)
{
    // Callers of this form expect the sound under way when it returns.
    (void)PlayIn(nullptr, name)
        ->WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(kPlayWait));
}

void SoundService::Prepare(files::FolderRef /*folder*/, std::vector<std::string> /*names*/)
{ }

void SoundService::DropPrepared()
{ }

files::PendingRef<SoundService::Outcome> SoundService::PlayIn(
    files::FolderRef folder, std::string name)
{
    files::PendingRef<Outcome> pending = files::MakePending<Outcome>();
    std::lock_guard lock(mutex_);
    const files::RequestTicket ticket = requests_.Next();
    if (prefetch_) {
        prefetch_->Cancel();
        prefetch_.reset();
    }
    if (!ensureDevice()) {
        lastPlayed_ = Played::Nothing;
        pending->Set(Outcome {});
        return pending;
    }
    const std::string where = folder ? folder->path() : std::string();
    files::StorageWorkers::Instance().Submit(where, files::Lane::Stream, ticket,
        [this, liveness = liveness_, folder = std::move(folder), name = std::move(name), ticket,
            pending] { start(liveness, folder, name, ticket, pending); });
    return pending;
}

// On the storage worker of the file's volume: open, parse, decode the first frames, hand the
// sound to the device, then read the rest ahead of it for as long as it plays.
void SoundService::start(const std::shared_ptr<Liveness>& liveness, const files::FolderRef& folder,
    const std::string& name, const files::RequestTicket& ticket,
    const files::PendingRef<Outcome>& pending)
{
    std::unique_ptr<FrameSource> decoded;
    const files::UniqueFd fd = files::OpenForReadingAt(folder ? folder->fd() : AT_FDCWD, name);
    if (fd)
        decoded = std::move(WaveDecoder::Open(fd.get()).decoder);

    std::shared_ptr<PrefetchBuffer> buffer;
    std::unique_ptr<FrameSource> source;
    bool more = false;
    if (decoded) {
        const auto channels = static_cast<std::size_t>(decoded->channels());
        buffer = std::make_shared<PrefetchBuffer>(
            decoded->channels(), kPrefetchBytes / (sizeof(float) * channels));
        std::vector<float> first(kPrimeFrames * channels);
        const std::size_t got = decoded->readFrames(first.data(), kPrimeFrames);
        buffer->Append(first.data(), got);
        more = got == kPrimeFrames;
        if (!more)
            buffer->Finish();
        source
            = std::make_unique<PrefetchSource>(buffer, decoded->channels(), decoded->sampleRate());
    } else {
        source = std::make_unique<ToneSource>(kDefaultToneHz, kDefaultToneMs);
    }
    const Played played = decoded ? Played::File : Played::DefaultTone;
    {
        // Nothing of the service is touched before this: it may be gone already.
        std::lock_guard lock(liveness->mutex);
        if (!liveness->alive || !ticket.Current()) {
            pending->Set(Outcome {});
            return;
        }
        lastPlayed_ = played;
        prefetch_ = buffer;
        worker_->play(std::move(source));
    }
    pending->Set(Outcome { played, std::nullopt });
    if (more)
        FillPrefetch(*decoded, *buffer);
}

void SoundService::Stop()
{
    std::lock_guard lock(mutex_);
    (void)requests_.Next();
    if (prefetch_) {
        prefetch_->Cancel();
        prefetch_.reset();
    }
    if (worker_)
        worker_->stop();
}

std::uint64_t SoundService::RingRanDry()
{
    std::lock_guard lock(mutex_);
    return device_ ? device_->ringRanDry() : 0;
}

std::optional<DeviceFormat> SoundService::OpenedDeviceFormat()
{
    std::lock_guard lock(mutex_);
    if (!device_)
        return std::nullopt;
    return device_->format();
}

SoundService::Played SoundService::LastPlayed()
{
    std::lock_guard lock(mutex_);
    return lastPlayed_;
}

std::optional<std::chrono::steady_clock::time_point> SoundService::FirstAudibleTime()
{
    std::lock_guard lock(mutex_);
    if (!device_)
        return std::nullopt;
    return device_->firstAudibleTime();
}

} // namespace sonabel::sound
