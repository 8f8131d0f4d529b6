#pragma once

#include "core/FileMask.h"
#include "platform/files/FolderHandle.h"
#include "platform/files/FolderOpen.h"
#include "platform/files/RequestTicket.h"
#include "platform/vcl/TControl.h"

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The names of the files of one folder that match a mask, sorted, kept as their exact bytes,
// and the folder itself held open, so that its names can be opened wherever the current
// directory is and whatever the folder has been renamed to. It reads its folder at the first
// question about its entries, when given another folder, and on Update(); every read first
// makes the folder the current directory again. Reads run on the folder's storage worker; the
// steps given to a read run once it has arrived.
//
// A read of another folder that takes its time (a large folder on a slow share) hands its
// names to the list as they are found (FileArrivals): the first batch moves the list onto the
// folder, and OnArrive tells of each. From then on only a later read that ends takes the list
// from it: a click on a name it has shown, which is a later request of the window, does not.
class TFileListBox : public QWidget, public TControl {
    Q_OBJECT
public:
    VCL_CONTROL
    explicit TFileListBox(QWidget* parent = nullptr);

    void setMask(const QString& mask);
    [[nodiscard]] QString Mask() const { return mask_; }
    void setExtendedSelect(bool extended) { extendedSelect_ = extended; }
    [[nodiscard]] bool ExtendedSelect() const { return extendedSelect_; }
    void setItemHeight(int height) { itemHeight_ = height; }
    [[nodiscard]] int ItemHeight() const { return itemHeight_; }

    [[nodiscard]] const std::string& Directory() const { return directory_; }
    // The folder held open by the latest read; nullptr before the first.
    [[nodiscard]] const sonabel::files::FolderRef& Folder() const { return folder_; }
    // Points the list at a folder, reading it when it is another folder than its own.
    void SetDirectory(const std::string& folder, std::function<void()> then = {});
    // One read for the list, from the window's request on.
    struct Listing {
        std::uint64_t id = 0;
        sonabel::files::RequestTicket request;
    };
    // For a caller that reads a folder for the list (the folder list): a listing, and what its
    // reader tells of the files it finds (none where there is no window's loop to tell).
    [[nodiscard]] Listing BeginListing(sonabel::files::RequestTicket request);
    [[nodiscard]] std::shared_ptr<sonabel::files::FileArrivals> ArrivalsFor(const Listing& listing);
    // Whether a listing's result is still wanted: its request is the window's latest, or the
    // list holds names that arrived from it and no later read has ended since.
    [[nodiscard]] bool Wanted(const Listing& listing) const;
    // For a caller that has just opened and read the folder (the folder list): the list takes
    // its names matching MaskMatcher() as its read, the end of `listing` where given.
    void TakeRead(const std::string& folder, sonabel::files::FolderRef handle,
        std::vector<std::string> names, const Listing* listing = nullptr);
    // Whether the names of the read that ended last all came through OnArrive; says so once.
    [[nodiscard]] bool TakeArrivedRead();
    // How soon after a read starts names begin to arrive, and how often (FileArrivals).
    void setArrivalPace(std::chrono::milliseconds first, std::chrono::milliseconds every)
    {
        arrivalFirst_ = first;
        arrivalEvery_ = every;
    }

    // Each batch of names that arrives, sorted (core::NameLess), once the list holds them; the
    // first of a listing with `first`, when the list has just moved onto its folder.
    std::function<void(const std::vector<std::string>& names, bool first)> OnArrive;
    [[nodiscard]] const sonabel::core::FileMask& MaskMatcher() const { return fileMask_; }
    // Reads the list's own folder again, then runs `then`. A folder that cannot be made current
    // raises EInOutError there, and the list keeps its entries.
    void Update(std::function<void()> then = {});
    // Runs `then` once the folder has been read: at once when it has, else after the first
    // read, which starts here unless it is under way. A failed first read drops what waited;
    // so does a folder the folder list hands over meanwhile, since the user has moved on.
    void EnsureRead(std::function<void()> then);

    [[nodiscard]] int Count();
    [[nodiscard]] std::string Item(int index);

private:
    void Read(const std::string& folder, std::function<void()> then);
    void Store(const std::string& folder, sonabel::files::FolderRef handle,
        std::vector<std::string> names);
    void TakeArrival(const Listing& listing, const sonabel::files::FolderRef& folder,
        const std::string& path, std::vector<std::string> names);
    void Finish(const Listing* listing, const std::string& folder, sonabel::files::FolderRef handle,
        const std::vector<std::string>& names);
    void EnsureRead();

    QString mask_ = QStringLiteral("*.*");
    sonabel::core::FileMask fileMask_ { "*.*" };
    bool extendedSelect_ = true;
    int itemHeight_ = 13;
    std::string directory_;
    std::vector<std::string> items_;
    sonabel::files::FolderRef folder_;
    bool read_ = false;
    bool firstReadStarted_ = false;
    std::uint64_t listings_ = 0; // the last listing handed out
    std::uint64_t owner_ = 0; // the listing whose names the list holds
    bool ownerArriving_ = false; // and they are arriving
    bool arrivedRead_ = false;
    std::chrono::milliseconds arrivalFirst_ = sonabel::files::FileArrivals::kFirst;
    std::chrono::milliseconds arrivalEvery_ = sonabel::files::FileArrivals::kEvery;
    std::vector<std::function<void()>> firstReadWaiters_;
};
