/*
 * Plays nothing and records each request as an entry in a list guarded by one mutex. record
 * appends under the lock and then calls the observer outside it. Play returns a pending result
 * that is already set, carrying the head stored by SetPlayedHead. Prepare keeps its names in a
 * list apart from the entries.
 */
#include "tests/forms/RecordedSound.h"

#include "platform/files/CurrentDirectory.h"

#include <QDir>

sonabel::files::PendingRef<sonabel::forms::PlayStart> RecordedSound::Play(
    const sonabel::files::FolderRef& folder, const std::string& name)
{
    // A null folder reference falls back to the folder that is current at the moment of the
    // request.
    const std::string where = folder ? folder->path() : sonabel::files::CurrentDirectory();
    record(PlayEntry(QString::fromStdString(name), QString::fromStdString(where)));
    auto started = sonabel::files::MakePending<sonabel::forms::PlayStart>();
    // The head is copied under the lock, so the lock is not held while the result is set.
    std::optional<std::vector<unsigned char>> head;
    {
        const std::lock_guard lock(mutex_);
        head = playedHead_;
    }
    // The result is completed before it is returned, so the window never waits on it.
    started->Set(sonabel::forms::PlayStart { true, std::move(head) });
    return started;
}

void RecordedSound::SetPlayedHead(std::optional<std::vector<unsigned char>> head)
{
    const std::lock_guard lock(mutex_);
    playedHead_ = std::move(head);
}

void RecordedSound::Prepare(const sonabel::files::FolderRef& folder, std::vector<std::string> names)
{
    const std::string where = folder ? folder->path() : sonabel::files::CurrentDirectory();
    QStringList prepared;
    // The "play " prefix is cut off: name a.wav in /tmp/x gives "play a.wav in /tmp/x", which
    // becomes "a.wav in /tmp/x".
    for (const std::string& name : names)
        prepared << PlayEntry(QString::fromStdString(name), QString::fromStdString(where))
                        .mid(QStringLiteral("play ").size());
    const std::lock_guard lock(mutex_);
    // Each call replaces the earlier list rather than adding to it.
    prepared_ = prepared;
}

void RecordedSound::DropPrepared()
{
    const std::lock_guard lock(mutex_);
    prepared_.clear();
}

QStringList RecordedSound::Prepared() const
{
    const std::lock_guard lock(mutex_);
    return prepared_;
}

void RecordedSound::Stop()
{
    record(StopEntry());
}

void RecordedSound::record(const QString& entry)
{
    // The observer is copied under the lock and called after the lock is released. An observer
    // that calls Since or Count therefore does not deadlock on the non-recursive mutex.
    std::function<void(const QString&)> observer;
    {
        const std::lock_guard lock(mutex_);
        entries_ << entry;
        observer = observer_;
    }
    if (observer)
        observer(entry);
}

QStringList RecordedSound::Since(std::size_t from) const
{
    const std::lock_guard lock(mutex_);
    const auto first = static_cast<qsizetype>(from);
    // A mark at or past the end gives an empty list: from 3 with 3 entries returns nothing.
    return first >= entries_.size() ? QStringList() : entries_.mid(first);
}

std::size_t RecordedSound::Count() const
{
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(entries_.size());
}

void RecordedSound::SetObserver(std::function<void(const QString&)> observer)
{
    const std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

QString RecordedSound::PlayEntry(const QString& name, const QString& folder)
{
    // The folder as getcwd gives it, so a test may name it through a symbolic link.
    const QString canonical = QDir(folder).canonicalPath();
    // canonicalPath is empty for a folder that does not exist, and then the folder is used as
    // given.
    return QStringLiteral("play ") + name + QStringLiteral(" in ")
        + (canonical.isEmpty() ? folder : canonical);
}

QString RecordedSound::StopEntry()
{
    return QStringLiteral("stop");
}
