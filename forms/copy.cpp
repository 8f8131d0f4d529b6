#include "forms/copy.h"

#include "forms/Texts.h"
#include "forms/tavu.h"

#include "core/PathRule.h"
#include "platform/files/FileCopy.h"
#include "platform/vcl/TApplication.h"

#include <string>

TForm2* Form2 = nullptr;

namespace {

// The sound the dialog copies: the one selected in the browser window.
std::string SelectedName()
{
    const auto item = Form1->ListView1->Selected();
    return item ? item->Caption() : std::string();
}

} // namespace

TForm2::TForm2(QWidget* parent)
    : TForm(parent)
{
    setupUi(this);
    OnShow = [this](TObject* Sender) { FormShow(Sender); };
    DirectoryListBox1->OnClick = [this](TObject* Sender) { DirectoryListBox1Click(Sender); };
    BitBtn1->OnClick = [this](TObject* Sender) { BitBtn1Click(Sender); };
    BitBtn2->OnClick = [this](TObject* Sender) { BitBtn2Click(Sender); };
    Loaded();
}

void TForm2::FormShow(TObject* /*Sender*/)
{
    Label1->setCaption(DisplayName(SelectedName()));
}

void TForm2::DirectoryListBox1Click(TObject* /*Sender*/)
{
    DirectoryListBox1->OpenCurrent();
}

void TForm2::BitBtn1Click(TObject* /*Sender*/)
{
    using sonabel::files::CopyFile;
    using sonabel::files::FailIfExists;
    if (DirectoryListBox1->ItemIndex() == -1)
        return;
    const std::string name = SelectedName();
    if (name.empty())
        return;
    std::string sourceFolder
        = Form1->DirectoryListBox1->GetItemPath(Form1->DirectoryListBox1->ItemIndex());
    if (sourceFolder.empty())
        sourceFolder = Form1->FileListBox1->Directory();
    const std::string source = sonabel::core::JoinPath(sourceFolder, name);
    const std::string destination = sonabel::core::JoinPath(
        DirectoryListBox1->GetItemPath(DirectoryListBox1->ItemIndex()), name);

    const sonabel::files::CopyResult first = CopyFile(source, destination, FailIfExists::Yes);
    if (first) {
        Close();
        return;
    }
    // Only another file of that name is worth replacing; anything else is a copy that
    // cannot be made, and the dialog stays open so another folder can be chosen.
    if (first.status == sonabel::files::CopyStatus::DestinationExists) {
        if (Application->MessageBox(
                texts::OverwriteQuestion(name), texts::ConfirmCaption(), MB_OKCANCEL)
            != IDOK)
            return;
        if (CopyFile(source, destination, FailIfExists::No)) {
            Close();
            return;
        }
    }
    Application->MessageBox(texts::CopyFailed(name), texts::WarningCaption(), MB_OK);
}

void TForm2::BitBtn2Click(TObject* /*Sender*/)
{
    Close();
}
