#pragma once

#include "forms/SoundRequests.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The sound a window test hands the browser window: it plays nothing and records each request,
// with the folder its name is in (the held folder the window gives, else the folder that was
// current when it came, where the real service resolves a relative name). Entries read "play NAME
// in FOLDER" and "stop" (see PlayEntry and StopEntry).
//
// Threading: requests may come from any thread; every member locks.
class RecordedSound final : public sonabel::forms::SoundRequests {
public:
    sonabel::files::PendingRef<sonabel::forms::PlayStart> Play(
        const sonabel::files::FolderRef& folder, const std::string& name) override;
    void Prepare(const sonabel::files::FolderRef& folder, std::vector<std::string> names) override;
    void DropPrepared() override;
    void Stop() override;

    // The first bytes each later play hands back as read by itself (none: the window reads
    // them from the file).
    void SetPlayedHead(std::optional<std::vector<unsigned char>> head);
    // The names the window last asked to have read ahead, as "NAME in FOLDER" (empty once it
    // dropped them); kept apart from the entries, which list what was heard.
    [[nodiscard]] QStringList Prepared() const;

    // Every entry recorded from the `from`-th on; Count() is the mark to pass for "from now on".
    [[nodiscard]] QStringList Since(std::size_t from = 0) const;
    [[nodiscard]] std::size_t Count() const;
    // Runs on each request, in the requesting thread, with the entry just recorded: lets a test
    // see what the window showed at that moment.
    void SetObserver(std::function<void(const QString& entry)> observer);

    [[nodiscard]] static QString PlayEntry(const QString& name, const QString& folder);
    [[nodiscard]] static QString StopEntry();

private:
    void record(const QString& entry);

    mutable std::mutex mutex_;
    QStringList entries_;
    QStringList prepared_;
    std::optional<std::vector<unsigned char>> playedHead_;
    std::function<void(const QString&)> observer_;
};
