/*
 * Keeps up to kMaxSounds neighbouring sounds prepared ahead of a click, as entries guarded by
 * mutex_. Want records the wanted names, removes entries no longer wanted unless claimed, and fill
 * adds entries for new names, each given a job through submit_. The job runs only while its entry
 * is still Queued and listed, marks it Running, prepares, marks it Ready and keeps the sound only
 * if the entry is still listed. Take hands over an entry, waiting for a Running one, and refills
 * the place it frees. Sounds let go are destroyed inside jobs, and submit_ is only ever called
 * with mutex_ released.
 */
#include "platform/sound/ReadAhead.h"

#include <algorithm>

namespace sonabel::sound {

ReadAhead::ReadAhead(Submit submit, Prepare prepare)
    : submit_(std::move(submit))
    , prepare_(std::move(prepare))
{ }

void ReadAhead::Claim(const files::FolderRef& folder, const std::string& name)
{
    std::lock_guard lock(mutex_);
    // Sets the flag on the matching entry and clears it on every other, so only the latest claimed
    // name is spared by Want.
    for (const EntryRef& entry : entries_)
        entry->claimed = entry->folder == folder && entry->name == name;
}

void ReadAhead::Want(const files::FolderRef& folder, const std::vector<std::string>& names)
{
    std::vector<std::pair<files::FolderRef, std::unique_ptr<PreparedSound>>> going;
    std::vector<EntryRef> started;
    {
        std::lock_guard lock(mutex_);
        wantedFolder_ = folder;
        wanted_.assign(names.begin(),
            names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), kMaxSounds)));
        // Iterates a copy because remove erases from entries_.
        for (const EntryRef& entry : std::vector<EntryRef>(entries_)) {
            const bool stillWanted = entry->folder == folder
                && std::find(wanted_.begin(), wanted_.end(), entry->name) != wanted_.end();
            if (!stillWanted && !entry->claimed)
                going.emplace_back(entry->folder, remove(entry));
        }
        started = fill();
    }
    // Done after the lock is released, so submitting never happens under mutex_.
    for (auto& [where, sound] : going)
        letGo(where, std::move(sound));
    for (const EntryRef& entry : started)
        prepare(entry);
}

std::vector<ReadAhead::EntryRef> ReadAhead::fill()
{
    std::vector<EntryRef> started;
    for (const std::string& name : wanted_) {
        // Earlier names in the wanted list get the free places first.
        if (entries_.size() >= kMaxSounds)
            break;
        const bool held = std::any_of(entries_.begin(), entries_.end(), [&](const EntryRef& entry) {
            return entry->folder == wantedFolder_ && entry->name == name;
        });
        if (held)
            continue;
        auto entry = std::make_shared<Entry>();
        entry->folder = wantedFolder_;
        entry->name = name;
        entries_.push_back(entry);
        started.push_back(entry);
    }
    return started;
}

void ReadAhead::prepare(const EntryRef& entry)
{
    // The job holds the ReadAhead through shared_from_this, so it stays alive while jobs are
    // pending.
    submit_(entry->folder, entry->clock.Next(), [self = shared_from_this(), entry] {
        {
            std::lock_guard lock(self->mutex_);
            // A job whose entry was removed, or has already run, returns without a call on the
            // volume.
            if (entry->state != Entry::State::Queued
                || std::find(self->entries_.begin(), self->entries_.end(), entry)
                    == self->entries_.end())
                return;
            entry->state = Entry::State::Running;
        }
        // Prepared without the lock, so Take, Want and Clear proceed while the volume is read.
        std::unique_ptr<PreparedSound> sound = self->prepare_(entry->folder, entry->name);
        {
            std::lock_guard lock(self->mutex_);
            entry->state = Entry::State::Ready;
            // Still wanted: kept. Let go meanwhile: destroyed here, on the worker.
            if (std::find(self->entries_.begin(), self->entries_.end(), entry)
                != self->entries_.end())
                entry->sound = std::move(sound);
        }
        // Wakes a Take waiting for this entry.
        self->prepared_.notify_all();
    });
}

std::unique_ptr<PreparedSound> ReadAhead::Take(
    const files::FolderRef& folder, const std::string& name)
{
    std::unique_lock lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
        [&](const EntryRef& entry) { return entry->folder == folder && entry->name == name; });
    if (found == entries_.end())
        return nullptr;
    const EntryRef entry = *found;
    // Only a Running entry is waited for; a Queued one is removed at once and yields no sound, and
    // its job later finds it gone.
    if (entry->state == Entry::State::Running) {
        prepared_.wait(lock, [&] {
            return entry->state == Entry::State::Ready
                || std::find(entries_.begin(), entries_.end(), entry) == entries_.end();
        });
        // Want or Clear removed the entry during the wait, and its sound went with it.
        if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end())
            return nullptr;
    }
    std::unique_ptr<PreparedSound> taken = remove(entry);
    // The play has the file now: while the window has not named the new neighbours yet, the
    // old ones still list it, and preparing it again would read it twice. Its place goes to
    // the neighbour that waited for it.
    if (folder == wantedFolder_)
        std::erase(wanted_, name);
    const std::vector<EntryRef> started = fill();
    lock.unlock();
    for (const EntryRef& next : started)
        prepare(next);
    return taken;
}

void ReadAhead::Clear()
{
    std::vector<std::pair<files::FolderRef, std::unique_ptr<PreparedSound>>> going;
    {
        std::lock_guard lock(mutex_);
        wantedFolder_.reset();
        wanted_.clear();
        for (const EntryRef& entry : std::vector<EntryRef>(entries_))
            going.emplace_back(entry->folder, remove(entry));
    }
    for (auto& [where, sound] : going)
        letGo(where, std::move(sound));
}

std::size_t ReadAhead::HeldBytes()
{
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (const EntryRef& entry : entries_) {
        if (entry->sound)
            bytes += entry->sound->HeldBytes();
    }
    return bytes;
}

std::unique_ptr<PreparedSound> ReadAhead::remove(const EntryRef& entry)
{
    entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
    (void)entry->clock.Next();
    // Wakes a Take waiting on this entry, so it sees the removal.
    prepared_.notify_all();
    return std::move(entry->sound);
}

void ReadAhead::letGo(const files::FolderRef& folder, std::unique_ptr<PreparedSound> sound)
{
    if (!sound)
        return;
    // Moved, not copied, into the job: a copy left here would make this thread the one that
    // destroys the sound whenever the worker finishes first.
    std::shared_ptr<PreparedSound> held(std::move(sound));
    // The job holds the only reference, so the sound is destroyed on whichever thread runs the
    // job.
    submit_(folder, files::RequestTicket(), [held = std::move(held)] { (void)held; });
}

} // namespace sonabel::sound
