#include "platform/sound/SoundService.h"

#include "platform/files/OpenForReading.h"
#include "platform/sound/AudioDevice.h"
#include "platform/sound/PlaybackWorker.h"
#include "platform/sound/ToneSource.h"
#include "platform/sound/WaveDecoder.h"

namespace sonabel::sound {
namespace {

constexpr double kRingSeconds = 1.0;

} // namespace

SoundService& SoundService::Instance()
{
    static SoundService service;
    return service;
}

SoundService::SoundService() = default;
SoundService::~SoundService() = default;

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
    std::lock_guard lock(mutex_);
    if (!ensureDevice()) {
        lastPlayed_ = Played::Nothing;
        return;
    }
    std::unique_ptr<FrameSource> source;
    // The name is resolved here, on the caller's thread, against the current directory of now.
    const files::UniqueFd fd = files::OpenForReading(name);
    if (fd) {
        WaveDecoder::OpenResult decoded = WaveDecoder::Open(fd.get());
        source = std::move(decoded.decoder);
    }
    lastPlayed_ = source ? Played::File : Played::DefaultTone;
    if (!source)
        source = std::make_unique<ToneSource>(kDefaultToneHz, kDefaultToneMs);
    worker_->play(std::move(source));
}

void SoundService::Stop()
{
    std::lock_guard lock(mutex_);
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
