#pragma once

#include "forms/CopyRunner.h"
#include "platform/files/FolderHandle.h"
#include "platform/vcl/FormOnDemand.h"
#include "platform/vcl/TForm.h"
#include "ui_copy.h"

#include <optional>
#include <string>

// The copy dialog: picks the folder the selected sound is copied into, and copies it there,
// asking before it replaces another file of that name. The browser window hands it the sound
// to copy: the folder it lists, held open, and the bare name.
class TForm2 : public TForm, public Ui_TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // The sound the next opening copies; an empty folder and name drop the last one, so the
    // dialog holds no folder (and no volume) open while it is hidden.
    void SetSource(sonabel::files::FolderRef folder, std::string name);
    // The program's copy slots, handed in by its start before the first copy.
    void SetCopySlots(sonabel::files::CopySlots& slots) { copy_.SetSlots(slots); }

    void BitBtn1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    void FormShow(TObject* Sender);
    void DirectoryListBox1Click(TObject* Sender);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowProgress(const std::optional<sonabel::files::CopyProgress>& progress);

    sonabel::files::FolderRef sourceFolder_;
    std::string sourceName_;
    CopyRunner copy_;
};

// Made when the dialog is first opened (see DialogsOnDemand.h).
extern FormOnDemand<TForm2> Form2;
