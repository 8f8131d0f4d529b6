#include "core/PathRule.h"
#include "forms/copy.h"
#include "forms/tavu.h"
#include "platform/files/CopyJob.h"
#include "platform/files/CurrentDirectory.h"
#include "platform/vcl/ListItemModel.h"
#include "tests/forms/ProgramUnderTest.h"
#include "tests/support/FrozenVolume.h"
#include "tests/support/StallingVolume.h"
#include "tools/wavgen/WavGen.h"

#include <QScreen>
#include <QtTest>

#include <dirent.h>
#include <functional>
#include <sys/mount.h>
#include <unistd.h>

namespace wavgen = sonabel::wavgen;
using namespace Qt::StringLiterals;

// The Copy button and the copy dialog of the real program. The dialog runs a nested modal loop,
// so each test acts inside it from a queued timer and checks the outcome once Copy returns.
//
// Layout of each test's folder: start/ is where the program starts (the dialog's first folder);
// start/browse/ is the folder the browser window shows; start/dest/ is an empty destination.
class TestCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void init();
    void cleanup();
    void withNothingSelectedNoDialogOpens();
    void copiesIntoAFolderWithoutThatName();
    void existingFileOfThatNameIsReplacedOnlyOnOk_data();
    void existingFileOfThatNameIsReplacedOnlyOnOk();
    void copyThatCannotBeMadeIsReportedAndTheDialogStays_data();
    void copyThatCannotBeMadeIsReportedAndTheDialogStays();
    void driveRootAsDestinationGetsOneSeparator();
    void dialogOpensAtTheStartFolderThenWhereItWasLeft();
    void dialogIsCentredOnlyAtItsFirstOpening();
    void enterCopiesEscAndCloseBoxCancel_data();
    void enterCopiesEscAndCloseBoxCancel();
    void copiesTheListedFileAfterAFolderThatCannotBeOpened();
    void copiesTheListedFileWhenItsFolderIsRenamed_data();
    void copiesTheListedFileWhenItsFolderIsRenamed();
    void longCopyShowsItsProgressAndCompletes();
    void stalledCopyIsCancelledAndLeavesNothing_data();
    void stalledCopyIsCancelledAndLeavesNothing();
    void furtherCopyOntoAStuckVolumeIsRefused();
    void copyOntoAStalledMountIsCancelledAndLeavesNothing();

private:
    void start(std::vector<sonabel::files::Volume> volumes = { ProgramUnderTest::RootVolume() });
    // Presses Copy with `inside` queued to run once the dialog's modal loop has begun. A dialog
    // that is still open a few seconds later fails the test and is cancelled, so nothing hangs.
    void copyWith(const std::function<void()>& inside);
    void clickFolder(TDirectoryListBox* box, const QString& folder);
    // Clicks the entry of a folder, whether or not it then opens.
    void clickEntry(TDirectoryListBox* box, const QString& folder);
    // A volume inside the start folder, so the dialog's folder list shows it; skips without root.
    void makeFrozenVolume();
    // Runs `step` from the dialog's event loop once the copy shows its progress, which only a
    // copy still running after the grace and half a second does.
    void onProgressShown(const std::function<void()>& step);
    // A key typed into the dialog as the window system delivers it, shortcuts included.
    void pressKey(Qt::Key key);
    void mountTmpfs(const QString& where, unsigned long flags, const char* options);
    [[nodiscard]] QString at(const QString& relative) const { return start_ + u'/' + relative; }
    [[nodiscard]] QStringList listed() const;

    std::unique_ptr<QTemporaryDir> root_;
    QString start_;
    QString browse_;
    QString dest_;
    QStringList mounts_;
    // The test's own, so that it can wait for abandoned copies once the windows are gone.
    std::shared_ptr<sonabel::app::ProgramServices> services_
        = std::make_shared<sonabel::app::ProgramServices>();
    // Past the grace, what a handler does after its storage call comes from the event loop.
    void settle() { QVERIFY(program_->WaitForStorage()); }
    std::unique_ptr<ProgramUnderTest> program_;
    std::unique_ptr<sonabel::testsupport::FrozenVolume> frozen_;
    std::unique_ptr<QTimer> progressWatch_;
};

namespace {

QByteArray Read(const QString& path)
{
    const std::vector<unsigned char> bytes = wavgen::ReadBytes(path.toStdString());
    return QByteArray(
        reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

bool Write(const QString& path, const QByteArray& bytes)
{
    return wavgen::WriteBytes(path.toStdString(),
        std::span(reinterpret_cast<const unsigned char*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())));
}

// Every name in a folder, hidden ones included, so a left-over temporary shows.
QStringList AllNames(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(folder.toUtf8().constData());
    if (!dir)
        return { u"<cannot read folder>"_s };
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QString::fromUtf8(entry->d_name);
        if (name != u"." && name != u"..")
            names << name;
    }
    ::closedir(dir);
    names.sort();
    return names;
}

QString Cwd()
{
    return QString::fromStdString(sonabel::files::CurrentDirectory());
}

const QByteArray kOldContent = "an older file of that name"_ba;

} // namespace

void TestCopy::initTestCase_data()
{
    ProgramUnderTest::AddStorageGraceRows();
}

void TestCopy::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    start_ = QDir(root_->path()).canonicalPath() + u"/start"_s;
    browse_ = at(u"browse"_s);
    dest_ = at(u"dest"_s);
    QVERIFY(QDir().mkpath(browse_));
    QVERIFY(QDir().mkpath(dest_));
    // Large enough to run a small disk out of space part-way.
    QVERIFY(wavgen::WriteToneWav(
        (browse_ + u"/kick.wav"_s).toStdString(), { 44100, 1, 0, 440.0, 4.6, 0.5 }));
    QVERIFY(wavgen::WriteToneWav(
        (browse_ + u"/snare.wav"_s).toStdString(), { 44100, 1, 0, 660.0, 0.3, 0.5 }));
}

void TestCopy::cleanup()
{
    progressWatch_.reset();
    program_.reset();
    if (frozen_)
        (void)frozen_->Thaw();
    // An abandoned copy ends once its volume answers; none may outlive the test.
    QTRY_COMPARE_WITH_TIMEOUT(services_->copySlots.Running(), 0, 20000);
    frozen_.reset();
    for (const QString& mount : std::as_const(mounts_))
        QVERIFY2(::umount(mount.toUtf8().constData()) == 0, qPrintable(mount));
    mounts_.clear();
    root_.reset();
}

void TestCopy::start(std::vector<sonabel::files::Volume> volumes)
{
    program_ = std::make_unique<ProgramUnderTest>(start_, std::move(volumes), services_);
    program_->ShowMainForm();
    clickFolder(Form1->DirectoryListBox1, browse_);
    QCOMPARE(Cwd(), browse_);
    QCOMPARE(listed(), QStringList({ u"kick.wav"_s, u"snare.wav"_s }));
    Form1->ListView1->Model().Commit();
    Form1->ListView1->Items()->Item(0).setSelected(true);
    Form1->ListView1->Items()->Item(0).setFocused(true);
}

void TestCopy::copyWith(const std::function<void()>& inside)
{
    bool ran = false;
    QTimer::singleShot(0, Form2, [this, &ran, &inside] {
        ran = true;
        QVERIFY(Form2->IsModal());
        inside();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, Form2, [] {
        if (Form2->IsModal()) {
            QTest::qFail("the copy dialog was still open", __FILE__, __LINE__);
            Form2->setModalResult(mrCancel);
        }
    });
    watchdog.start(8000);
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    settle();
    QVERIFY2(ran, "the copy dialog never ran its loop");
    QVERIFY(!Form2->isVisible());
}

void TestCopy::clickFolder(TDirectoryListBox* box, const QString& folder)
{
    clickEntry(box, folder);
    QCOMPARE(QString::fromStdString(box->Directory()), folder);
}

void TestCopy::clickEntry(TDirectoryListBox* box, const QString& folder)
{
    // Past the grace a folder box lists its subfolders once their read answers.
    (void)QTest::qWaitFor(
        [&] {
            for (int row = 0; row < box->count(); ++row)
                if (QString::fromStdString(box->GetItemPath(row)) == folder)
                    return true;
            return false;
        },
        30000);
    for (int row = 0; row < box->count(); ++row) {
        if (QString::fromStdString(box->GetItemPath(row)) == folder) {
            QListWidgetItem* item = box->item(row);
            box->scrollToItem(item);
            QTest::mouseClick(
                box->viewport(), Qt::LeftButton, {}, box->visualItemRect(item).center());
            settle();
            return;
        }
    }
    QFAIL(qPrintable(u"no entry for "_s + folder));
}

void TestCopy::makeFrozenVolume()
{
    frozen_ = std::make_unique<sonabel::testsupport::FrozenVolume>(start_.toStdString());
    if (!frozen_->Mounted()) {
        const std::string why = frozen_->Error();
        frozen_.reset();
        QSKIP(why.c_str());
    }
}

void TestCopy::onProgressShown(const std::function<void()>& step)
{
    progressWatch_ = std::make_unique<QTimer>();
    connect(progressWatch_.get(), &QTimer::timeout, Form2, [this, step] {
        if (!Form2->ProgressBar1->isVisible())
            return;
        progressWatch_->stop();
        step();
    });
    progressWatch_->start(20);
}

void TestCopy::pressKey(Qt::Key key)
{
    // Not qWaitForWindowActive: Qt counts a window whose owner is active as active itself, and
    // a key sent before the dialog really has the focus misses the dialog's shortcuts.
    QVERIFY(QTest::qWaitFor([] { return QApplication::activeWindow() == Form2; }));
    QTest::keyClick(Form2->windowHandle(), key);
}

void TestCopy::mountTmpfs(const QString& where, unsigned long flags, const char* options)
{
    QVERIFY(QDir().mkpath(where));
    QVERIFY2(::mount("tmpfs", where.toUtf8().constData(), "tmpfs", flags, options) == 0,
        qPrintable(where));
    mounts_ << where;
}

QStringList TestCopy::listed() const
{
    QStringList names;
    TListItems* items = Form1->ListView1->Items();
    for (int i = 0; i < items->Count(); ++i)
        names << QString::fromStdString(items->Item(i).Caption());
    return names;
}

void TestCopy::withNothingSelectedNoDialogOpens()
{
    start();
    Form1->ListView1->Items()->Item(0).setSelected(false);
    Form1->BitBtn6->setFocus();
    bool opened = false;
    QTimer::singleShot(0, Form2, [&opened] {
        opened = Form2->IsModal();
        if (opened)
            Form2->setModalResult(mrCancel);
    });

    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    settle();
    QCoreApplication::processEvents();

    QVERIFY(!opened);
    QVERIFY(!Form2->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->BitBtn6));
    QVERIFY(AllNames(dest_).isEmpty());
}

void TestCopy::copiesIntoAFolderWithoutThatName()
{
    // A different sound of the second name in the destination, to tell which folder PLAY reads.
    QVERIFY(wavgen::WriteToneWav(
        (dest_ + u"/snare.wav"_s).toStdString(), { 44100, 1, 0, 990.0, 0.3, 0.5 }));
    start();
    const QStringList before = listed();

    copyWith([this] {
        QCOMPARE(Form2->Label1->Caption(), u"kick.wav"_s);
        clickFolder(Form2->DirectoryListBox1, dest_);
        QCOMPARE(Cwd(), dest_);
        pressKey(Qt::Key_Return);
    });

    QVERIFY(program_->App().MessageBoxCalls().empty());
    QCOMPARE(Read(dest_ + u"/kick.wav"_s), Read(browse_ + u"/kick.wav"_s));
    QCOMPARE(AllNames(dest_), QStringList({ u"kick.wav"_s, u"snare.wav"_s }));
    QCOMPARE(listed(), before);
    QCOMPARE(Form1->ListView1->Selected()->Index(), 0);
    QCOMPARE(Form1->focusWidget(), static_cast<QWidget*>(Form1->ListView1));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->ListView1));
    QCOMPARE(Cwd(), browse_);

    // PLAY resolves the bare name in the browse folder again, not in the dialog's folder.
    QTest::keyClick(Form1->ListView1, Qt::Key_Down);
    settle();
    QCOMPARE(Form1->ListView1->Selected()->Index(), 1);
    const std::size_t from = program_->Sound().Count();
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    settle();
    QCOMPARE(program_->Sound().Since(from),
        QStringList({ RecordedSound::PlayEntry(u"snare.wav"_s, browse_) }));
}

void TestCopy::existingFileOfThatNameIsReplacedOnlyOnOk_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("OK replaces the file and closes the dialog") << IDOK;
    QTest::newRow("Cancel keeps the old file and the dialog open") << IDCANCEL;
}

void TestCopy::existingFileOfThatNameIsReplacedOnlyOnOk()
{
    QFETCH(int, answer);
    QVERIFY(Write(dest_ + u"/kick.wav"_s, kOldContent));
    start();

    bool openAfterAnswer = false;
    copyWith([&] {
        clickFolder(Form2->DirectoryListBox1, dest_);
        program_->App().QueueMessageBoxAnswer(answer);
        pressKey(Qt::Key_Return);
        openAfterAnswer = Form2->ModalResult() == mrNone;
        if (openAfterAnswer) {
            QCOMPARE(QString::fromStdString(Form2->DirectoryListBox1->Directory()), dest_);
            pressKey(Qt::Key_Escape);
        }
    });

    const auto& calls = program_->App().MessageBoxCalls();
    QCOMPARE(calls.size(), 1u);
    QCOMPARE(calls[0].text, u"kick.wav 上書きしますか？"_s);
    QCOMPARE(calls[0].caption, u"確認"_s);
    QCOMPARE(calls[0].flags, 1u);
    QCOMPARE(openAfterAnswer, answer != IDOK);
    QCOMPARE(Read(dest_ + u"/kick.wav"_s),
        answer == IDOK ? Read(browse_ + u"/kick.wav"_s) : kOldContent);
    QCOMPARE(AllNames(dest_), QStringList { u"kick.wav"_s });
    QCOMPARE(Cwd(), browse_);
}

void TestCopy::copyThatCannotBeMadeIsReportedAndTheDialogStays_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("destination is the browse folder itself") << u"same file"_s;
    QTest::newRow("the source is gone") << u"source gone"_s;
    QTest::newRow("folder that cannot be written (read-only mount)") << u"read-only"_s;
    QTest::newRow("disk full part-way onto an existing file") << u"disk full"_s;
    QTest::newRow("a folder of that name in the destination is no file to replace")
        << u"folder of that name"_s;
}

void TestCopy::copyThatCannotBeMadeIsReportedAndTheDialogStays()
{
    QFETCH(QString, situation);
    QString target = dest_;
    const QByteArray source = Read(browse_ + u"/kick.wav"_s);
    if (situation == u"same file") {
        target = browse_;
    } else if (situation == u"read-only") {
        if (::geteuid() != 0)
            QSKIP("mounting a read-only folder needs root");
        target = at(u"ro"_s);
        mountTmpfs(target, MS_RDONLY, "size=64k");
    } else if (situation == u"disk full") {
        if (::geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        target = at(u"small"_s);
        mountTmpfs(target, 0, "size=256k");
        QVERIFY(Write(target + u"/kick.wav"_s, kOldContent));
        QVERIFY(source.size() > 256 * 1024);
    } else if (situation == u"folder of that name") {
        QVERIFY(QDir().mkpath(dest_ + u"/kick.wav"_s));
    }
    const QStringList namesBefore = AllNames(target);
    start();

    copyWith([&] {
        clickFolder(Form2->DirectoryListBox1, target);
        if (situation == u"source gone")
            QVERIFY(QFile::remove(browse_ + u"/kick.wav"_s));
        if (situation == u"disk full")
            program_->App().QueueMessageBoxAnswer(IDOK);
        program_->App().QueueMessageBoxAnswer(IDOK);
        pressKey(Qt::Key_Return);
        QVERIFY2(Form2->ModalResult() == mrNone, "the dialog closed although nothing was copied");
        pressKey(Qt::Key_Escape);
    });

    const auto& calls = program_->App().MessageBoxCalls();
    QCOMPARE(calls.size(), situation == u"disk full" ? 2u : 1u);
    if (situation == u"disk full")
        QCOMPARE(calls.front().text, u"kick.wav 上書きしますか？"_s);
    QCOMPARE(calls.back().text, u"[kick.wav]をコピーできません"_s);
    QCOMPARE(calls.back().caption, u"  !"_s);
    QCOMPARE(calls.back().flags, 0u);
    QCOMPARE(AllNames(target), namesBefore);
    if (situation == u"disk full")
        QCOMPARE(Read(target + u"/kick.wav"_s), kOldContent);
    if (situation == u"same file")
        QCOMPARE(Read(browse_ + u"/kick.wav"_s), source);
    QCOMPARE(Cwd(), browse_);
}

// A volume's mount point is the root entry of the folder list; the path rule adds exactly one
// separator to it.
void TestCopy::driveRootAsDestinationGetsOneSeparator()
{
    if (::geteuid() != 0)
        QSKIP("mounting a volume needs root");
    const QString volume = QDir(root_->path()).canonicalPath() + u"/vol"_s;
    mountTmpfs(volume, 0, "size=1m");
    start({ ProgramUnderTest::RootVolume(),
        { volume.toStdString(), sonabel::files::VolumeKind::Removable, "", "tmpfs", "tmpfs" } });

    copyWith([&] {
        TDirectoryListBox* folders = Form2->DirectoryListBox1;
        QCOMPARE(folders->GetItemPath(0), std::string("/"));
        QCOMPARE(
            sonabel::core::JoinPath(folders->GetItemPath(0), "kick.wav"), std::string("/kick.wav"));
        Form2->DriveComboBox1->Pick(1);
        settle();
        QCOMPARE(QString::fromStdString(folders->Directory()), volume);
        QCOMPARE(folders->ItemIndex(), 0);
        QCOMPARE(QString::fromStdString(folders->GetItemPath(folders->ItemIndex())), volume);
        QCOMPARE(
            QString::fromStdString(sonabel::core::JoinPath(folders->GetItemPath(0), "kick.wav")),
            volume + u"/kick.wav"_s);
        pressKey(Qt::Key_Return);
    });

    QVERIFY(program_->App().MessageBoxCalls().empty());
    QCOMPARE(AllNames(volume), QStringList { u"kick.wav"_s });
    QCOMPARE(Read(volume + u"/kick.wav"_s), Read(browse_ + u"/kick.wav"_s));
    QCOMPARE(Cwd(), browse_);
}

void TestCopy::dialogOpensAtTheStartFolderThenWhereItWasLeft()
{
    start();
    QCOMPARE(QString::fromStdString(Form1->DirectoryListBox1->Directory()), browse_);
    QString shown;
    copyWith([&] {
        shown = QString::fromStdString(Form2->DirectoryListBox1->Directory());
        clickFolder(Form2->DirectoryListBox1, dest_);
        pressKey(Qt::Key_Escape);
    });
    QCOMPARE(shown, start_);
    QCOMPARE(Cwd(), browse_);

    copyWith([&] {
        shown = QString::fromStdString(Form2->DirectoryListBox1->Directory());
        QCOMPARE(QString::fromStdString(
                     Form2->DirectoryListBox1->GetItemPath(Form2->DirectoryListBox1->ItemIndex())),
            dest_);
        pressKey(Qt::Key_Escape);
    });
    QCOMPARE(shown, dest_);
    QVERIFY(AllNames(dest_).isEmpty());
    QCOMPARE(Cwd(), browse_);
}

void TestCopy::dialogIsCentredOnlyAtItsFirstOpening()
{
    start();
    QPoint centre;
    QPoint screenCentre;
    copyWith([&] {
        centre = Form2->frameGeometry().center();
        screenCentre = Form2->screen()->availableGeometry().center();
        Form2->move(40, 50);
        pressKey(Qt::Key_Escape);
    });
    QVERIFY2((centre - screenCentre).manhattanLength() <= 2,
        qPrintable(u"dialog centre %1,%2, screen centre %3,%4"_s.arg(centre.x())
                       .arg(centre.y())
                       .arg(screenCentre.x())
                       .arg(screenCentre.y())));

    QPoint second;
    copyWith([&] {
        second = Form2->pos();
        pressKey(Qt::Key_Escape);
    });
    QCOMPARE(second, QPoint(40, 50));
}

void TestCopy::enterCopiesEscAndCloseBoxCancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("copied");
    QTest::newRow("Enter presses OK") << u"enter"_s << true;
    QTest::newRow("click on OK") << u"ok"_s << true;
    QTest::newRow("Esc presses cancel") << u"escape"_s << false;
    QTest::newRow("click on cancel") << u"cancel"_s << false;
    QTest::newRow("close box cancels") << u"close box"_s << false;
}

void TestCopy::enterCopiesEscAndCloseBoxCancel()
{
    QFETCH(QString, how);
    QFETCH(bool, copied);
    start();

    copyWith([&] {
        clickFolder(Form2->DirectoryListBox1, dest_);
        if (how == u"enter")
            pressKey(Qt::Key_Return);
        else if (how == u"ok")
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        else if (how == u"escape")
            pressKey(Qt::Key_Escape);
        else if (how == u"cancel")
            QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
        else
            QVERIFY(!Form2->close());
    });

    QVERIFY(program_->App().MessageBoxCalls().empty());
    QCOMPARE(Form2->ModalResult(), mrCancel);
    QCOMPARE(AllNames(dest_), copied ? QStringList { u"kick.wav"_s } : QStringList {});
    QCOMPARE(Form1->focusWidget(), static_cast<QWidget*>(Form1->ListView1));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->ListView1));
    QCOMPARE(Cwd(), browse_);
}

// A click on a folder that cannot be opened leaves the folder list's selection on it while the
// names listed are still those of the browse folder: the copy takes the listed file.
void TestCopy::copiesTheListedFileAfterAFolderThatCannotBeOpened()
{
    const QString gone = browse_ + u"/gone"_s;
    QVERIFY(QDir().mkpath(gone));
    start();
    QVERIFY(QDir().rmdir(gone));
    program_->App().QueueMessageBoxAnswer(IDOK);
    clickEntry(Form1->DirectoryListBox1, gone);
    QCOMPARE(program_->App().MessageBoxCalls().size(), 1u);
    // The folder list is back on the listed folder, whose file the copy must take.
    QCOMPARE(QString::fromStdString(
                 Form1->DirectoryListBox1->GetItemPath(Form1->DirectoryListBox1->ItemIndex())),
        browse_);
    QCOMPARE(QString::fromStdString(Form1->FileListBox1->Directory()), browse_);
    QCOMPARE(Form1->ListView1->SelCount(), 1);
    program_->App().ClearMessageBoxCalls();

    copyWith([this] {
        clickFolder(Form2->DirectoryListBox1, dest_);
        pressKey(Qt::Key_Return);
    });

    QVERIFY(program_->App().MessageBoxCalls().empty());
    QCOMPARE(AllNames(dest_), QStringList { u"kick.wav"_s });
    QCOMPARE(Read(dest_ + u"/kick.wav"_s), Read(browse_ + u"/kick.wav"_s));
}

void TestCopy::copiesTheListedFileWhenItsFolderIsRenamed_data()
{
    QTest::addColumn<bool>("stranger");
    QTest::newRow("the listed folder renamed") << false;
    QTest::newRow("renamed, and another folder takes its old name") << true;
}

// The dialog has moved the current directory into a folder that holds another file of the
// listed name; then the listed folder is renamed from outside. The file copied is still the
// listed one, so it is another file than the one in the dialog's folder and replaces it.
void TestCopy::copiesTheListedFileWhenItsFolderIsRenamed()
{
    QFETCH(bool, stranger);
    const QString other = at(u"other"_s);
    const QString renamed = at(u"renamed"_s);
    QVERIFY(QDir().mkpath(other));
    QVERIFY(Write(other + u"/kick.wav"_s, kOldContent));
    const QByteArray listed = Read(browse_ + u"/kick.wav"_s);
    start();

    copyWith([&] {
        clickFolder(Form2->DirectoryListBox1, other);
        QCOMPARE(Cwd(), other);
        QVERIFY(QDir().rename(browse_, renamed));
        if (stranger) {
            QVERIFY(QDir().mkpath(browse_));
            QVERIFY(Write(browse_ + u"/kick.wav"_s, "a stranger of that name"_ba));
        }
        program_->App().QueueMessageBoxAnswer(IDOK);
        // Whatever the browser window then meets on re-reading its folder is not the copy's.
        program_->App().QueueMessageBoxAnswer(IDOK);
        pressKey(Qt::Key_Return);
    });

    const auto& calls = program_->App().MessageBoxCalls();
    QVERIFY(!calls.empty());
    QCOMPARE(calls.front().text, u"kick.wav 上書きしますか？"_s);
    for (const auto& call : calls)
        QVERIFY2(call.text != u"[kick.wav]をコピーできません"_s, "the copy was refused");
    QCOMPARE(Read(other + u"/kick.wav"_s), listed);
    QCOMPARE(Read(renamed + u"/kick.wav"_s), listed);
    QCOMPARE(AllNames(other), QStringList { u"kick.wav"_s });
}

// A destination that hangs keeps the copy running: past half a second the dialog shows how far
// it is, and it goes on painting and answering; once the volume answers, the copy completes.
void TestCopy::longCopyShowsItsProgressAndCompletes()
{
    makeFrozenVolume();
    const QString target = QString::fromStdString(frozen_->MountPoint());
    const QByteArray source = Read(browse_ + u"/kick.wav"_s);
    start();
    const QSize designed = Form2->size();

    QString shownText;
    int shownValue = -1;
    QSize grownTo;
    bool stillOpen = false;
    copyWith([&] {
        clickFolder(Form2->DirectoryListBox1, target);
        QVERIFY(frozen_->Freeze());
        onProgressShown([&] {
            shownText = Form2->Label3->Caption();
            shownValue = Form2->ProgressBar1->value();
            grownTo = Form2->size();
            stillOpen = Form2->IsModal() && Form2->isVisible();
            // It paints while it waits.
            QVERIFY(!Form2->grab().isNull());
            QVERIFY(frozen_->Thaw());
        });
        QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        settle();
    });

    QVERIFY(stillOpen);
    const QString total = QString::number(double(source.size()) / 1048576.0, 'f', 1);
    QCOMPARE(shownText, u"コピー中 0.0 / %1 MB"_s.arg(total));
    QCOMPARE(shownValue, 0);
    QVERIFY(grownTo.height() > designed.height());
    QVERIFY(Form2->Label3->geometry().bottom() < grownTo.height());
    QVERIFY(Form2->ProgressBar1->geometry().bottom() < grownTo.height());
    QVERIFY(program_->App().MessageBoxCalls().empty());
    QCOMPARE(Read(target + u"/kick.wav"_s), source);
    // The next opening has the dialog as designed.
    QVERIFY(!Form2->ProgressBar1->isVisible());
    QCOMPARE(Form2->size(), designed);
}

void TestCopy::stalledCopyIsCancelledAndLeavesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("oldFile");
    QTest::newRow("cancel button, a new name") << u"cancel"_s << false;
    QTest::newRow("Esc, a new name") << u"escape"_s << false;
    QTest::newRow("close box, a new name") << u"close box"_s << false;
    QTest::newRow("cancel button, replacing a file after the question") << u"cancel"_s << true;
}

// The copy hangs in the kernel and cannot be stopped there: a cancel closes the dialog at once
// all the same, and when the volume answers the abandoned copy takes nothing and says nothing.
void TestCopy::stalledCopyIsCancelledAndLeavesNothing()
{
    QFETCH(QString, how);
    QFETCH(bool, oldFile);
    makeFrozenVolume();
    const QString target = QString::fromStdString(frozen_->MountPoint());
    if (oldFile)
        QVERIFY(Write(target + u"/kick.wav"_s, kOldContent));
    ::sync();
    const QStringList before = AllNames(target);
    start();

    bool cancelled = false;
    copyWith([&] {
        clickFolder(Form2->DirectoryListBox1, target);
        QVERIFY(frozen_->Freeze());
        if (oldFile)
            program_->App().QueueMessageBoxAnswer(IDOK);
        onProgressShown([&] {
            if (how == u"cancel")
                QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
            else if (how == u"escape")
                pressKey(Qt::Key_Escape);
            else
                QVERIFY(!Form2->close());
            cancelled = Form2->ModalResult() == mrCancel;
        });
        pressKey(Qt::Key_Return);
    });

    QVERIFY(cancelled);
    const auto& calls = program_->App().MessageBoxCalls();
    QCOMPARE(calls.size(), oldFile ? 1u : 0u);
    if (oldFile)
        QCOMPARE(calls.front().text, u"kick.wav 上書きしますか？"_s);
    QCOMPARE(Form1->focusWidget(), static_cast<QWidget*>(Form1->ListView1));
    QCOMPARE(Cwd(), browse_);

    QVERIFY(frozen_->Thaw());
    QTRY_COMPARE_WITH_TIMEOUT(services_->copySlots.Running(), 0, 20000);
    QCoreApplication::processEvents();
    QCOMPARE(program_->App().MessageBoxCalls().size(), oldFile ? 1u : 0u);
    QCOMPARE(AllNames(target), before);
    if (oldFile)
        QCOMPARE(Read(target + u"/kick.wav"_s), kOldContent);
}

// While an abandoned copy still hangs on a volume, another copy there is refused at once with
// the copy-failure message, and one into another folder goes ahead.
void TestCopy::furtherCopyOntoAStuckVolumeIsRefused()
{
    makeFrozenVolume();
    const QString target = QString::fromStdString(frozen_->MountPoint());
    start();
    copyWith([&] {
        clickFolder(Form2->DirectoryListBox1, target);
        QVERIFY(frozen_->Freeze());
        onProgressShown([&] { QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton); });
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(services_->copySlots.Running(), 1);

    program_->App().QueueMessageBoxAnswer(IDOK);
    copyWith([&] {
        QCOMPARE(QString::fromStdString(Form2->DirectoryListBox1->Directory()), target);
        // OK by the mouse: the click on cancel above left the keyboard focus on that button,
        // which the dialog gives back when it opens again, and Return presses a focused button.
        QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        QCOMPARE(Form2->ModalResult(), mrNone);
        clickFolder(Form2->DirectoryListBox1, start_);
        clickFolder(Form2->DirectoryListBox1, dest_);
        pressKey(Qt::Key_Return);
    });
    const auto& calls = program_->App().MessageBoxCalls();
    QCOMPARE(calls.size(), 1u);
    QCOMPARE(calls.front().text, u"[kick.wav]をコピーできません"_s);
    QCOMPARE(Read(dest_ + u"/kick.wav"_s), Read(browse_ + u"/kick.wav"_s));
    QCOMPARE(services_->copySlots.Running(), 1);

    QVERIFY(frozen_->Thaw());
    QTRY_COMPARE_WITH_TIMEOUT(services_->copySlots.Running(), 0, 20000);
    QCOMPARE(AllNames(target), QStringList { u"lost+found"_s });
}

// The destination is a mount whose every call hangs, as a dead network share's do: the dialog
// stays live and the cancel closes it while the copy still sits in the kernel; when the mount
// answers again, the abandoned copy removes its temporary and takes no name.
void TestCopy::copyOntoAStalledMountIsCancelledAndLeavesNothing()
{
    const QString share = at(u"share"_s);
    QVERIFY(QDir().mkpath(share));
    QVERIFY(Write(share + u"/kick.wav"_s, kOldContent));
    sonabel::testsupport::StallingVolume volume(share.toStdString());
    if (!volume.Mounted())
        QSKIP(volume.UnavailableReason().c_str());
    const QString mount = QString::fromStdString(volume.MountPoint());
    start();

    bool live = false;
    bool heldInTheKernel = false;
    copyWith([&] {
        Form2->DirectoryListBox1->SetDirectory(mount.toStdString());
        // The folder is open before its volume stalls, past the grace too.
        settle();
        volume.Stall();
        onProgressShown([&] {
            live = Form2->IsModal() && !Form2->grab().isNull();
            pressKey(Qt::Key_Escape);
            heldInTheKernel = !volume.StalledCalls().empty();
        });
        pressKey(Qt::Key_Return);
    });

    QVERIFY(live);
    QVERIFY(heldInTheKernel);
    QCOMPARE(Form2->ModalResult(), mrCancel);
    QCOMPARE(services_->copySlots.Running(), 1);
    QCOMPARE(Cwd(), browse_);

    volume.Resume();
    QTRY_COMPARE_WITH_TIMEOUT(services_->copySlots.Running(), 0, 20000);
    QCoreApplication::processEvents();
    for (const auto& call : program_->App().MessageBoxCalls())
        QVERIFY2(call.text != u"[kick.wav]をコピーできません"_s, "the abandoned copy spoke up");
    QCOMPARE(AllNames(share), QStringList { u"kick.wav"_s });
    QCOMPARE(Read(share + u"/kick.wav"_s), kOldContent);
}

QTEST_MAIN(TestCopy)
#include "tst_copy.moc"
