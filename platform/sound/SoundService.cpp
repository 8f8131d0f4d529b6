#include "platform/sound/SoundService.h"

#include "platform/files/FolderReader.h"
#include "platform/files/StorageWorkers.h"
#include "platform/sound/DeviceKeeper.h"
#include "platform/sound/PlaysStarting.h"
#include "platform/sound/PrefetchSource.h"
#include "platform/sound/PreparedSound.h"
#include "platform/sound/ReadAhead.h"
#include "platform/sound/ToneSource.h"
#include "platform/sound/WaveDecoder.h"

#include <fcntl.h>

namespace sonabel::sound {
namespace {

constexpr auto kPlayWait = std::chrono::hours(1);
// How long a play's answer waits for a device being opened: as long as the sound itself waits
// for it, so that the answer says whether it was heard. The window shows "Loading.." meanwhile;
// only a server that hangs makes it wait that long.
constexpr auto kOutcomeWaitForDevice = std::chrono::seconds(1);

// A share as the desktop mounts it is read through the desktop's file layer: an open and a read
// there are one exchange each with the server, where gvfs's FUSE bridge makes about a dozen.
bool OnDesktopShare(files::StorageWorkers& workers, const files::FolderRef& folder)
{
    return folder
        && files::TypeSourceFor(workers.Mounts(), folder->path()) == files::TypeSource::Desktop;
}

// Neighbours are prepared on the ReadAhead lane of their volume, so that they never hold up the
// sound asked for, and let go there too. On a share, whose client has one queue for every
// lane, they also wait before each call for the sound asked for to start.
std::shared_ptr<ReadAhead> ReadAheadOn(files::StorageWorkers& workers,
    std::shared_ptr<files::FolderChanges> changes, std::shared_ptr<PlaysStarting> starting)
{
    return std::make_shared<ReadAhead>(
        [&workers](const files::FolderRef& folder, files::RequestTicket ticket,
            std::function<void()> job) {
            workers.Submit(folder ? folder->path() : std::string(), files::Lane::ReadAhead,
                std::move(ticket), std::move(job));
        },
        [&workers, changes = std::move(changes), starting = std::move(starting)](
            const files::FolderRef& folder, const std::string& name) {
            // Marked before the file is opened, so that a change made while it is read counts.
            std::optional<files::FolderChanges::Mark> mark
                = folder ? changes->Watch(folder->fd()) : std::nullopt;
            FileRoute route;
            route.desktop = OnDesktopShare(workers, folder);
            if (route.desktop)
                route.beforeCall = [starting, folder, name,
                                       mountPoint = workers.Mounts().MountPointOf(folder->path())] {
                    starting->Wait(mountPoint, folder, name);
                };
            auto sound = std::make_unique<PreparedSound>(
                PrepareSound(folder ? folder->fd() : AT_FDCWD, name, PrimeFor::ReadAhead, route));
            sound->unchangedSince = std::move(mark);
            return sound;
        });
}

} // namespace

SoundService::SoundService(files::StorageWorkers& workers, std::FILE* complaints)
    : workers_(workers)
    , starting_(std::make_shared<PlaysStarting>())
    , readAhead_(ReadAheadOn(workers, files::FolderChanges::Make(), starting_))
    , keeper_(std::make_shared<DeviceKeeper>(complaints))
{ }

SoundService::~SoundService()
{
    // Sounds read ahead hold files open; closing one can wait on its volume, so they go to the
    // storage workers, which nobody ever waits for.
    readAhead_->Clear();
    std::shared_ptr<DeviceKeeper> keeper;
    {
        std::lock_guard lock(mutex_);
        liveness_->alive = false;
        if (prefetch_)
            prefetch_->Cancel();
        keeper = std::move(keeper_);
    }
    // Without the service's lock: the keeper's thread may be waiting for it to start a sound.
    keeper.reset();
}

void SoundService::Play(const std::string& name)
{
    // Callers of this form expect the sound under way when it returns, on a device that may
    // still be opening.
    (void)PlayIn(nullptr, name)
        ->WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(kPlayWait));
    std::shared_ptr<DeviceKeeper> keeper;
    {
        std::lock_guard lock(mutex_);
        keeper = keeper_;
    }
    keeper->WaitUntilSettled(kPlayWait);
}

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
    // Opened meanwhile, if it must be, while the file is read.
    keeper_->Want();
    // Before the window names this sound's neighbours, which would let it go otherwise.
    readAhead_->Claim(folder, name);
    const std::string where = folder ? folder->path() : std::string();
    const bool desktop = OnDesktopShare(workers_, folder);
    // Held until the sound has started, or the request is dropped with the job.
    std::shared_ptr<void> starting
        = desktop ? starting_->Begin(workers_.Mounts().MountPointOf(where), folder, name) : nullptr;
    workers_.Submit(where, files::Lane::Stream, ticket,
        [this, liveness = liveness_, readAhead = readAhead_, folder = std::move(folder),
            name = std::move(name), ticket, pending, desktop,
            starting = std::move(starting)]() mutable {
            start(liveness, readAhead, folder, name, ticket, pending, desktop, starting);
        });
    return pending;
}

// On the storage worker of the file's volume: take the sound read ahead, or open, parse and
// decode the file's beginning; hand it to the device; then read the rest ahead of it for as long
// as it plays.
void SoundService::start(const std::shared_ptr<Liveness>& liveness,
    const std::shared_ptr<ReadAhead>& readAhead, const files::FolderRef& folder,
    const std::string& name, const files::RequestTicket& ticket,
    const files::PendingRef<Outcome>& pending, bool desktop, std::shared_ptr<void>& starting)
{
    const int dirFd = folder ? folder->fd() : AT_FDCWD;
    FileRoute route;
    route.desktop = desktop;
    std::unique_ptr<PreparedSound> sound = readAhead->Take(folder, name);
    // A sound read ahead may have been replaced or deleted since. Nothing between the click and
    // the sound may call on the volume: on a share or a FUSE volume a stat waits on a server or
    // a daemon, however quick it was a moment ago. A change made on this machine is known from
    // the folder's watch without a call, and only the file as it is now is heard.
    if (sound && sound->unchangedSince && sound->unchangedSince->MayHaveChanged(name))
        sound.reset();
    // What the watch cannot see (a change made by another machine on a share, or through a
    // link in another folder) is checked on the file once the sound has started.
    const bool checkAfterStart = sound != nullptr;
    if (!sound)
        sound = std::make_unique<PreparedSound>(PrepareSound(dirFd, name, PrimeFor::Play, route));
    auto resumed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<DeviceKeeper> keeper;
    Handed handed = handOver(liveness, ticket, *sound, resumed);
    if (handed == Handed::Stale) {
        pending->Set(Outcome {});
        return;
    }
    if (checkAfterStart && !StillTheSame(dirFd, name, *sound)) {
        {
            std::lock_guard lock(liveness->mutex);
            if (!liveness->alive || !ticket.Current()) {
                pending->Set(Outcome {});
                return;
            }
            keeper_->Stop();
        }
        sound = std::make_unique<PreparedSound>(PrepareSound(dirFd, name, PrimeFor::Play, route));
        handed = handOver(liveness, ticket, *sound, resumed);
        if (handed == Handed::Stale) {
            pending->Set(Outcome {});
            return;
        }
    }
    // The sound asked for has started: what is read ahead on its share may go on.
    starting.reset();
    const Played kind = sound->decoder ? Played::File : Played::DefaultTone;
    if (handed == Handed::WaitingForDevice) {
        {
            std::lock_guard lock(liveness->mutex);
            if (liveness->alive)
                keeper = keeper_;
        }
        if (keeper)
            keeper->WaitUntilSettled(kOutcomeWaitForDevice);
    }
    const bool heard = handed == Handed::Playing || resumed->load();
    pending->Set(Outcome { heard ? kind : Played::Nothing, sound->head });
    if (sound->decoder && !sound->decodedWhole)
        FillPrefetch(*sound->decoder, *sound->buffer);
}

SoundService::Handed SoundService::handOver(const std::shared_ptr<Liveness>& liveness,
    const files::RequestTicket& ticket, const PreparedSound& sound,
    const std::shared_ptr<std::atomic<bool>>& resumed)
{
    std::unique_ptr<FrameSource> source = sound.MakeSource();
    if (!source)
        source = std::make_unique<ToneSource>(kDefaultToneHz, kDefaultToneMs);
    const Played kind = sound.decoder ? Played::File : Played::DefaultTone;
    // Nothing of the service is touched before this: it may be gone already.
    std::lock_guard lock(liveness->mutex);
    if (!liveness->alive || !ticket.Current())
        return Handed::Stale;
    prefetch_ = sound.buffer;
    const DeviceKeeper::Handed handed = keeper_->Play(std::move(source),
        [this, liveness, ticket, kind, resumed](const std::function<void()>& playNow) {
            std::lock_guard resumeLock(liveness->mutex);
            if (!liveness->alive || !ticket.Current())
                return false;
            playNow();
            lastPlayed_ = kind;
            resumed->store(true);
            return true;
        });
    if (handed == DeviceKeeper::Handed::Playing) {
        lastPlayed_ = kind;
        return Handed::Playing;
    }
    lastPlayed_ = Played::Nothing;
    return Handed::WaitingForDevice;
}

void SoundService::Prepare(files::FolderRef folder, std::vector<std::string> names)
{
    {
        std::lock_guard lock(mutex_);
        // With no sound to be heard, nothing is worth reading ahead.
        if (keeper_->KnownMissing())
            return;
    }
    readAhead_->Want(folder, names);
}

void SoundService::DropPrepared()
{
    readAhead_->Clear();
}

std::size_t SoundService::PreparedBytes()
{
    return readAhead_->HeldBytes();
}

std::uint64_t SoundService::Underruns()
{
    std::lock_guard lock(mutex_);
    return keeper_->Underruns();
}

void SoundService::Stop()
{
    std::lock_guard lock(mutex_);
    (void)requests_.Next();
    if (prefetch_) {
        prefetch_->Cancel();
        prefetch_.reset();
    }
    keeper_->Stop();
}

std::uint64_t SoundService::RingRanDry()
{
    std::lock_guard lock(mutex_);
    return keeper_->RingRanDry();
}

std::optional<DeviceFormat> SoundService::OpenedDeviceFormat()
{
    std::lock_guard lock(mutex_);
    return keeper_->Format();
}

std::uint64_t SoundService::DeviceOpens()
{
    std::lock_guard lock(mutex_);
    return keeper_->Opens();
}

SoundService::Played SoundService::LastPlayed()
{
    std::lock_guard lock(mutex_);
    return lastPlayed_;
}

std::optional<std::chrono::steady_clock::time_point> SoundService::FirstAudibleTime()
{
    std::lock_guard lock(mutex_);
    return keeper_->FirstAudibleTime();
}

} // namespace sonabel::sound
