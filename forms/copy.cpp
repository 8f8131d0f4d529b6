#include "forms/copy.h"

#include "forms/Texts.h"

#include "core/PathRule.h"
#include "platform/vcl/TApplication.h"

#include <QCloseEvent>

#include <algorithm>
#include <cstdint>

FormOnDemand<TForm2> Form2;

namespace {

// The room the progress line and bar take below the dialog's designed area while they show.
constexpr int kProgressRoom = 40;

} // namespace

TForm2::TForm2(QWidget* parent)
    : TForm(parent)
    , copy_([this](const std::optional<sonabel::files::CopyProgress>& progress) {
        ShowProgress(progress);
    })
{
    setupUi(this);
    OnShow = [this](TObject* Sender) { FormShow(Sender); };
    DirectoryListBox1->OnClick = [this](TObject* Sender) { DirectoryListBox1Click(Sender); };
    BitBtn1->OnClick = [this](TObject* Sender) { BitBtn1Click(Sender); };
    BitBtn2->OnClick = [this](TObject* Sender) { BitBtn2Click(Sender); };
    Loaded();
}

void TForm2::SetSource(sonabel::files::FolderRef folder, std::string name)
{
    sourceFolder_ = std::move(folder);
    sourceName_ = std::move(name);
}

void TForm2::FormShow(TObject* /*Sender*/)
{
    Label1->setCaption(DisplayName(sourceName_));
}

void TForm2::DirectoryListBox1Click(TObject* /*Sender*/)
{
    DirectoryListBox1->OpenCurrent();
}

void TForm2::BitBtn1Click(TObject* /*Sender*/)
{
    using sonabel::files::FailIfExists;
    // A second press while a copy runs would start another copy of the same file.
    if (copy_.Running())
        return;
    if (DirectoryListBox1->ItemIndex() == -1)
        return;
    const std::string name = sourceName_;
    if (name.empty())
        return;
    const std::string destination = sonabel::core::JoinPath(
        DirectoryListBox1->GetItemPath(DirectoryListBox1->ItemIndex()), name);

    const auto first = copy_.Run(sourceFolder_, name, destination, FailIfExists::Yes);
    if (!first)
        return; // cancelled: the dialog is closing
    if (*first) {
        Close();
        return;
    }
    // Only another file of that name is worth replacing; anything else is a copy that
    // cannot be made, and the dialog stays open so another folder can be chosen.
    if (first->status == sonabel::files::CopyStatus::DestinationExists) {
        if (Application->MessageBox(
                texts::OverwriteQuestion(name), texts::ConfirmCaption(), MB_OKCANCEL)
            != IDOK)
            return;
        const auto second = copy_.Run(sourceFolder_, name, destination, FailIfExists::No);
        if (!second)
            return;
        if (*second) {
            Close();
            return;
        }
    }
    Application->MessageBox(texts::CopyFailed(name), texts::WarningCaption(), MB_OK);
}

void TForm2::BitBtn2Click(TObject* /*Sender*/)
{
    copy_.Cancel();
    Close();
}

// The close box cancels a running copy as the cancel button does.
void TForm2::closeEvent(QCloseEvent* event)
{
    copy_.Cancel();
    TForm::closeEvent(event);
}

void TForm2::ShowProgress(const std::optional<sonabel::files::CopyProgress>& progress)
{
    const QSize designed = ClientSize();
    if (!progress) {
        Label3->hide();
        ProgressBar1->hide();
        setFixedSize(designed);
        return;
    }
    if (!ProgressBar1->isVisible()) {
        setFixedSize(designed.width(), designed.height() + kProgressRoom);
        Label3->show();
        ProgressBar1->show();
    }
    Label3->setCaption(texts::CopyProgress(progress->done, progress->total));
    const int permille = progress->total == 0
        ? 0
        : static_cast<int>(std::min<std::uint64_t>(1000, progress->done * 1000 / progress->total));
    ProgressBar1->setValue(permille);
}
