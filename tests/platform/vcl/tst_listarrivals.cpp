// A large folder on a slow share lists as its names are found: the file list moves onto the
// folder with the first batch and tells of each, a request of the window made after that (a
// click on a name) does not stop the listing, a later folder takes the list from it, and the
// list that ends is the whole folder, in the list's order, byte for byte. The batches come as
// fast as names are found here (no wait before the first, none between), and the window takes
// nothing within a grace, so every step is ordered by the window's loop alone.
#include "tests/platform/vcl/VclTestApp.h"

#include "tests/platform/vcl/FolderChainControls.h"

#include "core/NameOrder.h"
#include "platform/files/CurrentDirectory.h"
#include "platform/files/MountTable.h"
#include "platform/files/StorageWorkers.h"
#include "platform/vcl/StorageWait.h"
#include "platform/vcl/TDirectoryListBox.h"
#include "platform/vcl/TFileListBox.h"
#include "tests/support/StallingVolume.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using sonabel::testsupport::StallingVolume;

namespace {

constexpr int kNames = 300;

// By its bytes: Qt would write a name that is no UTF-8 otherwise.
void Touch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        qFatal("cannot write %s", path.c_str());
    ::close(fd);
}

struct Batch {
    std::vector<std::string> names;
    bool first;
    std::string folder; // the file list's folder when it told of the batch
};

// Folders "big" and "small" in `root`.
class Folders {
public:
    Folders()
    {
        if (!dir_.isValid())
            qFatal("cannot make a fixture folder");
        root_ = dir_.path().toStdString() + "/served";
        QDir().mkpath(QString::fromStdString(root_ + "/big"));
        QDir().mkpath(QString::fromStdString(root_ + "/small"));
        for (int i = 0; i < kNames; ++i) {
            // Case, digits and bytes that are no UTF-8 all take part in the order.
            const std::string name = (i % 3 == 0          ? "Take "
                                             : i % 3 == 1 ? "take "
                                                          : "t\xe9ke ")
                + std::to_string(i) + (i % 2 ? ".wav" : ".WAV");
            Touch(root_ + "/big/" + name);
            expected_.push_back(name);
        }
        Touch(root_ + "/big/notes.txt");
        Touch(root_ + "/small/one.wav");
        sonabel::core::SortNames(expected_);
    }
    [[nodiscard]] const std::string& Root() const { return root_; }
    [[nodiscard]] const std::vector<std::string>& Expected() const { return expected_; }

private:
    QTemporaryDir dir_;
    std::string root_;
    std::vector<std::string> expected_;
};

struct Chain {
    sonabel::files::MountTable mounts;
    sonabel::files::StorageWorkers workers { mounts };
    TestForm form { { 400, 300 }, TForm::bsSingle, TForm::poDesigned };
    TDirectoryListBox* folders = nullptr;
    TFileListBox* files = nullptr;
    std::vector<Batch> batches;
    // Runs once the file list has told of a listing's first batch.
    std::function<void()> atFirstBatch;

    explicit Chain(const std::string& start)
    {
        if (sonabel::files::SetCurrentDirectory(start) != 0)
            qFatal("cannot start in %s", start.c_str());
        form.SetStorage(workers);
        const FolderChainControls controls = AddFolderChain(form, 196);
        folders = controls.folders;
        files = controls.files;
        files->setArrivalPace(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
        form.Finish();
        files->OnArrive = [this](const std::vector<std::string>& names, bool first) {
            batches.push_back({ names, first, files->Directory() });
            if (first && atFirstBatch)
                atFirstBatch();
        };
    }
    bool Show()
    {
        form.show();
        return QTest::qWaitForWindowExposed(&form)
            && QTest::qWaitFor([] { return HandlersAwaitingStorage() == 0; }, 20000);
    }
    // Every name the batches told of, in the list's order.
    [[nodiscard]] std::vector<std::string> Arrived() const
    {
        std::vector<std::string> all;
        for (const Batch& batch : batches)
            all.insert(all.end(), batch.names.begin(), batch.names.end());
        sonabel::core::SortNames(all);
        return all;
    }
    [[nodiscard]] std::vector<std::string> Items() const
    {
        std::vector<std::string> items;
        for (int i = 0; i < files->Count(); ++i)
            items.push_back(files->Item(i));
        return items;
    }
};

// No grace: every answer takes the window's later path, in the order the loop hands them on.
class NoGrace {
public:
    NoGrace() { SetStorageGrace(std::chrono::milliseconds(0)); }
    ~NoGrace() { SetStorageGrace(grace_); }
    NoGrace(const NoGrace&) = delete;
    NoGrace& operator=(const NoGrace&) = delete;

private:
    std::chrono::milliseconds grace_ = StorageGrace();
};

} // namespace

class TstListArrivals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { app_ = MakeTestApplication(); }
    void cleanup() { (void)sonabel::files::SetCurrentDirectory("/"); }

    void namesArriveAndAClickMeanwhileLetsTheListingEnd();
    void aLaterFolderTakesTheListFromOneArriving();
    void aRequestBeforeTheFirstBatchSupersedesTheListing();

private:
    std::unique_ptr<TApplication> app_;
};

void TstListArrivals::namesArriveAndAClickMeanwhileLetsTheListingEnd()
{
    const Folders fixture;
    Chain chain(fixture.Root());
    QVERIFY(chain.Show());
    const NoGrace noGrace;
    bool ended = false;
    std::string folderListAtFirstBatch;
    chain.atFirstBatch = [&] {
        QVERIFY(chain.files->Folder() != nullptr);
        folderListAtFirstBatch = chain.folders->Directory();
        // What a click on an arrived name does first: a request of the window.
        (void)chain.form.NextRequest();
    };
    chain.folders->SetDirectory(fixture.Root() + "/big", [&ended] { ended = true; });

    QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
    QVERIFY2(chain.batches.size() >= 2, qPrintable(QString::number(chain.batches.size())));
    for (std::size_t i = 0; i < chain.batches.size(); ++i) {
        const Batch& batch = chain.batches[i];
        QCOMPARE(batch.first, i == 0);
        QCOMPARE(batch.folder, fixture.Root() + "/big");
        QVERIFY(std::is_sorted(batch.names.begin(), batch.names.end(), sonabel::core::NameLess()));
    }
    // The folder list moved only once the read had ended.
    QCOMPARE(folderListAtFirstBatch, fixture.Root());
    QCOMPARE(chain.Arrived(), fixture.Expected());
    QCOMPARE(chain.Items(), fixture.Expected());
    QCOMPARE(chain.files->Directory(), fixture.Root() + "/big");
    QCOMPARE(chain.folders->Directory(), fixture.Root() + "/big");
    QVERIFY(chain.files->TakeArrivedRead());
    QVERIFY(!chain.files->TakeArrivedRead());
}

void TstListArrivals::aLaterFolderTakesTheListFromOneArriving()
{
    const Folders fixture;
    Chain chain(fixture.Root());
    QVERIFY(chain.Show());
    const NoGrace noGrace;
    bool smallEnded = false;
    std::size_t batchesAtSmallEnd = 0;
    chain.atFirstBatch = [&] {
        if (chain.files->Directory() == fixture.Root() + "/big")
            chain.folders->SetDirectory(fixture.Root() + "/small", [&] {
                smallEnded = true;
                batchesAtSmallEnd = chain.batches.size();
            });
    };
    chain.folders->SetDirectory(fixture.Root() + "/big");

    QTRY_VERIFY_WITH_TIMEOUT(smallEnded, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(HandlersAwaitingStorage() == 0, 30000);
    QCOMPARE(chain.batches.size(), batchesAtSmallEnd);
    QCOMPARE(chain.Items(), std::vector<std::string> { "one.wav" });
    QCOMPARE(chain.files->Directory(), fixture.Root() + "/small");
    QCOMPARE(chain.folders->Directory(), fixture.Root() + "/small");
}

void TstListArrivals::aRequestBeforeTheFirstBatchSupersedesTheListing()
{
    const Folders fixture;
    StallingVolume volume(fixture.Root(), "list");
    if (!volume.Mounted())
        QSKIP(volume.UnavailableReason().c_str());
    Chain chain(volume.MountPoint());
    QVERIFY(chain.Show());
    const NoGrace noGrace;
    const std::vector<std::string> before = chain.Items();
    // Held until the request below is taken, so no batch can come before it.
    volume.Stall({ "big" });
    bool ended = false;
    chain.folders->SetDirectory(volume.MountPoint() + "/big", [&ended] { ended = true; });
    QVERIFY(volume.WaitForStalledCall("big", std::chrono::seconds(20)));
    (void)chain.form.NextRequest();
    volume.Resume();

    QTRY_VERIFY_WITH_TIMEOUT(HandlersAwaitingStorage() == 0, 30000);
    QVERIFY(!ended);
    QVERIFY(chain.batches.empty());
    QCOMPARE(chain.files->Directory(), volume.MountPoint());
    QCOMPARE(chain.folders->Directory(), volume.MountPoint());
    QCOMPARE(chain.Items(), before);
    (void)sonabel::files::SetCurrentDirectory("/");
}

QTEST_MAIN(TstListArrivals)
#include "tst_listarrivals.moc"
