#include "tests/forms/RecordedSound.h"

#include "platform/files/CurrentDirectory.h"

#include <QDir>

sonabel::files::PendingRef<bool> RecordedSound::Play(
    const sonabel::files::FolderRef& folder, const std::string& name)
{
    const std::string where = folder ? folder->path() : sonabel::files::CurrentDirectory();
    record(PlayEntry(QString::fromStdString(name), QString::fromStdString(where)));
    auto started = sonabel::files::MakePending<bool>();
    started->Set(true);
    return started;
}

void RecordedSound::Stop()
{
    record(StopEntry());
}

void RecordedSound::record(const QString& entry)
{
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
    return QStringLiteral("play ") + name + QStringLiteral(" in ")
        + (canonical.isEmpty() ? folder : canonical);
}

QString RecordedSound::StopEntry()
{
    return QStringLiteral("stop");
}
