#include "forms/tavu.h"

#include "forms/Texts.h"
#include "forms/Unit3.h"
#include "forms/copy.h"

#include "core/ScrollRule.h"
#include "core/WaveHeader.h"
#include "platform/files/FileDelete.h"
#include "platform/files/FolderHandle.h"
#include "platform/files/ReadFileStart.h"
#include "platform/files/StorageWorkers.h"
#include "platform/vcl/StorageWait.h"
#include "platform/vcl/TApplication.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

TForm1* Form1 = nullptr;

namespace {

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

sonabel::forms::NoSound gNoSound;

// Where a name of the list is: the folder the list was read from, held open.
std::string FolderPath(const sonabel::files::FolderRef& folder)
{
    return folder ? folder->path() : std::string();
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : TForm(parent)
    , sound_(&gNoSound)
{
    setupUi(this);
    OnShow = [this](TObject* Sender) { FormShow(Sender); };
    DriveComboBox1->OnChange = [this](TObject* Sender) { DriveComboBox1Change(Sender); };
    DirectoryListBox1->OnClick = [this](TObject* Sender) { DirectoryListBox1Click(Sender); };
    ListView1->OnClick = [this](TObject* Sender) { ListView1Click(Sender); };
    ListView1->OnKeySelect = [this](TObject* Sender) { ListView1KeySelect(Sender); };
    BitBtn1->OnClick = [this](TObject* Sender) { BitBtn1Click(Sender); };
    BitBtn2->OnClick = [this](TObject* Sender) { BitBtn2Click(Sender); };
    BitBtn4->OnClick = [this](TObject* Sender) { BitBtn4Click(Sender); };
    BitBtn3->OnClick = [this](TObject* Sender) { BitBtn3Click(Sender); };
    BitBtn7->OnClick = [this](TObject* Sender) { BitBtn7Click(Sender); };
    BitBtn6->OnClick = [this](TObject* Sender) { BitBtn6Click(Sender); };
    Image1->OnClick = [this](TObject* Sender) { Image1Click(Sender); };
    BitBtn5->OnClick = [this](TObject* Sender) { BitBtn5Click(Sender); };
    FileListBox1->OnArrive = [this](const std::vector<std::string>& names, bool first) {
        WavNamesArrived(names, first);
    };
    ListView1->setDragSourceFolder([this] { return FileListBox1->Directory(); });
    OnStorageWait = [this](bool waiting) {
        if (waiting)
            Label1->setCaption(texts::Loading());
        else if (Label1->Caption() == texts::Loading())
            Label1->setCaption(QString());
    };
    Loaded();
}

void TForm1::FormShow(TObject* /*Sender*/)
{
    // Emptied before the list is read, so a folder that cannot be read leaves them empty
    // rather than showing their design-time captions.
    Label1->setCaption(QString());
    ClearInfoLabels();
    FileListBox1->EnsureRead([this] {
        if (!FileListBox1->TakeArrivedRead())
            RefreshWavList();
    });
}

void TForm1::DriveComboBox1Change(TObject* /*Sender*/)
{
    ShowFolderRead();
}

void TForm1::DirectoryListBox1Click(TObject* /*Sender*/)
{
    DirectoryListBox1->OpenCurrent([this] { ShowFolderRead(); });
}

// The WAV list once the hidden file list has read its folder: built from it afresh, unless its
// names came as they were found, in which case the list holds them all already, with whatever
// the user has done with them meanwhile (a name clicked and played, its summary shown).
void TForm1::ShowFolderRead()
{
    if (FileListBox1->TakeArrivedRead())
        return;
    RefreshWavList();
    ClearInfoLabels();
}

// A large folder on a slow share lists as its names arrive: the first batch starts the list
// afresh, as RefreshWavList would, and each batch goes where the list's order puts it.
void TForm1::WavNamesArrived(const std::vector<std::string>& names, bool first)
{
    if (first) {
        Sound().DropPrepared();
        ListView1->Items()->Clear();
        ClearInfoLabels();
    }
    ListView1->Items()->InsertSorted(names);
}

void TForm1::RefreshWavList()
{
    // What was read ahead belongs to the names listed until now.
    Sound().DropPrepared();
    ListView1->Items()->Clear();
    const int n = FileListBox1->Count();
    if (n == 0)
        return;
    for (int i = 0; i < n; ++i) {
        std::string text = FileListBox1->Item(i);
        ListView1->Items()->Add();
        ListView1->Items()->Item(i).setCaption(std::move(text));
    }
}

void TForm1::ClearInfoLabels()
{
    Label2->setCaption(QString());
    Label3->setCaption(QString());
    Label4->setCaption(QString());
}

void TForm1::ShowWaveInfo(const std::string& name)
{
    ShowWaveInfo(name, std::nullopt);
}

void TForm1::ShowWaveInfo(
    const std::string& name, const std::optional<std::vector<unsigned char>>& knownHead)
{
    using Bytes = std::optional<std::vector<unsigned char>>;
    ClearInfoLabels();
    // The play read these bytes already: asking a slow volume for them again would only delay
    // the summary.
    if (knownHead) {
        ShowHeaderBytes(knownHead);
        return;
    }
    const sonabel::files::FolderRef folder = FileListBox1->Folder();
    const sonabel::files::RequestTicket ticket = NextRequest();
    auto header = StorageFor(this).Run(
        FolderPath(folder), sonabel::files::Lane::Browse, ticket, [folder, name] {
            return sonabel::files::ReadFileStart(
                folder ? folder->fd() : AT_FDCWD, name, sonabel::core::kWaveHeaderSize);
        });
    WhenReadyFor<Bytes>(
        this, std::move(header), ticket, [this](const Bytes& bytes) { ShowHeaderBytes(bytes); });
}

void TForm1::ShowHeaderBytes(const std::optional<std::vector<unsigned char>>& bytes)
{
    using namespace sonabel::core;
    if (!bytes) {
        Label2->setCaption(FromUtf8(std::string(kFileOpenErrorText)));
        return;
    }
    // Zero-filled, so the bytes a short file lacks read as zeros rather than as stray memory.
    std::array<unsigned char, kWaveHeaderSize> block {};
    std::copy_n(bytes->begin(), std::min(bytes->size(), block.size()), block.begin());
    const WaveHeaderFields fields = DecodeWaveHeader(block);
    Label2->setCaption(FromUtf8(SampleRateText(fields.sampleRate)));
    Label3->setCaption(FromUtf8(BitCountText(fields.bitsPerSample)));
    Label4->setCaption(FromUtf8(ChannelText(fields.channels)));
}

namespace {

// The steps the click on a name and PLAY share: with an item selected, show "Loading..", let it
// paint, and play the selected item. Gives the name played, or nothing when no item was
// selected, or when whatever ran meanwhile emptied the list or the selection.
std::optional<std::string> PlaySelected(TForm1& form)
{
    if (form.ListView1->SelCount() == 0)
        return std::nullopt;
    form.Label1->setCaption(texts::Loading());
    Application->ProcessMessages();
    const auto item = form.ListView1->Selected();
    if (!item) {
        form.Label1->setCaption(QString());
        return std::nullopt;
    }
    return item->Caption();
}

using sonabel::forms::PlayStart;

// The names a user is likely to ask for after `index`: the next ones in the direction they are
// stepping, nearest first, and the one behind.
std::vector<std::string> NeighboursOf(TListView& list, int index, int direction)
{
    std::vector<std::string> names;
    const int n = list.Items()->Count();
    for (const int offset : { direction, -direction, 2 * direction }) {
        const int at = index + offset;
        if (at >= 0 && at < n)
            names.push_back(list.Items()->Item(at).Caption());
    }
    return names;
}

// Plays a name of the list from its folder and reads its neighbours ahead; the steps after the
// play request run once the sound is under way, which on a slow volume is after the handler has
// returned.
void PlayThen(TForm1& form, const std::string& name, int direction,
    std::function<void(const PlayStart&)> then)
{
    const sonabel::files::FolderRef folder = form.FileListBox1->Folder();
    auto started = form.Sound().Play(folder, name);
    if (const auto item = form.ListView1->Selected())
        form.Sound().Prepare(folder, NeighboursOf(*form.ListView1, item->Index(), direction));
    WhenReadyFor<PlayStart>(&form, std::move(started), form.NextRequest(), std::move(then));
}

} // namespace

void TForm1::ListView1Click(TObject* /*Sender*/)
{
    const std::optional<std::string> name = PlaySelected(*this);
    if (!name)
        return;
    PlayThen(*this, *name, +1, [this, name = *name](const PlayStart& start) {
        Label1->setCaption(QString());
        ShowWaveInfo(name, start.head);
    });
}

// A name reached with the keys is auditioned as a click on it would be.
void TForm1::ListView1KeySelect(TObject* Sender)
{
    // Auto-repeated keys that arrive while a name loads move the selection inside the running
    // call, which then plays and shows the name selected by then; a nested call would only
    // play that same name a second time.
    if (auditioningKeySelection_)
        return;
    auditioningKeySelection_ = true;
    struct EndOfAudition {
        bool& running;
        ~EndOfAudition() { running = false; }
    } end { auditioningKeySelection_ };
    ListView1Click(Sender);
}

void TForm1::BitBtn1Click(TObject* /*Sender*/)
{
    const std::optional<std::string> name = PlaySelected(*this);
    if (!name)
        return;
    PlayThen(*this, *name, +1, [this](const PlayStart& /*start*/) {
        ListView1->setFocus();
        Label1->setCaption(QString());
    });
}

void TForm1::BitBtn2Click(TObject* /*Sender*/)
{
    // A play still waiting on its volume is superseded too.
    (void)NextRequest();
    Sound().Stop();
    ListView1->setFocus();
}

namespace {

enum class Step { Next, Previous };

void StepTo(TForm1& form, Step step)
{
    const auto selected = form.ListView1->Selected();
    if (!selected)
        return;
    const int n = form.ListView1->Items()->Count();
    const int i = selected->Index();
    const bool atEnd = step == Step::Next ? i + 1 == n : i == 0;
    if (atEnd) {
        form.ListView1->setFocus();
        return;
    }
    const int j = step == Step::Next ? i + 1 : i - 1;
    form.Label1->setCaption(texts::Loading());
    Application->ProcessMessages();
    // A folder change or a delete may have rebuilt the list meanwhile: never touch an item
    // that is gone.
    if (std::max(i, j) >= form.ListView1->Items()->Count()) {
        form.Label1->setCaption(QString());
        return;
    }
    form.ListView1->Items()->Item(i).setSelected(false);
    form.ListView1->Items()->Item(j).setSelected(true);
    form.ListView1->Items()->Item(j).setFocused(true);
    form.ListView1->setFocus();
    sonabel::core::ApplyScrollRule(*form.ListView1, j, form.ListView1->Width(),
        step == Step::Next ? sonabel::core::ScrollOrder::RightEdgeFirst
                           : sonabel::core::ScrollOrder::LeftEdgeFirst);
    const std::string name = form.ListView1->Items()->Item(j).Caption();
    PlayThen(form, name, j > i ? +1 : -1, [&form, name](const PlayStart& start) {
        form.Label1->setCaption(QString());
        form.ShowWaveInfo(name, start.head);
        form.ListView1->setFocus();
    });
}

} // namespace

void TForm1::BitBtn4Click(TObject* /*Sender*/)
{
    StepTo(*this, Step::Next);
}

void TForm1::BitBtn3Click(TObject* /*Sender*/)
{
    StepTo(*this, Step::Previous);
}

void TForm1::BitBtn7Click(TObject* /*Sender*/)
{
    const auto selected = ListView1->Selected();
    if (!selected)
        return;
    (void)NextRequest();
    Sound().Stop();
    const std::string name = selected->Caption();
    auto listAgain = [this] {
        FileListBox1->Update([this] {
            RefreshWavList();
            ClearInfoLabels();
            ListView1->setFocus();
        });
    };
    if (Application->MessageBox(texts::DeleteQuestion(name), texts::ConfirmCaption(), MB_OKCANCEL)
        != IDOK) {
        listAgain();
        return;
    }
    // Named in the listed folder itself, never through the current directory.
    using sonabel::files::DeleteStatus;
    const sonabel::files::FolderRef folder = FileListBox1->Folder();
    const sonabel::files::RequestTicket ticket = NextRequest();
    auto deleted = StorageFor(this).Run(FolderPath(folder), sonabel::files::Lane::Browse,
        sonabel::files::RequestTicket(), [folder, name] {
            return folder ? sonabel::files::DeleteFileAt(folder->fd(), name)
                          : DeleteStatus::Missing;
        });
    WhenReadyFor<DeleteStatus>(
        this, std::move(deleted), ticket, [this, listAgain](const DeleteStatus& status) {
            if (status != DeleteStatus::Deleted)
                Application->MessageBox(texts::DeleteFailed(), texts::WarningCaption(), MB_OK);
            listAgain();
        });
}

void TForm1::BitBtn6Click(TObject* /*Sender*/)
{
    if (ListView1->SelCount() == 0)
        return;
    // The dialog copies from the folder whose names are listed, held open so that a rename
    // of it, or a current directory moved by the dialog, cannot change which file is copied;
    // never from the folder list's selected entry, which a failed folder open leaves elsewhere.
    const auto selected = ListView1->Selected();
    Form2->SetSource(FileListBox1->Folder(), selected ? selected->Caption() : std::string());
    Form2->ShowModal();
    Form2->SetSource(nullptr, {});
    // The copy may have replaced a listed file through another path to this folder.
    Sound().DropPrepared();
    FileListBox1->Update([this] { ListView1->setFocus(); });
}

void TForm1::Image1Click(TObject* /*Sender*/)
{
    Form3->ShowModal();
    ListView1->setFocus();
}

void TForm1::BitBtn5Click(TObject* /*Sender*/)
{
    Close();
}
