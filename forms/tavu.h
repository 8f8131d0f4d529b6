#pragma once

#include "forms/SoundRequests.h"
#include "platform/vcl/TForm.h"
#include "ui_tavu.h"

#include <optional>
#include <string>
#include <vector>

// The browser window: the folder chain, the list of the folder's WAV files, playback and
// stepping, the header summary, and the Copy and Delete commands.
class TForm1 : public TForm, public Ui_TForm1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    void FormShow(TObject* Sender);
    void DriveComboBox1Change(TObject* Sender);
    void DirectoryListBox1Click(TObject* Sender);
    void ListView1Click(TObject* Sender);
    void ListView1KeySelect(TObject* Sender);
    void BitBtn1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    void BitBtn4Click(TObject* Sender);
    void BitBtn3Click(TObject* Sender);
    void BitBtn7Click(TObject* Sender);
    void BitBtn6Click(TObject* Sender);
    void Image1Click(TObject* Sender);
    void BitBtn5Click(TObject* Sender);

    void RefreshWavList();
    void ShowFolderRead();
    void WavNamesArrived(const std::vector<std::string>& names, bool first);
    void ShowWaveInfo(const std::string& name);
    // The same from the file's first bytes when they are known already (none: read them).
    void ShowWaveInfo(
        const std::string& name, const std::optional<std::vector<unsigned char>>& knownHead);
    void ClearInfoLabels();

    // The sound the window plays its names on; it must outlive the window. Until one is given,
    // requests go nowhere.
    void SetSound(sonabel::forms::SoundRequests& sound) { sound_ = &sound; }
    [[nodiscard]] sonabel::forms::SoundRequests& Sound() const { return *sound_; }

private:
    void ShowHeaderBytes(const std::optional<std::vector<unsigned char>>& bytes);

    sonabel::forms::SoundRequests* sound_;
    bool auditioningKeySelection_ = false;
};

extern TForm1* Form1;
